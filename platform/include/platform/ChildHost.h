// A native container placed over a window's content (the page's web view)
// inside the same top-level window: the area a child form draws in. It is
// laid out at its own top/left/width/height in the window's client area,
// above the content, and takes the pointer where it covers the page.
// Main thread only. Created hidden and unparented; the window that it is
// put into destroys its container with it, after which the object's calls
// do nothing and it only waits to be freed by its owner.
#pragma once

#include <functional>

#include "platform/Monitors.h"  // TRect

class TWindow;

class TChildHost {
 public:
  TChildHost();
  virtual ~TChildHost();
  TChildHost(const TChildHost&) = delete;
  TChildHost& operator=(const TChildHost&) = delete;

  // Puts the container into `parent`'s client area (out of any earlier
  // window), or takes it out with null.
  void SetParentWindow(TWindow* parent);

  // Each is its own change of the bounds, relative to the client area;
  // negative sizes count as 0.
  void SetTop(int top);
  void SetLeft(int left);
  void SetWidth(int width);
  void SetHeight(int height);
  // Top, left, width and height as set.
  TRect Bounds() const { return bounds_; }

  void Show();
  void Hide();
  bool Visible() const { return visible_; }

  // The toolkit's close request: OnCloseQuery may refuse it; otherwise
  // OnClose runs and the container hides.
  void Close();
  std::function<bool(TChildHost&)> OnCloseQuery;
  std::function<void(TChildHost&)> OnClose;

  // Where the toolkit last laid the container out, relative to the client
  // area; all 0 while it was never laid out, is hidden, or its window went.
  TRect Allocation() const;
  // Whether the container still exists (its window has not destroyed it).
  bool Alive() const { return widget_ != nullptr; }

  void* NativeWidget() const { return widget_; }

 private:
  friend struct TChildHostSignals;
  void Relayout();

  void* widget_ = nullptr;   // GtkEventBox, referenced by us
  void* overlay_ = nullptr;  // the parent's GtkOverlay while inside one
  unsigned long positionHandler_ = 0;
  TRect bounds_;
  bool visible_ = false;
};
