// JS_MAIN in a real page of the test server: every function's synchronous
// result, and every page message as it reaches the browser process and
// where the routing sends it.
#include <gtest/gtest.h>

#include <regex>

#include "Client.h"

namespace e2e {
namespace {

bool IsId(const json& v) { return v.is_string() && std::regex_match(v.get<std::string>(), std::regex("[0-9A-F]{32}")); }

TEST(JsMain, EveryFunctionAnswersAndSendsItsPageMessage) {
  TClient c;
  c.Start("/jsmain.html");
  auto results = c.AskJson("runAll()", "RESULTS");
  ASSERT_TRUE(results);
  json r = *results;

  EXPECT_TRUE(IsId(r["NewPage"])) << r["NewPage"];
  EXPECT_EQ(r["NewPageKept"], "form-1");
  EXPECT_TRUE(IsId(r["NewChildForm"])) << r["NewChildForm"];
  EXPECT_EQ(r["NewChildForm1"], "c1");
  EXPECT_EQ(r["NewWebChildForm"], "c2");
  for (const char* status : {"ClosePage", "CloseChildForm", "HideChildForm", "ExecuteChildFormMethod", "DownLoadFile",
                             "DownLoadMultiFile", "ExecuteApplication", "OpenLoading", "CloseLoading", "FreeResources",
                             "HttpGet", "ApplicationMinimize", "ShowSoftKeyboard", "HideSoftKeyboard",
                             "ApplicationRestore", "Screenshot", "ScreenshotFull", "WriteLog", "UpdateAppNewer",
                             "UpdateAppSame"})
    EXPECT_EQ(r[status], "0") << status;
  EXPECT_FALSE(r["GetMac"].get<std::string>().empty());
  EXPECT_EQ(r["GetMac"], r["GetIMEI"]);
  EXPECT_EQ(r["SetValue1"], "1");
  EXPECT_EQ(r["SetValue2"], "1");
  EXPECT_EQ(r["GetValueOther"], "-1");
  EXPECT_EQ(r["GetValue"], "1");
  EXPECT_EQ(r["DelKey"], "1");
  EXPECT_EQ(r["errors"], json({"Error", "Error", "Error", "Error", "Error"}));

  // What arrived, in the order sent: names, positions and value kinds.
  std::vector<std::pair<std::string, json>> expected = {
      {"mainform_NewPage1",
       {B(true), I(800), I(600), S("p.html"), S("标题"), B(false), B(true), B(false), I(10), I(-20), S(r["NewPage"]),
        S("{'a':1}")}},
      {"mainform_NewPage1",
       {B(false), I(800), I(600), S("p.html"), S("c"), B(true), B(false), B(true), I(0), I(0), S("form-1"), S("")}},
      {"mainform_NewChildForm1", {S("f1"), S(r["NewChildForm"]), S("t"), I(1), I(2), I(3), I(4), S("{}")}},
      {"mainform_NewChildForm1", {S("f1"), S("c1"), S("t"), I(5), I(6), I(7), I(8), S("p")}},
      {"CEFPROCESSNewWebChildForm", {S("f1"), S("c2"), S("t"), I(1), I(2), I(3), I(4), S("p"), S("http://u/")}},
      {"mainform_ClosePage", json::array({S("f1")})},
      {"mainform_CloseChildForm", {S("f1"), S("c1")}},
      {"mainform_HideChildForm", {S("f1"), S("c1")}},
      {"mainform_executeChildFormMethod", {S("f1"), S("c1"), S("p"), I(0)}},
      {"mainform_UpdateApp", json::array({S("http://u/update")})},
      {"mainform_DownLoadFile", {S("a.txt"), I(0), S("http://h/files/")}},
      {"mainform_DownLoadFile", {S("a.txt;b.txt"), I(0), S("http://h/files/")}},
      {"mainform_executeApplication", {S("app"), S("-x \"y z\"")}},
      {"mainform_OpenLoading", json::array({S("f1")})},
      {"mainform_CloseLoading", json::array({S("f1")})},
      {"mainform_FreeResources", json::array()},
      {"mainform_http_get", {S("http://h/x"), S("ok"), I(3)}},
      {"mainform_ApplicationMinimize", json::array()},
      {"mainform_ShowSoftKeyboard", json::array()},
      {"mainform_HideSoftKeyboard", json::array()},
      {"mainform_ApplicationRestore", json::array()},
      {"mainform_Screenshot", {S("1"), S("2"), S("3"), S("4"), S("0"), S("s.png")}},
      {"mainform_ScreenshotFull", {S("1"), S("f.png")}},
      {"mainform_WriteLog", {S("hello"), S("7")}},
  };
  std::vector<json> raw;
  for (const auto& j : c.All("RAW"))
    if (!(j["name"] == "mainform_WriteLog" && j["values"][0]["s"].get<std::string>().rfind("RESULTS", 0) == 0))
      raw.push_back(j);
  ASSERT_EQ(raw.size(), expected.size());
  std::string page = c.server->Url("/jsmain.html");
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(raw[i]["name"], expected[i].first) << i;
    EXPECT_EQ(raw[i]["values"], expected[i].second) << expected[i].first;
    EXPECT_EQ(raw[i]["frame"], page);
  }

  // The system's receivers get integers and Booleans as themselves...
  auto recv = [&](const std::string& op) {
    return c.Wait("RECV", [&](const json& j) { return j["op"] == op; }, 2000);
  };
  auto newPage = recv("NewPage");
  ASSERT_TRUE(newPage);
  EXPECT_EQ((*newPage)["window"], "page");
  EXPECT_EQ((*newPage)["args"], json({true, 800, 600, "p.html", "标题", false, true, false, 10, -20,
                                      r["NewPage"].get<std::string>(), "{'a':1}"}));
  auto exec = recv("ExecuteChildFormMethod");
  ASSERT_TRUE(exec);
  EXPECT_EQ((*exec)["args"], json({"f1", "c1", "p", 0}));
  auto download = recv("DownLoadFile");
  ASSERT_TRUE(download);
  EXPECT_EQ((*download)["window"], "main");
  EXPECT_EQ((*download)["args"], json({"a.txt", "", "http://h/files/"}));  // the print flag reads as text
  for (const char* op : {"UpdateApp", "ExecuteApplication", "OpenLoading", "CloseLoading", "FreeResources",
                         "ApplicationMinimize", "ClosePage", "CloseChildForm", "HideChildForm", "NewChildForm"})
    EXPECT_TRUE(recv(op)) << op;

  // ...a module handler gets every position as text, integers and
  // Booleans as empty text.
  auto module = [&](const std::string& name) {
    return c.Wait("MODULE", [&](const json& j) { return j["name"] == name; }, 2000);
  };
  auto http = module("mainform_http_get");
  ASSERT_TRUE(http);
  EXPECT_EQ((*http)["args"], json({"http://h/x", "ok", ""}));
  auto web = module("CEFPROCESSNewWebChildForm");
  ASSERT_TRUE(web);
  EXPECT_EQ((*web)["args"], json({"f1", "c2", "t", "", "", "", "", "p", "http://u/"}));
  auto shot = module("mainform_Screenshot");
  ASSERT_TRUE(shot);
  EXPECT_EQ((*shot)["args"], json({"1", "2", "3", "4", "0", "s.png"}));
  for (const char* name : {"mainform_ApplicationRestore", "mainform_ShowSoftKeyboard", "mainform_HideSoftKeyboard",
                           "mainform_ScreenshotFull"})
    EXPECT_TRUE(module(name)) << name;
  for (const auto& j : c.All("ROUTE")) EXPECT_NE(j["route"], "untrusted") << j;
}

// A text result reaches the page whole: U+0000 inside it does not end it.
TEST(JsMain, TextResultsCrossBackWhole) {
  TClient c;
  c.Start("/jsmain.html");
  size_t mark = c.Mark();
  c.Js("JS_MAIN.SetValue('nul', 'x\\u0000y\\u0000\\u4E2D');"
       "const v = JS_MAIN.GetValue('nul');"
       "JS_MAIN.WriteLog('NUL ' + JSON.stringify([v.length, encodeURIComponent(v)]), 7)");
  EXPECT_EQ(c.Report("NUL", mark), "[5,\"x%00y%00%E4%B8%AD\"]");
}

TEST(JsMain, TheValueStoreBelongsToTheWebProcess) {
  TClient c;
  c.Start("/jsmain.html");
  c.Js("JS_MAIN.SetValue('a', 'kept')");
  c.Command("open 2");  // a window as a page opens one: the same web process
  ASSERT_TRUE(c.browser->WaitPrefix("ALL_LOADED 2"));
  size_t mark = c.Mark();
  c.Js("otherProcess()", 1);
  EXPECT_EQ(c.Report("STORE", mark), "kept");
  c.Command("new");  // a window in a web process of its own
  ASSERT_TRUE(c.browser->WaitPrefix("ALL_LOADED 3"));
  mark = c.Mark();
  c.Js("otherProcess()", 2);
  EXPECT_EQ(c.Report("STORE", mark), "-1");
}

// A script string may hold an unpaired surrogate (text cut inside an
// emoji). It arrives whole in every argument of every script object, each
// unpaired surrogate as U+FFFD: keys that differ after it stay apart, and a
// page message carries all of its text.
TEST(JsMain, TextAfterALoneSurrogateArrivesWhole) {
  TClient c;
  c.Start("/jsmain.html");
  size_t mark = c.Mark();
  auto r = c.AskJson(
      "const r = {};"
      "r.set = JS_MAIN.SetValue('before\\ud800after', 'v');"
      "r.cut = JS_MAIN.GetValue('before');"
      "r.same = JS_MAIN.GetValue('before\\ud800after');"
      "r.replaced = JS_MAIN.GetValue('before\\ufffdafter');"
      "JS_MAIN.SetValue('acct\\ud800alice', 'a');"
      "r.bob = JS_MAIN.SetValue('acct\\ud800bob', 'b');"
      "r.alice = JS_MAIN.GetValue('acct\\ud800alice');"
      "r.del = JS_MAIN.DelKey('acct\\ud800bob');"
      "r.aliceKept = JS_MAIN.GetValue('acct\\ud800alice');"
      "r.bobGone = JS_MAIN.GetValue('acct\\ud800bob');"
      // A value, a pair, escapes JSON writes, an object's String(), a module.
      "JS_MAIN.SetValue('value', 'x\\udc00y\\ud83d');"
      "r.value = JS_MAIN.GetValue('value');"
      "JS_MAIN.SetValue('pair', 'a\\ud83d\\ude00b');"
      "r.pair = JS_MAIN.GetValue('pair') === 'a\\ud83d\\ude00b';"
      "const odd = 'q\"\\\\/\\b\\f\\n\\r\\t\\u0000\\u001b\\u2028\\u00e9\\u4e2d';"
      "JS_MAIN.SetValue('odd', odd);"
      "r.odd = JS_MAIN.GetValue('odd') === odd;"
      "JS_MAIN.SetValue(['arr\\ud800ay'], {toString() { return 'obj\\udfffect'; }});"
      "r.object = JS_MAIN.GetValue('arr\\ufffday');"
      "r.module = JS_FIXTURE.Hello('mod\\udfffule');"
      "JS_MAIN.ExecuteApplication('mark.sh', 'x1 before\\udfffafter x2');"
      "JS_MAIN.WriteLog('SURROGATES ' + JSON.stringify(r), 7)",
      "SURROGATES");
  ASSERT_TRUE(r);
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ((*r)["set"], "1");
  EXPECT_EQ((*r)["cut"], "-1");
  EXPECT_EQ((*r)["same"], "v");
  EXPECT_EQ((*r)["replaced"], "v");
  EXPECT_EQ((*r)["bob"], "3");
  EXPECT_EQ((*r)["alice"], "a");
  EXPECT_EQ((*r)["del"], "2");
  EXPECT_EQ((*r)["aliceKept"], "a");
  EXPECT_EQ((*r)["bobGone"], "-1");
  EXPECT_EQ((*r)["value"], "x" + fffd + "y" + fffd);
  EXPECT_EQ((*r)["pair"], true);
  EXPECT_EQ((*r)["odd"], true);
  EXPECT_EQ((*r)["object"], "obj" + fffd + "ect");
  EXPECT_EQ((*r)["module"], "fixture:mod" + fffd + "ule");
  auto sent = c.Wait("RAW", [](const json& j) { return j["name"] == "mainform_executeApplication"; }, 20000, mark);
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["values"], json({S("mark.sh"), S("x1 before" + fffd + "after x2")}));
}

// A text parameter takes what the page's String() gives, a symbol
// included; an argument past the declared ones is never read: its
// toString does not run, and a symbol, a toString that throws or a revoked
// proxy there leaves the call as it is without them. An integer parameter
// asks no object for its text. JS_MAIN and a module's object alike.
TEST(JsMain, TextParametersTakeWhatStringGivesAndExtraArgumentsAreNeverRead) {
  TClient c;
  c.Start("/jsmain.html");
  size_t mark = c.Mark();
  auto r = c.AskJson(
      "const r = {}; let read = 0;"
      "const counted = {toString() { ++read; return 'counted'; }};"
      "const raising = {toString() { throw new Error('raised by toString'); }};"
      "const revocable = Proxy.revocable({}, {}); revocable.revoke();"
      "const extra = [Symbol('x'), raising, revocable.proxy, counted];"
      "const call = f => { try { return f(); } catch (e) { return 'threw ' + e; } };"
      "r.symbols = call(() => JS_MAIN.SetValue(Symbol('k'), Symbol('s')));"
      "r.symbolValue = JS_MAIN.GetValue('Symbol(k)');"
      "r.moduleSymbol = call(() => JS_FIXTURE.Hello(Symbol()));"
      "r.set = call(() => JS_MAIN.SetValue('e', 'v', ...extra));"
      "r.get = call(() => JS_MAIN.GetValue('e', ...extra));"
      "r.mac = call(() => JS_MAIN.GetMac(...extra)) === JS_MAIN.GetMac();"
      "r.log = call(() => JS_MAIN.WriteLog('EXTRA', 7, ...extra));"
      "r.module = call(() => JS_FIXTURE.Hello(Symbol('m'), ...extra));"
      "r.post = call(() => JS_FIXTURE.Post('fixture_extra', 't', 5, ...extra));"
      "r.integerObject = call(() => JS_FIXTURE.Post('fixture_extra', 't', counted));"
      "r.read = read;"
      // Declared, what String() raises is the call's error.
      "r.raising = call(() => JS_MAIN.SetValue('k', raising));"
      "r.revoked = call(() => JS_FIXTURE.Hello(revocable.proxy));"
      "JS_MAIN.WriteLog('ARGS ' + JSON.stringify(r), 7)",
      "ARGS");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["symbols"], "1");
  EXPECT_EQ((*r)["symbolValue"], "Symbol(s)");
  EXPECT_EQ((*r)["moduleSymbol"], "fixture:Symbol()");
  EXPECT_EQ((*r)["set"], "2");
  EXPECT_EQ((*r)["get"], "v");
  EXPECT_EQ((*r)["mac"], true);
  EXPECT_EQ((*r)["log"], "0");
  EXPECT_EQ((*r)["module"], "fixture:Symbol(m)");
  EXPECT_EQ((*r)["post"], "0");
  EXPECT_EQ((*r)["integerObject"], "threw Error: Post: argument 3 must be a whole number");
  EXPECT_EQ((*r)["read"], 0);
  EXPECT_EQ((*r)["raising"], "threw Error: raised by toString");
  EXPECT_EQ((*r)["revoked"].get<std::string>().rfind("threw TypeError: ", 0), 0u) << (*r)["revoked"];
  // What the calls with extra arguments sent: their declared values alone.
  auto sent = [&](const std::string& name) {
    return c.Wait("RAW", [&](const json& j) { return j["name"] == name; }, 20000, mark);
  };
  auto log = sent("mainform_WriteLog");
  ASSERT_TRUE(log);
  EXPECT_EQ((*log)["values"], json({S("EXTRA"), S("7")}));
  auto post = sent("fixture_extra");
  ASSERT_TRUE(post);
  EXPECT_EQ((*post)["values"], json({S("t"), I(5)}));
}

}  // namespace
}  // namespace e2e
