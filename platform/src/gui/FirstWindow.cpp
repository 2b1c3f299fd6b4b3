#include "platform/FirstWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cerrno>
#include <vector>

#include "platform/App.h"

namespace {

Display* XDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

// One property of `window`, as 32-bit items of `type`; empty when it is
// missing or the window is gone.
std::vector<unsigned long> Property(Display* dpy, Window window, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  int status = XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1 << 16, False, type,
                                  &actualType, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (status == Success && data && actualType == type && format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items as longs
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

// Sees the root window's property changes before GDK does.
struct TFirstWindowFilter {
  static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto* ev = static_cast<XEvent*>(xevent);
    auto* watch = static_cast<TFirstWindowMaximizer*>(self);
    if (ev->type == PropertyNotify && watch->watching_ &&
        ev->xproperty.atom == XInternAtom(ev->xproperty.display, "_NET_CLIENT_LIST", False))
      watch->Scan();
    return GDK_FILTER_CONTINUE;
  }
};

std::unique_ptr<TFirstWindowMaximizer> TFirstWindowMaximizer::Watch(int pid) {
  AssertMainThread(__func__);
  Display* dpy = XDisplay();
  if (!dpy || pid <= 0) return nullptr;
  // A window manager that follows the desktop's conventions announces what
  // it supports; without one nobody would maximise the window.
  if (Property(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTED", XA_ATOM).empty()) return nullptr;
  std::unique_ptr<TFirstWindowMaximizer> watch(new TFirstWindowMaximizer(pid));
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, TFirstWindowFilter::Filter, watch.get());
  watch->watching_ = true;
  watch->Scan();  // the window may be there already
  return watch;
}

TFirstWindowMaximizer::~TFirstWindowMaximizer() { Stop(); }

void TFirstWindowMaximizer::Stop() {
  if (!watching_) return;
  watching_ = false;
  gdk_window_remove_filter(gdk_get_default_root_window(),
                           TFirstWindowFilter::Filter, this);
}

void TFirstWindowMaximizer::Scan() {
  Display* dpy = XDisplay();
  if (!dpy || done_) return;
  // A program that has ended shows no window any more.
  if (kill(pid_, 0) != 0 && errno == ESRCH) {
    Stop();
    return;
  }
  const Window root = DefaultRootWindow(dpy);
  // The window manager lists the managed windows in the order they were
  // mapped: the first of the program's is its first window.
  for (unsigned long w : Property(dpy, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    std::vector<unsigned long> pid = Property(dpy, w, "_NET_WM_PID", XA_CARDINAL);
    if (pid.empty() || static_cast<int>(pid[0]) != pid_) continue;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;  // add
    ev.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    ev.xclient.data.l[2] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    ev.xclient.data.l[3] = 1;  // from an application
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(dpy);
    done_ = true;
    Stop();
    return;
  }
}
