// The render host of the layer's own tests: one script object, JS_TEST,
// whose functions exercise the bridge (typed values, errors, forged layer
// names, the token of this web process).
#include <unistd.h>

#include "platform/RenderBridge.h"
#include "platform/RenderHost.h"

namespace {

// Set by RenderProcessStart and the two change callbacks; read by the script functions and by
// RenderRequestHeaders.
std::string token;
std::string folder;
std::vector<std::string> signingOrigins, trustedOrigins;

// Comma-separated with no leading comma: {"a","b"} gives "a,b", and an empty list gives "".
std::string Joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : ",") + s;
  return out;
}

// Sends one value of each kind: the two arguments, a bool, a 64-bit number beyond 32 bits, another
// kind and non-ASCII text. "0" means the bridge took it; "-1" means it refused.
std::string Echo(const TJsArgs& a) {
  TValueList values{TValue(std::get<std::string>(a[0])), TValue(std::get<int32_t>(a[1])), TValue(true),
                    TValue(int64_t{0x100000007}), TValue::Other(), TValue(std::string("汉字"))};
  return RenderSendPageMessage("echo", values) ? "0" : "-1";
}
std::string SendEmpty(const TJsArgs&) { return RenderSendPageMessage("empty", {}) ? "0" : "-1"; }
// Sends first and then throws, so a test can see what becomes of a message sent by a call that
// fails.
std::string SendThenFail(const TJsArgs&) {
  RenderSendPageMessage("never", {TValue("x")});
  throw EJsError("refused after sending");
}
std::string Fail(const TJsArgs& a) { throw EJsError("bad value: " + std::get<std::string>(a[0])); }
// Sends under a layer-reserved name, which the bridge refuses inside a call scope, so this should
// return "-1".
std::string Forge(const TJsArgs&) {
  return RenderSendPageMessage("corvane:load-end", {TValue(int64_t{1}), TValue(true), TValue("x")}) ? "0" : "-1";
}
std::string Token(const TJsArgs&) { return token; }
std::string Folder(const TJsArgs&) { return folder; }
// Lets a test tell which web process answered.
std::string Pid(const TJsArgs&) { return std::to_string(getpid()); }
std::string Report(const TJsArgs& a) {
  return RenderSendPageMessage("report", {TValue(std::get<std::string>(a[0]))}) ? "0" : "-1";
}
// Counts bytes, not characters, so it shows how much text arrived.
std::string Length(const TJsArgs& a) { return std::to_string(std::get<std::string>(a[0]).size()); }
// The calling frame as the bridge tells it: "<address> <security origin>".
std::string Caller(const TJsArgs&) {
  const TRenderCaller c = RenderCaller();
  return c.frameUri + " " + c.origin;
}
// The origins this web process was told: "<signing>|<trusted>".
std::string Trust(const TJsArgs&) { return Joined(signingOrigins) + "|" + Joined(trustedOrigins); }

// Each entry's parameter kinds decide what ConvertJsArgs hands the function. Echo's std::get of a
// string and then an int32_t relies on its Text, Int list.
const TJsClassInfo testClass{
    "TTestObject",
    {
        {"Echo", {TJsParamKind::Text, TJsParamKind::Int}, Echo},
        {"SendEmpty", {}, SendEmpty},
        {"SendThenFail", {}, SendThenFail},
        {"Fail", {TJsParamKind::Text}, Fail},
        {"Forge", {}, Forge},
        {"Token", {}, Token},
        {"Folder", {}, Folder},
        {"Pid", {}, Pid},
        {"Length", {TJsParamKind::Text}, Length},
        {"Report", {TJsParamKind::Text}, Report},
        {"Caller", {}, Caller},
        {"Trust", {}, Trust},
    }};

}  // namespace

// Stores the start info before returning the class, so the first script call already sees the
// token, folder and origins.
std::vector<TJsClass> RenderProcessStart(const TRenderStartInfo& info) {
  token = info.signingToken;
  folder = info.programFolder;
  signingOrigins = info.signingOrigins;
  trustedOrigins = info.trustedOrigins;
  return {{"JS_TEST", &testClass}};
}

void RenderProcessStartFailed(const std::string&) {}
void RenderProcessEnd() {}

void RenderSigningTokenChanged(const std::string& t) { token = t; }
void RenderTrustChanged(const std::vector<std::string>& signing, const std::vector<std::string>& trusted) {
  signingOrigins = signing;
  trustedOrigins = trusted;
}

// No headers at all while the token is empty. Otherwise the token is sent, with "1" for a page
// request and "0" for any other.
void RenderRequestHeaders(const std::string&, bool isPage, THeaderList& headers) {
  if (token.empty()) return;
  headers.emplace_back("X-Test-Token", token);
  headers.emplace_back("X-Test-Page", isPage ? "1" : "0");
}
