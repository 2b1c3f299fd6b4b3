/*
 * Wraps a GTK toplevel whose child is an overlay serving as the client area, registers each window
 * in a global list and a handle table, and routes GTK signals through `TWindowSignals` to the
 * window's callbacks. Border style, border icons and the close flag are applied twice: as GTK
 * window properties, and as window-manager decoration and function hints once a `GdkWindow`
 * exists. Closing, whether from the title bar or from `Close`, goes through `DispatchMessage`:
 * `OnMessage` may handle it, else `DefaultHandler` calls `OnClose` or hides the window.
 */
#include "platform/Window.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "GuiInternal.h"
#include "KeyCodes.h"
#include "platform/App.h"
#include "platform/WindowLimits.h"

namespace gui {
// Every live `TWindow`; the constructor appends it and the destructor erases it.
std::vector<TWindow*>& Windows() {
  static std::vector<TWindow*> windows;
  return windows;
}
GtkWidget* WindowWidget(TWindow* w) { return GTK_WIDGET(w->NativeWindow()); }
GtkWidget* ClientArea(TWindow* w) { return GTK_WIDGET(w->NativeClientArea()); }

// Returns the title as actually set, the bounded form, so callers store what the window shows.
std::string SetWindowTitle(GtkWindow* window, const std::string& title) {
  std::string bounded = BoundedTitle(title);
  gtk_window_set_title(window, bounded.c_str());
  return bounded;
}
}  // namespace gui

struct TWindowSignals {
  // Returning TRUE stops GTK's default destruction, so the title-bar close only acts through
  // `Close`, and does nothing while close is disabled; `self` is not touched after `Close`.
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
    if (s & GDK_WINDOW_STATE_ICONIFIED) self->minimizeAsked_ = false;  // carried out
    // Iconified wins over maximized, so a maximized window that is minimized reports `Minimized`.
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

  // The toolkit sets hints of its own when it realizes the window; ours
  // are finer and go on top.
  static void Realized(GtkWidget*, TWindow* self) { self->ApplyWindowManagerHints(); }
};

TWindow::TWindow() {
  AssertMainThread(__func__);
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = w;
  GtkWidget* client = gtk_overlay_new();
  client_ = client;
  gtk_container_add(GTK_CONTAINER(w), client);
  gtk_widget_show(client);
  gtk_window_set_default_size(GTK_WINDOW(w), 640, 480);
  // The widget is not realized yet, so only the GTK properties take effect here; the realize
  // handler adds the finer hints later.
  ApplyDecorations();

  g_signal_connect(w, "delete-event", G_CALLBACK(TWindowSignals::Delete), this);
  g_signal_connect_after(w, "key-press-event", G_CALLBACK(TWindowSignals::Key), this);
  g_signal_connect_after(w, "key-release-event", G_CALLBACK(TWindowSignals::Key), this);
  g_signal_connect(w, "window-state-event", G_CALLBACK(TWindowSignals::State), this);
  g_signal_connect(w, "configure-event", G_CALLBACK(TWindowSignals::Configure), this);
  g_signal_connect(w, "show", G_CALLBACK(TWindowSignals::Shown), this);
  g_signal_connect_after(w, "realize", G_CALLBACK(TWindowSignals::Realized), this);

  handle_ = AllocateWindowHandle(this);
  gui::Windows().push_back(this);
}

// The signal handlers are disconnected before the widget is destroyed, so no handler runs with a
// freed `this` during destruction.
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
  // The size is set before the position, so the move applies to a window that already has its new
  // size.
  SetSize(width, height);
  SetPosition(left, top);
}

void TWindow::SetPosition(int left, int top) {
  AssertMainThread(__func__);
  gtk_window_move(GTK_WINDOW(window_), left, top);
}

void TWindow::SetSize(int width, int height) {
  AssertMainThread(__func__);
  // For example `SetSize(0, -5)` becomes 1x1. Setting the default size as well makes a window that
  // is not yet shown open at this size.
  width = std::max(width, 1);
  height = std::max(height, 1);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
}

void TWindow::SetCaption(const std::string& caption) {
  AssertMainThread(__func__);
  caption_ = gui::SetWindowTitle(GTK_WINDOW(window_), caption);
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
  gtk_window_set_decorated(w, borderStyle_ != TBorderStyle::None);
  gtk_window_set_resizable(w, borderStyle_ == TBorderStyle::Sizeable);
  // The close box needs both the close command and the system menu, matching the condition for
  // `GDK_FUNC_CLOSE` below.
  gtk_window_set_deletable(w, closeEnabled_ && borderIcons_.systemMenu);
  ApplyWindowManagerHints();
}

void TWindow::ApplyWindowManagerHints() {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window_));
  // Before realization there is no `GdkWindow`, and the realize handler calls this again.
  if (!g) return;
  // A dialog border shows no minimise or maximise box; without the system
  // menu there are no border icons at all. The close box goes with the
  // close command.
  const bool sizeable = borderStyle_ == TBorderStyle::Sizeable;
  const bool menu = borderIcons_.systemMenu;
  unsigned decorations = 0;
  // For example, a sizeable window with the system menu, minimise and close enabled, and maximise
  // off, gets BORDER|TITLE|MENU|RESIZEH|MINIMIZE and MOVE|RESIZE|MINIMIZE|CLOSE.
  unsigned functions = GDK_FUNC_MOVE;
  if (borderStyle_ != TBorderStyle::None) {
    decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE;
    if (menu) decorations |= GDK_DECOR_MENU;
  }
  if (sizeable) {
    decorations |= decorations ? GDK_DECOR_RESIZEH : 0;
    functions |= GDK_FUNC_RESIZE;
    if (menu && borderIcons_.minimize) {
      decorations |= GDK_DECOR_MINIMIZE;
      functions |= GDK_FUNC_MINIMIZE;
    }
    if (menu && borderIcons_.maximize) {
      decorations |= GDK_DECOR_MAXIMIZE;
      functions |= GDK_FUNC_MAXIMIZE;
    }
  }
  if (closeEnabled_ && menu) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_decorations(g, static_cast<GdkWMDecoration>(decorations));
  gdk_window_set_functions(g, static_cast<GdkWMFunction>(functions));
}

void TWindow::SetStayOnTop(bool onTop) {
  AssertMainThread(__func__);
  stayOnTop_ = onTop;
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_keep_above(w, onTop);
  // Window managers raise a focused borderless window that fills its
  // monitor into a full-screen layer above every kept-above window, but
  // keep an application's dialogs (a dialog without an owner is one of the
  // whole application) above its windows in any layer. Such a dialog still
  // minimises on its own.
  const GdkWindowTypeHint hint = onTop ? GDK_WINDOW_TYPE_HINT_DIALOG : GDK_WINDOW_TYPE_HINT_NORMAL;
  if (gtk_widget_get_mapped(GTK_WIDGET(w)))
    gdk_window_set_type_hint(gtk_widget_get_window(GTK_WIDGET(w)), hint);  // the toolkit's setter wants it unmapped
  else
    gtk_window_set_type_hint(w, hint);
}

void TWindow::SetOwner(TWindow* owner) {
  AssertMainThread(__func__);
  // A null owner clears the transient relation.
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
  // The window manager carries it out later; a restore asked before then
  // must still undo it.
  minimizeAsked_ = true;
}

void TWindow::Maximize() {
  AssertMainThread(__func__);
  gtk_window_maximize(GTK_WINDOW(window_));
}

// Clearing the flag first counts a minimise that is still pending as undone; `present` also raises
// and focuses the window.
void TWindow::Restore() {
  AssertMainThread(__func__);
  minimizeAsked_ = false;
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

void TWindow::SetWindowState(TWindowState state) {
  AssertMainThread(__func__);
  // `Minimize` sets the flag itself, so only the other states clear it here.
  if (state != TWindowState::Minimized) minimizeAsked_ = false;
  switch (state) {
    case TWindowState::Normal:
      gtk_window_deiconify(GTK_WINDOW(window_));
      gtk_window_unmaximize(GTK_WINDOW(window_));
      break;
    case TWindowState::Minimized: Minimize(); break;
    case TWindowState::Maximized:
      // Deiconifying first brings a minimized window back maximized instead of leaving it
      // iconified.
      gtk_window_deiconify(GTK_WINDOW(window_));
      Maximize();
      break;
  }
}

void TWindow::Close() {
  AssertMainThread(__func__);
  TMessage msg;
  msg.Msg = WM_CLOSE;
  // Callers must not touch the window after this returns.
  DispatchMessage(msg);  // may destroy the window
}

void TWindow::DispatchMessage(TMessage& msg) {
  AssertMainThread(__func__);
  // Setting `handled` skips the default handling: a handled `WM_CLOSE` neither calls `OnClose` nor
  // hides the window.
  if (OnMessage) {
    bool handled = false;
    OnMessage(*this, msg, handled);
    if (handled) return;
  }
  DefaultHandler(msg);
}

void TWindow::DefaultHandler(TMessage& msg) {
  // Only `WM_CLOSE` has a default action. Without `OnClose` the window is only hidden, never
  // destroyed.
  if (msg.Msg == WM_CLOSE) {
    if (OnClose)
      OnClose(*this);
    else
      Hide();
  }
}
