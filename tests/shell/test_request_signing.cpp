#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/RenderHost.h"
#include "shell/Md5.h"
#include "shell/RequestSigning.h"

namespace {

// Milliseconds, the unit SigningTimeStamp takes: 3,600,000 in an hour, 86,400,000 in a day.
constexpr int64_t kHour = 3600 * 1000;
constexpr int64_t kDay = 24 * kHour;

class RequestSigning : public ::testing::Test {
 protected:
  // Without a signing origin, RenderRequestHeaders adds nothing, so the later header tests rely on
  // this trust of h.example.
  void SetUp() override { RenderTrustChanged({"https://h.example"}, {}); }
  void TearDown() override {
    SetSigningClock(nullptr);
    RenderSigningTokenChanged("");
    RenderTrustChanged({}, {});
  }
};

// Local wall-clock time minus 8 hours, whole seconds, without sign.
TEST_F(RequestSigning, TimeStampFromLocalClock) {
  // The stamp is the whole-second distance from local 08:00 of 1970-01-01, taken without sign. For
  // example, local 0 ms lies 28,800 s before it and gives 28800, and 8 h less 1000 ms gives 1.
  const struct {
    int64_t localMillis;
    uint64_t stamp;
  } cases[] = {
      {kDay + 8 * kHour, 86400},           // 1970-01-02 08:00:00
      {8 * kHour, 0},                      // 1970-01-01 08:00:00
      {8 * kHour - 1000, 1},               // 07:59:59: no sign
      {8 * kHour - 500, 0},                // 07:59:59.5: fraction dropped first
      {8 * kHour + 1999, 1},               // fraction dropped
      {0, 28800},                          // local midnight 1970-01-01
      {(1700000000LL + 8 * 3600) * 1000, 1700000000},
  };
  for (const auto& c : cases) EXPECT_EQ(SigningTimeStamp(c.localMillis), c.stamp) << c.localMillis;
}

// The machine's local clock less eight hours, whatever its zone: the Unix
// time at UTC+8, thirteen hours behind it at UTC-5, eight at UTC.
TEST_F(RequestSigning, RealClockIsLocalTime) {
  // Copied into a string at once, because a later setenv may invalidate the pointer that getenv
  // returned.
  const char* saved = getenv("TZ");
  const std::string savedZone = saved ? saved : "";
  const struct {
    const char* zone;
    int64_t offset;
  } zones[] = {{"CST-8", 0}, {"EST5", -13 * 3600}, {"UTC0", -8 * 3600}};
  for (const auto& z : zones) {
    setenv("TZ", z.zone, 1);
    // Without tzset the new TZ may not reach the local-time conversion inside SigningTimeStamp.
    tzset();
    // Reading time() before and after the call brackets the moment the stamp was taken.
    const int64_t before = time(nullptr);
    const int64_t got = static_cast<int64_t>(SigningTimeStamp());
    const int64_t after = time(nullptr);
    // A second of slack: time() may read a coarser clock than the stamp.
    EXPECT_GE(got, before + z.offset - 1) << z.zone;
    EXPECT_LE(got, after + z.offset + 1) << z.zone;
  }
  // Restores the caller's zone, or removes TZ if it was unset, so later tests convert in the
  // original zone.
  if (saved)
    setenv("TZ", savedZone.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// A is the URL cut at its first '?'. R is A up to the first '/' after the host, with the scheme
// lowercased and the host's case kept. A without such a path comes back whole, scheme case
// included.
TEST_F(RequestSigning, AddressAndResourceUrl) {
  const struct {
    const char* url;
    const char* address;   // A
    const char* resource;  // R
  } cases[] = {
      {"https://h.example/p/x.js?a=1&b=2", "https://h.example/p/x.js", "https://h.example"},
      {"http://h.example:8080/app/index.html", "http://h.example:8080/app/index.html",
       "http://h.example:8080"},
      {"HTTPS://H.Example/Path", "HTTPS://H.Example/Path", "https://H.Example"},
      {"Http://Host/a?q", "Http://Host/a", "http://Host"},
      {"https://h.example", "https://h.example", "https://h.example"},      // no path: all of A
      {"HTTPS://H.Example", "HTTPS://H.Example", "HTTPS://H.Example"},
      {"https://h.example?x=/y", "https://h.example", "https://h.example"},  // query cut first
      {"file:///opt/corvane/index.html", "file:///opt/corvane/index.html",
       "file:///opt/corvane/index.html"},
      {"data:text/html,<p>a</p>", "data:text/html,<p>a</p>", "data:text/html,<p>a</p>"},
      {"about:blank", "about:blank", "about:blank"},
      {"", "", ""},
      {"http", "http", "http"},
      {"https:/", "https:/", "https:/"},
      {"?only", "", ""},
  };
  // R is built from A, not from the raw URL. So a '/' inside the query, as in "h.example?x=/y",
  // never shortens R.
  for (const auto& c : cases) {
    const std::string a = SigningAddress(c.url);
    EXPECT_EQ(a, c.address) << c.url;
    EXPECT_EQ(SigningResourceUrl(a), c.resource) << c.url;
  }
}

TEST_F(RequestSigning, HeadersInOrderWithKeyOverAddressWithoutQuery) {
  const auto h = SigningHeaders("https://h.example/p/x.js?v=2", "tok", 1700000000);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0], std::make_pair(std::string("time_stamp"), std::string("1700000000")));
  EXPECT_EQ(h[1], std::make_pair(std::string("Rource-URL"), std::string("https://h.example")));
  // MD5 of "1700000000" "tok" "https://h.example/p/x.js".
  EXPECT_EQ(h[2], std::make_pair(std::string("ver_key"), std::string("0C9A9A3749468D9815975CAFD9F064D8")));
  EXPECT_EQ(SigningKey(1700000000, "tok", "https://h.example/p/x.js"), h[2].second);
  // An empty token yields no headers at all.
  EXPECT_TRUE(SigningHeaders("https://h.example/", "", 1).empty());
}

TEST_F(RequestSigning, KeyHashesTheAnsiBytesOfTheJoinedText) {
  EXPECT_EQ(SigningKey(0, "中", "文"), MD5DigestText("0中文"));
  // The key hashes the joined text through MD5DigestText, whose bytes differ from the UTF-8 bytes
  // of "0中文".
  EXPECT_NE(SigningKey(0, "中", "文"), DigestToHex(MD5OfText("0中文")));  // not the UTF-8 bytes
}

TEST_F(RequestSigning, RenderHeadersAppendAfterExistingOnesOnlyWithToken) {
  // Local ms (1700000000 + 28800) * 1000 + 250 drops its 250 ms and gives stamp 1700000000. That
  // matches the key checked in the previous test.
  SetSigningClock([] { return (1700000000LL + 8 * 3600) * 1000 + 250; });

  THeaderList headers{{"Accept", "*/*"}};
  RenderRequestHeaders("https://h.example/p/x.js", false, headers);
  EXPECT_EQ(headers.size(), 1u) << "no token, no signing";

  RenderSigningTokenChanged("tok");
  // The request's own time_stamp of 42 is kept, and the three signing headers are appended after
  // it.
  headers = {{"Accept", "*/*"}, {"time_stamp", "42"}};
  RenderRequestHeaders("https://h.example/p/x.js?v=2", true, headers);
  ASSERT_EQ(headers.size(), 5u);
  EXPECT_EQ(headers[0].first, "Accept");
  EXPECT_EQ(headers[1], std::make_pair(std::string("time_stamp"), std::string("42")));
  EXPECT_EQ(headers[2], std::make_pair(std::string("time_stamp"), std::string("1700000000")));
  EXPECT_EQ(headers[3].first, "Rource-URL");
  EXPECT_EQ(headers[4], std::make_pair(std::string("ver_key"), std::string("0C9A9A3749468D9815975CAFD9F064D8")));

  // The same address twice within one second: the same stamp and key.
  THeaderList again;
  // The address differs only in its query, which signing cuts off. Within the same fixed second,
  // the stamp and key are therefore identical.
  RenderRequestHeaders("https://h.example/p/x.js?v=3", false, again);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0], headers[2]);
  EXPECT_EQ(again[2], headers[4]);

  RenderSigningTokenChanged("");
  THeaderList none;
  RenderRequestHeaders("https://h.example/", false, none);
  EXPECT_TRUE(none.empty());
}

// The key goes to the deployment's own servers only: another host (a frame,
// an image, a fetch of a third party) never sees it.
TEST_F(RequestSigning, OnlyRequestsToSigningOriginsAreSigned) {
  RenderSigningTokenChanged("tok");
  RenderTrustChanged({"https://h.example", "http://api.example:8080/base/"}, {"http://landing.example"});
  EXPECT_EQ(SigningOrigins(), (std::vector<std::string>{"https://h.example", "http://api.example:8080"}));
  const struct {
    const char* url;
    bool signs;
  } cases[] = {
      {"https://h.example/p/x.js", true},
      {"https://H.EXAMPLE:443/", true},
      {"http://api.example:8080/q?x=1", true},
      {"blob:https://h.example/5e1f", true},
      {"http://h.example/", false},
      {"https://h.example:8443/", false},
      {"http://api.example/", false},
      {"https://cdn.example/lib.js", false},
      {"https://h.example.evil.example/", false},
      {"http://landing.example/", false},  // trusted as a page, not signed to
      {"data:text/plain,x", false},
  };
  // Each URL is checked twice: once through SignsRequestsTo, and once through the header count,
  // which is 3 when signed and 0 otherwise.
  for (const auto& c : cases) {
    EXPECT_EQ(SignsRequestsTo(c.url), c.signs) << c.url;
    THeaderList headers;
    RenderRequestHeaders(c.url, false, headers);
    EXPECT_EQ(headers.size(), c.signs ? 3u : 0u) << c.url;
  }
}

}  // namespace
