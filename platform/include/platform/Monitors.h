// The monitors of the display behind a small interface, so window placement
// can be computed and tested with fake monitors. Engine-neutral.
#pragma once

struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int Right() const { return Left + Width; }
  int Bottom() const { return Top + Height; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

class IMonitors {
 public:
  virtual ~IMonitors() = default;
  virtual int Count() const = 0;
  // Geometry of monitor i (0 .. Count()-1) in desktop coordinates.
  virtual TRect Bounds(int index) const = 0;
  // The part not covered by panels; Bounds where the desktop says nothing.
  virtual TRect WorkArea(int index) const = 0;
};

// The process's monitors: the display's once the application object has
// started, a list without monitors before that. Never null.
IMonitors* Monitors();
// Replaces the provider (a test's fake); null restores the default. The
// caller keeps ownership.
void SetMonitors(IMonitors* monitors);
