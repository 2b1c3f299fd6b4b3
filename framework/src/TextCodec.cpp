/*
 * Converts text between UTF-8, GBK (CP936), UTF-16LE and any charset iconv knows, and measures,
 * upper-cases and compares UTF-8 text. NextCodePoint is the strict decoder under every UTF-8
 * routine here. On a malformed byte it returns -1 and moves one byte on, so each caller chooses
 * what such a byte becomes: "?", U+FFFD, the byte itself, or one counted character. Iconv holds
 * one descriptor per call. When Run stops at input it cannot convert, it resets the descriptor, so
 * the caller can skip that input and run again.
 */
#include "tessel/TextCodec.h"

#include <glib.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace {

// The Unicode replacement character, written where GBK or UTF-16 input cannot be decoded.
constexpr char32_t kReplacement = 0xFFFD;

// One open conversion descriptor per call: iconv_t is not thread-safe and
// opening one costs far less than a file read, the usual caller.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open signals failure with (iconv_t)-1; callers check this before Run.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much as it can; stops at the first sequence it cannot
  // take. Returns false on EILSEQ/EINVAL with `in`/`left` at the problem.
  bool Run(const char*& in, size_t& left, std::string& out) {
    char buf[1024];
    while (left > 0) {
      char* src = const_cast<char*>(in);
      char* dst = buf;
      size_t room = sizeof buf;
      // iconv advances src and reduces left, so in and left always mark the first byte not yet
      // converted, even on failure.
      size_t r = iconv(cd_, &src, &left, &dst, &room);
      in = src;
      out.append(buf, static_cast<size_t>(dst - buf));
      // E2BIG only means buf is full: its bytes were appended above, and the loop goes round again
      // for the rest.
      if (r == static_cast<size_t>(-1) && errno != E2BIG) {
        // Back to the initial shift state, so the next Run starts clean after the caller's skip.
        Reset();
        return false;
      }
    }
    // Flush any shift state.
    char* dst = buf;
    size_t room = sizeof buf;
    iconv(cd_, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    return true;
  }

 private:
  void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }
  iconv_t cd_;
};

}  // namespace

// Precondition: pos < s.size(). Example: C3 A9 gives cp = (0x03 << 6) | 0x29 = 0xE9, and pos
// advances by 2.
int32_t NextCodePoint(std::string_view s, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(pos);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  int len;
  char32_t cp, min;
  // C0, C1 and F5 to FF never start a valid sequence, and neither does a lone continuation byte
  // (80 to BF); all of them fall to the else branch.
  if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, min = 0x10000;
  else {
    ++pos;
    return -1;
  }
  // A sequence cut off by the end of the string.
  if (pos + static_cast<size_t>(len) > s.size()) {
    ++pos;
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    unsigned char t = byte(pos + static_cast<size_t>(i));
    if ((t & 0xC0) != 0x80) {
      ++pos;
      return -1;
    }
    cp = (cp << 6) | (t & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 gives cp 0, below min 0x800), values above U+10FFFF, and
  // surrogates (ED A0 80 gives 0xD800).
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return -1;
  }
  pos += static_cast<size_t>(len);
  return static_cast<int32_t>(cp);
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string_view Utf8Head(std::string_view s, size_t maxChars) {
  size_t pos = 0;
  // A malformed byte counts as one character, and the cut never falls inside a valid sequence.
  for (size_t chars = 0; chars < maxChars && pos < s.size(); ++chars) NextCodePoint(s, pos);
  return s.substr(0, pos);
}

size_t Utf8Length(std::string_view s) {
  size_t chars = 0;
  for (size_t pos = 0; pos < s.size(); ++chars) NextCodePoint(s, pos);
  return chars;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t pos = 0; pos < s.size();)
    if (NextCodePoint(s, pos) < 0) return false;
  return true;
}

std::string Utf8ToGbk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  Iconv cv("CP936", "UTF-8");
  size_t pos = 0;
  while (pos < utf8.size()) {
    // Runs of well-formed text go to iconv; what it refuses is one "?".
    size_t start = pos;
    // Gathers the longest well-formed run, which iconv then converts in one go.
    while (pos < utf8.size()) {
      size_t p = pos;
      if (NextCodePoint(utf8, p) < 0) break;
      pos = p;
    }
    const char* in = utf8.data() + start;
    size_t left = pos - start;
    while (left > 0) {
      if (cv.ok() && cv.Run(in, left, out)) break;
      // Skip the character iconv could not represent.
      size_t off = static_cast<size_t>(in - utf8.data());
      size_t next = off;
      NextCodePoint(utf8, next);
      out += '?';
      left -= next - off;
      in += next - off;
    }
    if (pos < utf8.size()) {  // a malformed byte
      out += '?';
      ++pos;
    }
  }
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  Iconv cv("UTF-8", "CP936");
  const char* in = gbk.data();
  size_t left = gbk.size();
  while (left > 0) {
    if (cv.ok() && cv.Run(in, left, out)) break;
    // Each byte iconv refuses becomes one U+FFFD, and conversion resumes at the next byte.
    AppendUtf8(out, kReplacement);
    ++in;
    --left;
  }
  return out;
}

bool CharsetToUtf8(std::string_view bytes, const char* charset, std::string& out) {
  out.clear();
  Iconv cv("UTF-8", charset);
  if (!cv.ok()) return false;
  const char* in = bytes.data();
  size_t left = bytes.size();
  // Unlike the other converters, this one does not replace anything: it returns false at the first
  // bad sequence, and out keeps what was converted before it.
  return cv.Run(in, left, out);
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // A trailing odd byte is ignored.
  size_t n = bytes.size() / 2;
  auto unit = [&](size_t i) -> char16_t {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (size_t i = 0; i < n; ++i) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      char16_t v = unit(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate without its partner becomes U+FFFD.
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    int32_t cp = NextCodePoint(utf8, pos);
    char32_t c = cp < 0 ? kReplacement : static_cast<char32_t>(cp);
    // Example: 0x1F600 - 0x10000 = 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string UpperCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    size_t start = pos;
    int32_t cp = NextCodePoint(s, pos);
    // Malformed bytes are copied unchanged. ASCII maps only a to z, and every other character goes
    // through GLib's upper-case mapping.
    if (cp < 0) out += s[start];
    else if (cp < 0x80) out += static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp);
    else AppendUtf8(out, g_unichar_toupper(static_cast<gunichar>(cp)));
  }
  return out;
}

int CompareText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // A malformed byte compares as itself, above every code point.
    int64_t x = NextCodePoint(a, i), y = NextCodePoint(b, j);
    // i - 1 is the malformed byte, since the failed decode advanced exactly one. Upper-casing
    // makes "a" equal to "A".
    x = x < 0 ? 0x110000 + static_cast<unsigned char>(a[i - 1]) : g_unichar_toupper(static_cast<gunichar>(x));
    y = y < 0 ? 0x110000 + static_cast<unsigned char>(b[j - 1]) : g_unichar_toupper(static_cast<gunichar>(y));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }
