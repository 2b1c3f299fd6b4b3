/*
 * Places a child container at exact pixel bounds over a window's client area. The host owns a
 * ref-sunk event box, which SetParentWindow adds as an overlay child of the window's client area.
 * It answers that overlay's get-child-position signal with the stored bounds. The bound setters
 * store the new value and call Relayout to request a fresh allocation. When the window destroys
 * its children, Destroyed clears widget_ and overlay_, so every later call that checks widget_
 * skips the widget.
 */
#include "platform/ChildHost.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "GuiInternal.h"
#include "platform/App.h"
#include "platform/Window.h"

// Static GTK callbacks; each one receives the host as its user data.
struct TChildHostSignals {
  // The overlay asks where each overlay child goes: ours goes exactly where
  // its bounds say, whatever its requested size.
  static gboolean Position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, TChildHost* self) {
    // The overlay asks about every overlay child; returning FALSE leaves any other child to other
    // handlers or to the default placement.
    if (widget != self->widget_) return FALSE;
    allocation->x = self->bounds_.Left;
    allocation->y = self->bounds_.Top;
    allocation->width = self->bounds_.Width;
    allocation->height = self->bounds_.Height;
    // Bounds {Left 10, Top 20, Width 300, Height 200} give an allocation of x 10, y 20, 300 by
    // 200.
    return TRUE;
  }

  // The window destroyed its children: the container is gone for us too.
  static void Destroyed(GtkWidget* widget, TChildHost* self) {
    // Disconnecting here stops the overlay from calling Position for a host whose widget is gone.
    if (self->overlay_ && self->positionHandler_)
      g_signal_handler_disconnect(self->overlay_, self->positionHandler_);
    self->positionHandler_ = 0;
    self->overlay_ = nullptr;
    self->widget_ = nullptr;
    g_signal_handlers_disconnect_by_data(widget, self);
    // Releases the reference sunk in the constructor; the destructor then returns early because
    // widget_ is null.
    g_object_unref(widget);
  }
};

namespace {

// Child containers are opaque over the page, in the theme's window colour.
GtkCssProvider* ChildHostCss() {
  // Built once on first use, then shared by every host.
  static GtkCssProvider* css = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, ".corvane-child-host { background-color: @theme_bg_color; }", -1, nullptr);
    return p;
  }();
  return css;
}

}  // namespace

TChildHost::TChildHost() {
  AssertMainThread(__func__);
  GtkWidget* box = gtk_event_box_new();
  // The host owns the box, so removing it from an overlay does not free it.
  g_object_ref_sink(box);
  widget_ = box;
  GtkStyleContext* style = gtk_widget_get_style_context(box);
  gtk_style_context_add_class(style, "corvane-child-host");
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(ChildHostCss()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_set_halign(box, GTK_ALIGN_START);
  gtk_widget_set_valign(box, GTK_ALIGN_START);
  g_signal_connect(box, "destroy", G_CALLBACK(TChildHostSignals::Destroyed), this);
}

TChildHost::~TChildHost() {
  AssertMainThread(__func__);
  // Destroyed already ran and released the box.
  if (!widget_) return;
  GtkWidget* box = GTK_WIDGET(widget_);
  if (overlay_ && positionHandler_) g_signal_handler_disconnect(overlay_, positionHandler_);
  // Without this, gtk_widget_destroy would emit destroy into Destroyed, which would unref the box
  // a second time before the unref below.
  g_signal_handlers_disconnect_by_data(box, this);
  gtk_widget_destroy(box);
  g_object_unref(box);
}

void TChildHost::SetParentWindow(TWindow* parent) {
  AssertMainThread(__func__);
  if (!widget_) return;
  GtkWidget* box = GTK_WIDGET(widget_);
  GtkWidget* target = parent ? gui::ClientArea(parent) : nullptr;
  // The same window again, or null while unparented, changes nothing.
  if (target == overlay_) return;
  if (overlay_) {
    if (positionHandler_) g_signal_handler_disconnect(overlay_, positionHandler_);
    positionHandler_ = 0;
    // The box survives its removal through the host's own reference.
    gtk_container_remove(GTK_CONTAINER(overlay_), box);
    overlay_ = nullptr;
  }
  if (!target) return;
  overlay_ = target;
  positionHandler_ =
      g_signal_connect(target, "get-child-position", G_CALLBACK(TChildHostSignals::Position), this);
  gtk_overlay_add_overlay(GTK_OVERLAY(target), box);
  // Applies the current bounds within the new overlay.
  Relayout();
}

void TChildHost::SetTop(int top) {
  AssertMainThread(__func__);
  bounds_.Top = top;
  Relayout();
}

void TChildHost::SetLeft(int left) {
  AssertMainThread(__func__);
  bounds_.Left = left;
  Relayout();
}

void TChildHost::SetWidth(int width) {
  AssertMainThread(__func__);
  // Negative widths are stored as 0, so SetWidth(-5) requests a width of 0.
  bounds_.Width = std::max(width, 0);
  Relayout();
}

void TChildHost::SetHeight(int height) {
  AssertMainThread(__func__);
  bounds_.Height = std::max(height, 0);
  Relayout();
}

void TChildHost::Relayout() {
  if (!widget_) return;
  // The size request keeps the overlay from squeezing the child when it
  // measures it; the position handler places it.
  gtk_widget_set_size_request(GTK_WIDGET(widget_), bounds_.Width, bounds_.Height);
  // Makes the overlay reallocate, which calls Position again with the new bounds.
  gtk_widget_queue_resize(GTK_WIDGET(widget_));
}

void TChildHost::Show() {
  AssertMainThread(__func__);
  visible_ = true;
  if (widget_) gtk_widget_show(GTK_WIDGET(widget_));
}

void TChildHost::Hide() {
  AssertMainThread(__func__);
  visible_ = false;
  if (widget_) gtk_widget_hide(GTK_WIDGET(widget_));
}

void TChildHost::Close() {
  AssertMainThread(__func__);
  // A handler that returns false vetoes the close; Close only hides the host and never destroys
  // it.
  if (OnCloseQuery && !OnCloseQuery(*this)) return;
  if (OnClose) OnClose(*this);
  Hide();
}

TRect TChildHost::Allocation() const {
  AssertMainThread(__func__);
  // An unmapped, unparented or destroyed container reports an empty rect.
  if (!widget_ || !overlay_ || !gtk_widget_get_mapped(GTK_WIDGET(widget_))) return {};
  GtkWidget* box = GTK_WIDGET(widget_);
  int x = 0, y = 0;
  // Coordinates are relative to the client area; a failed translation also yields an empty rect.
  if (!gtk_widget_translate_coordinates(box, GTK_WIDGET(overlay_), 0, 0, &x, &y)) return {};
  GtkAllocation a;
  gtk_widget_get_allocation(box, &a);
  return {x, y, a.width, a.height};
}
