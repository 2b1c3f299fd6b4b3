// A top-level window of the layer: a handle with a posted-message queue,
// geometry, caption, border and state, key events. The window manager draws
// the caption bar and border icons from the window's hints, outside the
// window's own size, as the window system's frame does; without a window
// manager a window has none. Main thread only, except PostMessage
// (Messages.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Messages.h"
#include "platform/Monitors.h"

enum class TBorderStyle { None, Sizeable, Dialog };
enum class TWindowState { Normal, Minimized, Maximized };

struct TBorderIcons {
  bool systemMenu = true;
  bool minimize = true;
  bool maximize = true;
};

// A key event in the engine's terms: kind 0 is a raw key-down, 2 a key-up;
// the key code is the Windows virtual key (F5 116, F12 123).
struct TKeyEvent {
  enum Kind { RawKeyDown = 0, KeyUp = 2 };
  Kind kind = RawKeyDown;
  int windowsKeyCode = 0;
  int nativeKeyCode = 0;
  bool shift = false;
  bool control = false;
  bool alt = false;
};

class TWindow : public IMessageTarget {
 public:
  TWindow();
  ~TWindow() override;
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  HWND Handle() const { return handle_; }

  // The position of the window's visible top-left corner on the screen
  // (its frame's, under a window manager) and the size of its client area;
  // Bounds reads back what SetBounds set until the window is moved or
  // resized.
  TRect Bounds() const;
  void SetBounds(int left, int top, int width, int height);
  void SetPosition(int left, int top);
  void SetSize(int width, int height);

  // The caption as the window carries it: cut to kMaxTitleChars
  // characters (WindowLimits.h).
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);

  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle style);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(const TBorderIcons& icons);
  // Greys the close command: the window manager shows no close box and its
  // close is refused.
  void SetCloseEnabled(bool enabled);
  bool CloseEnabled() const { return closeEnabled_; }

  // Above the windows of other applications and of this one, a window that
  // the window manager raises into its full-screen layer included (a
  // focused borderless window the size of its monitor, as the main window
  // is): the window manager is told it is a dialog of the application.
  void SetStayOnTop(bool onTop);
  bool StayOnTop() const { return stayOnTop_; }
  // Owner window (kept above it); null for an ownerless window.
  void SetOwner(TWindow* owner);

  void Show();
  void Hide();
  bool Visible() const;
  // Shows, raises and focuses.
  void BringToFront();
  void Minimize();
  void Maximize();
  void Restore();
  // Minimized from a Minimize on, before the window manager has carried it
  // out; otherwise as the window manager last said.
  TWindowState WindowState() const { return minimizeAsked_ ? TWindowState::Minimized : state_; }
  void SetWindowState(TWindowState state);

  // Hands WM_CLOSE to the window's own message handler now (a close box
  // click does the same).
  void Close();

  // Events. OnKeyDown sees a key after the focused control (a browser's
  // page) has had it and left it unhandled; OnKeyUp likewise.
  std::function<void(TWindow&)> OnShow;
  std::function<void(TWindow&, const TKeyEvent&)> OnKey;
  std::function<void(TWindow&)> OnMoveOrResize;
  // WM_CLOSE reached the default handler: without this, the window hides.
  std::function<void(TWindow&)> OnClose;
  // Every message handed to the window, before the default handling; set
  // `handled` to skip that. A handler that destroys the window must set it.
  std::function<void(TWindow&, TMessage&, bool& handled)> OnMessage;

  // The message handler: OnMessage, then DefaultHandler. A subclass may
  // override it. The window may be destroyed inside; nothing touches it
  // afterwards.
  void DispatchMessage(TMessage& msg) override;

  // The toolkit's widgets, for the layer's own units.
  void* NativeWindow() const { return window_; }
  void* NativeClientArea() const { return client_; }

 protected:
  virtual void DefaultHandler(TMessage& msg);

 private:
  friend struct TWindowSignals;
  void ApplyDecorations();
  // The window manager's decorations and functions from the border style,
  // border icons and close command; once the window is realized.
  void ApplyWindowManagerHints();

  HWND handle_ = 0;
  void* window_ = nullptr;    // GtkWindow
  void* client_ = nullptr;    // GtkOverlay filling the window
  std::string caption_;
  TBorderStyle borderStyle_ = TBorderStyle::Sizeable;
  TBorderIcons borderIcons_;
  bool closeEnabled_ = true;
  bool stayOnTop_ = false;
  TWindowState state_ = TWindowState::Normal;
  bool minimizeAsked_ = false;  // a Minimize the window manager has not carried out yet
};
