#include "platform/WindowLimits.h"

#include <algorithm>

#include "platform/Monitors.h"

TBoundedSize BoundedWindowSize(int width, int height, int floor) {
  // A window beyond every monitor shows nothing more, but the engine draws
  // all of it: a page could make it take all the memory there is.
  IMonitors* monitors = Monitors();
  int maxWidth = 0, maxHeight = 0;
  for (int i = 0; i < monitors->Count(); ++i) {
    const TRect m = monitors->Bounds(i);
    maxWidth = std::max(maxWidth, m.Width);
    maxHeight = std::max(maxHeight, m.Height);
  }
  if (maxWidth > 0) width = std::min(width, maxWidth);
  if (maxHeight > 0) height = std::min(height, maxHeight);
  return {std::max(width, floor), std::max(height, floor)};
}

std::string BoundedTitle(const std::string& title) {
  size_t chars = 0;
  for (size_t i = 0; i < title.size(); ++i) {
    if ((static_cast<unsigned char>(title[i]) & 0xC0) == 0x80) continue;
    if (++chars > kMaxTitleChars) return title.substr(0, i);
  }
  return title;
}
