/*
 * Builds message text for exceptions and logs. Format walks a printf-style text and takes TValue
 * arguments in order for %s, %d, %u and %x, with an optional '-', width and precision; any
 * mismatch raises EConvertError. CurrentErrorMessage reads the message of the exception being
 * handled.
 */
#include "tessel/Exception.h"

#include <cinttypes>
#include <cstdio>

namespace {

[[noreturn]] void BadFormat(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

std::string Pad(std::string s, bool left, int width) {
  // Width pads with blanks only and never cuts: width 3 on "12345" keeps "12345".
  if (width > 0 && static_cast<int>(s.size()) < width) {
    std::string fill(static_cast<size_t>(width) - s.size(), ' ');
    s = left ? s + fill : fill + s;
  }
  return s;
}

}  // namespace

std::string Format(std::string_view fmt, const TValueList& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= fmt.size()) BadFormat(fmt);
    if (fmt[i] == '%') {
      out += '%';
      continue;
    }
    bool left = false;
    int width = -1, prec = -1;
    if (fmt[i] == '-') {
      left = true;
      if (++i >= fmt.size()) BadFormat(fmt);
    }
    if (fmt[i] >= '0' && fmt[i] <= '9') {
      width = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = width * 10 + (fmt[i++] - '0');
    }
    if (i < fmt.size() && fmt[i] == '.') {
      prec = 0;
      ++i;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') prec = prec * 10 + (fmt[i++] - '0');
    }
    // Too few arguments fail, but leftover ones are ignored.
    if (i >= fmt.size() || next >= args.size()) BadFormat(fmt);
    const TValue& v = args[next++];
    // ORing with 0x20 lowercases letters, so %S, %D and %X also work; both x and X print
    // upper-case hex.
    char conv = static_cast<char>(fmt[i] | 0x20);  // directives ignore case
    std::string piece;
    if (conv == 's') {
      if (!v.IsText()) BadFormat(fmt);
      piece = v.AsText();
      // Precision cuts text to that many bytes: %.2s on "abc" gives "ab".
      if (prec >= 0 && static_cast<int>(piece.size()) > prec) piece.resize(static_cast<size_t>(prec));
    } else if (conv == 'd' || conv == 'u' || conv == 'x') {
      int64_t n;
      if (v.IsInt()) n = v.AsInt();
      else if (v.IsInt64()) n = v.AsInt64();
      else BadFormat(fmt);
      char buf[32];
      if (conv == 'd') {
        std::snprintf(buf, sizeof buf, "%" PRId64, n);
      } else {
        // A 32-bit value goes through uint32_t, so -1 prints as FFFFFFFF, not sixteen F's.
        uint64_t u = v.IsInt() ? static_cast<uint32_t>(v.AsInt()) : static_cast<uint64_t>(n);
        std::snprintf(buf, sizeof buf, conv == 'u' ? "%" PRIu64 : "%" PRIX64, u);
      }
      piece = buf;
      // Precision on whole numbers is a minimum digit count, zero-filled.
      bool neg = !piece.empty() && piece[0] == '-';
      size_t digits = piece.size() - (neg ? 1 : 0);
      // Zeros go after the sign: %.4d with -7 gives "-0007".
      if (prec > 0 && digits < static_cast<size_t>(prec))
        piece.insert(neg ? 1 : 0, std::string(static_cast<size_t>(prec) - digits, '0'));
    } else {
      BadFormat(fmt);
    }
    out += Pad(std::move(piece), left, width);
  }
  return out;
}

std::string CurrentErrorMessage() {
  // Works only inside a handler, since it rethrows the current exception; Exception is matched
  // before std::exception.
  try {
    throw;
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}
