#include "platform/OriginGate.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "tessel/ProgramFolder.h"

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The local path of a file: address, "" when it is none.
std::string FilePath(const std::string& url) {
  if (Lower(url.substr(0, 5)) != "file:") return "";
  // A page's query or fragment is no part of its file (and the converter
  // refuses them).
  gchar* path = g_filename_from_uri(url.substr(0, url.find_first_of("?#")).c_str(), nullptr, nullptr);
  if (!path) return "";
  std::string p = path;
  g_free(path);
  return p;
}

}  // namespace

std::string PageAddress(const std::string& address) {
  const size_t colon = address.find(':');
  if (address.empty() ||
      (colon != std::string::npos && colon >= 2 && std::isalpha(static_cast<unsigned char>(address[0])) &&
       std::all_of(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(colon), IsSchemeChar)))
    return address;
  const size_t cut = address.find_first_of("?#");
  std::string path = address.substr(0, cut);
  const std::string rest = cut == std::string::npos ? "" : address.substr(cut);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || path[0] != '/') {
    if (colon != std::string::npos) return address;  // a drive letter: no such path here
    path = ProgramFolder() + path;
  }
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return address;
  std::string out = uri;
  g_free(uri);
  return out + rest;
}

std::string UrlOrigin(const std::string& rawUrl) {
  std::string url = Trim(rawUrl);
  if (Lower(url.substr(0, 5)) == "blob:") return UrlOrigin(url.substr(5));
  size_t sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return "";
  std::string scheme = Lower(url.substr(0, sep));
  if (!std::all_of(scheme.begin(), scheme.end(), IsSchemeChar) ||
      !std::isalpha(static_cast<unsigned char>(scheme[0])) || scheme == "file")
    return "";
  size_t start = sep + 3;
  size_t end = url.find_first_of("/?#\\", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  authority = Lower(authority);
  if (authority.empty()) return "";
  // Split off the port, minding IPv6 brackets.
  std::string host = authority, port;
  size_t colon = authority.rfind(':');
  size_t bracket = authority.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      return "";
    size_t digit = port.find_first_not_of('0');
    if (digit == std::string::npos)
      port = port.empty() ? "" : "0";
    else
      port = port.substr(digit);
  }
  if (host.empty()) return "";
  if ((scheme == "http" || scheme == "ws") && port == "80") port.clear();
  if ((scheme == "https" || scheme == "wss") && port == "443") port.clear();
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

void TOriginGate::TrustOrigin(const std::string& url) {
  std::string o = UrlOrigin(url);
  if (!o.empty()) origins_.insert(o);
}

void TOriginGate::TrustOrigins(const std::string& list) {
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    TrustOrigin(list.substr(pos, comma - pos));
    pos = comma + 1;
  }
}

void TOriginGate::TrustFolder(const std::string& folder) {
  if (folder.empty()) return;
  folders_.insert(folder.back() == '/' ? folder : folder + "/");
}

void TOriginGate::Clear() {
  origins_.clear();
  folders_.clear();
  reported_.clear();
}

std::vector<std::string> TOriginGate::Origins() const { return {origins_.begin(), origins_.end()}; }

namespace {

// The network origin a frame speaks for: its security origin when the
// engine told one ("null", an opaque one, speaks for none), else its
// address's.
std::string FrameOrigin(const std::string& frameUri, const std::string& securityOrigin) {
  if (securityOrigin.empty()) return UrlOrigin(frameUri);
  return securityOrigin == "null" ? std::string() : UrlOrigin(securityOrigin);
}

// A local page's address, or an opaque frame's, as the log shows it: without
// its query, fragment or data, and short.
std::string ShortAddress(const std::string& uri) {
  return uri.substr(0, std::min(uri.find_first_of("?#,"), size_t{200}));
}

}  // namespace

bool TOriginGate::IsTrusted(const std::string& address) const { return IsTrusted(address, ""); }

bool TOriginGate::IsTrusted(const std::string& address, const std::string& securityOrigin) const {
  const std::string frameUri = PageAddress(address);
  const std::string path = FilePath(frameUri);
  if (path.empty()) {
    const std::string o = FrameOrigin(frameUri, securityOrigin);
    return !o.empty() && origins_.count(o) != 0;
  }
  // A page file is judged by its place: the engine gives every file page
  // the origin "null" while file pages may not reach one another.
  // The decoded path is absolute; ".." would let a name climb out.
  if (path.find("/../") != std::string::npos) return false;
  for (const auto& f : folders_)
    if (path.size() > f.size() && path.compare(0, f.size(), f) == 0) return true;
  return false;
}

TRefusal RefusalOf(const std::string& address, const std::string& securityOrigin) {
  const std::string frameUri = PageAddress(address);
  TRefusal r;
  if (!FilePath(frameUri).empty()) {
    r.key = r.shown = ShortAddress(frameUri);
    return r;
  }
  r.key = r.shown = FrameOrigin(frameUri, securityOrigin);
  if (r.key.empty()) {
    // Every opaque origin (sandboxed frames, data: and about: documents)
    // is new each time: counted as one, or each would be a line of its own.
    r.key = "null";
    r.shown = frameUri.empty() ? "null" : "null " + ShortAddress(frameUri);
  }
  return r;
}

bool TOriginGate::Admit(const std::string& address, const std::string& securityOrigin,
                        const std::function<void(const std::string&)>& report) {
  if (IsTrusted(address, securityOrigin)) return true;
  const TRefusal r = RefusalOf(address, securityOrigin);
  if (reported_.insert(r.key).second && report) report(r.shown);
  return false;
}
