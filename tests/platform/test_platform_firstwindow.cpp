// The first window of a started program maximised by the window manager
// (openbox on the test display): only that program's window, and nothing
// is asked without a window manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RunLoop.h"
#include "TestFixtures.h"
#include "platform/FirstWindow.h"
#include "platform/Process.h"

namespace {

using fixture::RunUntil;

class FirstWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fixture::StartApplication("test_platform_firstwindow")); }

  std::unique_ptr<TProgram> StartWindow(const std::string& title) {
    std::string error;
    auto program = TProgram::Start({FIXTURE_GTKWINDOW, title}, "", [](int) {}, &error);
    EXPECT_TRUE(program) << error;
    return program;
  }
  // The window manager's state of the visible window titled `title`.
  static std::string StateOf(const std::string& title) {
    return fixture::CommandOutput("for w in $(xdotool search --onlyvisible --name '^" + title +
                                  "$'); do xprop -id $w _NET_WM_STATE; done 2>/dev/null");
  }
  static bool Maximized(const std::string& state) {
    return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
  }
};

TEST_F(FirstWindow, WithoutAWindowManagerNothingIsWatched) {
  auto program = StartWindow("corvane-no-wm");
  EXPECT_EQ(TFirstWindowMaximizer::Watch(program->Pid()), nullptr);
  program->Terminate();
}

TEST_F(FirstWindow, TheStartedProgramsFirstWindowIsMaximisedAndNoOtherWindow) {
  fixture::TWindowManager wm;
  // Another program's window, there before.
  auto other = StartWindow("corvane-other");
  ASSERT_TRUE(RunUntil([&] { return StateOf("corvane-other").find("_NET_WM_STATE") != std::string::npos; }));

  auto program = StartWindow("corvane-maximise-me");
  auto watch = TFirstWindowMaximizer::Watch(program->Pid());
  ASSERT_NE(watch, nullptr);
  ASSERT_TRUE(RunUntil([&] { return watch->Done(); }));
  EXPECT_TRUE(RunUntil([&] { return Maximized(StateOf("corvane-maximise-me")); }))
      << StateOf("corvane-maximise-me");
  EXPECT_FALSE(Maximized(StateOf("corvane-other"))) << StateOf("corvane-other");
  program->Terminate();
  other->Terminate();
}

TEST_F(FirstWindow, AProgramThatEndsWithoutAWindowEndsTheWatch) {
  fixture::TWindowManager wm;
  bool ended = false;
  auto program = TProgram::Start({"/bin/sh", "-c", "exit 0"}, "", [&](int) { ended = true; });
  ASSERT_TRUE(program);
  auto watch = TFirstWindowMaximizer::Watch(program->Pid());
  ASSERT_TRUE(RunUntil([&] { return ended; }));
  // Another program's window comes and goes; it is not taken for the ended one's.
  auto other = StartWindow("corvane-later");
  ASSERT_TRUE(RunUntil([&] { return StateOf("corvane-later").find("_NET_WM_STATE") != std::string::npos; }));
  if (watch) {
    EXPECT_FALSE(watch->Done());
  }
  EXPECT_FALSE(Maximized(StateOf("corvane-later")));
  other->Terminate();
}

}  // namespace
