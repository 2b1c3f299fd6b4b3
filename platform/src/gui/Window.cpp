#include "platform/Window.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "GuiInternal.h"
#include "KeyCodes.h"
#include "platform/App.h"

namespace gui {
std::vector<TWindow*>& Windows() {
  static std::vector<TWindow*> windows;
  return windows;
}
GtkWidget* WindowWidget(TWindow* w) { return GTK_WIDGET(w->NativeWindow()); }
GtkWidget* ClientArea(TWindow* w) { return GTK_WIDGET(w->NativeClientArea()); }
}  // namespace gui

struct TWindowSignals {
  static gboolean Delete(GtkWidget*, GdkEvent*, TWindow* self) {
    if (self->closeEnabled_) self->Close();  // may destroy the window
    return TRUE;
  }

  static gboolean Key(GtkWidget*, GdkEventKey* event, TWindow* self) {
    if (self->OnKey) self->OnKey(*self, gui::ToKeyEvent(event));
    return FALSE;  // never consumed: the key goes on as it would without us
  }

  static gboolean State(GtkWidget*, GdkEventWindowState* event, TWindow* self) {
    GdkWindowState s = event->new_window_state;
    self->state_ = (s & GDK_WINDOW_STATE_ICONIFIED)   ? TWindowState::Minimized
                   : (s & GDK_WINDOW_STATE_MAXIMIZED) ? TWindowState::Maximized
                                                      : TWindowState::Normal;
    return FALSE;
  }

  static gboolean Configure(GtkWidget*, GdkEventConfigure*, TWindow* self) {
    if (self->OnMoveOrResize) self->OnMoveOrResize(*self);
    return FALSE;
  }

  static void Shown(GtkWidget*, TWindow* self) {
    if (self->OnShow) self->OnShow(*self);
  }
};

TWindow::TWindow() {
  AssertMainThread(__func__);
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = w;
  GtkWidget* header = gtk_header_bar_new();
  header_ = header;
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  // The layout goes in before the bar joins the window, which builds its
  // buttons once for it.
  ApplyDecorations();
  gtk_window_set_titlebar(GTK_WINDOW(w), header);
  gtk_widget_show(header);
  GtkWidget* client = gtk_overlay_new();
  client_ = client;
  gtk_container_add(GTK_CONTAINER(w), client);
  gtk_widget_show(client);
  gtk_window_set_default_size(GTK_WINDOW(w), 640, 480);

  g_signal_connect(w, "delete-event", G_CALLBACK(TWindowSignals::Delete), this);
  g_signal_connect_after(w, "key-press-event", G_CALLBACK(TWindowSignals::Key), this);
  g_signal_connect_after(w, "key-release-event", G_CALLBACK(TWindowSignals::Key), this);
  g_signal_connect(w, "window-state-event", G_CALLBACK(TWindowSignals::State), this);
  g_signal_connect(w, "configure-event", G_CALLBACK(TWindowSignals::Configure), this);
  g_signal_connect(w, "show", G_CALLBACK(TWindowSignals::Shown), this);

  handle_ = AllocateWindowHandle(this);
  gui::Windows().push_back(this);
}

TWindow::~TWindow() {
  AssertMainThread(__func__);
  ReleaseWindowHandle(handle_);
  auto& list = gui::Windows();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

TRect TWindow::Bounds() const {
  AssertMainThread(__func__);
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return {x, y, w, h};
}

void TWindow::SetBounds(int left, int top, int width, int height) {
  SetSize(width, height);
  SetPosition(left, top);
}

void TWindow::SetPosition(int left, int top) {
  AssertMainThread(__func__);
  gtk_window_move(GTK_WINDOW(window_), left, top);
}

void TWindow::SetSize(int width, int height) {
  AssertMainThread(__func__);
  width = std::max(width, 1);
  height = std::max(height, 1);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
}

void TWindow::SetCaption(const std::string& caption) {
  AssertMainThread(__func__);
  caption_ = caption;
  gtk_window_set_title(GTK_WINDOW(window_), caption.c_str());
}

void TWindow::SetBorderStyle(TBorderStyle style) {
  AssertMainThread(__func__);
  borderStyle_ = style;
  ApplyDecorations();
}

void TWindow::SetBorderIcons(const TBorderIcons& icons) {
  AssertMainThread(__func__);
  borderIcons_ = icons;
  ApplyDecorations();
}

void TWindow::SetCloseEnabled(bool enabled) {
  AssertMainThread(__func__);
  closeEnabled_ = enabled;
  ApplyDecorations();
}

void TWindow::ApplyDecorations() {
  GtkWindow* w = GTK_WINDOW(window_);
  // The toolkit keeps a window's place as that of its X window, which
  // holds an invisible resize border only while decorated: taking the
  // decorations off or putting them on would move the visible window.
  const gboolean decorated = borderStyle_ != TBorderStyle::None;
  if (gtk_window_get_decorated(w) != decorated) {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    gtk_window_set_decorated(w, decorated);
    gtk_window_move(w, x, y);
  }
  // A dialog border shows no minimise or maximise box; without the system
  // menu there are no border icons at all.
  std::string right;
  auto add = [&right](const char* item) {
    if (!right.empty()) right += ",";
    right += item;
  };
  if (borderIcons_.systemMenu) {
    if (borderStyle_ == TBorderStyle::Sizeable) {
      if (borderIcons_.minimize) add("minimize");
      if (borderIcons_.maximize) add("maximize");
    }
    if (closeEnabled_) add("close");
  }
  const std::string layout = std::string(borderIcons_.systemMenu ? "icon" : "") + ":" + right;
  const gboolean resizable = borderStyle_ == TBorderStyle::Sizeable;
  const gboolean deletable = closeEnabled_ && borderIcons_.systemMenu;
  // The header bar rebuilds its buttons on every change of these (a layout
  // even when it is the same), and a page window's setters come one after
  // another. A bar that shows no buttons builds none: several changes hide
  // them meanwhile and build once.
  GtkHeaderBar* bar = GTK_HEADER_BAR(header_);
  const bool layoutChanges = g_strcmp0(gtk_header_bar_get_decoration_layout(bar), layout.c_str()) != 0;
  const int changes = layoutChanges + (gtk_window_get_resizable(w) != resizable) +
                      (gtk_window_get_deletable(w) != deletable);
  const bool batch = changes > 1 && gtk_header_bar_get_show_close_button(bar);
  if (batch) gtk_header_bar_set_show_close_button(bar, FALSE);
  gtk_window_set_resizable(w, resizable);
  gtk_window_set_deletable(w, deletable);
  if (layoutChanges) gtk_header_bar_set_decoration_layout(bar, layout.c_str());
  if (batch) gtk_header_bar_set_show_close_button(bar, TRUE);
}

void TWindow::SetStayOnTop(bool onTop) {
  AssertMainThread(__func__);
  stayOnTop_ = onTop;
  gtk_window_set_keep_above(GTK_WINDOW(window_), onTop);
}

void TWindow::SetOwner(TWindow* owner) {
  AssertMainThread(__func__);
  gtk_window_set_transient_for(GTK_WINDOW(window_), owner ? GTK_WINDOW(owner->window_) : nullptr);
}

void TWindow::Show() {
  AssertMainThread(__func__);
  gtk_widget_show(GTK_WIDGET(window_));
}

void TWindow::Hide() {
  AssertMainThread(__func__);
  gtk_widget_hide(GTK_WIDGET(window_));
}

bool TWindow::Visible() const {
  AssertMainThread(__func__);
  return gtk_widget_get_visible(GTK_WIDGET(window_));
}

void TWindow::BringToFront() {
  AssertMainThread(__func__);
  gtk_window_present(GTK_WINDOW(window_));
}

void TWindow::Minimize() {
  AssertMainThread(__func__);
  gtk_window_iconify(GTK_WINDOW(window_));
}

void TWindow::Maximize() {
  AssertMainThread(__func__);
  gtk_window_maximize(GTK_WINDOW(window_));
}

void TWindow::Restore() {
  AssertMainThread(__func__);
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

void TWindow::SetWindowState(TWindowState state) {
  AssertMainThread(__func__);
  switch (state) {
    case TWindowState::Normal:
      gtk_window_deiconify(GTK_WINDOW(window_));
      gtk_window_unmaximize(GTK_WINDOW(window_));
      break;
    case TWindowState::Minimized: Minimize(); break;
    case TWindowState::Maximized:
      gtk_window_deiconify(GTK_WINDOW(window_));
      Maximize();
      break;
  }
}

void TWindow::Close() {
  AssertMainThread(__func__);
  TMessage msg;
  msg.Msg = WM_CLOSE;
  DispatchMessage(msg);  // may destroy the window
}

void TWindow::DispatchMessage(TMessage& msg) {
  AssertMainThread(__func__);
  if (OnMessage) {
    bool handled = false;
    OnMessage(*this, msg, handled);
    if (handled) return;
  }
  DefaultHandler(msg);
}

void TWindow::DefaultHandler(TMessage& msg) {
  if (msg.Msg == WM_CLOSE) {
    if (OnClose)
      OnClose(*this);
    else
      Hide();
  }
}
