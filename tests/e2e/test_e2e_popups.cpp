// What a page may open: a popup let through by the popup rule is a page
// window of its own, in the opener's web process, whose page messages name
// it; a popup to a configured prefix goes to the opener's page instead;
// an inner frame of another origin opens no page window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client.h"

namespace e2e {
namespace {

std::optional<json> Listed(const json& state, const std::string& id) {
  for (const json& f : state["forms"])
    if (f["id"] == id) return f;
  return std::nullopt;
}

// The caption a popup's page window has (nothing sets another).
const char* const kPopupCaption = "NewForm";

// Whether the X server shows one window captioned `caption`, mapped and
// viewable.
bool OnScreen(const std::string& caption) {
  return fixture::CommandOutput("xdotool search --onlyvisible --name '^" + caption + "$' | wc -l") == "1\n";
}

// The "来源[<origin>]" of each line that logs a window refused for want of
// a click, in order of origin.
std::vector<std::string> RefusedOrigins(TClient& c) {
  std::vector<std::string> logged;
  for (const auto& j : c.All("LOG")) {
    const std::string text = j["text"];
    if (text.find("未经用户操作打开窗口") != std::string::npos) logged.push_back(text.substr(0, text.find(']') + 1));
  }
  std::sort(logged.begin(), logged.end());
  return logged;
}

TEST(Popups, APopupIsAPageWindowUnlessItsPrefixSendsItToThePage) {
  TClient c(TClientOptions().Token("tok"));
  const std::string blocked = "http://127.0.0.1:" + std::to_string(c.server->SecondPort()) + "/";
  c.folder.WriteFile("Config.ini", "[UrlPopup]\n" + blocked + "=1\n");
  c.Start("/pages.html");
  c.Js("window.OnUrlPopup = u => JS_MAIN.WriteLog('URLPOPUP ' + u, 7)");

  size_t mark = c.Mark();
  const std::string url = c.server->Url("/child.html?popup");
  c.Js("window.popup = window.open(" + json(url).dump() + ")");
  auto page = c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?popup"; }, 20000, mark);
  ASSERT_TRUE(page);
  json state = c.State();
  auto popup = Listed(state, "popup1");
  ASSERT_TRUE(popup) << state.dump();
  EXPECT_EQ((*popup)["visible"], true);
  EXPECT_EQ((*popup)["page"], url);
  // Its page's messages come from its own window, with JS_MAIN there.
  EXPECT_EQ((*page)["sender"], (*popup)["index"]);
  EXPECT_NE((*popup)["index"], 0);
  EXPECT_EQ(c.Report("URLPOPUP", mark, 0), std::nullopt);
  // Its requests are signed as every page's are.
  auto reqs = c.server->RequestsFor("/child.html?popup");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].value("ver_key_ok", false), true) << reqs[0].dump();
  // It opened as a related view of the opener, not as a browser of its own.
  EXPECT_EQ(c.All("CREATED").size(), 2u);

  // Script from the browser process reaches it as it reaches any page
  // window, and its own popup to a configured prefix goes to its page.
  mark = c.Mark();
  c.Command("call popup1 JS_MAIN.WriteLog [\"POPUP-ANSWERS\",7]");
  auto answer = c.Wait("MODULE", [](const json& j) { return j["args"][0] == "POPUP-ANSWERS"; }, 20000, mark);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["sender"], (*popup)["index"]);
  const std::string inner = blocked + "inner.html";
  c.Command("call popup1 eval " +
            json::array({"window.OnUrlPopup = u => JS_MAIN.WriteLog('INNER ' + u, 7); window.open(" +
                         json(inner).dump() + ")"})
                .dump());
  EXPECT_EQ(c.Report("INNER", mark), inner);
  EXPECT_EQ(c.State()["forms"].size(), 2u);

  // Closing it from script closes the window as the user would.
  mark = c.Mark();
  c.Js("window.popup.close()");
  ASSERT_TRUE(c.Wait("FREED", [](const json& j) { return j["form"] == "popup1"; }, 20000, mark));

  // A configured prefix: the page gets the address, apostrophe intact, and
  // no window opens.
  mark = c.Mark();
  const std::string target = blocked + "it's.html";
  c.Js("window.open(" + json(target).dump() + ")");
  EXPECT_EQ(c.Report("URLPOPUP", mark), target);
  c.Js("JS_MAIN.WriteLog('AFTER', 7)");
  ASSERT_TRUE(c.Report("AFTER", mark));
  state = c.State();
  EXPECT_EQ(state["forms"].size(), 1u) << state.dump();
  EXPECT_EQ(c.All("CREATED").size(), 2u);
  for (const auto& r : c.server->Requests()) EXPECT_EQ(r.value("path", "").find("it's"), std::string::npos);
}

TEST(Popups, AnInnerFrameOfAnotherOriginOpensNoPageWindow) {
  TClient c;
  c.Start("/foreign.html?port=" + std::to_string(c.server->SecondPort()));
  auto asked = c.Wait("RAW", [](const json& j) { return j["name"] == "mainform_NewPage1"; });
  ASSERT_TRUE(asked);
  EXPECT_NE((*asked)["frame"].get<std::string>().find("/foreign-frame.html"), std::string::npos);
  // The last thing the frame sent has been dropped as well.
  ASSERT_TRUE(c.Wait("RAW", [](const json& j) {
    return j["name"] == "mainform_WriteLog" && j["values"][0]["s"] == "FOREIGN-ASKED";
  }));
  ASSERT_TRUE(c.Wait("ROUTE", [](const json& j) { return j["name"] == "mainform_WriteLog"; }));
  for (const auto& j : c.All("ROUTE")) EXPECT_EQ(j["route"], "untrusted") << j;
  for (const auto& j : c.All("RECV")) EXPECT_NE(j["op"], "NewPage") << j;
  json state = c.State();
  EXPECT_EQ(state["forms"].size(), 1u) << state.dump();
  EXPECT_EQ(c.All("CREATED").size(), 1u);

  // The trusted page's own call does open one.
  size_t mark = c.Mark();
  c.Js("JS_MAIN.NewPage('mine', '0', 300, 200, " + json(c.server->Url("/child.html?mine")).dump() +
       ", 'mine', '1', '1', '1', 10, 10, '')");
  ASSERT_TRUE(c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?mine"; }, 20000, mark));
  EXPECT_TRUE(Listed(c.State(), "mine"));
}

// Without a click, windows open for the deployment's own pages only, as
// the frame that asks speaks for its origin: the trusted page's timer opens
// one; a frame of another origin opens none, also on the trusted origin;
// sandboxed frames of the trusted origin, opaque, none either. Each origin
// is logged once, every opaque one as one.
TEST(Popups, WithoutAClickOnlyFramesOfTheDeploymentsOwnOriginsOpenWindows) {
  TClient c;
  const std::string other = "http://127.0.0.1:" + std::to_string(c.server->SecondPort());
  c.Start("/opener.html?port=" + std::to_string(c.server->SecondPort()));
  for (const char* tag : {"foreign", "sandboxed", "srcdoc"})
    EXPECT_EQ(c.Report(std::string("OPENER ") + tag), "asked") << tag;
  ASSERT_TRUE(c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?own-timer"; }));
  // Whatever the frames asked for has been answered by now.
  c.Js("JS_MAIN.WriteLog('AFTER', 7)");
  ASSERT_TRUE(c.Report("AFTER"));
  json state = c.State();
  ASSERT_EQ(state["forms"].size(), 2u) << state.dump();
  auto popup = Listed(state, "popup1");
  ASSERT_TRUE(popup) << state.dump();
  // Shown, not only made: visible to the toolkit and mapped on the screen.
  EXPECT_EQ((*popup)["visible"], true) << state.dump();
  EXPECT_TRUE(WaitFor([] { return OnScreen(kPopupCaption); }, 20000));
  EXPECT_EQ(c.All("CREATED").size(), 2u);
  for (const auto& r : c.server->Requests())
    EXPECT_EQ(r.value("path", "").find("/child.html?from-"), std::string::npos) << r.dump();
  EXPECT_EQ(RefusedOrigins(c), (std::vector<std::string>{"来源[" + other + "]", "来源[null]"}));
}

// A frame of another origin asking for many windows in one loop, without a
// click: the page views made for them are few (the rest are refused at
// once, before their web process makes a page) and are let go once that
// web process has taken their close; no window opens and the log has one
// line. The trusted page then still opens its own window without a click.
TEST(Popups, AFloodOfWindowsWithoutAClickMakesOnlyAFewPageViews) {
  TClient c;
  const std::string other = "http://127.0.0.1:" + std::to_string(c.server->SecondPort());
  c.Start("/popup-later.html?hold=after-flood&url=/child.html%3Fafter-flood&n=200&port=" +
          std::to_string(c.server->SecondPort()));
  ASSERT_EQ(c.Report("FLOOD", 0, 120000), "done");
  json views;
  ASSERT_TRUE(WaitFor([&] {
    views = c.State()["gesturelessViews"];
    return views["waiting"] == 0;
  })) << views;
  EXPECT_GE(views["made"].get<int>(), 1) << views;
  EXPECT_LE(views["made"].get<int>(), 16) << views;
  json state = c.State();
  EXPECT_EQ(state["forms"].size(), 1u) << state.dump();
  EXPECT_EQ(c.All("CREATED").size(), 1u);
  for (const auto& r : c.server->Requests())
    EXPECT_EQ(r.value("path", "").find("/child.html?flood-"), std::string::npos) << r.dump();
  EXPECT_EQ(RefusedOrigins(c), std::vector<std::string>{"来源[" + other + "]"});

  const size_t mark = c.Mark();
  c.Js("fetch('/release/after-flood')");
  auto page = c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?after-flood"; }, 20000, mark);
  ASSERT_TRUE(page);
  state = c.State();
  EXPECT_EQ(state["gesturelessViews"]["made"], views["made"].get<int>() + 1) << state.dump();
  auto popup = Listed(state, "popup1");
  ASSERT_TRUE(popup) << state.dump();
  EXPECT_EQ((*page)["sender"], (*popup)["index"]);
  EXPECT_EQ((*popup)["visible"], true);
  EXPECT_TRUE(WaitFor([] { return OnScreen(kPopupCaption); }, 20000));
}

// The bound of all pages together: four trusted windows each frame a page
// of another origin that asks for 12 windows without a click, and those
// requests wait, their origins held back. With 48 waiting, the first
// window, itself under its own bound of 16, gets null at once for one
// more. Once the held ones are answered (refused, each origin logged
// once) and let go, that window opens one again.
TEST(Popups, FortyEightWindowsWaitingFromSeveralPagesRefuseTheNextAtOnce) {
  TClient c;
  const std::string other = "http://127.0.0.1:" + std::to_string(c.server->SecondPort());
  c.Start("/child.html?bound", 4);
  c.Command("hold-origins");
  auto waiting = [&](int n) {
    return WaitFor([&] { return c.State()["gesturelessViews"]["waiting"] == n; });
  };
  // A frame of the other origin whose page asks for `n` windows in one loop.
  auto flood = [&](int n) {
    return "document.body.appendChild(Object.assign(document.createElement('iframe'), {src: " +
           json(other + "/popup-flood-frame.html?n=" + std::to_string(n)).dump() + "}))";
  };
  for (int w = 1; w < 4; ++w) c.Js(flood(12), w);
  ASSERT_TRUE(waiting(36)) << c.State().dump();
  // Asked for from the first window's own script, once its frame's loop
  // has ended: a message from the frame is no click.
  size_t mark = c.Mark();
  c.Js("window.onmessage = e => JS_MAIN.WriteLog('OPENED ' + e.data + ' ' + (window.open('/child.html?' + e.data) "
       "!== null), 7); " + flood(12));
  EXPECT_EQ(c.Report("OPENED", mark), "done false");
  json state = c.State();
  EXPECT_EQ(state["gesturelessViews"]["waiting"], 48) << state.dump();
  EXPECT_EQ(state["gesturelessViews"]["made"], 48) << state.dump();
  EXPECT_EQ(state["forms"].size(), 4u) << state.dump();

  c.Command("release-origins");
  ASSERT_TRUE(waiting(0)) << c.State().dump();
  EXPECT_EQ(RefusedOrigins(c), std::vector<std::string>{"来源[" + other + "]"});
  EXPECT_TRUE(c.server->RequestsFor("/child.html?done").empty());
  mark = c.Mark();
  c.Js(flood(0));
  EXPECT_EQ(c.Report("OPENED", mark), "done true");
  auto page = c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?done"; }, 20000, mark);
  ASSERT_TRUE(page);
  state = c.State();
  auto popup = Listed(state, "popup1");
  ASSERT_TRUE(popup) << state.dump();
  EXPECT_EQ((*page)["sender"], (*popup)["index"]);
  EXPECT_EQ(state["gesturelessViews"]["made"], 49) << state.dump();
}

// A window that a trusted page opens without a click waits for its origin,
// and what its page does meanwhile waits with it: the navigation to its
// address and a page message sent from it. With the origin's answer held
// back, nothing of it is seen; once answered, the window loads, shows and
// delivers the message once, as its own.
TEST(Popups, AWindowWaitingForItsOriginThenLoadsShowsAndDeliversWhatItsPageSent) {
  TClient c;
  c.Start("/popup-later.html?hold=later&url=/child.html%3Fheld");
  c.Command("hold-origins");
  size_t mark = c.Mark();
  c.Js("fetch('/release/later')");
  ASSERT_TRUE(c.Report("ASKED", mark));
  json state = c.State();
  EXPECT_EQ(state["gesturelessViews"]["waiting"], 1) << state.dump();
  EXPECT_EQ(state["forms"].size(), 1u) << state.dump();
  EXPECT_TRUE(c.server->RequestsFor("/child.html?held").empty());
  EXPECT_EQ(c.Report("FROM-LATER", mark, 0), std::nullopt);

  c.Command("release-origins");
  auto page = c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?held"; }, 20000, mark);
  ASSERT_TRUE(page);
  state = c.State();
  auto popup = Listed(state, "popup1");
  ASSERT_TRUE(popup) << state.dump();
  EXPECT_EQ((*page)["sender"], (*popup)["index"]);
  EXPECT_EQ((*popup)["visible"], true);
  EXPECT_TRUE(WaitFor([] { return OnScreen(kPopupCaption); }, 20000));
  EXPECT_EQ(state["gesturelessViews"]["waiting"], 0) << state.dump();
  // Whatever was delivered has arrived once the window answers a call.
  c.Command("call popup1 JS_MAIN.WriteLog [\"POPUP-ANSWERS\",7]");
  ASSERT_TRUE(c.Report("POPUP-ANSWERS", mark));
  std::vector<json> kept;
  for (const auto& j : c.All("MODULE"))
    if (j["args"][0] == "FROM-LATER") kept.push_back(j);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["sender"], (*popup)["index"]);
}

}  // namespace
}  // namespace e2e
