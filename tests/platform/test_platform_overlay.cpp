// The overlay window on a real X display: frameless and kept above, shaped
// to its visible picture control, centred, and animating a GIF at a speed
// scaled from the file's own delays on the layer's clock.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "RunLoop.h"
#include "TestFixtures.h"
#include "platform/App.h"
#include "platform/Overlay.h"

namespace {

using fixture::RunUntil;

constexpr TControlRect kPicture{191, 25, 80, 68, true};
const std::string kGif = TEST_GIF;  // 12 frames of 90 ms, looping

class Overlay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(fixture::StartApplication("test_platform_overlay")); }
  void TearDown() override { SetOverlayClock(nullptr); }
};

bool operator==(const TControlRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Width == b.Width && a.Height == b.Height;
}

// The screen's colour at a desktop point (what the user sees there).
uint32_t ScreenPixel(int x, int y) {
  GdkPixbuf* p = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!p) return 0xFFFFFFFFu;
  const guchar* px = gdk_pixbuf_get_pixels(p);
  uint32_t rgb = (uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2];
  g_object_unref(p);
  return rgb;
}

std::vector<uint32_t> ScreenArea(int x, int y, int w, int h) {
  std::vector<uint32_t> out;
  GdkPixbuf* p = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, h);
  if (!p) return out;
  const int n = gdk_pixbuf_get_n_channels(p), stride = gdk_pixbuf_get_rowstride(p);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      const guchar* px = gdk_pixbuf_get_pixels(p) + row * stride + col * n;
      out.push_back((uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2]);
    }
  g_object_unref(p);
  return out;
}

std::string XProp(const std::string& caption, const std::string& property) {
  return fixture::CommandOutput("xprop -id $(xdotool search --name '^" + caption + "$' | head -1) " + property);
}

std::string XInfo(const std::string& caption) { return fixture::CommandOutput("xwininfo -name " + caption); }

TEST(FormRegion, IsTheFrameAroundTheClientPlusTheVisibleControls) {
  struct Case {
    const char* what;
    int outerW, outerH, clientW, clientH;
    std::vector<TControlRect> controls;
    std::vector<TRect> expected;
  };
  const Case cases[] = {
      {"no border: the controls alone", 480, 118, 480, 118, {kPicture}, {{191, 25, 80, 68}}},
      {"an invisible control adds nothing", 480, 118, 480, 118, {{0, 0, 10, 10, false}, kPicture},
       {{191, 25, 80, 68}}},
      {"nothing visible: an empty shape", 480, 118, 480, 118, {{191, 25, 80, 68, false}}, {}},
      // Side border 4, top 30 (the caption and the top border), bottom 4.
      {"a border: frame bands, controls moved by it",
       488,
       152,
       480,
       118,
       {kPicture},
       {{0, 0, 488, 30}, {0, 148, 488, 4}, {0, 30, 4, 118}, {484, 30, 4, 118}, {195, 55, 80, 68}}},
      // An odd width difference rounds the side border toward zero.
      {"odd difference", 5, 5, 2, 2, {}, {{0, 0, 5, 2}, {0, 4, 5, 1}, {0, 2, 1, 2}, {3, 2, 2, 2}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormRegion(c.outerW, c.outerH, c.clientW, c.clientH, c.controls), c.expected) << c.what;
}

TEST_F(Overlay, IsFramelessKeptAboveAndShapedToItsPicture) {
  TOverlayWindow w(480, 118, kPicture);
  w.SetCaption("overlay-shape");
  w.SetFormRegion();
  ASSERT_EQ(w.Shape().size(), 1u);
  EXPECT_TRUE(kPicture == w.Shape()[0]);
  // A frameless window of the same theme, as the reference for the form's colour.
  TWindow reference;
  reference.SetBorderStyle(TBorderStyle::None);
  reference.SetBounds(0, 0, 40, 40);
  reference.Show();
  w.CenterOn(nullptr);  // the screen's centre: nothing else of ours lies there
  w.Show();
  const TRect b = w.Bounds();
  EXPECT_EQ(b.Width, 480);
  EXPECT_EQ(b.Height, 118);
  // The display's background is black; both windows are drawn once their
  // pixels show the same colour.
  ASSERT_TRUE(RunUntil([&] {
    return ScreenPixel(20, 20) != 0 && ScreenPixel(20, 20) == ScreenPixel(b.Left + 191 + 40, b.Top + 25 + 34);
  }));
  const uint32_t face = ScreenPixel(20, 20);
  // Without a picture the whole control shows the form's colour ...
  for (auto [x, y] : {std::pair{191, 25}, {270, 25}, {191, 92}, {270, 92}})
    EXPECT_EQ(ScreenPixel(b.Left + x, b.Top + y), face) << x << "," << y;
  // ... and nothing of the window shows around it.
  for (auto [x, y] : {std::pair{190, 25}, {271, 92}, {230, 24}, {230, 93}, {0, 0}, {479, 117}})
    EXPECT_NE(ScreenPixel(b.Left + x, b.Top + y), face) << x << "," << y;

  EXPECT_NE(XProp("overlay-shape", "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
  // Motif hints: flags, functions, then decorations: none.
  EXPECT_NE(XProp("overlay-shape", "_MOTIF_WM_HINTS").find(", 0x0, 0x0, 0x0"), std::string::npos)
      << XProp("overlay-shape", "_MOTIF_WM_HINTS");

  // The picture draws inside the control: its pixels are not all the form's colour.
  ASSERT_TRUE(w.LoadPicture(kGif));
  ASSERT_TRUE(RunUntil([&] {
    for (uint32_t pixel : ScreenArea(b.Left + 191, b.Top + 25, 80, 68))
      if (pixel != face) return true;
    return false;
  }));
}

TEST_F(Overlay, CentresOnItsOwnerOrOnTheScreen) {
  TWindow owner;
  owner.SetBounds(100, 80, 600, 400);
  TOverlayWindow w(480, 118, kPicture);
  w.SetCaption("overlay-where");
  w.CenterOn(&owner);
  w.Show();
  const TRect o = owner.Bounds();
  EXPECT_EQ(w.Bounds(), (TRect{o.Left + (o.Width - 480) / 2, o.Top + (o.Height - 118) / 2, 480, 118}));
  w.CenterOn(nullptr);
  const TRect screen = Monitors()->Bounds(0);
  EXPECT_EQ(w.Bounds(), (TRect{(screen.Width - 480) / 2, (screen.Height - 118) / 2, 480, 118}));
  // Where the window really is on the display.
  const std::string where = "Absolute upper-left X:  " + std::to_string((screen.Width - 480) / 2) + "\n";
  ASSERT_TRUE(RunUntil([&] { return XInfo("overlay-where").find(where) != std::string::npos; }))
      << XInfo("overlay-where");
}

TEST_F(Overlay, PlaysFramesAtTheSpeedScaledFromTheFilesDelays) {
  int64_t now = 0;
  SetOverlayClock([&] { return now; });
  // 180 ms on the clock in steps of 1 ms; the file's frames last 90 ms.
  struct Case {
    int speed;
    uint64_t frames;
  };
  for (const Case c : {Case{100, 2}, Case{50, 1}, Case{1000, 20}, Case{5000, 20}, Case{0, 0}}) {
    TOverlayWindow w(480, 118, kPicture);
    ASSERT_TRUE(w.LoadPicture(kGif));
    w.SetAnimationSpeed(c.speed);
    w.SetAnimate(true);
    w.Show();
    ASSERT_TRUE(RunUntil([&] { return w.Visible(); }));
    for (int i = 0; i < 180; ++i) {
      ++now;
      w.AdvanceAnimation();
    }
    EXPECT_EQ(w.FramesShown(), c.frames) << "speed " << c.speed;
    // Time while hidden is not played.
    w.Hide();
    now += 1000;
    w.AdvanceAnimation();
    w.Show();
    w.AdvanceAnimation();
    EXPECT_EQ(w.FramesShown(), c.frames) << "speed " << c.speed;
  }
}

TEST_F(Overlay, TheAnimationRunsOnItsOwnTimerWhileShown) {
  TOverlayWindow w(480, 118, kPicture);
  ASSERT_TRUE(w.LoadPicture(kGif));
  w.SetAnimationSpeed(1000);
  w.SetAnimate(true);
  w.Show();
  ASSERT_TRUE(RunUntil([&] { return w.FramesShown() >= 5; }));
}

TEST_F(Overlay, AMissingOrBrokenPictureLeavesTheControlEmpty) {
  TOverlayWindow w(480, 118, kPicture);
  EXPECT_FALSE(w.LoadPicture("/nonexistent/loading.gif"));
  EXPECT_FALSE(w.PictureLoaded());
  EXPECT_FALSE(w.LoadPicture(CORVANE_SOURCE_DIR "/CMakeLists.txt"));
  w.SetAnimate(true);
  w.Show();
  w.AdvanceAnimation();
  EXPECT_EQ(w.FramesShown(), 0u);
}

}  // namespace
