// Which frames may talk to the browser process. A page message is acted on
// only when the frame that sent it is trusted: a trusted origin (scheme,
// host, port), or a page file inside the program folder. Every other origin
// is dropped and reported once. JS_MAIN itself stays present in every page;
// the gate sits where the browser process receives the message.
// Engine-neutral.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

// "scheme://host[:port]": scheme and host in lower case, the scheme's
// default port left out, user information dropped; a blob: address has the
// origin of the address inside it. "" for an address without a network
// origin (about:, data:, file:, javascript:, malformed text).
std::string UrlOrigin(const std::string& url);

// The address the engine is handed for a page address. An address with a
// scheme (two or more letters before ":") stays as it is. Anything else is
// a local path: every "\" is a folder separator, a relative path is taken
// in the program folder, and the path becomes a file: address (escaped),
// keeping a "?" query or "#" fragment after it. A path that still is not
// absolute here (a drive letter) is handed on unchanged.
std::string PageAddress(const std::string& address);

// How a refused frame is counted and shown: by its network origin (its
// security origin when one is told), a page file by its address without
// query; every opaque origin counts as one, "null", shown with the frame's
// address cut short.
struct TRefusal {
  std::string key;
  std::string shown;
};
TRefusal RefusalOf(const std::string& frameUri, const std::string& securityOrigin);

class TOriginGate {
 public:
  // Trusts the origin of an address (or an origin text). Addresses without
  // a network origin add nothing.
  void TrustOrigin(const std::string& url);
  // Trusts each comma-separated entry (blanks around entries ignored).
  void TrustOrigins(const std::string& commaSeparated);
  // Trusts page files (file: addresses) inside this folder.
  void TrustFolder(const std::string& folder);
  // Forgets everything trusted and every origin already reported.
  void Clear();

  // The origins trusted so far ("scheme://host[:port]"), in order.
  std::vector<std::string> Origins() const;

  // A frame that calls: its document's address and its security origin as
  // the engine serialises it ("scheme://host[:port]"; "null" for an opaque
  // origin: sandboxed frames, data: documents, about: documents of another
  // origin's making). A page file (file: address) is trusted by its place
  // inside a trusted folder; any other frame by its security origin, never
  // by its address: an opaque origin is never trusted. An empty
  // `securityOrigin` (nothing told one) takes the address's origin. A local
  // path is judged by its PageAddress, the address its page has.
  bool IsTrusted(const std::string& frameUri, const std::string& securityOrigin) const;
  // The same for an address alone.
  bool IsTrusted(const std::string& frameUri) const;

  // IsTrusted; for an untrusted frame, `report` is called with its
  // RefusalOf(...).shown the first time its key is refused.
  bool Admit(const std::string& frameUri, const std::string& securityOrigin,
             const std::function<void(const std::string&)>& report);

 private:
  std::set<std::string> origins_;
  std::set<std::string> folders_;
  std::set<std::string> reported_;
};
