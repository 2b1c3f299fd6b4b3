// Request signing: when a signing token is configured every request of a
// page carries a time stamp, the scheme and host it goes to, and an MD5 key
// over time stamp, token and address, so the server can tell a configured
// client. The token is the scheme's only secret: it is never logged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The process-wide signing token; empty means no signing. Written when the
// main window reads the configuration (or a web process is told), read on
// whatever thread signs a request.
std::string SigningToken();
void SetSigningToken(const std::string& token);

// The origins whose requests are signed: the start address's and those the
// deployment lists (Config.ini [Security] TrustedOrigins). The key lets
// anyone who sees it search for the token, so it goes, as any credential,
// only to the servers it belongs to. Each entry is reduced to its origin
// ("scheme://host[:port]"); set like the token, read on any thread.
void SetSigningOrigins(const std::vector<std::string>& origins);
std::vector<std::string> SigningOrigins();
// Whether a request to `url` goes to a signing origin.
bool SignsRequestsTo(std::string_view url);

// The computer's local date and time now, as milliseconds since
// 1970-01-01 00:00:00 of the local clock (no time-zone conversion).
using TLocalClock = std::function<int64_t()>;
int64_t LocalClockNow();
// Tests put a fixed clock here; an empty function restores the real one.
void SetSigningClock(TLocalClock clock);

// The time stamp T: whole seconds between 1970-01-01 00:00:00 and the local
// time minus 8 hours, fraction dropped, without sign (the Unix time when the
// machine runs at UTC+8).
uint64_t SigningTimeStamp(int64_t localMillis);
uint64_t SigningTimeStamp();  // from the signing clock

// The address A: the request address up to its first "?".
std::string SigningAddress(std::string_view url);
// R: "https://" or "http://" (lower case) and the host part of A up to the
// next "/"; A itself for other schemes and for an address without a path.
std::string SigningResourceUrl(std::string_view address);
// K: MD5 digest text of T, token and address joined (in the ANSI code page).
std::string SigningKey(uint64_t timeStamp, std::string_view token, std::string_view address);

using TSigningHeaders = std::vector<std::pair<std::string, std::string>>;
// "time_stamp", "Rource-URL", "ver_key" for `url`, in that order; nothing
// when the token is empty.
TSigningHeaders SigningHeaders(std::string_view url, std::string_view token, uint64_t timeStamp);
