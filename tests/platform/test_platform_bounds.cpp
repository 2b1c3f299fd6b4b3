// A window's bounds read back exactly as they were set (its visible
// corner and its client area's size), for every border style set before or
// after them, shown or not, without a window manager and under one
// (openbox).
#include <gtest/gtest.h>

#include "RunLoop.h"
#include "TestFixtures.h"
#include "platform/Window.h"

namespace {

using fixture::RunUntil;

struct TBoundsCase {
  const char* name;
  TBorderStyle border;
  bool closeBox;
  TRect set;
};

const TBoundsCase kCases[] = {
    {"sizeable", TBorderStyle::Sizeable, true, {120, 90, 420, 310}},
    {"dialog without close box", TBorderStyle::Dialog, false, {30, 40, 300, 200}},
    {"borderless", TBorderStyle::None, true, {200, 150, 350, 250}},
};

std::string Describe(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Width) + "x" +
         std::to_string(r.Height);
}

void ExpectRoundTrips() {
  for (const TBoundsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TWindow w;
    w.SetBounds(c.set.Left, c.set.Top, c.set.Width, c.set.Height);
    EXPECT_EQ(Describe(w.Bounds()), Describe(c.set)) << "before showing";
    // A border style or close box changed afterwards keeps them.
    w.SetBorderStyle(c.border);
    w.SetCloseEnabled(c.closeBox);
    EXPECT_EQ(Describe(w.Bounds()), Describe(c.set)) << "with its border, before showing";
    w.Show();
    // Once the window is mapped and placed, it reads what was set ...
    EXPECT_TRUE(RunUntil([&] { return Describe(w.Bounds()) == Describe(c.set); }, 5000))
        << Describe(w.Bounds());
    fixture::RunFor(200);
    EXPECT_EQ(Describe(w.Bounds()), Describe(c.set));
    // ... and again after moving it while shown.
    const TRect moved{c.set.Left + 17, c.set.Top + 23, c.set.Width + 11, c.set.Height + 7};
    w.SetBounds(moved.Left, moved.Top, moved.Width, moved.Height);
    EXPECT_TRUE(RunUntil([&] { return Describe(w.Bounds()) == Describe(moved); }, 5000))
        << Describe(w.Bounds());
    fixture::RunFor(200);
    EXPECT_EQ(Describe(w.Bounds()), Describe(moved));
  }
}

TEST(WindowBounds, RoundTripWithoutAWindowManager) {
  ASSERT_TRUE(fixture::StartApplication("test_platform_bounds"));
  ExpectRoundTrips();
}

TEST(WindowBounds, RoundTripUnderAWindowManager) {
  ASSERT_TRUE(fixture::StartApplication("test_platform_bounds"));
  fixture::TWindowManager wm;
  // The first window the manager maps shows that it manages windows now.
  TWindow first;
  first.SetCaption("bounds-first");
  first.Show();
  ASSERT_TRUE(RunUntil([] {
    return fixture::CommandOutput("xprop -id $(xdotool search --name '^bounds-first$' | head -1) _NET_WM_STATE")
               .find("=") != std::string::npos;
  }));
  ExpectRoundTrips();
}

}  // namespace
