// F5 and F12 pressed in a real page window (keys from the X server, the
// page focused): the page sees each key, F5 reloads once per press, F12
// opens the inspector in the tools window and closes it again.
#include <gtest/gtest.h>

#include "Client.h"

namespace e2e {
namespace {

// Presses `key` in the window captioned `caption`, after giving it the focus.
void Press(const std::string& caption, const std::string& key) {
  fixture::CommandOutput("id=$(xdotool search --name '^" + caption + "$' | head -1); xdotool windowfocus --sync $id; "
                         "xdotool key --clearmodifiers " + key);
}

TEST(Keys, F5ReloadsOncePerPressAndF12TogglesTheInspectorWithThePageSeeingBoth) {
  TClient c;
  c.Start("/keys.html");
  const std::string window = "corvane-testbrowser-0";
  ASSERT_EQ(c.Report("LOADS"), "1");

  for (int press = 1; press <= 2; ++press) {
    size_t mark = c.Mark();
    Press(window, "F5");
    EXPECT_EQ(c.Report("KEY F5", mark), std::to_string(press));
    ASSERT_EQ(c.Report("LOADS", mark), std::to_string(press + 1));
    // A key after the reload reaches the new page, and no second reload came.
    Press(window, "a");
    ASSERT_EQ(c.Report("KEY a", mark), std::to_string(press + 1));
    int loads = 0;
    for (const json& m : c.All("MODULE"))
      if (m["args"][0].get<std::string>().rfind("LOADS ", 0) == 0) ++loads;
    EXPECT_EQ(loads, press + 1);
  }

  size_t mark = c.Mark();
  Press(window, "F12");
  EXPECT_EQ(c.Report("KEY F12", mark), "3");
  ASSERT_TRUE(WaitFor([&] { return c.State()["tools"] == true; }));
  mark = c.Mark();
  Press(window, "F12");
  EXPECT_EQ(c.Report("KEY F12", mark), "3");
  ASSERT_TRUE(WaitFor([&] { return c.State()["tools"] == false; }));
}

}  // namespace
}  // namespace e2e
