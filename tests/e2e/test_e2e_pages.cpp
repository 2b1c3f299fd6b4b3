// Page windows end to end: pages open, reuse, place, style and close real
// page windows with JS_MAIN, drive child forms of a fixture module, get
// page functions called with values, and the window's own behaviour (load
// errors, the loading overlay, F5 and F12) as the test browser's real
// windows show it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "Client.h"

namespace e2e {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The page windows listed under `id` (letter case ignored).
std::vector<json> Forms(const json& state, const std::string& id) {
  std::vector<json> out;
  for (const json& f : state["forms"])
    if (Lower(f["id"]) == Lower(id)) out.push_back(f);
  return out;
}

std::string Arg(const std::string& s) { return json(s).dump(); }

// JS_MAIN.NewPage(formId, center, width, height, url, caption, min, max,
// close, top, left, params), Booleans as "1"/"0".
std::string NewPage(const std::string& id, bool center, int w, int h, const std::string& url,
                    const std::string& caption, bool min, bool max, bool close, int top, int left,
                    const std::string& params = "") {
  auto b = [](bool v) { return std::string(v ? "\"1\"" : "\"0\""); };
  return "JS_MAIN.NewPage(" + Arg(id) + "," + b(center) + "," + std::to_string(w) + "," + std::to_string(h) + "," +
         Arg(url) + "," + Arg(caption) + "," + b(min) + "," + b(max) + "," + b(close) + "," + std::to_string(top) +
         "," + std::to_string(left) + "," + Arg(params) + ")";
}

// A local port that nothing listens on.
int ClosedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), n);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

bool HasLog(TClient& c, const std::string& text, size_t from = 0) {
  return c.Wait("LOG", [&](const json& j) { return j["text"] == text; }, 20000, from).has_value();
}

TEST(PageWindows, APageOpensReusesAndClosesAWindowOfItsOwn) {
  TClient c;
  c.Start("/pages.html");
  const std::string url = c.server->Url("/child.html?first");
  size_t mark = c.Mark();
  c.Js(NewPage("sub-1", false, 420, 310, url, "第二页", true, false, false, 40, 30));
  // The new window shows its page, with JS_MAIN, in the opener's web process.
  auto child = c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?first"; }, 20000, mark);
  ASSERT_TRUE(child);
  EXPECT_NE((*child)["sender"], 0);
  EXPECT_TRUE(HasLog(c,
                     "页面的创建center 0 width 420 height 310 url " + url +
                         " caption 第二页 min -1 max 0 close 0 top 40 ,left 30",
                     mark));
  json state = c.State();
  auto sub = Forms(state, "sub-1");
  ASSERT_EQ(sub.size(), 1u) << state.dump();
  EXPECT_EQ(sub[0]["caption"], "第二页");
  EXPECT_EQ(sub[0]["left"], 30);
  EXPECT_EQ(sub[0]["top"], 40);
  EXPECT_EQ(sub[0]["width"], 420);
  EXPECT_EQ(sub[0]["height"], 310);
  EXPECT_EQ(sub[0]["visible"], true);
  EXPECT_EQ(sub[0]["close"], false);  // asked without a close box
  EXPECT_EQ(sub[0]["stayOnTop"], true);
  EXPECT_EQ(sub[0]["page"], url);
  // The X window has the very size and place the page gave (without a
  // window manager, nothing frames it).
  auto x = XWindow("第二页");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->width, 420);
  EXPECT_EQ(x->height, 310);
  EXPECT_EQ(x->left, 30);
  EXPECT_EQ(x->top, 40);

  // The same id again, in other letter case: the one window, re-captioned,
  // centred by the asking window's size, still on its first page.
  json main = Forms(state, "main").at(0);
  mark = c.Mark();
  c.Js(NewPage("SUB-1", true, 500, 300, c.server->Url("/child.html?second"), "改名", true, true, true, 0, 0));
  ASSERT_TRUE(c.Wait("ROUTE", [](const json& j) { return j["name"] == "mainform_NewPage1"; }, 20000, mark));
  state = c.State();
  sub = Forms(state, "sub-1");
  ASSERT_EQ(sub.size(), 1u) << state.dump();
  EXPECT_EQ(sub[0]["caption"], "改名");
  EXPECT_EQ(sub[0]["left"], (main["width"].get<int>() - 500) / 2);
  EXPECT_EQ(sub[0]["top"], (main["height"].get<int>() - 300) / 2);
  EXPECT_EQ(sub[0]["page"], url);
  EXPECT_EQ(sub[0]["close"], true);  // restyled in full: the close box is back
  EXPECT_EQ(c.All("CREATED").size(), 2u);

  // Closed by its id: freed, and the list forgets it.
  mark = c.Mark();
  c.Js("JS_MAIN.ClosePage('Sub-1')");
  ASSERT_TRUE(c.Wait("FREED", [](const json& j) { return j["form"] == "SUB-1"; }, 20000, mark));
  EXPECT_TRUE(Forms(c.State(), "sub-1").empty());
}

TEST(PageWindows, PageFunctionsGetTextValuesIntactFromEveryThread) {
  TClient c;
  c.Start("/pages.html");
  const std::string path = "C:\\Users\\x\\a \"b\".txt";
  const std::string origin = c.server->Url("/");
  const std::string defaultUrl = origin.substr(0, origin.size() - 1);
  for (const char* cmd : {"call", "callt"}) {
    size_t mark = c.Mark();
    c.Command(std::string(cmd) + " MAIN show " + json::array({path, 40, true}).dump());
    auto got = c.Report("GOT", mark);
    ASSERT_TRUE(got) << cmd;
    EXPECT_EQ(json::parse(*got), json::array({path, 40, "none"})) << cmd;
    EXPECT_TRUE(HasLog(c, "[main].ExecuteJavaScript(show(" + json(path).dump() + ",40,)," + defaultUrl + ",1)", mark))
        << cmd;
  }
  // A window that is not listed: nothing runs, nothing is logged.
  size_t mark = c.Mark();
  c.Command("call nowhere show [\"x\"]");
  c.Command("call main show [\"after\"]");
  EXPECT_EQ(c.Report("GOT", mark), json::array({"after", nullptr, "none"}).dump());
  for (const json& l : c.All("LOG")) EXPECT_EQ(l["text"].get<std::string>().find("[nowhere]"), std::string::npos);
}

// The log line quotes the code inside its format: a "%" in a value must not
// be read as a placeholder there.
TEST(PageWindows, APercentInAValueReachesThePageAndTheLogAsItself) {
  TClient c;
  c.Start("/pages.html");
  const std::string text = "100% of %s and %d";
  const std::string origin = c.server->Url("/");
  const std::string defaultUrl = origin.substr(0, origin.size() - 1);
  size_t mark = c.Mark();
  c.Command("call main show " + json::array({text}).dump());
  auto got = c.Report("GOT", mark);
  ASSERT_TRUE(got);
  EXPECT_EQ(json::parse(*got), json::array({text, nullptr, "none"}));
  EXPECT_TRUE(HasLog(c, "[main].ExecuteJavaScript(show(" + json(text).dump() + ")," + defaultUrl + ",1)", mark));
}

TEST(PageWindows, ChildFormsOfAPageWindowAreDrivenByItsPageAndGoWithIt) {
  TClient c(TClientOptions().WithChildForms());
  c.Start("/pages.html");
  size_t mark = c.Mark();
  c.Js(NewPage("kids", false, 500, 400, c.server->Url("/child.html?kids"), "kids", true, true, true, 10, 10));
  ASSERT_TRUE(c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?kids"; }, 20000, mark));
  c.Js("JS_MAIN.NewChildForm1('kids', 'c1', 'FixtureChild', '5', '6', '200', '100', \"{'x':1}\");"
       "JS_MAIN.ExecuteChildFormMethod('kids', 'c1', 'go', '3');"
       "JS_MAIN.HideChildForm('kids', 'c1');"
       "JS_MAIN.NewChildForm1('kids', 'c2', 'FixtureChild', '1', '1', '50', '50', '');"
       "JS_MAIN.CloseChildForm('kids', 'c2');"
       "JS_MAIN.NewChildForm1('kids', 'c3', 'FixtureChild', '1', '1', '50', '50', '');"
       "JS_MAIN.WriteLog('DONE', 7)");
  ASSERT_TRUE(c.Report("DONE", mark));
  json kids = Forms(c.State(), "kids").at(0);
  EXPECT_EQ(kids["children"], json::array({"c1", "c3"}));
  std::string trace = c.folder.ReadFile("ChildForms.trace");
  for (const char* line : {"c1:create owner=page", "c1:size 5,6,200,100", "c1:params {'x':1}", "c1:execute go 3",
                           "c1:visible 0", "c2:closequery", "c2:free"})
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
  EXPECT_EQ(trace.find("c1:free"), std::string::npos);

  // Closing the page frees the child forms it still holds.
  c.Js("JS_MAIN.ClosePage('kids')");
  ASSERT_TRUE(c.Wait("FREED", [](const json& j) { return j["form"] == "kids"; }, 20000, mark));
  trace = c.folder.ReadFile("ChildForms.trace");
  EXPECT_NE(trace.find("c1:free"), std::string::npos) << trace;
  EXPECT_NE(trace.find("c3:free"), std::string::npos) << trace;
}

TEST(PageWindows, AFailedLoadIsLoggedAndTheOverlayFollowsEveryFrame) {
  TClient c;
  c.Start("/pages.html");
  size_t mark = c.Mark();
  const std::string bad = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.html";
  c.Js(NewPage("bad", false, 300, 200, bad, "bad", true, true, true, 0, 0));
  ASSERT_TRUE(c.Wait(
      "LOG", [&](const json& j) { return j["text"].get<std::string>().rfind("加载失败：" + bad + " 原因：", 0) == 0; },
      20000, mark))
      << json(c.All("LOG")).dump();

  // A page with an inner frame: up at each start, down once the last ended.
  mark = c.Mark();
  c.Js(NewPage("framed", false, 300, 200, c.server->Url("/framed.html"), "framed", true, true, true, 0, 0));
  ASSERT_TRUE(c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?inner"; }, 20000, mark));
  std::vector<json> events;
  ASSERT_TRUE(WaitFor([&] {
    events.clear();
    int starts = 0, ends = 0;
    for (const json& l : c.All("LOAD"))
      if (l.contains("overlay") && l["uri"].get<std::string>().find("framed.html") != std::string::npos)
        events.push_back(l);
    for (const json& l : c.All("LOAD"))
      if (l["uri"].get<std::string>().find("child.html?inner") != std::string::npos ||
          l["uri"].get<std::string>().find("framed.html") != std::string::npos)
        (l["event"] == "start" ? starts : ends)++;
    return starts == 2 && ends == 2;
  }));
  json last;
  for (const json& l : c.All("LOAD")) {
    std::string uri = l["uri"];
    if (uri.find("framed.html") == std::string::npos && uri.find("child.html?inner") == std::string::npos) continue;
    if (l["event"] == "start") {
      EXPECT_TRUE(l["overlay"].get<bool>()) << l.dump();
    }
    last = l;
  }
  EXPECT_EQ(last["event"], "end");
  EXPECT_FALSE(last["overlay"].get<bool>());
  EXPECT_FALSE(c.State()["overlay"].get<bool>());
}

// "Reload the dialog": a page closes the window "dlg" and opens "dlg" again
// at once with another address, in one script turn. The window whose close
// was asked for is not reused: it closes as asked, a new window under the
// id shows the new address, and a child form asked for right after goes
// to that new window. Without a NewPage, a child form for a window about to
// close is not made at all.
TEST(PageWindows, AWindowClosedAndOpenedAgainInOneTurnIsANewWindow) {
  TClient c(TClientOptions().WithChildForms());
  c.Start("/pages.html");
  auto dialogs = [&]() { return Forms(c.State(), "dlg"); };
  auto freed = [&](const json& index, size_t from) {
    return c.Wait("FREED", [&](const json& j) { return j["window"] == index; }, 20000, from).has_value();
  };
  size_t mark = c.Mark();
  c.Js(NewPage("dlg", false, 300, 200, c.server->Url("/child.html?first"), "dlg-first", true, true, true, 10, 10));
  ASSERT_TRUE(c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?first"; }, 20000, mark));
  auto listed = dialogs();
  ASSERT_EQ(listed.size(), 1u);
  const json first = listed[0]["index"];

  // First a window of another id: while the browser process makes it, the
  // messages after it arrive and are handled together, before the close.
  mark = c.Mark();
  c.Js(NewPage("other", false, 200, 100, c.server->Url("/child.html?other"), "other", true, true, true, 0, 0) +
       ";JS_MAIN.ClosePage('dlg');" +
       NewPage("dlg", false, 320, 210, c.server->Url("/child.html?second"), "dlg-second", true, true, true, 20, 20) +
       ";JS_MAIN.NewChildForm1('dlg', 'k', 'FixtureChild', '1', '1', '50', '50', '')");
  ASSERT_TRUE(freed(first, mark));
  // The child form's message may still be on its way when the old window
  // has gone: wait for the one window under the id to hold it.
  fixture::WaitFor([&] {
    listed = dialogs();
    return listed.size() == 1 && listed[0]["children"] == json::array({"k"});
  });
  ASSERT_EQ(listed.size(), 1u) << "no window is left under the id";
  EXPECT_NE(listed[0]["index"], first);
  EXPECT_EQ(listed[0]["caption"], "dlg-second");
  EXPECT_EQ(listed[0]["children"], json::array({"k"}));
  EXPECT_TRUE(c.Wait("MODULE", [](const json& j) { return j["args"][0] == "CHILD ?second"; }, 20000, mark))
      << "the new address was never loaded";
  EXPECT_EQ(c.folder.ReadFile("ChildForms.trace").find("k:free"), std::string::npos);

  // A child form asked for after ClosePage alone: nothing is made.
  const json second = listed[0]["index"];
  mark = c.Mark();
  c.Js("JS_MAIN.ClosePage('dlg');JS_MAIN.NewChildForm1('dlg', 'late', 'FixtureChild', '1', '1', '50', '50', '')");
  ASSERT_TRUE(freed(second, mark));
  EXPECT_TRUE(dialogs().empty());
  const std::string trace = c.folder.ReadFile("ChildForms.trace");
  EXPECT_EQ(trace.find("late:"), std::string::npos) << trace;
  EXPECT_NE(trace.find("k:free"), std::string::npos) << trace;
}

}  // namespace
}  // namespace e2e
