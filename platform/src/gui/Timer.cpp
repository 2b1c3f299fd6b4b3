#include "platform/Timer.h"

#include <glib.h>

#include "platform/App.h"
#include "platform/HandlerGuard.h"

namespace {
// One per running source: the timer may be gone or restarted (a new
// source) by the time its old source fires.
struct TickData {
  TTimer* timer;
  std::shared_ptr<bool> alive;
  unsigned source = 0;
};
}  // namespace

TTimer::~TTimer() {
  *alive_ = false;
  Stop();
}

void TTimer::SetInterval(unsigned ms) {
  AssertMainThread(__func__);
  interval_ = ms;
  if (Enabled()) {
    Stop();
    SetEnabled(true);
  }
}

void TTimer::SetEnabled(bool enabled) {
  AssertMainThread(__func__);
  if (enabled == Enabled()) return;
  if (!enabled) {
    Stop();
    return;
  }
  auto* d = new TickData{this, alive_};
  source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, interval_, reinterpret_cast<GSourceFunc>(Tick), d,
                               [](gpointer p) { delete static_cast<TickData*>(p); });
  d->source = source_;
}

void TTimer::Stop() {
  if (source_) g_source_remove(source_);
  source_ = 0;
}

int TTimer::Tick(void* data) {
  auto* d = static_cast<TickData*>(data);
  // The handler may free the timer; GLib keeps `d` until the dispatch ends.
  std::shared_ptr<bool> alive = d->alive;
  TTimer* timer = d->timer;
  if (timer->OnTimer) RunGuarded([timer] { timer->OnTimer(*timer); }, [] { return std::string("定时器处理"); });
  if (!*alive) return G_SOURCE_REMOVE;
  // Stopped or restarted inside the handler: this source is already gone
  // or superseded.
  return timer->source_ == d->source ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}
