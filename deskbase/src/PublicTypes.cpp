#include "deskbase/PublicTypes.h"

#include <nlohmann/json.hpp>

TOnPostCefMessage _OnPostCefMessage = nullptr;
std::vector<TJsClass> _JSClassArray;
HWND _MainFormHandle = 0;
TLockedText _DefaultUrl;

void AddJsClass(const TJsClass& AJsClass) {
  if (!AJsClass.JsClass) throw EJsError("Script object \"%s\" has no class descriptor", {AJsClass.JSName});
  for (const auto& c : _JSClassArray)
    if (c.JSName == AJsClass.JSName) return;
  _JSClassArray.push_back(AJsClass);
}

std::string ToJsJson(const nlohmann::ordered_json& AValue) {
  const std::string text = AValue.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + 16);
  // Backslashes first: a JSON escape such as \" must reach the page whole,
  // or the quote after it would close the script string.
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

void PublicTypesUnitEnd() {
  _DefaultUrl = std::string();
  _JSClassArray.clear();
}
