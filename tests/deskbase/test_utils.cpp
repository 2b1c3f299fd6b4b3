/*
 * Tests the machine-identity helpers: MAC address texts built from an injected adapter source with
 * a UUID-node fallback, the sysfs reader behind PhysicalMacAdapters, the disk serial taken from
 * ATA IDENTIFY data, getUUID's form, UrlEncode's rule, and the CPU-id and disk-serial forms on the
 * running machine. Adapters and UUIDs come from callables (Adapters, Uuids), so GetMacAddress and
 * MacAddress run without hardware. SysfsFixture builds a throwaway tree under /tmp for
 * PhysicalMacAdaptersUnder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "deskbase/Utils.h"

namespace {

// An answered adapter query; kFailed is default-constructed, and the tests treat its ok as false.
TMacAdapter Ok(std::array<uint8_t, 6> a) { return {true, a}; }
const TMacAdapter kFailed{};
const std::array<uint8_t, 6> kA{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const std::array<uint8_t, 6> kB{0xF0, 0xDE, 0xF1, 0x23, 0x45, 0x67};
const char* kAText = "00-1A-2B-3C-4D-5E";
const char* kBText = "F0-DE-F1-23-45-67";

// The list is captured by value, so every call returns the same adapters.
TMacAdapterSource Adapters(std::vector<TMacAdapter> list) {
  return [list] { return list; };
}

// UUIDs whose node field (the last six bytes) is given; status per call.
TUuidSource Uuids(std::vector<std::pair<int32_t, std::array<uint8_t, 6>>> answers, int* calls = nullptr) {
  // The counter is shared, so copies of the source step through one sequence; once the answers run
  // out the last one repeats. Each UUID is 0x11 bytes with the node in bytes 10 to 15, and the
  // call returns the answer's status.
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

// A failed query gives an empty text but keeps its comma; a failure after a good adapter repeats
// the previous text, as in kA,kA.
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
  // MacAddress replaces the list's contents: "stale" goes, and no adapters leave a single empty
  // entry.
  MacAddress(list, Adapters({}));
  EXPECT_EQ(list, std::vector<std::string>{""});
  MacAddress(list, Adapters({kFailed, Ok(kA), kFailed}));
  EXPECT_EQ(list, (std::vector<std::string>{"", kAText, kAText}));
}

// The fallback needs two UUIDs that both have status 0 and the same node; a local-only status,
// differing nodes or no source give "".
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
  // The test expects a zero status exactly when the node's first byte has its low bit clear; the
  // high nibble of byte 6 is the version.
  const int32_t status = TimeBasedUuid(u);
  EXPECT_EQ(status == 0, (u[10] & 1) == 0);
  EXPECT_EQ(u[6] >> 4, 1);  // version 1: time-based
}

// A sysfs tree made by the test: class/net/<if> with its address, ifindex
// and, for interfaces with hardware behind them, a device entry.
class SysfsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp turns the XXXXXX into a unique directory name and returns null if that fails.
    char tmpl[] = "/tmp/sysfsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // An interface directory; real sysfs links class/net/<if> to the device's
  // folder, so `linked` builds it that way.
  void Interface(const std::string& name, const std::string& address, const std::string& ifindex,
                 bool device, bool linked = false) {
    namespace fs = std::filesystem;
    fs::path dir = root_ + "/class/net/" + name;
    if (linked) {
      const fs::path real = root_ + "/devices/pci0000:00/0000:00:03.0/net/" + name;
      fs::create_directories(real);
      fs::create_directories(dir.parent_path());
      // A relative link from class/net, so ../.. climbs to the root before descending into
      // devices.
      fs::create_directory_symlink("../../devices/pci0000:00/0000:00:03.0/net/" + name, dir);
      // The link sits in the interface's real folder; ../../.. climbs from net past the device
      // folder to pci0000:00, and the path then names 0000:00:03.0.
      if (device) fs::create_directory_symlink("../../../0000:00:03.0", real / "device");
    } else {
      fs::create_directories(dir);
      if (device) fs::create_directories(dir / "device");
    }
    // An empty address or ifindex means that file is not written at all.
    if (!address.empty()) std::ofstream(dir / "address") << address << "\n";
    if (!ifindex.empty()) std::ofstream(dir / "ifindex") << ifindex << "\n";
  }

  std::string root_;
};

// Kept: an interface with a device entry, a six-byte non-zero address and an ifindex, sorted
// numerically by index: enp3s0 (3), wlan0 (9), eth0 (10). Dropped: lo, br0 and veth1 (no device),
// dummy0 (zero address), ib0 (long address), eth9 (no address), eth8 (no index).
TEST_F(SysfsFixture, AdaptersArePhysicalNonZeroInInterfaceIndexOrder) {
  Interface("lo", "00:00:00:00:00:00", "1", false);
  Interface("wlan0", "f0:de:f1:23:45:67", "9", true);
  Interface("eth0", "00:1a:2b:3c:4d:5e", "10", true);          // index 10 after 9, not before
  Interface("enp3s0", "52:54:00:ab:cd:ef", "3", true, true);   // linked as sysfs does
  Interface("br0", "52:54:00:00:00:01", "4", false);           // bridge: no device
  Interface("veth1", "52:54:00:00:00:02", "5", false, true);   // virtual, linked
  Interface("dummy0", "00:00:00:00:00:00", "6", true);         // zero address
  Interface("ib0", "80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0b:3c:3d", "7", true);
  Interface("eth9", "", "8", true);                            // no address
  Interface("eth8", "52:54:00:00:00:03", "", true);            // no index

  std::vector<std::string> texts;
  for (const auto& a : PhysicalMacAdaptersUnder(root_)) {
    EXPECT_TRUE(a.ok);
    std::vector<std::string> one;
    // A single-adapter source yields that adapter's text alone.
    MacAddress(one, Adapters({a}));
    texts.push_back(one.at(0));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"52-54-00-AB-CD-EF", "F0-DE-F1-23-45-67", kAText}));
  // No UUID source is needed here, since the joined text is longer than one address.
  EXPECT_EQ(GetMacAddress([&] { return PhysicalMacAdaptersUnder(root_); }, nullptr),
            std::string("52-54-00-AB-CD-EF,F0-DE-F1-23-45-67,") + kAText);
}

// An empty tree, a missing root, or only a loopback interface with no device all give no adapters.
TEST_F(SysfsFixture, NoNetworkFolderGivesNoAdapters) {
  EXPECT_TRUE(PhysicalMacAdaptersUnder(root_).empty());
  EXPECT_TRUE(PhysicalMacAdaptersUnder(root_ + "/missing").empty());
  Interface("lo", "00:00:00:00:00:00", "1", false);
  EXPECT_TRUE(PhysicalMacAdaptersUnder(root_).empty());
}

// ATA IDENTIFY DEVICE data as a disk sends it: 256 little-endian words, the
// serial number in words 10 to 19 with each word's first character in its
// high byte. Every other word holds noise.
std::string IdentifyBlock(const std::string& serial20) {
  // Fills 512 bytes with repeating letters as noise, then writes the serial into bytes 20 to 39.
  // In each pair the first character goes to the odd (high) byte: for "WD", 'W' lands at 21 and
  // 'D' at 20.
  std::string block(512, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('A' + i % 26);
  for (size_t k = 0; k < 10; ++k) {
    block[20 + 2 * k] = serial20[2 * k + 1];  // low byte: second character
    block[21 + 2 * k] = serial20[2 * k];      // high byte: first character
  }
  return block;
}

// SerialFromIdentify swaps each pair back and keeps padding blanks. An all-NUL serial gives "",
// and so does a 39-byte block, one byte short of word 19.
TEST(PlanID, SerialNumberFromIdentifyData) {
  struct Case {
    std::string block, serial;
  } cases[] = {
      {IdentifyBlock("     WD-WCC4N1234567"), "     WD-WCC4N1234567"},  // padding blanks stay
      {IdentifyBlock("S3Z9NB0K123456A     "), "S3Z9NB0K123456A     "},
      {IdentifyBlock("0123456789ABCDEFGHIJ"), "0123456789ABCDEFGHIJ"},
      {IdentifyBlock(std::string(20, '\0')), ""},                     // the disk reports none
      {IdentifyBlock("0123456789ABCDEFGHIJ").substr(0, 39), ""},      // too short to hold it
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SerialFromIdentify(c.block), c.serial) << c.block.size();
}

// 1000 calls, each giving 32 uppercase hex digits with no repeat among them.
TEST(GetUUID, ThirtyTwoUpperHexDigitsNeverRepeated) {
  const std::regex form("[0-9A-F]{32}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = getUUID();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    ASSERT_TRUE(seen.insert(id).second) << id;
  }
}

// Only code points above U+00FF are percent-encoded, as their UTF-8 bytes in uppercase hex: U+0100
// becomes %C4%80. ASCII, spaces, an existing %41, Latin-1 letters and invalid UTF-8 all stay as
// they are.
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

// On x86 the CPU id is 16 uppercase hex digits and the same on a second call. PlanID gives either
// nothing or the 20-character IDENTIFY serial.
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
