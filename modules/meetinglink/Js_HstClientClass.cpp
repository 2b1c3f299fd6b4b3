/*
 * Each script function packs its text arguments into a "hst_Client" page message whose first value
 * names the action. It answers "0" when _OnPostCefMessage reports the message posted, and "-1"
 * when that hook is absent or fails.
 */
#include "Js_HstClientClass.h"

#include <string>

#include "deskbase/PublicTypes.h"

namespace {

std::string Send(const TValueList& values) {
  if (!_OnPostCefMessage) return "-1";
  return _OnPostCefMessage("hst_Client", values, 0) ? "0" : "-1";
}

std::string Text(const TJsArgs& args, size_t i) { return std::get<std::string>(args[i]); }

std::string hstMeetingOpen(const TJsArgs& a) {
  // The browser side ignores a "meeting_open" message with fewer than six values.
  return Send({TValue(std::string("meeting_open")), TValue(Text(a, 0)), TValue(Text(a, 1)), TValue(Text(a, 2)),
               TValue(Text(a, 3)), TValue(Text(a, 4))});
}

std::string hstMeetingClose(const TJsArgs&) { return Send({TValue(std::string("meeting_close"))}); }

constexpr TJsParamKind T = TJsParamKind::Text;

}  // namespace

const TJsClassInfo THstClientExtension{"THstClientExtension",
                                       {
                                           {"hstMeetingOpen", {T, T, T, T, T}, hstMeetingOpen},
                                           {"hstMeetingClose", {}, hstMeetingClose},
                                       }};
