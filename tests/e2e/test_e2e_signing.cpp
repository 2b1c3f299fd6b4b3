// Request signing seen from the server: with a token every request of a
// page carries the three headers and the server, computing the key on its
// own (Python's hashlib over the GBK bytes), finds the same; without a
// token none is sent.
#include <gtest/gtest.h>

#include "Client.h"

namespace e2e {
namespace {

const char* const kPaths[] = {"/signing.html", "/signed-frame.html", "/signed.js?v=1", "/signed.png",
                              "/signed.txt?q=2"};

TEST(Signing, EveryRequestOfAPageIsSignedAndTheServerAgrees) {
  TClient c(TClientOptions().Token("tok-令牌"));
  c.Start("/signing.html");
  ASSERT_TRUE(c.Report("FETCHED"));
  std::string origin = "http://127.0.0.1:" + std::to_string(c.server->Port());
  for (const char* path : kPaths) {
    auto reqs = c.server->RequestsFor(path);
    ASSERT_FALSE(reqs.empty()) << path;
    const json& r = reqs.back();
    auto stamp = fixture::HeaderValues(r, "time_stamp");
    ASSERT_EQ(stamp.size(), 1u) << path;
    EXPECT_FALSE(stamp[0].empty());
    EXPECT_NE(stamp[0][0], '0');
    EXPECT_EQ(fixture::HeaderValues(r, "Rource-URL"), std::vector<std::string>{origin}) << path;
    auto key = fixture::HeaderValues(r, "ver_key");
    ASSERT_EQ(key.size(), 1u) << path;
    EXPECT_EQ(key[0].size(), 32u);
    EXPECT_EQ(r.value("ver_key_ok", false), true) << path << " " << r.dump();
  }
}

TEST(Signing, WithoutATokenNothingIsAdded) {
  TClient c;
  c.Start("/signing.html");
  ASSERT_TRUE(c.Report("FETCHED"));
  for (const char* path : kPaths) {
    auto reqs = c.server->RequestsFor(path);
    ASSERT_FALSE(reqs.empty()) << path;
    for (const char* h : {"time_stamp", "Rource-URL", "ver_key"})
      EXPECT_TRUE(fixture::HeaderValues(reqs.back(), h).empty()) << path << " " << h;
  }
}

TEST(Signing, ATokenSetLaterReachesTheRunningWebProcess) {
  TClient c;
  c.Start("/signing.html");
  ASSERT_TRUE(c.Report("FETCHED"));
  c.Command("token late-token");
  // Loads until a request carries the key the server expects: the token
  // travels to the web process on its own channel.
  bool signedLater = false;
  for (int i = 0; i < 50 && !signedLater; ++i) {
    std::string path = "/signed.txt?late=" + std::to_string(i);
    c.Js("fetch('" + path + "')");
    for (int w = 0; w < 20 && c.server->RequestsFor(path).empty(); ++w) usleep(10000);
    auto reqs = c.server->RequestsFor(path);
    signedLater = !reqs.empty() && !fixture::HeaderValues(reqs[0], "ver_key").empty();
  }
  EXPECT_TRUE(signedLater);
}

}  // namespace
}  // namespace e2e
