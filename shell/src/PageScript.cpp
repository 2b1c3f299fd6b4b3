/*
 * Implements the JS_MAIN object that pages call. Each script method reads its arguments by
 * position, builds a value list and posts it as a named message through _OnPostCefMessage. It
 * returns "0" or "-1" for sent or not sent, or the id of a window it asked for. Methods that touch
 * the process's value store or machine identifier first check the calling frame against the
 * page-message gate and throw a script error when it is refused. Number text goes through
 * StrictDecimal: PageInt throws on text it rejects, while PageIntOr0 yields 0.
 */
#include "shell/PageScript.h"

#include <algorithm>
#include <vector>

#include "deskbase/PublicTypes.h"
#include "deskbase/Utils.h"
#include "base/BaseConsts.h"
#include "platform/RenderBridge.h"
#include "shell/PageMessages.h"

// Only exactly "1" is true; "true", " 1" and "" are false.
bool PageFlag(std::string_view text) { return text == "1"; }

// Throws EJsError naming the argument instead of guessing a value; what is used only in that
// message.
int32_t PageInt(std::string_view text, std::string_view what) {
  int32_t v = 0;
  if (!StrictDecimal(text, v))
    throw EJsError("%s is not a whole number: \"%s\"", {what, text});
  return v;
}

int32_t PageIntOr0(std::string_view text) {
  int32_t v = 0;
  return StrictDecimal(text, v) ? v : 0;
}

namespace {

// Splits at "." and at the ideographic full stop "。" (UTF-8 E3 80 82).
std::vector<std::string_view> VersionParts(std::string_view v) {
  // Example: "1.2。3" yields "1", "2", "3". "1..2" yields "1", "", "2", and "" yields a single
  // empty part.
  static constexpr std::string_view kIdeoStop = "\xE3\x80\x82";
  std::vector<std::string_view> parts;
  size_t start = 0, i = 0;
  while (i < v.size()) {
    if (v[i] == '.') {
      parts.push_back(v.substr(start, i - start));
      start = ++i;
    } else if (v.substr(i, kIdeoStop.size()) == kIdeoStop) {
      parts.push_back(v.substr(start, i - start));
      i += kIdeoStop.size();
      start = i;
    } else {
      ++i;
    }
  }
  parts.push_back(v.substr(start));
  return parts;
}

}  // namespace

// Compares part by part as whole numbers, so "1.10" is newer than "1.9". When the shared parts are
// equal, the one with more parts is newer ("1.2.0" over "1.2"). A part that StrictDecimal rejects
// throws from PageInt.
bool IsNewerVersion(std::string_view current, std::string_view candidate) {
  const auto cur = VersionParts(current);
  const auto cand = VersionParts(candidate);
  const size_t n = std::min(cur.size(), cand.size());
  for (size_t i = 0; i < n; ++i) {
    const int32_t a = PageInt(cur[i], "version part");
    const int32_t b = PageInt(cand[i], "version part");
    if (b > a) return true;
    if (b < a) return false;
  }
  return cand.size() > cur.size();
}

// Returns the number of keys after the write. Setting an existing key replaces its value without
// changing the count.
size_t TScriptValueStore::SetValue(const std::string& key, const std::string& value) {
  values_[key] = value;
  return values_.size();
}

std::string TScriptValueStore::GetValue(const std::string& key) const {
  auto it = values_.find(key);
  // A missing key reads as the text "-1".
  return it == values_.end() ? std::string("-1") : it->second;
}

size_t TScriptValueStore::DelKey(const std::string& key) {
  values_.erase(key);
  return values_.size();
}

TScriptValueStore& ScriptValueStore() {
  static TScriptValueStore store;
  return store;
}

// Only target 0 is carried; any other target returns false without sending.
bool PostCefMessage(const std::string& CefMethod, const TValueList& AParams, int32_t toProcess) {
  if (toProcess != 0) return false;
  return RenderSendPageMessage(CefMethod, AParams);
}

// ---- TMainExtension ------------------------------------------------------

namespace {

// Gives the argument or a static empty string when the position is missing or not text. The empty
// one is static, so the returned reference stays valid.
const std::string& Text(const TJsArgs& a, size_t i) {
  static const std::string kEmpty;
  if (i >= a.size()) return kEmpty;
  const auto* s = std::get_if<std::string>(&a[i]);
  return s ? *s : kEmpty;
}

int32_t Int(const TJsArgs& a, size_t i) {
  if (i >= a.size()) return 0;
  const auto* v = std::get_if<int32_t>(&a[i]);
  return v ? *v : 0;
}

// False when _OnPostCefMessage is unset or the send fails; the target is always process 0.
bool Send(const std::string& name, const TValueList& values) {
  return _OnPostCefMessage && _OnPostCefMessage(name, values, 0);
}

std::string Status(bool sent) { return sent ? "0" : "-1"; }

// A page that gives no id gets a fresh one from getUUID, and that id is what the script call
// returns.
std::string IdOrNew(const std::string& id) { return id.empty() ? getUUID() : id; }

// Braced lists evaluate left to right, so a bad number throws before
// anything is sent.
std::string NewPage(const TJsArgs& a) {
  // formId, center, width, height, url, caption, min, max, close, top, left, params
  const TValueList values{PageFlag(Text(a, 1)),
                          PageInt(Text(a, 2), "width"),
                          PageInt(Text(a, 3), "height"),
                          Text(a, 4),
                          Text(a, 5),
                          PageFlag(Text(a, 6)),
                          PageFlag(Text(a, 7)),
                          PageFlag(Text(a, 8)),
                          PageInt(Text(a, 9), "top"),
                          PageInt(Text(a, 10), "left"),
                          IdOrNew(Text(a, 0)),
                          Text(a, 11)};
  Send("mainform_NewPage1", values);
  // Returns position 10, which is the given formId or the generated one; the result of Send does
  // not change the return value.
  return values[10].AsText();
}

// formId, childFormId, _type, top, left, width, height, params
TValueList ChildFormValues(const TJsArgs& a) {
  // The child id at position 1 is generated when empty, and both child-form methods return it.
  return {Text(a, 0),
          IdOrNew(Text(a, 1)),
          Text(a, 2),
          PageInt(Text(a, 3), "top"),
          PageInt(Text(a, 4), "left"),
          PageInt(Text(a, 5), "width"),
          PageInt(Text(a, 6), "height"),
          Text(a, 7)};
}

std::string NewChildForm(const TJsArgs& a) {
  const TValueList values = ChildFormValues(a);
  Send("mainform_NewChildForm1", values);
  return values[1].AsText();
}

std::string NewWebChildForm(const TJsArgs& a) {
  TValueList values = ChildFormValues(a);
  // Appends argument 8 as a ninth value after the eight child-form values.
  values.emplace_back(Text(a, 8));
  Send("CEFPROCESSNewWebChildForm", values);
  return values[1].AsText();
}

std::string ClosePage(const TJsArgs& a) {
  return Status(Send("mainform_ClosePage", {Text(a, 0)}));
}

std::string CloseChildForm(const TJsArgs& a) {
  return Status(Send("mainform_CloseChildForm", {Text(a, 0), Text(a, 1)}));
}

std::string HideChildForm(const TJsArgs& a) {
  return Status(Send("mainform_HideChildForm", {Text(a, 0), Text(a, 1)}));
}

std::string ExecuteChildFormMethod(const TJsArgs& a) {
  return Status(Send("mainform_executeChildFormMethod",
                     {Text(a, 0), Text(a, 1), Text(a, 2), PageIntOr0(Text(a, 3))}));
}

std::string UpdateApp(const TJsArgs& a) {
  // Posts the update only when the offered version is newer than this program's. It returns "0"
  // either way, and an unparsable version throws.
  if (IsNewerVersion(kProgramVersion, Text(a, 0))) Send("mainform_UpdateApp", {Text(a, 1)});
  return "0";
}

// What a page keeps in the web process and the terminal's identifiers are
// the deployment's: a frame of another origin in the same process, a
// sandboxed or other opaque one included, gets a script error instead.
void RequireTrustedCaller(const char* function) {
  // Checks the frame behind the current script call, by its URI and origin, with the same gate
  // that page messages use.
  const TRenderCaller caller = RenderCaller();
  const bool trusted = PageMessageGate().Admit(caller.frameUri, caller.origin, [](const std::string& origin) {
    _Log.WriteFmt("页面调用来源[%s]不受信任，已拒绝", {origin}, 7);
  });
  if (!trusted) throw EJsError("%s is not available to this frame's origin", {std::string(function)});
}

std::string GetMac(const TJsArgs&) {
  RequireTrustedCaller("GetMac");
  return GetMacAddress();
}

std::string GetIMEI(const TJsArgs&) {
  RequireTrustedCaller("GetIMEI");
  // Returns the same value as GetMac.
  return GetMacAddress();
}

std::string DownLoadFile(const TJsArgs& a) {
  // The middle value is always 0.
  return Status(Send("mainform_DownLoadFile", {Text(a, 0), int32_t(0), Text(a, 1)}));
}

std::string ExecuteApplication(const TJsArgs& a) {
  return Status(Send("mainform_executeApplication", {Text(a, 0), Text(a, 1)}));
}

std::string OpenLoading(const TJsArgs& a) {
  return Status(Send("mainform_OpenLoading", {Text(a, 0)}));
}

std::string CloseLoading(const TJsArgs& a) {
  return Status(Send("mainform_CloseLoading", {Text(a, 0)}));
}

std::string FreeResources(const TJsArgs&) { return Status(Send("mainform_FreeResources", {})); }

std::string SetValue(const TJsArgs& a) {
  RequireTrustedCaller("SetValue");
  return std::to_string(ScriptValueStore().SetValue(Text(a, 0), Text(a, 1)));
}

std::string GetValue(const TJsArgs& a) {
  RequireTrustedCaller("GetValue");
  return ScriptValueStore().GetValue(Text(a, 0));
}

std::string DelKey(const TJsArgs& a) {
  RequireTrustedCaller("DelKey");
  return std::to_string(ScriptValueStore().DelKey(Text(a, 0)));
}

std::string HttpGet(const TJsArgs& a) {
  // Argument 2 arrives as an int, matching the N kind in the class table, and is sent as an int.
  return Status(Send("mainform_http_get", {Text(a, 0), Text(a, 1), Int(a, 2)}));
}

std::string ApplicationMinimize(const TJsArgs&) {
  return Status(Send("mainform_ApplicationMinimize", {}));
}

std::string ShowSoftKeyboard(const TJsArgs&) { return Status(Send("mainform_ShowSoftKeyboard", {})); }

std::string HideSoftKeyboard(const TJsArgs&) { return Status(Send("mainform_HideSoftKeyboard", {})); }

std::string ApplicationRestore(const TJsArgs&) {
  return Status(Send("mainform_ApplicationRestore", {}));
}

std::string Screenshot(const TJsArgs& a) {
  // The numbers are sent as decimal text here, unlike HttpGet, which sends its number as an int.
  return Status(Send("mainform_Screenshot",
                     {std::to_string(Int(a, 0)), std::to_string(Int(a, 1)), std::to_string(Int(a, 2)),
                      std::to_string(Int(a, 3)), std::to_string(Int(a, 4)), Text(a, 5)}));
}

std::string ScreenshotFull(const TJsArgs& a) {
  return Status(Send("mainform_ScreenshotFull", {std::to_string(Int(a, 0)), Text(a, 1)}));
}

std::string WriteLog(const TJsArgs& a) {
  return Status(Send("mainform_WriteLog", {Text(a, 0), std::to_string(Int(a, 1))}));
}

// Short names for the parameter kinds used in the table below.
constexpr TJsParamKind T = TJsParamKind::Text;
constexpr TJsParamKind N = TJsParamKind::Int;

// Maps each script method name to its parameter kinds and implementation. Some names share one
// implementation: NewChildForm1 with NewChildForm, and DownLoadMultiFile with DownLoadFile.
const TJsClassInfo kMainExtension{
    "TMainExtension",
    {
        {"NewPage", {T, T, T, T, T, T, T, T, T, T, T, T}, NewPage},
        {"NewChildForm", {T, T, T, T, T, T, T, T}, NewChildForm},
        {"NewChildForm1", {T, T, T, T, T, T, T, T}, NewChildForm},
        {"NewWebChildForm", {T, T, T, T, T, T, T, T, T}, NewWebChildForm},
        {"ClosePage", {T}, ClosePage},
        {"CloseChildForm", {T, T}, CloseChildForm},
        {"HideChildForm", {T, T}, HideChildForm},
        {"ExecuteChildFormMethod", {T, T, T, T}, ExecuteChildFormMethod},
        {"UpdateApp", {T, T}, UpdateApp},
        {"GetMac", {}, GetMac},
        {"GetIMEI", {}, GetIMEI},
        {"DownLoadFile", {T, T}, DownLoadFile},
        {"DownLoadMultiFile", {T, T}, DownLoadFile},
        {"ExecuteApplication", {T, T}, ExecuteApplication},
        {"OpenLoading", {T}, OpenLoading},
        {"CloseLoading", {T}, CloseLoading},
        {"FreeResources", {}, FreeResources},
        {"SetValue", {T, T}, SetValue},
        {"GetValue", {T}, GetValue},
        {"DelKey", {T}, DelKey},
        {"HttpGet", {T, T, N}, HttpGet},
        {"ApplicationMinimize", {}, ApplicationMinimize},
        {"ShowSoftKeyboard", {}, ShowSoftKeyboard},
        {"HideSoftKeyboard", {}, HideSoftKeyboard},
        {"ApplicationRestore", {}, ApplicationRestore},
        {"Screenshot", {N, N, N, N, N, T}, Screenshot},
        {"ScreenshotFull", {N, T}, ScreenshotFull},
        {"WriteLog", {T, N}, WriteLog},
    }};

}  // namespace

const TJsClassInfo& MainExtensionClass() { return kMainExtension; }

// Exposes the method table to pages under the name JS_MAIN.
TJsClass MainExtensionJsClass() { return TJsClass{"JS_MAIN", &kMainExtension}; }
