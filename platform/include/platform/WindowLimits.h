// What pages may ask of the window system, bounded to what it carries: a
// window's size within the largest monitor, its position within a
// monitor's side of its parent's origin, a title within a length that the
// window system's properties and the caption's layout take. Engine-
// neutral; any thread (the bounds read the monitor provider, Monitors.h).
#pragma once

#include <cstddef>
#include <string>

struct TBoundedSize {
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TBoundedSize&, const TBoundedSize&) = default;
};

// Each side at most the largest monitor's (the widest monitor's width, the
// tallest one's height) and at least `floor`. With no monitor known only
// the floor applies.
TBoundedSize BoundedWindowSize(int width, int height, int floor = 1);

struct TBoundedPosition {
  int Left = 0;
  int Top = 0;
  friend bool operator==(const TBoundedPosition&, const TBoundedPosition&) = default;
};

// Each coordinate within the largest monitor's side on its axis, either
// way: left within the widest monitor's width of 0, top within the tallest
// one's height. Placed further, a window shows no more of itself inside a
// parent no larger than a monitor, and a position plus a size that
// BoundedWindowSize gave stays far from the ends of int, which the toolkit
// adds up unchecked. With no monitor known nothing is bounded.
TBoundedPosition BoundedWindowPosition(int left, int top);

// The longest title a window is given, in characters (the log bounds each
// text it is given alike).
inline constexpr size_t kMaxTitleChars = 4096;
// `title` cut after kMaxTitleChars characters, never inside a UTF-8
// character (Utf8Head's characters: a malformed byte counts as one).
std::string BoundedTitle(const std::string& title);
