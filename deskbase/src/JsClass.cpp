/*
 * Converts page arguments into the typed values script methods receive. StrictDecimal parses
 * whole-number text. WholeInt32 accepts a double only when it is a finite, integral 32-bit value.
 * ConvertJsArgs walks the method's declared parameters in order and takes each one from the page
 * value at the same position, or treats it as missing. A Text parameter never fails; an Int
 * parameter that fits neither rule stops the conversion with EJsError.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include "deskbase/JsClass.h"

bool StrictDecimal(std::string_view s, int32_t& out) {
  // A leading "-" is skipped; "" and "-" alone fail on the next line because no digit follows.
  size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Stops once the magnitude passes 2^31, so a long digit run cannot overflow int64;
    // "2147483648" passes here but is kept only as "-2147483648".
    if (v > int64_t{1} << 31) return false;
  }
  if (s[0] == '-') v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

namespace {

bool WholeInt32(double d, int32_t& out) {
  // NaN, infinities and fractions such as 1.5 fail; -0.0 passes as 0.
  if (!std::isfinite(d) || std::trunc(d) != d) return false;
  if (d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(d);
  return true;
}

}  // namespace

TJsArgs ConvertJsArgs(const TJsMethod& method, const std::vector<TJsValueIn>& in) {
  TJsArgs out;
  out.reserve(method.params.size());
  for (size_t i = 0; i < method.params.size(); ++i) {
    const TJsValueIn* v = i < in.size() ? &in[i] : nullptr;
    using K = TJsValueIn::Kind;
    if (method.params[i] == TJsParamKind::Text) {
      if (!v || v->kind == K::Undefined || v->kind == K::Null)
        out.emplace_back(std::string());
      else
        out.emplace_back(v->text);
      continue;
    }
    int32_t n = 0;
    bool ok = v && ((v->kind == K::Number && WholeInt32(v->number, n)) ||
                    (v->kind == K::String && StrictDecimal(v->text, n)));
    if (!ok)
      throw EJsError("%s: argument %d must be a whole number", {method.name, static_cast<int32_t>(i + 1)});
    out.emplace_back(n);
  }
  return out;
}
