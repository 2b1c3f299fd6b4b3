#include "ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fixture {

std::vector<uint32_t> ScreenArea(int x, int y, int w, int h) {
  std::vector<uint32_t> out;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return out;
  // The root window holds what every window shows where it is not covered
  // (no compositor here), whatever each window's own visual.
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image) {
    out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        const unsigned long p = XGetPixel(image, col, row);
        const auto channel = [&](unsigned long mask) {
          int shift = 0;
          while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
          }
          return static_cast<uint32_t>(((p >> shift) & mask) * 255 / (mask ? mask : 1));
        };
        out.push_back(channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask));
      }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return out;
}

}  // namespace fixture
