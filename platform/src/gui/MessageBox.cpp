#include "platform/MessageBox.h"

#include <gtk/gtk.h>

#include "GuiInternal.h"
#include "platform/App.h"
#include "platform/Dialogs.h"

namespace {

std::function<void(const TMessageBoxShown&)>& ShownHook() {
  static std::function<void(const TMessageBoxShown&)> hook;
  return hook;
}

// One shown box and how its nested loop ends.
struct TBoxRun {
  GMainLoop* loop = nullptr;
  GtkWidget* dialog = nullptr;
  TMessageBoxShown shown;
  bool done = false;

  void Finish() {
    done = true;
    if (g_main_loop_is_running(loop)) g_main_loop_quit(loop);
  }
  // OK, Enter, Esc and the close box all answer it.
  static void Response(GtkDialog*, gint, TBoxRun* self) { self->Finish(); }
  static void Destroyed(GtkWidget*, TBoxRun* self) {
    self->dialog = nullptr;
    self->Finish();
  }
  static gboolean Mapped(GtkWidget*, GdkEvent*, TBoxRun* self) {
    // Without a window manager the keys would otherwise go wherever the
    // pointer is.
    gdk_window_focus(gtk_widget_get_window(self->dialog), GDK_CURRENT_TIME);
    if (!self->done && ShownHook()) ShownHook()(self->shown);
    return FALSE;
  }
};

GtkMessageType TypeOf(TMessageBoxIcon icon) {
  switch (icon) {
    case TMessageBoxIcon::Warning:
      return GTK_MESSAGE_WARNING;
    case TMessageBoxIcon::Error:
      return GTK_MESSAGE_ERROR;
    case TMessageBoxIcon::Information:
      break;
  }
  return GTK_MESSAGE_INFO;
}

const char* IconNameOf(TMessageBoxIcon icon) {
  switch (icon) {
    case TMessageBoxIcon::Warning:
      return "dialog-warning";
    case TMessageBoxIcon::Error:
      return "dialog-error";
    case TMessageBoxIcon::Information:
      break;
  }
  return "dialog-information";
}

// GTK draws LF as a line break; CR LF would leave the CR in the line.
std::string WithoutCR(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

void SetMessageBoxShownHook(std::function<void(const TMessageBoxShown&)> hook) { ShownHook() = std::move(hook); }

void ShowMessageBox(const std::string& text, const std::string& caption, TMessageBoxIcon icon, void* owner) {
  AssertMainThread(__func__);
  // The program's Chinese family names resolve through its own aliases.
  LoadProgramFontAliases();

  TBoxRun run;
  run.shown = {text, caption, icon, owner, nullptr};
  GtkWidget* dialog = gtk_message_dialog_new(owner ? GTK_WINDOW(owner) : nullptr, GTK_DIALOG_MODAL, TypeOf(icon),
                                             GTK_BUTTONS_OK, "%s", WithoutCR(text).c_str());
  run.dialog = dialog;
  run.shown.window = dialog;
  // GTK 3 message dialogs draw no icon of their own; the box has one.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* image = gtk_image_new_from_icon_name(IconNameOf(icon), GTK_ICON_SIZE_DIALOG);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
  gtk_widget_show(image);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // Setting the image made it an "other" kind; the kind is what the box is.
  g_object_set(dialog, "message-type", TypeOf(icon), nullptr);
  gui::SetWindowTitle(GTK_WINDOW(dialog), caption);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(TBoxRun::Response), &run);
  g_signal_connect(dialog, "destroy", G_CALLBACK(TBoxRun::Destroyed), &run);
  g_signal_connect(dialog, "map-event", G_CALLBACK(TBoxRun::Mapped), &run);

  run.loop = g_main_loop_new(nullptr, FALSE);
  gtk_window_present(GTK_WINDOW(dialog));
  {
    gui::TModalLoop modal([&run] { run.Finish(); });
    if (!run.done) g_main_loop_run(run.loop);
  }
  g_main_loop_unref(run.loop);
  if (run.dialog) {
    g_signal_handlers_disconnect_by_data(run.dialog, &run);
    gtk_widget_destroy(run.dialog);
  }
}
