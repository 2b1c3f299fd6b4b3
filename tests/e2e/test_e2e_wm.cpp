// Page windows under a window manager (openbox): a window opened without a
// close box cannot be closed by the window manager, and stays on top; the
// window manager's frame lies outside the size the page gave.
#include <gtest/gtest.h>

#include <sstream>

#include "Client.h"

namespace e2e {
namespace {

std::string WindowOf(const std::string& caption) {
  std::string id = fixture::CommandOutput("xdotool search --name '^" + caption + "$' | head -1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

TEST(WindowManager, APageWindowWithoutACloseBoxStaysOpenAndOnTop) {
  fixture::TWindowManager wm;
  TClient c;
  c.Start("/pages.html");
  size_t mark = c.Mark();
  c.Js("JS_MAIN.NewPage('noclose', '0', 320, 240, " + json(c.server->Url("/child.html?noclose")).dump() +
       ", 'noclose', '1', '0', '0', 20, 20, '')");
  ASSERT_TRUE(c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?noclose"; }, 20000, mark));
  std::string id;
  ASSERT_TRUE(WaitFor([&] { return !(id = WindowOf("noclose")).empty(); }));
  ASSERT_TRUE(WaitFor([&] {
    return fixture::CommandOutput("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") !=
           std::string::npos;
  }));
  // The window manager's close, by key and as its close command would.
  fixture::CommandOutput("xdotool windowactivate --sync " + id + "; xdotool key --clearmodifiers alt+F4");
  // The same window with a close box goes at once; this one stays.
  mark = c.Mark();
  c.Js("JS_MAIN.NewPage('canclose', '0', 320, 240, " + json(c.server->Url("/child.html?canclose")).dump() +
       ", 'canclose', '1', '0', '1', 40, 40, '')");
  ASSERT_TRUE(c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?canclose"; }, 20000, mark));
  std::string other;
  ASSERT_TRUE(WaitFor([&] { return !(other = WindowOf("canclose")).empty(); }));
  fixture::CommandOutput("xdotool windowactivate --sync " + other + "; xdotool key --clearmodifiers alt+F4");
  ASSERT_TRUE(c.Wait("FREED", [](const json& j) { return j["form"] == "canclose"; }));

  json state = c.State();
  bool listed = false;
  for (const json& f : state["forms"])
    if (f["id"] == "noclose") listed = f["visible"] == true;
  EXPECT_TRUE(listed) << state.dump();
  EXPECT_EQ(WindowOf("noclose"), id);
  for (const json& f : c.All("FREED")) EXPECT_NE(f["form"], "noclose");
}

// The window manager's caption bar and frame sit outside the size that the
// page gave, and a reused window asked again with a close box can be closed
// by the window manager.
TEST(WindowManager, APageWindowIsTheSizeItsPageGivesAndAReusedOneGetsItsCloseBoxBack) {
  fixture::TWindowManager wm;
  TClient c;
  c.Start("/pages.html");
  size_t mark = c.Mark();
  const std::string url = json(c.server->Url("/child.html?sized")).dump();
  c.Js("JS_MAIN.NewPage('p1', '0', 640, 480, " + url + ", 'sized', '1', '0', '0', 100, 120, '')");
  ASSERT_TRUE(c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?sized"; }, 20000, mark));
  std::optional<TXWindow> x;
  std::vector<int> frame;  // left, right, top, bottom
  ASSERT_TRUE(WaitFor([&] {
    if (!(x = XWindow("sized"))) return false;
    std::istringstream in(fixture::CommandOutput("xprop -id " + x->id + " _NET_FRAME_EXTENTS | sed 's/.*=//;s/,/ /g'"));
    frame.clear();
    for (int v; in >> v;) frame.push_back(v);
    return frame.size() == 4;
  }));
  EXPECT_EQ(x->width, 640);
  EXPECT_EQ(x->height, 480);
  EXPECT_GT(frame[2], 0);  // the caption bar, above the page
  // The frame's corner is where the page placed the window.
  EXPECT_EQ(x->left - frame[0], 120);
  EXPECT_EQ(x->top - frame[2], 100);

  mark = c.Mark();
  c.Js("JS_MAIN.NewPage('P1', '0', 640, 480, " + url + ", 'sized', '1', '0', '1', 100, 120, '')");
  ASSERT_TRUE(c.Wait("ROUTE", [](const json& j) { return j["name"] == "mainform_NewPage1"; }, 20000, mark));
  fixture::CommandOutput("xdotool windowactivate --sync " + x->id + "; xdotool key --clearmodifiers alt+F4");
  EXPECT_TRUE(c.Wait("FREED", [](const json& j) { return j["form"] == "P1"; }, 20000, mark));
}

}  // namespace
}  // namespace e2e
