#include "platform/Overlay.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>

#include "GuiInternal.h"
#include "platform/App.h"

namespace {

std::function<int64_t()>& Clock() {
  static std::function<int64_t()> clock;
  return clock;
}

int64_t Now() {
  if (Clock()) return Clock()();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The animation's own time line: GdkPixbuf measures frames against the
// times we hand it, so a fixed origin plus the (speed-scaled) time played.
// The origin is arbitrary; GIF iterators only use differences.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GTimeVal AnimationTime(int64_t playedMicros) {
  GTimeVal t{1000000, 0};
  t.tv_sec += playedMicros / 1000000;
  t.tv_usec += playedMicros % 1000000;
  return t;
}
G_GNUC_END_IGNORE_DEPRECATIONS

void AddRect(std::vector<TRect>& out, int left, int top, int right, int bottom) {
  if (right > left && bottom > top) out.push_back({left, top, right - left, bottom - top});
}

}  // namespace

void SetOverlayClock(std::function<int64_t()> clock) { Clock() = std::move(clock); }

std::vector<TRect> FormRegion(int outerWidth, int outerHeight, int clientWidth, int clientHeight,
                              const std::vector<TControlRect>& controls) {
  const int x = (outerWidth - clientWidth) / 2;  // toward zero, as the border is measured
  const int y = outerHeight - clientHeight - x;
  std::vector<TRect> out;
  // The frame: above, below, left and right of the client rectangle.
  AddRect(out, 0, 0, outerWidth, y);
  AddRect(out, 0, y + clientHeight, outerWidth, outerHeight);
  AddRect(out, 0, std::max(y, 0), x, y + clientHeight);
  AddRect(out, x + clientWidth, std::max(y, 0), outerWidth, y + clientHeight);
  for (const TControlRect& c : controls)
    if (c.Visible) AddRect(out, x + c.Left, y + c.Top, x + c.Left + c.Width, y + c.Top + c.Height);
  return out;
}

struct TOverlaySignals {
  static gboolean Draw(GtkWidget* area, cairo_t* cr, TOverlayWindow* self) {
    if (!self->iter_) return FALSE;
    GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(static_cast<GdkPixbufAnimationIter*>(self->iter_));
    if (!frame) return FALSE;
    // Centred; a picture larger than the control is clipped by the area.
    const int w = gtk_widget_get_allocated_width(area), h = gtk_widget_get_allocated_height(area);
    gdk_cairo_set_source_pixbuf(cr, frame, (w - gdk_pixbuf_get_width(frame)) / 2,
                                (h - gdk_pixbuf_get_height(frame)) / 2);
    cairo_paint(cr);
    return FALSE;
  }
  static void Map(GtkWidget*, TOverlayWindow* self) { self->OnMapped(true); }
  static void Unmap(GtkWidget*, TOverlayWindow* self) { self->OnMapped(false); }
};

TOverlayWindow::TOverlayWindow(int clientWidth, int clientHeight, const TControlRect& picture)
    : clientWidth_(clientWidth), clientHeight_(clientHeight), picture_(picture) {
  SetBorderStyle(TBorderStyle::None);
  SetStayOnTop(true);
  SetSize(clientWidth, clientHeight);
  // The window's own theme background is the face colour GTK paints
  // buttons on; the picture control draws nothing where its picture is
  // transparent or missing.
  GtkWidget* fixed = gtk_fixed_new();
  GtkWidget* area = gtk_drawing_area_new();
  area_ = area;
  gtk_widget_set_size_request(area, picture.Width, picture.Height);
  gtk_fixed_put(GTK_FIXED(fixed), area, picture.Left, picture.Top);
  gtk_widget_set_visible(area, picture.Visible);
  gtk_container_add(GTK_CONTAINER(gui::ClientArea(this)), fixed);
  gtk_widget_show(fixed);
  g_signal_connect(area, "draw", G_CALLBACK(TOverlaySignals::Draw), this);
  GtkWidget* window = gui::WindowWidget(this);
  g_signal_connect(window, "map", G_CALLBACK(TOverlaySignals::Map), this);
  g_signal_connect(window, "unmap", G_CALLBACK(TOverlaySignals::Unmap), this);
  timer_.OnTimer = [this](TTimer&) { AdvanceAnimation(); };
}

TOverlayWindow::~TOverlayWindow() {
  AssertMainThread(__func__);
  timer_.SetEnabled(false);
  g_signal_handlers_disconnect_by_data(gui::WindowWidget(this), this);
  g_signal_handlers_disconnect_by_data(area_, this);
  if (iter_) g_object_unref(iter_);
  if (animation_) g_object_unref(animation_);
}

bool TOverlayWindow::LoadPicture(const std::string& file) {
  AssertMainThread(__func__);
  if (iter_) g_object_unref(iter_);
  if (animation_) g_object_unref(animation_);
  iter_ = animation_ = nullptr;
  framesShown_ = 0;
  played_ = 0;
  GdkPixbufAnimation* a = gdk_pixbuf_animation_new_from_file(file.c_str(), nullptr);
  if (a) {
    animation_ = a;
    // GdkPixbuf's iterator API still takes GTimeVal.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal start = AnimationTime(0);
    iter_ = gdk_pixbuf_animation_get_iter(a, &start);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  lastClock_ = Now();
  gtk_widget_queue_draw(GTK_WIDGET(area_));
  Schedule();
  return a != nullptr;
}

void TOverlayWindow::SetAnimationSpeed(int percent) {
  AssertMainThread(__func__);
  AdvanceAnimation();  // the time so far counts at the old speed
  speed_ = std::clamp(percent, 1, 1000);
  Schedule();
}

void TOverlayWindow::SetAnimate(bool animate) {
  AssertMainThread(__func__);
  if (animate == animate_) return;
  if (animate) lastClock_ = Now();  // a stopped animation does not catch up
  animate_ = animate;
  Schedule();
}

void TOverlayWindow::AdvanceAnimation() {
  AssertMainThread(__func__);
  const int64_t now = Now();
  const int64_t elapsed = std::max<int64_t>(now - lastClock_, 0);
  lastClock_ = now;
  if (!iter_ || !animate_ || !mapped_) return;
  played_ += elapsed * 1000 * speed_ / 100;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GTimeVal t = AnimationTime(played_);
  const bool changed = gdk_pixbuf_animation_iter_advance(static_cast<GdkPixbufAnimationIter*>(iter_), &t);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (changed) {
    ++framesShown_;
    gtk_widget_queue_draw(GTK_WIDGET(area_));
  }
  Schedule();
}

void TOverlayWindow::Schedule() {
  const int delay = iter_ ? gdk_pixbuf_animation_iter_get_delay_time(static_cast<GdkPixbufAnimationIter*>(iter_)) : -1;
  // Frames of a still picture (delay -1) never change; nothing to wake for
  // while the window is off screen.
  if (!animate_ || !mapped_ || delay < 0) {
    timer_.SetEnabled(false);
    return;
  }
  // The frame's remaining time on the clock, at least one millisecond.
  const unsigned ms = static_cast<unsigned>(std::max<int64_t>((int64_t{delay} * 100 + speed_ - 1) / speed_, 1));
  if (timer_.Interval() != ms || !timer_.Enabled()) {
    timer_.SetInterval(ms);
    timer_.SetEnabled(true);
  }
}

void TOverlayWindow::OnMapped(bool mapped) {
  if (mapped) lastClock_ = Now();  // time off screen is not played
  mapped_ = mapped;
  Schedule();
}

void TOverlayWindow::SetFormRegion() {
  AssertMainThread(__func__);
  const TRect outer = Bounds();
  shape_ = FormRegion(outer.Width, outer.Height, clientWidth_, clientHeight_, {picture_});
  cairo_region_t* region = cairo_region_create();
  for (const TRect& r : shape_) {
    cairo_rectangle_int_t c{r.Left, r.Top, r.Width, r.Height};
    cairo_region_union_rectangle(region, &c);
  }
  GtkWidget* window = gui::WindowWidget(this);
  gtk_widget_shape_combine_region(window, region);
  gtk_widget_input_shape_combine_region(window, region);
  cairo_region_destroy(region);
  gtk_widget_queue_draw(window);
}

void TOverlayWindow::CenterOn(TWindow* owner) {
  AssertMainThread(__func__);
  // Only the size of this window counts: its place would cost a round trip
  // to the X server on every showing.
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(gui::WindowWidget(this)), &width, &height);
  TRect on = owner ? owner->Bounds() : (Monitors()->Count() > 0 ? Monitors()->Bounds(0) : TRect{});
  SetPosition(on.Left + (on.Width - width) / 2, on.Top + (on.Height - height) / 2);
}
