#include "JsonString.h"

#include <cstdint>

#include "tessel/TextCodec.h"

namespace {

// Reads four hex digits of either case into unit; false when fewer than four remain or one is not
// hex.
bool Hex4(std::string_view s, size_t at, uint32_t& unit) {
  if (at + 4 > s.size()) return false;
  unit = 0;
  for (size_t k = at; k < at + 4; ++k) {
    const char c = s[k];
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else return false;
    unit = unit << 4 | d;
  }
  return true;
}

}  // namespace

bool JsonStringText(std::string_view json, std::string& out) {
  out.clear();
  if (json.size() < 2 || json.front() != '"') return false;
  const std::string_view s = json.substr(1);
  out.reserve(s.size());
  for (size_t i = 0;;) {
    const size_t stop = s.find_first_of("\"\\", i);
    if (stop == std::string_view::npos) return false;  // no closing quote: cut short
    out.append(s.substr(i, stop - i));
    // The quote must be the last character, so "ab"x fails.
    if (s[stop] == '"') return stop + 1 == s.size();
    if (stop + 1 >= s.size()) return false;
    i = stop + 2;
    switch (s[stop + 1]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t unit = 0;
        if (!Hex4(s, i, unit)) return false;
        i += 4;
        uint32_t low = 0;
        // A high surrogate followed by a low one combines into one code point: D83D then DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && s.substr(i, 2) == "\\u" && Hex4(s, i + 2, low) && low >= 0xDC00 &&
            low < 0xE000) {
          i += 6;
          AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
          // A surrogate without its partner becomes U+FFFD.
          AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
        break;
      }
      default: return false;
    }
  }
}
