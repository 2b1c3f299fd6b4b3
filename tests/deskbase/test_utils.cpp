#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "deskbase/Utils.h"

namespace {

TMacAdapter Ok(std::array<uint8_t, 6> a) { return {true, a}; }
const TMacAdapter kFailed{};
const std::array<uint8_t, 6> kA{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const std::array<uint8_t, 6> kB{0xF0, 0xDE, 0xF1, 0x23, 0x45, 0x67};
const char* kAText = "00-1A-2B-3C-4D-5E";
const char* kBText = "F0-DE-F1-23-45-67";

TMacAdapterSource Adapters(std::vector<TMacAdapter> list) {
  return [list] { return list; };
}

// UUIDs whose node field (the last six bytes) is given; status per call.
TUuidSource Uuids(std::vector<std::pair<int32_t, std::array<uint8_t, 6>>> answers, int* calls = nullptr) {
  auto next = std::make_shared<size_t>(0);
  return [answers, next, calls](std::array<uint8_t, 16>& u) {
    if (calls) ++*calls;
    const auto& a = answers[std::min(*next, answers.size() - 1)];
    ++*next;
    u.fill(0x11);
    std::copy(a.second.begin(), a.second.end(), u.begin() + 10);
    return a.first;
  };
}

TEST(MacAddress, JoinsAdapterTextsByTheListRules) {
  struct Case {
    const char* what;
    std::vector<TMacAdapter> adapters;
    std::string joined;
  } cases[] = {
      {"one adapter", {Ok(kA)}, kAText},
      {"two adapters", {Ok(kA), Ok(kB)}, std::string(kAText) + "," + kBText},
      {"first fails, second answers", {kFailed, Ok(kB)}, std::string(",") + kBText},
      {"second of two fails", {Ok(kA), kFailed}, std::string(kAText) + "," + kAText},
      {"no adapter at all: the UUID node", {}, kBText},
      {"the only query fails: the UUID node", {kFailed}, kBText},
  };
  for (const auto& c : cases) {
    int calls = 0;
    EXPECT_EQ(GetMacAddress(Adapters(c.adapters), Uuids({{0, kB}, {0, kB}}, &calls)), c.joined) << c.what;
    // The fallback is asked only when the joined text is shorter than one address.
    EXPECT_EQ(calls, c.adapters.empty() || (c.adapters.size() == 1 && !c.adapters[0].ok) ? 2 : 0) << c.what;
  }
  std::vector<std::string> list{"stale"};
  MacAddress(list, Adapters({}));
  EXPECT_EQ(list, std::vector<std::string>{""});
  MacAddress(list, Adapters({kFailed, Ok(kA), kFailed}));
  EXPECT_EQ(list, (std::vector<std::string>{"", kAText, kAText}));
}

TEST(MacAddress, UuidFallbackNeedsTwoMatchingNetworkNodes) {
  const auto none = Adapters({});
  EXPECT_EQ(GetMacAddress(none, Uuids({{0, kA}, {0, kA}})), kAText);
  EXPECT_EQ(GetMacAddress(none, Uuids({{RPC_S_UUID_LOCAL_ONLY, kA}, {RPC_S_UUID_LOCAL_ONLY, kA}})), "");
  EXPECT_EQ(GetMacAddress(none, Uuids({{0, kA}, {RPC_S_UUID_LOCAL_ONLY, kA}})), "");
  EXPECT_EQ(GetMacAddress(none, Uuids({{0, kA}, {0, kB}})), "");
  EXPECT_EQ(GetMacAddress(none, nullptr), "");
}

TEST(MacAddress, TheMachinesOwnSourcesGiveWellFormedTexts) {
  const std::regex address("[0-9A-F]{2}(-[0-9A-F]{2}){5}");
  for (const auto& a : PhysicalMacAdapters()) {
    EXPECT_TRUE(a.ok);
    EXPECT_NE(a.address, (std::array<uint8_t, 6>{}));
  }
  const std::string mac = GetMacAddress();
  if (!mac.empty()) {
    std::string first = mac.substr(0, mac.find(','));
    EXPECT_TRUE(std::regex_match(first, address)) << mac;
  }
  std::array<uint8_t, 16> u{};
  const int32_t status = TimeBasedUuid(u);
  EXPECT_EQ(status == 0, (u[10] & 1) == 0);
  EXPECT_EQ(u[6] >> 4, 1);  // version 1: time-based
}

TEST(GetUUID, ThirtyTwoUpperHexDigitsNeverRepeated) {
  const std::regex form("[0-9A-F]{32}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = getUUID();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    ASSERT_TRUE(seen.insert(id).second) << id;
  }
}

TEST(UrlEncode, OnlyCharactersAboveLatin1AreEncoded) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"http://h/a b?x=1&y=%41", "http://h/a b?x=1&y=%41"},
      {"caf\xC3\xA9 \xC3\xBF", "caf\xC3\xA9 \xC3\xBF"},  // é and ÿ stay (U+00E9, U+00FF)
      {"\xC4\x80", "%C4%80"},                             // U+0100
      {"/下载/下载.doc", "/%E4%B8%8B%E8%BD%BD/%E4%B8%8B%E8%BD%BD.doc"},
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},  // outside the BMP: its UTF-8 bytes
      {"a\xFFz", "a\xFFz"},                  // not UTF-8: kept
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

TEST(MachineInformation, CpuIdAndDiskSerialForms) {
  const std::string cpu = GetCPUIDStr();
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_TRUE(std::regex_match(cpu, std::regex("[0-9A-F]{16}"))) << cpu;
  EXPECT_EQ(cpu, GetCPUIDStr());
#endif
  const std::string serial = PlanID();
  EXPECT_TRUE(serial.empty() || serial.size() == 20u) << serial;
}

}  // namespace
