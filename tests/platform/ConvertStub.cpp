// Stand-in for DeskBase's argument conversion until DeskBase is built.
#include <cmath>
#include <cstdlib>

#include "deskbase/JsClass.h"

// Produces one value per declared parameter; arguments beyond the list are dropped. A missing
// argument is a default TJsValueIn. For Text, undefined or null give "". Otherwise, only a whole
// number converts: 3.0 gives 3, while 2.5 or a string throws.
TJsArgs ConvertJsArgs(const TJsMethod& method, const std::vector<TJsValueIn>& in) {
  TJsArgs out;
  for (size_t i = 0; i < method.params.size(); ++i) {
    TJsValueIn v = i < in.size() ? in[i] : TJsValueIn{};
    if (method.params[i] == TJsParamKind::Text) {
      bool empty = v.kind == TJsValueIn::Kind::Undefined || v.kind == TJsValueIn::Kind::Null;
      out.emplace_back(empty ? std::string() : v.text);
    } else if (v.kind == TJsValueIn::Kind::Number && std::trunc(v.number) == v.number) {
      out.emplace_back(static_cast<int32_t>(v.number));
    } else {
      throw EJsError("not a whole number");
    }
  }
  return out;
}
