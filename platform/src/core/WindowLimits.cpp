#include "platform/WindowLimits.h"

#include <algorithm>

#include "platform/Monitors.h"
#include "tessel/TextCodec.h"

namespace {

// The widest monitor's width and the tallest one's height; 0 when none.
TBoundedSize LargestMonitorSides() {
  IMonitors* monitors = Monitors();
  TBoundedSize sides;
  for (int i = 0; i < monitors->Count(); ++i) {
    const TRect m = monitors->Bounds(i);
    sides.Width = std::max(sides.Width, m.Width);
    sides.Height = std::max(sides.Height, m.Height);
  }
  return sides;
}

}  // namespace

TBoundedSize BoundedWindowSize(int width, int height, int floor) {
  // A window beyond every monitor shows nothing more, but the engine draws
  // all of it: a page could make it take all the memory there is.
  const TBoundedSize largest = LargestMonitorSides();
  const int maxWidth = largest.Width, maxHeight = largest.Height;
  if (maxWidth > 0) width = std::min(width, maxWidth);
  if (maxHeight > 0) height = std::min(height, maxHeight);
  return {std::max(width, floor), std::max(height, floor)};
}

TBoundedPosition BoundedWindowPosition(int left, int top) {
  const TBoundedSize largest = LargestMonitorSides();
  if (largest.Width > 0) left = std::clamp(left, -largest.Width, largest.Width);
  if (largest.Height > 0) top = std::clamp(top, -largest.Height, largest.Height);
  return {left, top};
}

std::string BoundedTitle(const std::string& title) { return std::string(Utf8Head(title, kMaxTitleChars)); }
