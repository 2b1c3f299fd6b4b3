#include "shell/PopupUnit.h"

#include <nlohmann/json.hpp>

#include <set>

#include "base/BaseConsts.h"
#include "platform/Browser.h"
#include "platform/OpenDialog.h"
#include "shell/PageMessages.h"

namespace {

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The codes are ASCII: comparing lower-cased copies keeps byte positions.
void ReplaceFirstAnyCase(std::string& s, const std::string& code, const std::string& to) {
  size_t at = AsciiLower(s).find(code);
  if (at != std::string::npos) s.replace(at, code.size(), to);
}

}  // namespace

std::string UrlHostPrefix(const std::string& url) {
  size_t b = 0, e = url.size();
  while (b < e && static_cast<unsigned char>(url[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(url[e - 1]) <= ' ') --e;
  const std::string trimmed = url.substr(b, e - b);
  if (trimmed.size() <= 7) return trimmed;
  size_t slash = trimmed.find('/', 7);
  return slash == std::string::npos ? trimmed.substr(0, 7) : trimmed.substr(0, slash + 1);
}

std::string JsStringLiteral(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool RefusePopupWithoutGesture(const std::string& requesterOrigin, const std::string& targetUrl) {
  // Judged by the origin alone: no address of the asking frame is known
  // here that it could not share with another.
  if (PageMessageGate().IsTrusted("", requesterOrigin)) return false;
  static std::set<std::string> reported;
  const TRefusal r = RefusalOf("", requesterOrigin);
  if (reported.insert(r.key).second)
    _Log.WriteFmt("来源[%s]未经用户操作打开窗口[%s]，已拒绝", {r.shown, targetUrl}, 7);
  return true;
}

bool PopupToPage(const std::string& targetUrl, const TPageScriptRunner& runScript) {
  const bool toPage = ConfigIni()->ReadString("UrlPopup", UrlHostPrefix(targetUrl), "0") == "1";
  // The address goes in as a string literal, so any address (apostrophes
  // included) reaches the page as it is.
  if (toPage && runScript) runScript("OnUrlPopup(" + JsStringLiteral(targetUrl) + ")", "", 0);
  return toPage;
}

std::string QvexDialogFilter(const std::vector<std::string>& acceptFilters) {
  if (acceptFilters.empty() || acceptFilters[0].rfind("qvex", 0) != 0) return "";
  std::string filter;
  for (std::string entry : acceptFilters) {
    ReplaceAll(entry, "qvex/", "");
    ReplaceFirstAnyCase(entry, "-wj", "文件");
    ReplaceFirstAnyCase(entry, "-syzcdwj", "所有支持的文件");
    ReplaceFirstAnyCase(entry, "-zcdwj", "支持的文件");
    ReplaceFirstAnyCase(entry, "-sywj", "所有文件");
    ReplaceAll(entry, "|", "|*.");
    ReplaceAll(entry, "+", ";*.");
    filter += entry + "|";
  }
  return filter;
}

void ApplyChooserMode(TOpenDialog& dialog, int mode) {
  if (mode == 0 || mode == 2) dialog.SetMultiSelect(false);
  if (mode == 1) dialog.SetMultiSelect(true);
}

bool FileDialogToWindow(TOpenDialog& dialog, TFileDialogRequest& request) {
  std::string filter = QvexDialogFilter(request.AcceptFilters());
  if (filter.empty()) return false;
  dialog.SetFilter(filter);
  ApplyChooserMode(dialog, request.Mode());
  // The window (with its dialog) may be freed inside Execute: it then
  // answers false, and only the request, which the caller holds, is used.
  if (dialog.Execute())
    request.Cont(0, dialog.Files());
  else
    request.Cancel();
  return true;
}
