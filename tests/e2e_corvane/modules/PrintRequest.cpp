// A module of "lib" that gives pages JS_PRINTREQ.Request(dir, names, print,
// url): the page message "DownLoadAndPrint" with its four texts, sent
// through the shell's sender as any module's own message is.
#include "deskbase/PublicTypes.h"
#include "tessel/TesselModule.h"

namespace {

std::string Request(const TJsArgs& a) {
  if (!_OnPostCefMessage) return "-1";
  TValueList values;
  for (int i = 0; i < 4; ++i) values.emplace_back(std::get<std::string>(a[i]));
  return _OnPostCefMessage("DownLoadAndPrint", values, 0) ? "0" : "-1";
}

constexpr TJsParamKind T = TJsParamKind::Text;
const TJsClassInfo printRequestClass{"TPrintRequest", {{"Request", {T, T, T, T}, Request}}};

class TPrintRequestModule : public TModule {
 public:
  TPrintRequestModule() { AddJsClass({"JS_PRINTREQ", &printRequestClass}); }
};

}  // namespace

TESSEL_MODULE_CLASS(TPrintRequestModule)
