/*
 * Supplies identifiers and machine facts: random and time-based UUIDs, network adapter addresses
 * read from sysfs, the processor's identification leaf and the first fixed disk's serial number,
 * plus the _AppPath and _MainForm hooks. GetMacAddress passes MacAddress's per-adapter texts
 * through DelimitedText and turns to UuidNodeAddress when that text is too short. The adapter and
 * UUID sources are parameters, so a caller can supply its own lists and generators instead of the
 * machine's.
 */
#include "deskbase/Utils.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <uuid/uuid.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tessel/ProgramFolder.h"
#include "tessel/TextCodec.h"

IMainForm* _MainForm = nullptr;
TLockedText _AppPath;

namespace {

std::string WithSlash(std::string path) {
  // An empty path stays empty rather than becoming "/".
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string HexByte(uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 15]};
}

std::string AdapterText(const std::array<uint8_t, 6>& a) {
  std::string s;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i) s += '-';
    s += HexByte(a[i]);
  }
  return s;
}

// The first line of a small sysfs file, "" when it cannot be read.
std::string ReadLine(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::string line;
  std::getline(f, line);
  return line;
}

bool ParseMac(const std::string& text, std::array<uint8_t, 6>& out) {
  // A sysfs address line is "xx:xx:xx:xx:xx:xx": 17 characters, with fields at offsets 0, 3, …, 15
  // and colons at 2, 5, …, 14.
  if (text.size() != 17) return false;
  for (size_t i = 0; i < 6; ++i) {
    if (i && text[3 * i - 1] != ':') return false;
    unsigned v = 0;
    if (std::sscanf(text.c_str() + 3 * i, "%2x", &v) != 1) return false;
    out[i] = static_cast<uint8_t>(v);
  }
  return true;
}

// Joins as a string list's delimited text: an item holding a blank, a
// control character, the delimiter or a quote is quoted; a list of one
// empty item gives two quotes.
std::string DelimitedText(const std::vector<std::string>& items, char delimiter) {
  // Otherwise a lone empty item would give "", the same text as an empty list.
  if (items.size() == 1 && items[0].empty()) return "\"\"";
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += delimiter;
    const std::string& s = items[i];
    bool quote = std::any_of(s.begin(), s.end(), [&](char c) {
      // Bytes up to 0x20 are the blank and control characters; UTF-8 bytes of other characters are
      // above them and never force quoting.
      return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == delimiter;
    });
    if (!quote) {
      out += s;
      continue;
    }
    out += '"';
    for (char c : s) {
      // An embedded quote is doubled: a"b becomes "a""b".
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

// The node of two time-based UUIDs when both are real network addresses and
// agree; "" otherwise.
std::string UuidNodeAddress(const TUuidSource& uuids) {
  std::array<uint8_t, 16> a{}, b{};
  // Both calls must report a network-address node (status 0); a local-only or failing source gives
  // no address.
  if (!uuids || uuids(a) != 0 || uuids(b) != 0) return "";
  // Bytes 10 to 15 are a UUID's node, and both nodes must match.
  if (!std::equal(a.begin() + 10, a.end(), b.begin() + 10)) return "";
  std::array<uint8_t, 6> node{};
  std::copy(a.begin() + 10, a.end(), node.begin());
  return AdapterText(node);
}

}  // namespace

void SetAppPath(const std::string& APath) { _AppPath = WithSlash(APath); }

void UtilsUnitStart() {
  std::string folder = ProgramFolder();
  // An empty ProgramFolder falls back to the executable's folder.
  SetAppPath(folder.empty() ? ExecutableFolder() : folder);
}

void UtilsUnitEnd() {
  _AppPath = std::string();
  // Only forgets the pointer; the window is not counted, so nothing is released.
  _MainForm = nullptr;
}

std::string getUUID() {
  uuid_t u;
  uuid_generate_random(u);
  char text[37];
  uuid_unparse_upper(u, text);
  std::string out;
  // uuid_unparse_upper gives 36 characters with four hyphens; dropping them leaves 32 hex digits.
  for (const char* p = text; *p; ++p)
    if (*p != '-') out += *p;
  return out;
}

std::vector<TMacAdapter> PhysicalMacAdapters() { return PhysicalMacAdaptersUnder("/sys"); }

std::vector<TMacAdapter> PhysicalMacAdaptersUnder(const std::string& SysRoot) {
  namespace fs = std::filesystem;
  std::vector<std::pair<long, TMacAdapter>> found;
  // With ec, a missing net directory yields no entries instead of throwing, so the result is
  // empty.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(SysRoot) / "class" / "net", ec)) {
    const fs::path dir = entry.path();
    if (!fs::exists(dir / "device", ec)) continue;  // virtual: loopback, bridges, tunnels, veth
    TMacAdapter a;
    if (!ParseMac(ReadLine(dir / "address"), a.address)) continue;
    // An all-zero address is left out.
    if (std::all_of(a.address.begin(), a.address.end(), [](uint8_t b) { return b == 0; })) continue;
    a.ok = true;
    long index = 0;
    try {
      index = std::stol(ReadLine(dir / "ifindex"));
    } catch (...) {
      continue;
    }
    found.emplace_back(index, a);
  }
  // Orders by ifindex rather than directory listing order, e.g. ifindex 2 before 5.
  std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<TMacAdapter> out;
  for (const auto& f : found) out.push_back(f.second);
  return out;
}

int32_t TimeBasedUuid(std::array<uint8_t, 16>& uuid) {
  uuid_t u;
  uuid_generate_time(u);
  std::copy(u, u + 16, uuid.begin());
  // A node that is no network address carries the multicast bit.
  return (uuid[10] & 0x01) ? RPC_S_UUID_LOCAL_ONLY : 0;
}

void MacAddress(std::vector<std::string>& List, const TMacAdapterSource& Adapters) {
  List.clear();
  std::vector<TMacAdapter> queries = Adapters ? Adapters() : std::vector<TMacAdapter>{};
  if (queries.empty()) queries.emplace_back();  // the first query is always made
  std::string current;
  for (const auto& q : queries) {
    // A failed query repeats the previous text: ok A, failed, ok B gives A, A, B; a failure first
    // gives "".
    if (q.ok) current = AdapterText(q.address);
    List.push_back(current);
  }
}

std::string GetMacAddress(const TMacAdapterSource& Adapters, const TUuidSource& Uuids) {
  std::vector<std::string> list;
  MacAddress(list, Adapters);
  std::string text = DelimitedText(list, ',');
  // One adapter gives "00-11-22-33-44-55" (17 characters) and is kept; no adapters give one empty
  // item, which is "\"\"" (2 characters), so the UUID node is used.
  if (text.size() < 17) text = UuidNodeAddress(Uuids);
  return text;
}

std::string UrlEncode(const std::string& S) {
  std::string out;
  out.reserve(S.size());
  for (size_t pos = 0; pos < S.size();) {
    const size_t start = pos;
    const int32_t cp = NextCodePoint(S, pos);
    // Characters up to U+00FF are copied as their bytes; "中" (E4 B8 AD) becomes "%E4%B8%AD".
    if (cp > 0xFF) {
      for (size_t i = start; i < pos; ++i) out += "%" + HexByte(static_cast<uint8_t>(S[i]));
    } else {
      out.append(S, start, pos - start);
    }
  }
  return out;
}

std::string GetCPUIDStr() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // __get_cpuid answers 0 when leaf 1 is not supported.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return "";
  char text[17];
  // Sixteen hex digits plus the terminator fill text exactly.
  std::snprintf(text, sizeof text, "%08X%08X", edx, eax);
  return text;
#else
  return "";
#endif
}

std::string PlanID() {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> disks;
  for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
    const fs::path dir = entry.path();
    // Disks with a device behind them that cannot be taken out.
    if (fs::exists(dir / "device", ec) && ReadLine(dir / "removable") == "0")
      disks.push_back(dir.filename().string());
  }
  if (disks.empty()) return "";
  // The lowest name in sort order counts as the first disk, e.g. "sda" before "sdb".
  std::sort(disks.begin(), disks.end());
  int fd = ::open(("/dev/" + disks.front()).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  unsigned short id[256] = {};
  const int rc = ::ioctl(fd, HDIO_GET_IDENTITY, id);
  ::close(fd);
  // The descriptor is already closed, so every return from here on leaves nothing open.
  if (rc != 0) return "";
  // The kernel hands the serial number over already in reading order; put
  // it back into the disk's word order for the one extraction.
  std::string block(reinterpret_cast<const char*>(id), sizeof id);
  for (size_t i = 20; i < 40; i += 2) std::swap(block[i], block[i + 1]);
  return SerialFromIdentify(block);
}

std::string SerialFromIdentify(std::string_view Block) {
  constexpr size_t kFirst = 2 * 10, kLength = 20;
  // Needs at least 40 bytes: 20 bytes of words 0 to 9, then the 20-byte field.
  if (Block.size() < kFirst + kLength) return "";
  std::string serial(kLength, '\0');
  for (size_t i = 0; i < kLength; i += 2) {
    // Each word holds its first character in the high (second) byte, so bytes "B","A" at offsets
    // 20 and 21 give "AB".
    serial[i] = Block[kFirst + i + 1];
    serial[i + 1] = Block[kFirst + i];
  }
  // A field of only zero bytes means no serial; blank padding is kept as it stands.
  return serial.find_first_not_of('\0') == std::string::npos ? "" : serial;
}
