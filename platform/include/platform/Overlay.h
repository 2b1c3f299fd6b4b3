// A frameless, kept-above window that consists only of its visible
// controls: one picture control that plays an animated GIF at a speed given
// as a percentage of the file's own frame delays, on the layer's own clock.
// The loading overlay is one. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Monitors.h"
#include "platform/Timer.h"
#include "platform/Window.h"

// A child control of a form, in client coordinates.
struct TControlRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool Visible = true;
};

// The shape of a form of the given outer and client size: the frame (outer
// rectangle minus the client rectangle, whose side border is half the width
// difference and whose top takes the rest of the height difference) plus
// each visible control's rectangle, in window coordinates. Rectangles may
// touch but never overlap; empty ones are left out.
std::vector<TRect> FormRegion(int outerWidth, int outerHeight, int clientWidth, int clientHeight,
                              const std::vector<TControlRect>& controls);

class TOverlayWindow : public TWindow {
 public:
  // A hidden window of the given client size, without border, kept above,
  // in the colour of button faces, with the picture control at `picture`
  // (the picture centred in it and clipped to it; transparent parts show
  // the window's colour).
  TOverlayWindow(int clientWidth, int clientHeight, const TControlRect& picture);
  ~TOverlayWindow() override;

  // Loads a GIF (animated or not) into the picture control. False, and the
  // control left empty, when the file cannot be read.
  bool LoadPicture(const std::string& file);
  bool PictureLoaded() const { return animation_ != nullptr; }
  // Percent of the file's frame delays: 100 plays as drawn, 1000 ten times
  // as fast. Clamped to 1 .. 1000.
  void SetAnimationSpeed(int percent);
  int AnimationSpeed() const { return speed_; }
  void SetAnimate(bool animate);
  bool Animate() const { return animate_; }
  // How often the shown frame has changed since the picture was loaded.
  uint64_t FramesShown() const { return framesShown_; }
  // Moves the animation to the clock's current time; the animation's timer
  // calls it while the window is on screen.
  void AdvanceAnimation();

  // Makes the window's shape (and input shape) FormRegion of its current
  // outer size and its controls, and redraws it.
  void SetFormRegion();
  const std::vector<TRect>& Shape() const { return shape_; }
  TControlRect Picture() const { return picture_; }

  // Places the window at the centre of `owner`'s outer bounds, or of the
  // first monitor without one.
  void CenterOn(TWindow* owner);

 private:
  friend struct TOverlaySignals;
  void Schedule();
  void OnMapped(bool mapped);

  int clientWidth_;
  int clientHeight_;
  TControlRect picture_;
  void* area_ = nullptr;       // GtkDrawingArea: the picture control
  void* animation_ = nullptr;  // GdkPixbufAnimation
  void* iter_ = nullptr;       // GdkPixbufAnimationIter
  int speed_ = 100;
  bool animate_ = false;
  bool mapped_ = false;
  int64_t lastClock_ = 0;      // ms on the layer's clock at the last advance
  int64_t played_ = 0;         // µs of the animation played so far
  uint64_t framesShown_ = 0;
  TTimer timer_;
  std::vector<TRect> shape_;
};

// The clock the animations run on, in milliseconds. A test may replace it
// with its own; null restores the monotonic clock.
void SetOverlayClock(std::function<int64_t()> clock);
