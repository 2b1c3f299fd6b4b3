/*
 * Returns the installed monitor source, or a built-in one with zero monitors and empty rectangles
 * until one is set; the pointer is swapped atomically.
 */
#include "platform/Monitors.h"

#include <atomic>

namespace {

class TNoMonitors : public IMonitors {
 public:
  int Count() const override { return 0; }
  TRect Bounds(int) const override { return {}; }
  TRect WorkArea(int) const override { return {}; }
};

TNoMonitors noMonitors;
std::atomic<IMonitors*> current{nullptr};

}  // namespace

IMonitors* Monitors() {
  IMonitors* m = current.load();
  return m ? m : &noMonitors;
}

void SetMonitors(IMonitors* monitors) { current.store(monitors); }
