#include <gtest/gtest.h>

#include "tessel/TextCodec.h"

TEST(TextCodec, GbkBothWays) {
  const std::string utf8 = "中文abc";
  const std::string gbk = "\xD6\xD0\xCE\xC4" "abc";
  EXPECT_EQ(Utf8ToGbk(utf8), gbk);
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(GbkToUtf8(Utf8ToGbk("€")), "€");  // CP936's own 0x80
  // What CP936 cannot hold, and malformed UTF-8, become "?" one for one.
  EXPECT_EQ(Utf8ToGbk("a😀b\xE0\xB8\x81" "c"), "a?b?c");
  EXPECT_EQ(Utf8ToGbk("x\xFF\xC3y"), "x??y");
  // A byte sequence that is not CP936 decodes to U+FFFD and goes on.
  EXPECT_EQ(GbkToUtf8("a\xFF" "b\xD6"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToGbk(""), "");
}

TEST(TextCodec, Utf16) {
  // "A", "中", U+1F600 as a surrogate pair, a lone high surrogate, then an odd byte.
  const std::string le("A\0\x2D\x4E\x3D\xD8\x00\xDE\x00\xD8Z\0!", 13);
  EXPECT_EQ(Utf16LeToUtf8(le), "A中😀\xEF\xBF\xBDZ");
  EXPECT_EQ(Utf8ToUtf16("A中😀\xFF"), (std::u16string{u'A', u'中', 0xD83D, 0xDE00, 0xFFFD}));
}

TEST(TextCodec, Utf8Validity) {
  EXPECT_TRUE(IsValidUtf8("plain 中文 😀"));
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE4\xB8", "\xF4\x90\x80\x80", "\x80", "a\xFE"})
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

TEST(TextCodec, CaseIgnoresLocaleAndCoversUnicode) {
  EXPECT_EQ(UpperCase("abc éσ ǆ 中"), "ABC ÉΣ Ǆ 中");
  EXPECT_EQ(UpperCase("a\xFFz"), "A\xFFZ");  // malformed bytes stay
  EXPECT_TRUE(SameText("Config.INI", "config.ini"));
  EXPECT_TRUE(SameText("ÄRGER", "ärger"));
  EXPECT_TRUE(SameText("i", "I"));  // no Turkish dotless rule
  EXPECT_FALSE(SameText("abc", "abd"));
  EXPECT_FALSE(SameText("abc", "ab"));
  EXPECT_LT(CompareText("apple", "BANANA"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_LT(CompareText("ab", "ABC"), 0);
}
