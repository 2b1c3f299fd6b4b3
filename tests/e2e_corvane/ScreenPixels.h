// What the X server shows on the screen, read as a user would see it: for
// tests that look at a program's windows from outside. Any thread; each
// call opens its own connection to $DISPLAY.
#pragma once

#include <cstdint>
#include <vector>

namespace fixture {

// The colours (0xRRGGBB) of the screen's w x h area at (x, y), row by row;
// empty when the display or the area cannot be read.
std::vector<uint32_t> ScreenArea(int x, int y, int w, int h);

}  // namespace fixture
