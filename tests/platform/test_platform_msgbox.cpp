// The window system's message box on a real display: its icon, text and
// caption, answered with real keys, posted messages delivered while it is
// up; and the application's end (a terminate signal, Terminate) closing every
// modal dialog of the layer so that the program's own end follows.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <csignal>
#include <string>
#include <vector>

#include "RunLoop.h"
#include "platform/App.h"
#include "platform/Dialogs.h"
#include "platform/FolderDialog.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/OpenDialog.h"
#include "platform/SaveDialog.h"
#include "platform/Window.h"

namespace {

// What the terminate signal's handler saw: how many modal dialogs were
// still running when it ran. One handler for the process, as the program has.
int signalsHandled = 0;
// Raised by each case around its Show call and lowered after it returns, so a nonzero value seen
// by the signal handler means the handler ran while a dialog was still open.
int modalDepth = 0;
int depthAtSignal = -1;
// Registered once as the process's terminate-signal handler. It counts its calls and records the
// current depth, and the terminate test expects that depth to be 0.
void OnSignal() {
  ++signalsHandled;
  depthAtSignal = modalDepth;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture::StartApplication("test_platform_msgbox"));
    // SetUp runs before every test, but the handler is meant to be registered only once for the
    // whole process, so this flag persists across tests.
    static bool hooked = false;
    if (!hooked) TApplication::OnTerminateSignal(OnSignal);
    hooked = true;
  }
  void TearDown() override {
    // Clears every dialog hook so a lambda holding a finished test's locals is never called later.
    // The terminate test also calls this between its cases.
    SetMessageBoxShownHook(nullptr);
    SetDialogShownHook(nullptr);
    SetOpenDialogShownHook(nullptr);
    SetSaveDialogShownHook(nullptr);
    SetFolderDialogShownHook(nullptr);
  }
};

// The image the box shows beside its text.
std::string IconName(GtkWidget* dialog) {
  // gtk_message_dialog_get_image is deprecated in GTK 3, so its warning is silenced only around
  // this call.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* image = gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(dialog));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!image || !gtk_widget_get_visible(image)) return "";
  const gchar* name = nullptr;
  gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
  return name ? name : "";
}

// Used as an idle or timeout callback that presses the key stored on the dialog under "test-key".
// Returning G_SOURCE_REMOVE means each scheduling presses exactly once.
gboolean PressLater(gpointer data) {
  auto* dialog = static_cast<GtkWidget*>(data);
  guint key = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(dialog), "test-key"));
  // A key press on the box's window, through GTK's own event dispatch.
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // Takes a reference because gdk_event_free releases the event's window.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = key;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  // Fills in the hardware keycode from the first keymap entry for the keyval. When the keyval has
  // no entry, the keycode stays 0.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), key, &keys, &n) &&
      n > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  // Dispatches the event synchronously, as if it had come from the display.
  gtk_main_do_event(event);
  gdk_event_free(event);
  return G_SOURCE_REMOVE;
}

TEST_F(MessageBoxTest, ShowsItsIconTextAndCaptionAndIsAnsweredByEnterOrEsc) {
  struct Case {
    TMessageBoxIcon icon;
    const char* iconName;
    GtkMessageType type;
    guint key;
  } cases[] = {
      {TMessageBoxIcon::Warning, "dialog-warning", GTK_MESSAGE_WARNING, GDK_KEY_Return},
      {TMessageBoxIcon::Error, "dialog-error", GTK_MESSAGE_ERROR, GDK_KEY_Escape},
      {TMessageBoxIcon::Information, "dialog-information", GTK_MESSAGE_INFO, GDK_KEY_Return},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iconName);
    std::vector<TMessageBoxShown> shown;
    std::string iconShown, textShown, title;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    bool modal = false;
    // The hook runs while the box is up. It reads the box's properties and queues the key press on
    // idle, so the press happens once the box's own loop is running and not inside the hook.
    SetMessageBoxShownHook([&](const TMessageBoxShown& s) {
      shown.push_back(s);
      auto* dialog = static_cast<GtkWidget*>(s.window);
      iconShown = IconName(dialog);
      title = gtk_window_get_title(GTK_WINDOW(dialog));
      modal = gtk_window_get_modal(GTK_WINDOW(dialog));
      g_object_get(dialog, "message-type", &type, nullptr);
      gchar* text = nullptr;
      g_object_get(dialog, "text", &text, nullptr);
      textShown = text ? text : "";
      g_free(text);
      g_object_set_data(G_OBJECT(dialog), "test-key", GUINT_TO_POINTER(c.key));
      g_idle_add(PressLater, dialog);
    });
    // The text contains a "\r\n", and the check on textShown expects the box to show it as a
    // single "\n".
    ShowMessageBox("未加载Log.dll，将无法记录日志!\r\n第二行", "警告", c.icon);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, c.icon);
    EXPECT_EQ(shown[0].caption, "警告");
    // No owner window is passed here, so the reported owner must be null.
    EXPECT_EQ(shown[0].owner, nullptr);
    EXPECT_EQ(iconShown, c.iconName);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(title, "警告");
    EXPECT_EQ(textShown, "未加载Log.dll，将无法记录日志!\n第二行");
    EXPECT_TRUE(modal);
  }
}

TEST_F(MessageBoxTest, PostedWindowMessagesAreDeliveredWhileTheBoxIsUp) {
  TWindow window;
  bool delivered = false;
  gpointer box = nullptr;
  // Holds the fallback timeout's source id. It is removed once the message arrives so that the box
  // is not pressed a second time.
  guint unanswered = 0;  // answers the box anyway when the message never comes
  window.OnMessage = [&](TWindow&, TMessage& m, bool& handled) {
    // Only this test's own message id is handled; any other message passes through unhandled.
    if (m.Msg != 0x8123) return;
    delivered = true;
    handled = true;
    // Answered once the message has gone through.
    g_source_remove(unanswered);
    g_idle_add(PressLater, box);
  };
  SetMessageBoxShownHook([&](const TMessageBoxShown& s) {
    box = s.window;
    g_object_set_data(G_OBJECT(s.window), "test-key", GUINT_TO_POINTER(GDK_KEY_Return));
    // If the posted message is never delivered, this timeout still answers the box after the
    // bounded wait. The test then fails on `delivered` instead of hanging.
    unanswered = g_timeout_add(static_cast<guint>(fixture::Limit(20000).count()), PressLater, box);
    // Posted while the box is modal, so handling it proves that the box's loop dispatches the
    // window's queued messages.
    PostMessage(window.Handle(), 0x8123, 0, 0);
  });
  ShowMessageBox("text", "caption", TMessageBoxIcon::Information, window.NativeWindow());
  EXPECT_TRUE(delivered);
}

// Each of the layer's modal dialogs, shown and ended by a terminate signal
// raised while it is up (inside another box, for the message box).
TEST_F(MessageBoxTest, ATerminateSignalEndsEveryModalDialogBeforeTheProgramsOwnEnd) {
  // Queues SIGTERM on idle, so it is raised while the dialog's loop is running rather than inside
  // the shown-hook.
  auto raiseOnce = [] {
    g_idle_add([](gpointer) -> gboolean { return raise(SIGTERM), G_SOURCE_REMOVE; }, nullptr);
  };
  struct Case {
    const char* name;
    std::function<void()> show;
  } cases[] = {
      {"message box in a message box",
       [&] {
         SetMessageBoxShownHook([&](const TMessageBoxShown& s) {
           // The outer box's hook opens the inner box with the depth raised once more, and the
           // inner box's hook raises the signal. A handler running at that point would therefore
           // see depth 2.
           if (s.caption == "outer") {
             ++modalDepth;
             ShowMessageBox("inner", "inner", TMessageBoxIcon::Error);
             --modalDepth;
           } else {
             raiseOnce();
           }
         });
         ++modalDepth;
         ShowMessageBox("outer", "outer", TMessageBoxIcon::Warning);
         --modalDepth;
       }},
      {"message dialog",
       [&] {
         int clicks = 0;
         SetDialogShownHook([&](const TDialogWidgets&) { raiseOnce(); });
         TMsgDialogDesign design;
         design.caption = "dialog";
         design.clientWidth = 200;
         design.clientHeight = 100;
         design.buttonBarHeight = 40;
         design.buttons.push_back({"OK", TDialogGlyph::Ok, 10, 5, 80, 30, true, 0});
         ++modalDepth;
         ShowModalDialog(design, [&](int) { ++clicks; });
         --modalDepth;
         // A dialog ended by the signal must not call the answer callback.
         EXPECT_EQ(clicks, 0) << "ended like its close box, without an answer";
       }},
      {"open dialog",
       [&] {
         SetOpenDialogShownHook([&](TOpenDialogShown&) { raiseOnce(); });
         TOpenDialog dialog(nullptr);
         ++modalDepth;
         // Execute reports false when the signal ended the dialog instead of a user's choice.
         EXPECT_FALSE(dialog.Execute());
         --modalDepth;
       }},
      {"save dialog",
       [&] {
         SetSaveDialogShownHook([&](TSaveDialogShown&) { raiseOnce(); });
         TSaveDialog dialog(nullptr);
         ++modalDepth;
         EXPECT_FALSE(dialog.Execute());
         --modalDepth;
       }},
      {"folder dialog",
       [&] {
         SetFolderDialogShownHook([&](TFolderDialogShown&) { raiseOnce(); });
         std::string folder = "/tmp";
         ++modalDepth;
         EXPECT_FALSE(SelectDirectory("folder", nullptr, folder));
         --modalDepth;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = signalsHandled;
    c.show();  // returns only when the signal ended the dialog
    // The handler may run only after the dialogs have returned, so the main loop keeps running
    // until the count grows.
    ASSERT_TRUE(fixture::RunUntil([&] { return signalsHandled > before; }));
    EXPECT_EQ(signalsHandled, before + 1);
    EXPECT_EQ(depthAtSignal, 0) << "the program's end ran inside a dialog";
    // Clears this case's hook. Without this, the message-box hook would fire again, raising
    // another signal, in any later case that shows a box.
    TearDown();
  }
}

TEST_F(MessageBoxTest, TerminateEndsTheBoxAndEveryBoxAfterIt) {
  int shown = 0;
  SetMessageBoxShownHook([&](const TMessageBoxShown&) {
    ++shown;
    // Terminating inside the hook ends the box that is currently shown. Every later ShowMessageBox
    // then returns without showing anything, so the hook is never called again.
    TApplication::Terminate();
  });
  ShowMessageBox("first", "first", TMessageBoxIcon::Information);
  EXPECT_EQ(shown, 1);
  ShowMessageBox("second", "second", TMessageBoxIcon::Information);  // returns at once
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(TApplication::Terminated());
}

}  // namespace
