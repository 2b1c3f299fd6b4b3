// The origin gate: a frame of another origin (the server's second port)
// still has its own JS_MAIN, but the browser process drops what it sends
// and logs that origin once; its parent's JS_MAIN is out of its reach.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace e2e
