/*
 * Keeps the signing token, the signing origins and an optional clock behind one mutex, and builds
 * each request's signing headers from them. A caller checks the token and SignsRequestsTo, then
 * passes SigningTimeStamp() and the token to SigningHeaders. SigningHeaders derives the address,
 * the resource URL and the digest key from these.
 */
#include "shell/RequestSigning.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/OriginGate.h"
#include "shell/Md5.h"

namespace {

// Function-local statics: each store is built on first use, and every access to the three stores
// holds this mutex.
std::mutex& SigningMutex() {
  static std::mutex m;
  return m;
}
std::string& TokenStore() {
  static std::string token;
  return token;
}
std::vector<std::string>& OriginStore() {
  static std::vector<std::string> origins;
  return origins;
}
TLocalClock& ClockStore() {
  static TLocalClock clock;
  return clock;
}

bool StartsWithLower(std::string_view s, std::string_view lowerPrefix) {
  if (s.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string SigningToken() {
  std::lock_guard<std::mutex> lock(SigningMutex());
  return TokenStore();
}

void SetSigningToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(SigningMutex());
  TokenStore() = token;
}

// The list is reduced through UrlOrigin outside the lock. Entries with no origin and repeats are
// dropped, so lookups compare whole origins exactly.
void SetSigningOrigins(const std::vector<std::string>& origins) {
  std::vector<std::string> reduced;
  for (const auto& o : origins) {
    std::string origin = UrlOrigin(o);
    if (!origin.empty() && std::find(reduced.begin(), reduced.end(), origin) == reduced.end())
      reduced.push_back(std::move(origin));
  }
  std::lock_guard<std::mutex> lock(SigningMutex());
  OriginStore() = std::move(reduced);
}

std::vector<std::string> SigningOrigins() {
  std::lock_guard<std::mutex> lock(SigningMutex());
  return OriginStore();
}

// A URL with no origin never matches, even against an empty list.
bool SignsRequestsTo(std::string_view url) {
  const std::string origin = UrlOrigin(std::string(url));
  if (origin.empty()) return false;
  std::lock_guard<std::mutex> lock(SigningMutex());
  const auto& list = OriginStore();
  return std::find(list.begin(), list.end(), origin) != list.end();
}

// Wall-clock time shifted by the local offset from UTC, in milliseconds.
int64_t LocalClockNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  const int64_t localSeconds = int64_t(ts.tv_sec) + local.tm_gmtoff;
  return localSeconds * 1000 + ts.tv_nsec / 1000000;
}

void SetSigningClock(TLocalClock clock) {
  std::lock_guard<std::mutex> lock(SigningMutex());
  ClockStore() = std::move(clock);
}

// Example: localMillis 0 gives sinceEpoch -28800000, then seconds -28800, so the result is 28800.
uint64_t SigningTimeStamp(int64_t localMillis) {
  const int64_t sinceEpoch = localMillis - int64_t(8) * 3600 * 1000;
  // Truncate toward zero first, then drop the sign: 07:59:59.5 is 0, not 1.
  const int64_t seconds = sinceEpoch / 1000;
  return seconds < 0 ? uint64_t(0) - uint64_t(seconds) : uint64_t(seconds);
}

uint64_t SigningTimeStamp() {
  TLocalClock clock;
  {
    std::lock_guard<std::mutex> lock(SigningMutex());
    // The clock is copied under the lock so that it runs outside it.
    clock = ClockStore();
  }
  return SigningTimeStamp(clock ? clock() : LocalClockNow());
}

std::string SigningAddress(std::string_view url) {
  return std::string(url.substr(0, url.find('?')));
}

std::string SigningResourceUrl(std::string_view address) {
  std::string_view prefix;
  size_t skip = 0;
  if (StartsWithLower(address, "https")) {
    prefix = "https://";
    skip = 8;
  } else if (StartsWithLower(address, "http")) {
    prefix = "http://";
    skip = 7;
  } else {
    return std::string(address);
  }
  if (address.size() <= skip) return std::string(address);
  const std::string_view rest = address.substr(skip);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::string(address);
  return std::string(prefix) + std::string(rest.substr(0, slash));
}

std::string SigningKey(uint64_t timeStamp, std::string_view token, std::string_view address) {
  std::string text = std::to_string(timeStamp);
  text.append(token);
  text.append(address);
  std::string key = MD5DigestText(text);
  // The plain text holds the token, so its buffer is zeroed before it is freed.
  explicit_bzero(text.data(), text.size());
  return key;
}

TSigningHeaders SigningHeaders(std::string_view url, std::string_view token, uint64_t timeStamp) {
  TSigningHeaders headers;
  // An empty token yields no headers at all.
  if (token.empty()) return headers;
  const std::string address = SigningAddress(url);
  headers.emplace_back("time_stamp", std::to_string(timeStamp));
  headers.emplace_back("Rource-URL", SigningResourceUrl(address));
  headers.emplace_back("ver_key", SigningKey(timeStamp, token, address));
  return headers;
}
