// The origin gate: a frame of another origin (the server's second port)
// still has its own JS_MAIN, but the browser process drops what it sends
// and logs that origin once; its parent's JS_MAIN is out of its reach. The
// web process keeps its store and the terminal id from it as well; a frame
// speaks for its security origin, so a sandboxed frame on a trusted address
// is refused, and every opaque origin counts as one in the log.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "Client.h"

namespace e2e {
namespace {

TEST(OriginGate, AFrameOfAnotherOriginIsDroppedAndLoggedOnce) {
  TClient c;
  std::string other = "http://127.0.0.1:" + std::to_string(c.server->SecondPort());
  c.Start("/gate.html?port=" + std::to_string(c.server->SecondPort()));
  // Web security keeps the parent's script object from the other origin.
  EXPECT_EQ(c.Report("CROSS"), "SecurityError");

  // Both of its own messages arrived, from its own frame, and were dropped.
  auto own = c.Wait("RAW", [](const json& j) { return j["name"] == "mainform_WriteLog" &&
                                                      j["values"][0]["s"] == "from-cross-2"; });
  ASSERT_TRUE(own);
  EXPECT_EQ((*own)["frame"], other + "/cross.html");
  int untrusted = 0;
  for (const auto& j : c.All("ROUTE")) {
    if (j["route"] == "untrusted") ++untrusted;
  }
  EXPECT_EQ(untrusted, 2);
  for (const auto& j : c.All("RECV")) EXPECT_NE(j["op"], "ClosePage") << j;
  for (const auto& j : c.All("MODULE")) EXPECT_NE(j["args"][0], "from-cross-2") << j;
  for (const auto& j : c.All("RAW")) EXPECT_EQ(j["values"].dump().find("from-cross-parent"), std::string::npos);
  // Logged once for the origin, not once per message.
  int logged = 0;
  for (const auto& j : c.All("LOG"))
    if (j["text"].get<std::string>().find(other) != std::string::npos) ++logged;
  EXPECT_EQ(logged, 1);
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(OriginGate, AFrameOfAnotherOriginGetsNeitherTheStoreNorTheTerminalId) {
  TClient c;
  const std::string other = "http://127.0.0.1:" + std::to_string(c.server->SecondPort());
  c.Start("/store.html?port=" + std::to_string(c.server->SecondPort()));
  auto text = c.Report("STORE");
  ASSERT_TRUE(text);
  const json got = json::parse(*text);
  for (const char* f : {"GetValue", "SetValue", "DelKey", "GetMac", "GetIMEI"})
    EXPECT_EQ(got["frame"][f], "refused") << f << " " << got.dump();
  EXPECT_EQ(got["after"], "s3cr3t");
  // The trusted page keeps every function.
  auto own = c.AskJson(
      "JS_MAIN.WriteLog('OWN ' + JSON.stringify({mac: JS_MAIN.GetMac(), imei: JS_MAIN.GetIMEI(), "
      "del: JS_MAIN.DelKey('session'), get: JS_MAIN.GetValue('session')}), 7)",
      "OWN");
  ASSERT_TRUE(own);
  EXPECT_EQ((*own)["mac"], (*own)["imei"]);
  EXPECT_EQ((*own)["del"], "0");
  EXPECT_EQ((*own)["get"], "-1");
  // The web process logs the refused origin once, for five refusals.
  const std::string line = "页面调用来源[" + other + "]不受信任，已拒绝";
  EXPECT_EQ(Count(c.folder.ReadFile("renderLog/log.log"), line), 1) << c.folder.ReadFile("renderLog/log.log");
}

TEST(OriginGate, ASandboxedFrameOnTheTrustedAddressIsOpaqueAndRefused) {
  TClient c;
  c.Start("/sandbox.html");
  EXPECT_EQ(c.Report("SANDBOXED"), "refused");
  auto raw = c.Wait("RAW", [](const json& j) { return j["name"] == "mainform_executeApplication"; });
  ASSERT_TRUE(raw);
  EXPECT_EQ((*raw)["frame"], c.server->Url("/sandboxed.html"));
  EXPECT_EQ((*raw)["origin"], "null");
  auto route = c.Wait("ROUTE", [](const json& j) { return j["name"] == "mainform_executeApplication"; });
  ASSERT_TRUE(route);
  EXPECT_EQ((*route)["route"], "untrusted");
  for (const auto& j : c.All("RECV")) EXPECT_NE(j["op"], "ExecuteApplication") << j;
}

// A script function that a page kept from its frame's earlier document
// speaks for the document the frame shows when it is called: once the
// frame is sandboxed and moved on to another page of the same origin, the
// same functions are opaque and refused.
TEST(OriginGate, AFunctionKeptFromAFramesEarlierDocumentSpeaksForTheDocumentItShowsNow) {
  TClient c;
  c.Start("/kept.html");
  EXPECT_EQ(c.Report("KEPT"), json::array({"answered s3cr3t", "refused"}).dump());
  const std::map<std::string, std::pair<std::string, std::string>> sent = {
      {"KEPT-1", {c.server->Url("/child.html?first"), "http://127.0.0.1:" + std::to_string(c.server->Port())}},
      {"KEPT-2", {c.server->Url("/child.html?sandboxed"), "null"}}};
  for (const auto& [text, from] : sent) {
    auto raw = c.Wait("RAW", [&](const json& j) {
      return j["name"] == "mainform_WriteLog" && j["values"][0]["s"] == text;
    });
    ASSERT_TRUE(raw) << text;
    EXPECT_EQ((*raw)["frame"], from.first) << text;
    EXPECT_EQ((*raw)["origin"], from.second) << text;
  }
}

TEST(OriginGate, EveryOpaqueOriginCountsAsOneInTheLog) {
  TClient c;
  const int n = 40;
  c.Start("/flood.html?n=" + std::to_string(n));
  auto closes = [&] {
    int k = 0;
    for (const auto& j : c.All("ROUTE")) k += j["name"] == "mainform_ClosePage";
    return k;
  };
  ASSERT_TRUE(WaitFor([&] { return closes() >= 2 * n; })) << closes();
  ASSERT_EQ(closes(), 2 * n);
  for (const auto& j : c.All("ROUTE")) EXPECT_EQ(j["route"], "untrusted") << j;
  std::vector<std::string> refused;
  for (const auto& j : c.All("LOG"))
    if (j["text"].get<std::string>().find("不受信任") != std::string::npos) refused.push_back(j["text"]);
  ASSERT_EQ(refused.size(), 1u) << ::testing::PrintToString(refused);
  EXPECT_EQ(refused[0].rfind("页面消息来源[null ", 0), 0u) << refused[0];
}

// A start address that redirects to another origin: the main window's first
// page committed there, so that origin is the deployment's own, in the web
// process too, from the page's first script on.
TEST(OriginGate, TheOriginTheStartAddressLeadsToKeepsTheStoreFromTheFirstScript) {
  TClient c;
  c.Start("/cross-redirect/landing.html");
  EXPECT_EQ(c.Report("LANDED"), "answered 1 v");
}

}  // namespace
}  // namespace e2e
