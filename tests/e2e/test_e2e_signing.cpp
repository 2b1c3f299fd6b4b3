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

// A page that sets one of the three names itself keeps its value: the
// server sees the page's value and ours, in that order (one combined field
// is what HTTP defines as two fields of the same name), and the key over
// our own time stamp still checks out.
TEST(Signing, APageSetHeaderKeepsItsValueAndOursFollows) {
  TClient c(TClientOptions().Token("tok"));
  c.Start("/signing.html");
  ASSERT_TRUE(c.Report("FETCHED"));
  std::string origin = "http://127.0.0.1:" + std::to_string(c.server->Port());
  const struct {
    const char* header;
    const char* value;
    const char* path;
  } cases[] = {
      {"time_stamp", "x", "/signed.txt?page_set=time_stamp&via=fetch"},
      {"Rource-URL", "http://page.example", "/signed.txt?page_set=Rource-URL&via=fetch"},
      {"ver_key", "page-key", "/signed.txt?page_set=ver_key&via=xhr"},
  };
  for (const auto& k : cases) {
    const std::string path = k.path;
    const bool xhr = path.find("xhr") != std::string::npos;
    const std::string call =
        xhr ? "(() => { const r = new XMLHttpRequest(); r.open('GET', '" + path + "'); r.setRequestHeader('" +
                  k.header + "', '" + k.value + "'); r.onload = () => JS_MAIN.WriteLog('SENT " + path +
                  "', 7); r.send(); })()"
            : "fetch('" + path + "', {headers: {'" + k.header + "': '" + k.value +
                  "'}}).then(() => JS_MAIN.WriteLog('SENT " + path + "', 7))";
    size_t mark = c.Mark();
    c.Js(call);
    ASSERT_TRUE(c.Report("SENT " + path, mark)) << path;
    auto reqs = c.server->RequestsFor(path);
    ASSERT_EQ(reqs.size(), 1u) << path;
    const json& r = reqs[0];
    auto values = fixture::HeaderValues(r, k.header);
    ASSERT_EQ(values.size(), 1u) << path << " " << r.dump();
    const std::string prefix = std::string(k.value) + ", ";
    EXPECT_EQ(values[0].rfind(prefix, 0), 0u) << path << " " << values[0];
    EXPECT_GT(values[0].size(), prefix.size()) << path << " our value follows the page's";
    EXPECT_EQ(r.value("ver_key_ok", false), true) << path << " " << r.dump();
    if (std::string(k.header) == "Rource-URL") {
      EXPECT_EQ(values[0], prefix + origin);
    }
  }
}

// WebKit builds a redirected request from the one before it, signing
// fields included: every hop still carries one signature, for its own
// address (the server refuses a field holding any other value of ours),
// and a value the page set itself is kept beside it.
TEST(Signing, EveryHopOfARedirectCarriesOnlyItsOwnSignature) {
  TClient c(TClientOptions().Token("tok"));
  c.Start("/redirect/signing.html");
  ASSERT_TRUE(c.Report("FETCHED"));
  const std::string first = "http://127.0.0.1:" + std::to_string(c.server->Port());
  const std::string second = "http://127.0.0.1:" + std::to_string(c.server->SecondPort());
  const struct {
    const char* what;
    std::string script;  // loads `path` through one redirect or more
    std::string path;    // as the last hop asks for it
    std::string origin;  // the last hop's
  } cases[] = {
      {"document", "", "/signing.html", first},
      {"fetch", "fetch('/redirect/signed.txt?r=fetch')", "/signed.txt?r=fetch", first},
      {"two redirects", "fetch('/redirect/redirect/signed.txt?r=two')", "/signed.txt?r=two", first},
      {"page-set field", "fetch('/redirect/signed.txt?page_set=time_stamp', {headers: {time_stamp: 'x'}})",
       "/signed.txt?page_set=time_stamp", first},
      {"frame", "document.body.appendChild(Object.assign(document.createElement('iframe'), "
                "{src: '/redirect/signed-frame.html?r=frame'}))",
       "/signed-frame.html?r=frame", first},
      {"frame of another origin", "document.body.appendChild(Object.assign(document.createElement('iframe'), "
                                  "{src: '/cross-redirect/signed-frame.html?r=cross'}))",
       "/signed-frame.html?r=cross", second},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    if (!k.script.empty()) c.Js(k.script);
    ASSERT_TRUE(WaitFor([&] { return !c.server->RequestsFor(k.path).empty(); })) << k.path;
    const json r = c.server->RequestsFor(k.path).back();
    EXPECT_EQ(r.value("port", 0), std::stoi(k.origin.substr(k.origin.rfind(':') + 1)));
    // Another origin may be left unsigned, but never carries the first
    // origin's signature on.
    if (k.origin == second && fixture::HeaderValues(r, "ver_key").empty() &&
        fixture::HeaderValues(r, "time_stamp").empty() && fixture::HeaderValues(r, "Rource-URL").empty())
      continue;
    EXPECT_EQ(r.value("ver_key_ok", false), true) << r.dump();
    EXPECT_EQ(fixture::HeaderValues(r, "Rource-URL"), std::vector<std::string>{k.origin}) << r.dump();
    if (k.path.find("page_set") != std::string::npos) {
      auto stamp = fixture::HeaderValues(r, "time_stamp");
      ASSERT_EQ(stamp.size(), 1u);
      EXPECT_EQ(stamp[0].rfind("x, ", 0), 0u) << stamp[0];
    }
  }
  // Every hop before the last was signed for its own address too.
  for (const json& r : c.server->Requests())
    if (r["path"].get<std::string>().find("redirect/") != std::string::npos)
      EXPECT_EQ(r.value("ver_key_ok", false), true) << r.dump();
}

// The key goes to the deployment's own servers: an image, a frame and a
// fetch of another origin carry none, unless Config.ini [Security]
// TrustedOrigins lists that origin.
TEST(Signing, RequestsToAnotherOriginCarryNoKeyUnlessTheDeploymentListsIt) {
  for (bool listed : {false, true}) {
    TClient c(TClientOptions().Token("tok"));
    const std::string other = "http://127.0.0.1:" + std::to_string(c.server->SecondPort());
    if (listed) c.folder.WriteFile("Config.ini", "[Security]\nTrustedOrigins=" + other + "\n");
    c.Start("/signing-foreign.html?port=" + std::to_string(c.server->SecondPort()));
    ASSERT_TRUE(c.Report("FETCHED")) << listed;
    ASSERT_TRUE(WaitFor([&] { return !c.server->RequestsFor("/signed-frame.html?foreign").empty(); }));
    const auto own = c.server->RequestsFor("/signed.txt?own");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].value("ver_key_ok", false), true) << own[0].dump();
    for (const char* path : {"/signed.png?foreign", "/signed-frame.html?foreign", "/signed.txt?foreign"}) {
      auto reqs = c.server->RequestsFor(path);
      ASSERT_FALSE(reqs.empty()) << path;
      for (const auto& r : reqs) {
        EXPECT_EQ(r.value("port", 0), c.server->SecondPort());
        if (listed) {
          EXPECT_EQ(r.value("ver_key_ok", false), true) << path << " " << r.dump();
        } else {
          for (const char* h : {"time_stamp", "Rource-URL", "ver_key"})
            EXPECT_TRUE(fixture::HeaderValues(r, h).empty()) << path << " " << h << " " << r.dump();
        }
      }
    }
  }
}

// However many requests leave while a redirect is in flight, its hop to an
// origin not signed to carries nothing the client added for the first
// address: a frame of the second port loads an image of the first that the
// server holds, then 600 more images of the first, each signed, and only
// then lets the held one answer with a redirect to the second port.
TEST(Signing, AHopToAnotherOriginCarriesNoSignatureHoweverManyRequestsLeftMeanwhile) {
  TClient c(TClientOptions().Token("tok"));
  c.Start("/held-redirect.html?port=" + std::to_string(c.server->SecondPort()));
  const std::string held = "/held-cross-redirect/flood/signed.png?held";
  ASSERT_TRUE(WaitFor([&] { return !c.server->RequestsFor(held).empty(); }));
  c.Js("frames[0].postMessage({flood: 600}, '*')");
  ASSERT_TRUE(WaitFor([&] { return !c.server->RequestsFor("/signed.png?held").empty(); }, 180000));
  // There was a signature to carry on: the first hop and every image had one.
  EXPECT_EQ(c.server->RequestsFor(held)[0].value("ver_key_ok", false), true);
  int flood = 0;
  for (const json& r : c.server->Requests())
    if (r["path"].get<std::string>().rfind("/signed.png?flood=", 0) == 0) {
      ++flood;
      EXPECT_EQ(r.value("ver_key_ok", false), true) << r.dump();
    }
  EXPECT_EQ(flood, 600);
  const json hop = c.server->RequestsFor("/signed.png?held")[0];
  EXPECT_EQ(hop.value("port", 0), c.server->SecondPort());
  for (const char* h : {"time_stamp", "Rource-URL", "ver_key"})
    EXPECT_TRUE(fixture::HeaderValues(hop, h).empty()) << h << " " << hop.dump();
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
    ASSERT_TRUE(WaitFor([&] { return !c.server->RequestsFor(path).empty(); })) << path;
    signedLater = !fixture::HeaderValues(c.server->RequestsFor(path)[0], "ver_key").empty();
  }
  EXPECT_TRUE(signedLater);
}

}  // namespace
}  // namespace e2e
