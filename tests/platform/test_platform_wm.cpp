// What needs a window manager: minimising and restoring all windows of the
// application, stay-on-top. Runs openbox on the test's X display.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "RunLoop.h"
#include "TestFixtures.h"
#include "platform/App.h"
#include "platform/Timer.h"
#include "platform/Window.h"

namespace {

using fixture::RunUntil;

std::string NetWmState(const std::string& caption) {
  return fixture::CommandOutput("xprop -id $(xdotool search --name '^" + caption + "$' | head -1) _NET_WM_STATE");
}

std::string WindowType(const std::string& caption) {
  return fixture::CommandOutput("xprop -id $(xdotool search --name '^" + caption + "$' | head -1) _NET_WM_WINDOW_TYPE");
}

class WindowManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(fixture::StartApplication("test_platform_wm"));
    wm = new fixture::TWindowManager;
  }
  static void TearDownTestSuite() { delete wm; }
  static inline fixture::TWindowManager* wm = nullptr;
};

TEST_F(WindowManager, ApplicationMinimiseAndRestoreReachEveryVisibleWindow) {
  TWindow a, b, hidden;
  a.SetCaption("wm-a");
  b.SetCaption("wm-b");
  a.Show();
  b.Show();
  ASSERT_TRUE(RunUntil([&] { return NetWmState("wm-a").find("=") != std::string::npos; }));
  TApplication::Minimize();
  // Carried out by the window manager, not only asked.
  ASSERT_TRUE(RunUntil([&] {
    return NetWmState("wm-a").find("_NET_WM_STATE_HIDDEN") != std::string::npos &&
           NetWmState("wm-b").find("_NET_WM_STATE_HIDDEN") != std::string::npos;
  }));
  EXPECT_EQ(a.WindowState(), TWindowState::Minimized);
  EXPECT_FALSE(hidden.Visible());
  TApplication::Restore();
  ASSERT_TRUE(RunUntil([&] {
    return a.WindowState() == TWindowState::Normal && b.WindowState() == TWindowState::Normal;
  }));
  EXPECT_FALSE(hidden.Visible());

  b.SetWindowState(TWindowState::Maximized);
  ASSERT_TRUE(RunUntil([&] { return b.WindowState() == TWindowState::Maximized; }));
  b.SetWindowState(TWindowState::Normal);
  ASSERT_TRUE(RunUntil([&] { return b.WindowState() == TWindowState::Normal; }));
}

// A restore asked before the window manager has carried out the minimise
// (a meeting client that ends at once) still brings the windows back.
TEST_F(WindowManager, ARestoreRightAfterAMinimiseBringsTheWindowsBack) {
  TWindow a;
  a.SetCaption("wm-quick");
  a.Show();
  ASSERT_TRUE(RunUntil([&] { return NetWmState("wm-quick").find("=") != std::string::npos; }));
  TApplication::Minimize();
  EXPECT_EQ(a.WindowState(), TWindowState::Minimized);  // as asked, before the window manager acts
  TApplication::Restore();
  // Long enough for the window manager to carry out the minimise; one it
  // carried out is undone by the restore, which may still be on its way.
  fixture::RunFor(1000);
  EXPECT_TRUE(RunUntil([&] {
    return a.WindowState() == TWindowState::Normal &&
           NetWmState("wm-quick").find("_NET_WM_STATE_HIDDEN") == std::string::npos;
  })) << NetWmState("wm-quick");
}

// Kept above, and a dialog of the application, which window managers keep
// above its windows in their full-screen layer too.
TEST_F(WindowManager, StayOnTopIsTheWindowManagersAboveStateOfADialog) {
  TWindow w;
  w.SetCaption("wm-top");
  w.SetStayOnTop(true);
  w.Show();
  ASSERT_TRUE(RunUntil([&] { return NetWmState("wm-top").find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
  EXPECT_NE(WindowType("wm-top").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << WindowType("wm-top");
  w.SetStayOnTop(false);
  ASSERT_TRUE(RunUntil([&] { return NetWmState("wm-top").find("_NET_WM_STATE_ABOVE") == std::string::npos; }));
  EXPECT_NE(WindowType("wm-top").find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos) << WindowType("wm-top");
}

}  // namespace
