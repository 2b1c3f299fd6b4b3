/*
 * Converts text to integers and floats, converts calendar dates to and from TDateTime, and formats
 * dates by pattern. A TDateTime is a double whose whole part counts days from 1899-12-30 and whose
 * fraction is the time of day; EncodeDateTime and DecodeDateTime reach it through DaysFromCivil
 * and CivilFromDays plus the 25569-day epoch offset. FormatDateTime walks the pattern in
 * FormatInto, which expands c, t, ddddd and dddddd into the settings' own patterns. The settings
 * are one process-wide value behind a mutex, handed out as copies.
 */
#include "tessel/SysUtils.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <mutex>

#include "tessel/Exception.h"

namespace {

// Every byte up to and including space counts as blank, so tabs and line breaks go as well.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Answers -1 for anything not hexadecimal, which makes the caller reject the whole text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// GetFormatSettings copies under this lock, so a later SetFormatSettings cannot change a format
// that is already running.
std::mutex g_fsLock;
TFormatSettings g_fs{"/", ":", "yyyy/m/d", "yyyy'年'm'月'd'日'", "h:mm", "h:mm:ss"};

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day is the last day of its year. Example: 1970-01-01
  // gives y=1969, era 4, yoe 369, doy 306, doe 135080, and 584388+135080-719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // 719468 moves day 0 to 0000-03-01, where the era arithmetic starts.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}
constexpr int64_t kEpochOffset = 25569;  // 1970-01-01 as a day count from 1899-12-30

// Pad(7, 2) gives "07"; a value already wider than width is returned as it is.
std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

// Letters repeat into runs that are matched without regard to case. Depth stops expansion after
// two levels, so a settings pattern holding c or t cannot recurse forever.
void FormatInto(std::string& out, std::string_view f, TDateTime t, const TFormatSettings& fs, int depth) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(t, y, mo, d, h, mi, s, ms);
  // "m" after an hour (separators and literals between) means minutes.
  bool afterHour = false;
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  for (size_t i = 0; i < f.size();) {
    char c = lower(f[i]);
    size_t run = 1;
    while (i + run < f.size() && lower(f[i + run]) == c) ++run;
    switch (c) {
      case '"':
      case '\'': {
        // A quoted part is copied without its quotes; an unclosed quote takes the rest of the
        // pattern and ends the loop.
        size_t end = f.find(f[i], i + 1);
        if (end == std::string_view::npos) end = f.size();
        out.append(f.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      case 'y':
        // A run of one or two letters gives the year's last two digits, so 2024 gives "24"; three
        // or more letters give four digits.
        out += run >= 3 ? Pad(y, 4) : Pad(y % 100, 2);
        afterHour = false;
        break;
      case 'm':
        // For example, "h:mm" prints minutes, while "yyyy/m/d" prints the month.
        if (afterHour) out += Pad(mi, run >= 2 ? 2 : 1);
        else out += Pad(mo, run >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'd':
        // dddddd gives the long date and ddddd the short date; at depth 2 they fall back to a
        // two-digit day.
        if (run >= 6 && depth < 2) FormatInto(out, fs.LongDateFormat, t, fs, depth + 1);
        else if (run == 5 && depth < 2) FormatInto(out, fs.ShortDateFormat, t, fs, depth + 1);
        else out += Pad(d, run >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'h':
        out += Pad(h, run >= 2 ? 2 : 1);
        afterHour = true;
        break;
      case 'n':
        out += Pad(mi, run >= 2 ? 2 : 1);
        break;
      case 's':
        out += Pad(s, run >= 2 ? 2 : 1);
        break;
      case 'z':
        out += Pad(ms, run >= 3 ? 3 : 1);
        break;
      case 't':
        if (depth < 2) FormatInto(out, run >= 2 ? fs.LongTimeFormat : fs.ShortTimeFormat, t, fs, depth + 1);
        break;
      case 'c':
        if (depth < 2) {
          // Each c prints the short date, a space, then the long time.
          for (size_t k = 0; k < run; ++k) {
            FormatInto(out, fs.ShortDateFormat, t, fs, depth + 1);
            out += ' ';
            FormatInto(out, fs.LongTimeFormat, t, fs, depth + 1);
          }
        }
        break;
      case '/':
        // Each slash becomes the whole DateSeparator text.
        for (size_t k = 0; k < run; ++k) out += fs.DateSeparator;
        break;
      case ':':
        for (size_t k = 0; k < run; ++k) out += fs.TimeSeparator;
        break;
      default:
        // Any other character is copied as written.
        out.append(f.substr(i, run));
        break;
    }
    i += run;
  }
}

}  // namespace

// Takes an optional sign, then decimal digits or 0x with up to eight hex digits once leading zeros
// are dropped. Hex wraps into 32 bits, so "0xFFFFFFFF" gives -1. Decimal must fit the range:
// "-2147483648" passes, "2147483648" fails.
bool TryStrToInt(std::string_view s, int32_t& out) {
  s = TrimBlanks(s);
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char c : s) {
      int h = HexDigit(c);
      if (h < 0) return false;
      v = (v << 4) | static_cast<uint32_t>(h);
    }
    out = static_cast<int32_t>(neg ? 0u - v : v);
    return true;
  }
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Stopping at 2^31 keeps v from overflowing and still lets -2^31 through.
    if (v > int64_t{1} << 31) return false;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  out = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

bool TryStrToFloat(std::string_view s, double& out) {
  s = TrimBlanks(s);
  // from_chars does not accept a leading plus, so it is removed here.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  double v;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text must be used: "1.5x" fails. The decimal point is always '.'.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  out = v;
  return true;
}

double StrToFloat(std::string_view s) {
  double v;
  if (!TryStrToFloat(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

std::string FloatToStr(double v) {
  char buf[64];
  // to_chars writes the shortest text that reads back to the same double.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  double date = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                                    kEpochOffset);
  // For example, 18:00 gives 0.75 of a day.
  double time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / 86400000.0;
  // Before the epoch day the fraction still counts forward from midnight.
  return date < 0 ? date - time : date + time;
}

void DecodeDateTime(TDateTime t, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec) {
  // NaN and values past 9999-12-31 decode as 0, which is 1899-12-30 00:00.
  if (!std::isfinite(t) || std::fabs(t) > 2958465.99999999) t = 0;  // beyond 9999-12-31
  double whole = std::trunc(t);
  // Rounding can reach a full day; the clamp keeps 23:59:59.999 from rolling into the next day.
  int64_t ms = std::llround(std::fabs(t - whole) * 86400000.0);
  if (ms >= 86400000) ms = 86399999;
  // Example: 45292.75 gives 45292-25569 = 19723 days, which is 2024-01-01, with 0.75 giving 18:00.
  CivilFromDays(static_cast<int64_t>(whole) - kEpochOffset, year, month, day);
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
                        static_cast<int>(ts.tv_nsec / 1000000));
}

TFormatSettings GetFormatSettings() {
  std::lock_guard<std::mutex> l(g_fsLock);
  return g_fs;
}

void SetFormatSettings(const TFormatSettings& fs) {
  std::lock_guard<std::mutex> l(g_fsLock);
  g_fs = fs;
}

std::string FormatDateTime(std::string_view format, TDateTime t, const TFormatSettings& fs) {
  std::string out;
  FormatInto(out, format, t, fs, 0);
  return out;
}

std::string FormatDateTime(std::string_view format, TDateTime t) {
  return FormatDateTime(format, t, GetFormatSettings());
}

// With the default settings this gives, for example, "2024/1/1 18:00:00".
std::string DateTimeToStr(TDateTime t, const TFormatSettings& fs) { return FormatDateTime("c", t, fs); }
std::string DateTimeToStr(TDateTime t) { return DateTimeToStr(t, GetFormatSettings()); }
