/*
 * Checks the text and date conversions: integers and floats parsed from text, date-times stored as
 * day counts from 1899-12-30, and date-times formatted through a TFormatSettings. The format tests
 * change the process-wide settings and put back the saved copy before they end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tessel/SysUtils.h"

TEST(SysUtils, IntegerText) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"12", true, 12},          {"-3", true, -3},          {"+4", true, 4},
      {" 7 ", true, 7},          {"0x1F", true, 31},        {"0XfF", true, 255},
      {"0xFFFFFFFF", true, -1},  {"-0x10", true, -16},      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},                     {"2147483648", false, 0},
      {"0x123456789", false, 0}, {"0x", false, 0},          {"", false, 0},
      {"abc", false, 0},         {"12abc", false, 0},       {"1 2", false, 0},
      {"$1F", false, 0},         {"1.5", false, 0},         {"-", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = 0;
    // A failed parse only has its result checked; its value is not compared. Hex wraps into int32
    // ("0xFFFFFFFF" gives -1), but decimal beyond INT32_MAX fails.
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_THROW(StrToInt("abc"), EConvertError);
}

TEST(SysUtils, FloatTextRoundTrips) {
  for (double v : {0.0, 1.5, -2.25, 44382.335520833336, 1e-300, 123456789012.0}) {
    std::string s = FloatToStr(v);
    EXPECT_EQ(StrToFloat(s), v) << s;
  }
  EXPECT_EQ(FloatToStr(3.0), "3");
  EXPECT_THROW(StrToFloat("1,5"), EConvertError);
  EXPECT_THROW(StrToFloat(""), EConvertError);
}

TEST(SysUtils, DateTimeEncoding) {
  EXPECT_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
  // 1900-01-01 is two days after the epoch, and noon adds 0.5, giving 2.5.
  EXPECT_EQ(EncodeDateTime(1900, 1, 1, 12, 0, 0, 0), 2.5);
  // One day back gives -1, and the quarter day for 06:00 makes -1.25.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  for (TDateTime t : {EncodeDateTime(2021, 7, 5, 8, 3, 9, 250), EncodeDateTime(1899, 12, 29, 6, 0, 0, 0),
                      EncodeDateTime(2000, 2, 29, 23, 59, 59, 999)}) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(t, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(EncodeDateTime(y, mo, d, h, mi, s, ms), t);
  }
  int y, mo, d, h, mi, s, ms;
  // A NaN decodes to the epoch's fields.
  DecodeDateTime(std::nan(""), y, mo, d, h, mi, s, ms);  // no crash, the epoch
  EXPECT_EQ(y, 1899);
}

TEST(SysUtils, FormatDateTimeTokens) {
  TFormatSettings fs{"-", ":", "YYYY-MM-DD", "yyyy'年'm'月'd'日'", "hh:nn", "HH:NN:SS"};
  TDateTime t = EncodeDateTime(2021, 7, 5, 8, 3, 9, 45);
  EXPECT_EQ(DateTimeToStr(t, fs), "2021-07-05 08:03:09");
  // "mm" right after "hh" means minutes (03), elsewhere the month (07). The "/" becomes the date
  // separator "-".
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:mm:ss.zzz", t, fs), "2021-07-05 08:03:09.045");
  EXPECT_EQ(FormatDateTime("d/m/yy h:m", t, fs), "5-7-21 8:3");
  // "dddddd" uses the long date format, "tt" the long time format, and "t" the short one. The
  // quoted text passes through unchanged.
  EXPECT_EQ(FormatDateTime("dddddd tt \"at\" t", t, fs), "2021年7月5日 08:03:09 at 08:03");
  // The default settings stand until someone sets them.
  TFormatSettings saved = GetFormatSettings();
  EXPECT_EQ(DateTimeToStr(t), "2021/7/5 8:03:09");
  SetFormatSettings(fs);
  EXPECT_EQ(DateTimeToStr(t), "2021-07-05 08:03:09");
  // Puts the saved settings back, so later tests again see the defaults.
  SetFormatSettings(saved);
}
