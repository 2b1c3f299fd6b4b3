// Number and date-time text of the runtime: whole-number and floating-point
// conversions, the date-time value, and the process-wide format settings
// that Base sets when it starts and that log lines are written with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tessel/Exception.h"

// Whole numbers as configuration files hold them: optional blanks around,
// an optional sign, then decimal digits or "0x"/"0X" and up to 8 hex digits
// (0xFFFFFFFF is -1). Anything else, or a decimal value outside 32 bits,
// is no integer.
bool TryStrToInt(std::string_view s, int32_t& out);
// The same, raising EConvertError for text that is no integer.
int32_t StrToInt(std::string_view s);

// Floating-point text with "." as decimal point, independent of the locale;
// FloatToStr gives the shortest text that reads back to the same value.
bool TryStrToFloat(std::string_view s, double& out);
double StrToFloat(std::string_view s);  // EConvertError when not a number
std::string FloatToStr(double v);

// Days since 1899-12-30 00:00; the fraction is the time of day.
using TDateTime = double;
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
void DecodeDateTime(TDateTime t, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec);
// The local time now.
TDateTime Now();

// Format settings. In format texts letters are case-insensitive: "yyyy",
// "yy", "m"/"mm" (month; minutes right after an hour), "d"/"dd", "h"/"hh",
// "n"/"nn", "s"/"ss", "z"/"zzz", "c" (short date, blank, long time),
// "ddddd"/"dddddd" (short/long date format), "t"/"tt" (short/long time
// format); "/" is the date separator, ":" the time separator; text in
// single or double quotes is copied; any other character stands for itself.
struct TFormatSettings {
  std::string DateSeparator;
  std::string TimeSeparator;
  std::string ShortDateFormat;
  std::string LongDateFormat;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
};

// The process-wide settings, one for every library and module of the
// process. Until someone sets them they hold the defaults of the
// system's home locale (zh-CN): "/", ":", "yyyy/m/d", "yyyy'年'm'月'd'日'",
// "h:mm", "h:mm:ss". Safe from any thread.
TFormatSettings GetFormatSettings();
void SetFormatSettings(const TFormatSettings& fs);

std::string FormatDateTime(std::string_view format, TDateTime t, const TFormatSettings& fs);
std::string FormatDateTime(std::string_view format, TDateTime t);  // process-wide settings
// Short date format, a blank and the long time format ("c"), e.g.
// "2021-07-05 08:03:09" once Base has started.
std::string DateTimeToStr(TDateTime t);
std::string DateTimeToStr(TDateTime t, const TFormatSettings& fs);
