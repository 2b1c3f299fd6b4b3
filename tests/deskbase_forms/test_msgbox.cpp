// The message box as a user meets it: a real GTK dialog under Xvfb, answered
// by real key events and pointer clicks; its text layout, font and geometry;
// posted window messages reaching their window while it is up. Built twice:
// without a window manager, and with openbox managing the dialog
// (MSGBOX_WITH_WINDOW_MANAGER).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <deque>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "RunLoop.h"
#include "TestFixtures.h"
#include "deskbase/MsgBox.h"
#include "deskbase/MsgUnit.h"
#include "platform/App.h"
#include "platform/Dialogs.h"
#include "platform/Window.h"
#include "tessel/ProgramFolder.h"

// From gdk/gdkx.h, whose X11 macros (None, Bool, Status) break the other
// headers.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace {

// What the test does to the next dialog that shows, once it is up.
using TDialogAction = std::function<void(const TDialogWidgets&)>;
std::deque<TDialogAction> pending;
int dialogsShown = 0;
bool watchdogFired = false;

// A dialog left open by a failed action would hang the test: it is closed
// after a while and the test fails instead.
gboolean Watchdog(gpointer data) {
  auto* window = static_cast<GtkWidget**>(data);
  if (*window) {
    watchdogFired = true;
    gtk_window_close(GTK_WINDOW(*window));
    g_object_remove_weak_pointer(G_OBJECT(*window), reinterpret_cast<gpointer*>(window));
  }
  delete window;
  return G_SOURCE_REMOVE;
}

void OnDialogShown(const TDialogWidgets& w) {
  ++dialogsShown;
  auto* watched = new GtkWidget*(GTK_WIDGET(w.window));
  g_object_add_weak_pointer(G_OBJECT(*watched), reinterpret_cast<gpointer*>(watched));
  g_timeout_add(static_cast<guint>(fixture::Limit(15000).count()), Watchdog, watched);
  if (pending.empty()) return;
  // Acts once the dialog has had its first events, from the nested loop.
  auto* job = new std::pair<TDialogAction, TDialogWidgets>(std::move(pending.front()), w);
  pending.pop_front();
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<std::pair<TDialogAction, TDialogWidgets>*>(data);
        j->first(j->second);
        delete j;
        return G_SOURCE_REMOVE;
      },
      job, nullptr);
}

GtkWidget* Button(const TDialogWidgets& w, int i) { return GTK_WIDGET(w.buttons.at(i)); }

// A real key press and release (XTest) to the window that has the X
// input focus: the dialog, which took it when it was shown.
void SendKey(const TDialogWidgets& w, const char* key) {
  (void)w;
  fixture::CommandOutput(std::string("xdotool key ") + key);
}

// A real pointer click in the middle of the button, through the X server.
void Click(const TDialogWidgets& w, int i) {
  GtkWidget* button = Button(w, i);
  ASSERT_TRUE(gtk_widget_get_visible(button));
  GtkAllocation a;
  gtk_widget_get_allocation(button, &a);
  int x = 0, y = 0, ox = 0, oy = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(button, GTK_WIDGET(w.window), a.width / 2, a.height / 2, &x, &y));
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w.window)), &ox, &oy);
  // From outside the dialog onto the button, as a hand moves: a button
  // that appeared under a resting pointer was never entered.
  fixture::CommandOutput("xdotool mousemove --sync 1 1 mousemove --sync " + std::to_string(ox + x) + " " + std::to_string(oy + y) +
                         " click 1");
}

enum class Act { Btn1, Btn2, Btn3, Enter, Esc, Tab, CloseBox };

const char* ActName(Act a) {
  static const char* names[] = {"Btn1", "Btn2", "Btn3", "Enter", "Esc", "Tab", "CloseBox"};
  return names[static_cast<int>(a)];
}

TDialogAction Perform(std::vector<Act> acts) {
  return [acts](const TDialogWidgets& w) {
    for (Act a : acts) {
      switch (a) {
        case Act::Btn1: Click(w, 0); break;
        case Act::Btn2: Click(w, 1); break;
        case Act::Btn3: Click(w, 2); break;
        case Act::Enter: SendKey(w, "Return"); break;
        case Act::Esc: SendKey(w, "Escape"); break;
        case Act::Tab: SendKey(w, "Tab"); break;
        case Act::CloseBox: gtk_window_close(GTK_WINDOW(w.window)); break;  // the close box's delete event
      }
    }
  };
}

std::string LabelText(const TDialogWidgets& w) { return gtk_label_get_text(GTK_LABEL(w.label)); }

std::string Joined(const std::vector<std::string>& lines, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? sep : "") + lines[i];
  return out;
}

class MsgBox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(fixture::StartApplication("test_msgbox"));
    SetProgramFolder(CORVANE_OUT);  // the build's program folder carries fonts.conf
    SetDialogShownHook(OnDialogShown);
#ifdef MSGBOX_WITH_WINDOW_MANAGER
    wm = new fixture::TWindowManager;
#endif
  }
  static void TearDownTestSuite() {
    SetDialogShownHook(nullptr);
    delete wm;
  }
  static inline fixture::TWindowManager* wm = nullptr;
  void SetUp() override {
    pending.clear();
    dialogsShown = 0;
    watchdogFired = false;
  }
  void TearDown() override { EXPECT_FALSE(watchdogFired) << "a dialog had to be closed by the watchdog"; }
};

struct AnswerCase {
  TMsgType kind;
  int defaultAnswer;  // -1: the overload without one
  std::vector<Act> acts;
  TMsgType answer;
};

TEST_F(MsgBox, AnswersByKindButtonKeyAndCloseBox) {
  const AnswerCase cases[] = {
      {M_OK, -1, {Act::Btn2}, T_OK},
      {M_OK, -1, {Act::Enter}, T_OK},
      {M_OK, -1, {Act::CloseBox}, M_OK},
      {M_OK, -1, {Act::Esc, Act::Enter}, T_OK},  // Esc does nothing without Btn3
      {M_YESNO, -1, {Act::Btn1}, T_YES},
      {M_YESNO, -1, {Act::Btn3}, T_NO},
      {M_YESNO, -1, {Act::Enter}, T_YES},
      {M_YESNO, -1, {Act::Esc}, T_NO},
      {M_YESNO, -1, {Act::CloseBox}, T_NO},
      {M_OKCANCEL, -1, {Act::Btn1}, T_OK},
      {M_OKCANCEL, -1, {Act::Btn3}, T_CANCEL},
      {M_OKCANCEL, -1, {Act::Enter}, T_OK},
      {M_OKCANCEL, -1, {Act::Esc}, T_CANCEL},
      {M_OKCANCEL, -1, {Act::CloseBox}, T_CANCEL},
      {M_OKCANCEL, -1, {Act::Tab, Act::Enter}, T_CANCEL},  // Btn1 then Btn3
      {M_YESNO, T_NO, {Act::Enter}, T_NO},
      {M_YESNO, T_YES, {Act::Enter}, T_YES},
      {M_YESNO, T_NO, {Act::Tab, Act::Enter}, T_YES},  // Btn3 first, then Btn1
      {M_OKCANCEL, T_CANCEL, {Act::Enter}, T_CANCEL},
      {M_OKCANCEL, T_OK, {Act::Enter}, T_OK},
      {M_YESNO, T_NO, {Act::Btn1}, T_YES},
  };
  for (const AnswerCase& c : cases) {
    std::string acts;
    for (Act a : c.acts) acts += std::string(ActName(a)) + " ";
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " default " + std::to_string(c.defaultAnswer) + ": " + acts);
    pending.push_back(Perform(c.acts));
    TMsgType answer = c.defaultAnswer < 0
                          ? nMsgBox("文件已下载完成", "提示", c.kind)
                          : nMsgBox("文件已下载完成", "提示", c.kind, static_cast<TMsgType>(c.defaultAnswer));
    EXPECT_EQ(int(answer), int(c.answer));
    EXPECT_TRUE(pending.empty());
    EXPECT_FALSE(watchdogFired) << "the dialog ignored the action";
    watchdogFired = false;
  }
  EXPECT_EQ(dialogsShown, static_cast<int>(std::size(cases)));
}

TEST_F(MsgBox, ButtonsCaptionsAndFocusByKind) {
  struct Case {
    TMsgType kind;
    int defaultAnswer;
    bool visible[3];
    const char* captions[3];
    int focused;
  };
  const Case cases[] = {
      {M_OK, -1, {false, true, false}, {nullptr, "确定", nullptr}, 1},
      {M_OKCANCEL, -1, {true, false, true}, {"确定", nullptr, "取消"}, 0},
      {M_YESNO, -1, {true, false, true}, {"是", nullptr, "否"}, 0},
      {M_YESNO, T_NO, {true, false, true}, {"是", nullptr, "否"}, 2},
      {M_OKCANCEL, T_CANCEL, {true, false, true}, {"确定", nullptr, "取消"}, 2},
      {M_OK, T_NO, {false, true, false}, {nullptr, "确定", nullptr}, 1},  // Btn3 first but hidden
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " default " + std::to_string(c.defaultAnswer));
    pending.push_back([&c](const TDialogWidgets& w) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gtk_widget_get_visible(Button(w, i)), c.visible[i]) << "button " << i + 1;
        if (c.captions[i]) {
          EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(Button(w, i))), c.captions[i]);
        }
      }
      EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(w.window)), Button(w, c.focused));
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w.window)), "标题");
      gtk_window_close(GTK_WINDOW(w.window));
    });
    if (c.defaultAnswer < 0)
      nMsgBox("正文", "标题", c.kind);
    else
      nMsgBox("正文", "标题", c.kind, static_cast<TMsgType>(c.defaultAnswer));
  }
}

// The dialog's geometry and font as the X server and Pango see them.
TEST_F(MsgBox, ModalAboveCentredAtDesignedSizeInTheChineseFont) {
  std::string longText;
  for (int i = 0; i < 12; ++i) longText += "第" + std::to_string(i) + "行\r\n";  // far more than fits
  for (const std::string& text : {std::string("短"), longText}) {
    SCOPED_TRACE(text);
    pending.push_back([](const TDialogWidgets& w) {
      GtkWidget* client = gtk_bin_get_child(GTK_BIN(w.window));
      EXPECT_EQ(gtk_widget_get_allocated_width(client), 484);
      EXPECT_EQ(gtk_widget_get_allocated_height(client), 183);
      EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(w.window)));

      GdkWindow* gdkw = gtk_widget_get_window(GTK_WIDGET(w.window));
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdkw, &frame);
      GdkScreen* screen = gdk_screen_get_default();
      // Centred on the 1280x1024 screen, up to the client-side shadow's
      // own asymmetry.
      GdkRectangle area;
      gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_screen_get_display(screen), gdkw), &area);
      EXPECT_NEAR(frame.x + frame.width / 2, area.x + area.width / 2, 8);
      EXPECT_NEAR(frame.y + frame.height / 2, area.y + area.height / 2, 8);

      std::string state = fixture::CommandOutput("xprop -id " + std::to_string(gdk_x11_window_get_xid(gdkw)) +
                                                 " _NET_WM_STATE");
      EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
      EXPECT_NE(state.find("_NET_WM_STATE_MODAL"), std::string::npos) << state;

      PangoContext* ctx = gtk_widget_get_pango_context(GTK_WIDGET(w.label));
      const PangoFontDescription* asked = pango_context_get_font_description(ctx);
      EXPECT_STREQ(pango_font_description_get_family(asked), "黑体");
      // 19 pixels high as drawn, whatever unit the toolkit keeps it in.
      double pixels = double(pango_font_description_get_size(asked)) / PANGO_SCALE;
      if (!pango_font_description_get_size_is_absolute(asked)) pixels *= pango_cairo_context_get_resolution(ctx) / 72.0;
      EXPECT_NEAR(pixels, 19.0, 0.01);
      PangoFont* font = pango_context_load_font(ctx, asked);
      ASSERT_NE(font, nullptr);
      PangoFontDescription* got = pango_font_describe(font);
      EXPECT_STREQ(pango_font_description_get_family(got), "WenQuanYi Zen Hei");
      pango_font_description_free(got);
      g_object_unref(font);
      // The buttons' captions share the dialog's font.
      GtkWidget* caption = gtk_bin_get_child(GTK_BIN(Button(w, 1)));
      if (GTK_IS_CONTAINER(caption)) {
        GList* kids = gtk_container_get_children(GTK_CONTAINER(caption));
        for (GList* k = kids; k; k = k->next)
          if (GTK_IS_LABEL(k->data)) caption = GTK_WIDGET(k->data);
        g_list_free(kids);
      }
      const PangoFontDescription* buttonFont =
          pango_context_get_font_description(gtk_widget_get_pango_context(caption));
      EXPECT_STREQ(pango_font_description_get_family(buttonFont), "黑体");
      gtk_window_close(GTK_WINDOW(w.window));
    });
    nMsgBox(text, "提示", M_OK);
  }
}

// The label's lines: the memo's display lines, indented by seven spaces from
// two lines on, as the real dialog shows them.
TEST_F(MsgBox, LabelLayout) {
  // No punctuation: a line may not begin with "，", which moves a break.
  const std::string cjk = "下载的文件已经保存到程序文件夹中的下载目录里面是否现在打开这个文件查看它的内容请选择是或否";
  const std::string words =
      "The download has finished and the file was saved in the downloads folder of the program, open it now?";
  struct Case {
    std::string text;
    std::vector<std::string> lines;  // empty: checked by the wrapping rules below
    bool centred;
  };
  const Case cases[] = {
      {"你好", {"你好"}, true},
      {"  \r\n\r\n\t  你好", {"你好"}, true},  // leading blanks and blank lines dropped
      {"", {}, true},
      {"   ", {}, true},
      {"第一行\r\n第二行", {"       第一行", "第二行"}, false},
      {"\r\n  第一行\n第二行\r\n", {"       第一行", "第二行", ""}, false},
      {cjk, {}, false},
      {words, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TFormMsg form(c.text, "提示", M_YESNO);
    EXPECT_EQ(form.lbl1.Centred, c.centred);
    EXPECT_EQ(form.lbl1.Caption, Joined(form.Memo1.Lines, "\r\n"));
    if (!c.lines.empty() || c.text.find_first_not_of(" \r\n\t") == std::string::npos) {
      EXPECT_EQ(form.Memo1.Lines, c.lines);
    } else {
      // Wrapped at the memo's width in the dialog's font: several lines,
      // none wider than the memo, nothing lost or added but the indent,
      // and a line of words ends only between words.
      const std::vector<std::string>& lines = form.Memo1.Lines;
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(std::accumulate(lines.begin(), lines.end(), std::string()), "       " + c.text);
      for (size_t i = 0; i < lines.size(); ++i) {
        // Blanks at a break hang past the edge, as in an edit control.
        EXPECT_LE(TextWidth(lines[i].substr(0, lines[i].find_last_not_of(' ') + 1), "黑体", 19), 482) << lines[i];
        if (c.text == words && i + 1 < lines.size()) {
          EXPECT_EQ(lines[i].back(), ' ') << lines[i];
        }
      }
      const std::string next = c.text == words ? lines[1].substr(0, lines[1].find(' ')) : lines[1].substr(0, 3);
      EXPECT_GT(TextWidth(lines[0] + next, "黑体", 19), 482)
          << "the next word would have fitted on the first line";
    }
    // The dialog shows exactly these lines, aligned the same way.
    pending.push_back([&form](const TDialogWidgets& w) {
      EXPECT_EQ(LabelText(w), Joined(form.Memo1.Lines, "\n"));
      EXPECT_EQ(gtk_label_get_xalign(GTK_LABEL(w.label)), form.lbl1.Centred ? 0.5f : 0.0f);
      EXPECT_EQ(gtk_label_get_yalign(GTK_LABEL(w.label)), 0.5f);
      gtk_window_close(GTK_WINDOW(w.window));
    });
    EXPECT_EQ(form.ShowModal(), T_NO);
  }
}

TEST_F(MsgBox, TextPanelHeightFollowsTheLineCountInTheDefaultFont) {
  const int h = DefaultFontTextHeight("好");
  ASSERT_GT(h, 0);
  std::string many;
  for (int i = 0; i < 11; ++i) many += "行\n";
  many += "末行";  // 12 lines
  TFormMsg tall(many, "", M_OK);
  EXPECT_EQ(tall.Memo1.Lines.size(), 12u);
  EXPECT_EQ(tall.Pnl2.Height, std::max(117, 13 * h));
  TFormMsg small("一行", "", M_OK);
  EXPECT_EQ(small.Pnl2.Height, 117);
  EXPECT_EQ(small.FResult, M_OK);
  EXPECT_EQ(TFormMsg("", "", M_OKCANCEL).FResult, T_CANCEL);
  EXPECT_EQ(TFormMsg("", "", M_YESNO).FResult, T_NO);
}

// While the box is up, a message posted from another thread reaches its
// window, and its handler can ask a question of its own.
TEST_F(MsgBox, PostedMessagesAreDeliveredWhileTheBoxIsUp) {
  TWindow target;
  bool delivered = false;
  int boxesUpAtDelivery = -1;
  TMsgType innerAnswer = M_OK;
  bool innerDone = false;
  target.OnMessage = [&](TWindow&, TMessage& m, bool& handled) {
    if (m.Msg != WM_USER + 7) return;
    handled = true;
    delivered = true;
    boxesUpAtDelivery = dialogsShown;
    pending.push_back(Perform({Act::Btn1}));
    innerAnswer = nMsgBox("再问一次", "提示", M_YESNO);
    innerDone = true;
  };
  std::thread poster;
  pending.push_back([&](const TDialogWidgets& w) {
    GtkWidget* window = GTK_WIDGET(w.window);
    poster = std::thread([&target] { PostMessage(target.Handle(), WM_USER + 7, 0, 0); });
    // Closes the outer box once the handler's own question is answered
    // (until then the inner box's grab keeps the outer one from closing).
    g_object_ref(window);
    auto* state = new std::pair<GtkWidget*, bool*>(window, &innerDone);
    g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<std::pair<GtkWidget*, bool*>*>(data);
          if (!*s->second) return G_SOURCE_CONTINUE;
          gtk_window_close(GTK_WINDOW(s->first));
          g_object_unref(s->first);
          delete s;
          return G_SOURCE_REMOVE;
        },
        state);
  });
  EXPECT_EQ(nMsgBox("下载完成", "提示", M_OKCANCEL), T_CANCEL);
  poster.join();
  EXPECT_TRUE(delivered);
  EXPECT_EQ(boxesUpAtDelivery, 1);
  EXPECT_EQ(innerAnswer, T_YES);
}

// A click handler that raises still closes and frees the dialog.
TEST_F(MsgBox, DialogIsFreedWhenAnswerHandlerRaises) {
  TMsgDialogDesign design;
  design.caption = "raise";
  design.fontFamily = "黑体";
  design.fontPixels = 19;
  design.clientWidth = 200;
  design.clientHeight = 100;
  design.buttonBarHeight = 50;
  design.buttons.push_back({"x", TDialogGlyph::None, 10, 5, 80, 40, true, 0});
  pending.push_back(Perform({Act::Enter}));
  auto countDialogs = [] {
    GList* all = gtk_window_list_toplevels();
    int n = 0;
    for (GList* l = all; l; l = l->next)
      if (std::string(gtk_window_get_title(GTK_WINDOW(l->data)) ?: "") == "raise") ++n;
    g_list_free(all);
    return n;
  };
  EXPECT_THROW(ShowModalDialog(design, [](int) { throw std::runtime_error("handler"); }), std::runtime_error);
  EXPECT_EQ(countDialogs(), 0);
}

}  // namespace
