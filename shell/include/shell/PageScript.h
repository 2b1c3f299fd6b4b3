// JS_MAIN, the native script object of every page: its 28 functions turn a
// page's request into a page message for the browser process (or answer in
// the web process itself), plus the render-side page-message sender that
// DeskBase's _OnPostCefMessage points at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "deskbase/JsClass.h"
#include "tessel/Exception.h"

// The program's own version, compared by UpdateApp.
inline constexpr const char* kProgramVersion = "7.0.7";

// Page text conversions, one rule each for every function:
// (B) true exactly when the text is "1";
bool PageFlag(std::string_view text);
// (I) a strict decimal whole number (StrictDecimal: "-"? digits, 32 bits);
//     anything else raises EJsError naming `what`, so the call sends nothing;
int32_t PageInt(std::string_view text, std::string_view what);
// (I0) the same, with 0 for anything that is not such a number.
int32_t PageIntOr0(std::string_view text);

// Whether `candidate` is newer than `current`. Parts split at "." and "。";
// compared parts must be whole numbers (EJsError otherwise); when all
// compared parts are equal the one with more parts is newer.
bool IsNewerVersion(std::string_view current, std::string_view candidate);

// The class descriptor of TMainExtension (named "TMainExtension", its 28
// functions in declaration order) and the script object that pages see.
const TJsClassInfo& MainExtensionClass();
TJsClass MainExtensionJsClass();  // "JS_MAIN"

// The key/value store of SetValue/GetValue/DelKey: one per web process, seen
// by every page of that process, never persisted. Used by the script thread
// only (no lock). Like the machine identifiers (GetMac, GetIMEI), it answers
// only a call from a frame that the process's gate (PageMessageGate, as the
// browser process told it) trusts: any other call raises EJsError, and each
// refused origin is logged once.
class TScriptValueStore {
 public:
  size_t SetValue(const std::string& key, const std::string& value);
  // "-1" for a key that is absent.
  std::string GetValue(const std::string& key) const;
  size_t DelKey(const std::string& key);
  size_t Count() const { return values_.size(); }
  void Clear() { values_.clear(); }

 private:
  std::unordered_map<std::string, std::string> values_;
};
TScriptValueStore& ScriptValueStore();

// The shell's page-message sender (TOnPostCefMessage): sends `CefMethod`
// with `AParams` from the frame whose script object is being called to the
// process `toProcess`. Only the browser process (0) can be reached; outside
// a script call, or in the browser process, nothing is sent and the result
// is false.
bool PostCefMessage(const std::string& CefMethod, const TValueList& AParams, int32_t toProcess);
