// The page window's pure rules: where a start address leads and what
// becomes the default address, placement on a monitor, centring, and the
// script text of page function calls.
#include <gtest/gtest.h>

#include "shell/NewFormUnit.h"

namespace {

TEST(PageWindowAddress, LocalNamesOpenFromTheProgramFolderOthersKeepTheirSchemeAndHost) {
  const std::string app = "/opt/corvane/";
  struct Case {
    std::string url, address, defaultUrl;
  } cases[] = {
      {"index.html", app + "index.html", app},
      {"pages\\a.html", app + "pages\\a.html", app},
      {"http://h:8080/app/index.html", "http://h:8080/app/index.html", "http://h:8080"},
      {"HTTPS://Host.example/x", "HTTPS://Host.example/x", "HTTPS://Host.example"},
      {"https://h:443/", "https://h:443/", "https://h:443"},
      {"http://h:8080", "http://h:8080", ""},
      {"https://h", "https://h", ""},
      {"C:\\pages\\a.html", "C:\\pages\\a.html", ""},
      {"\\\\server\\share\\a.html", "\\\\server\\share\\a.html", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PageWindowAddress(c.url, app), (TPageWindowAddress{c.address, c.defaultUrl})) << c.url;
}

// Right and bottom overhang is pulled back first, then left and top are clamped. For
// {3100,900,400,300} on a monitor spanning 1920 to 3200 and 0 to 1024, left becomes 3200-400=2800
// and top becomes 1024-300=724.
TEST(PlaceOnMonitor, MovesOnlyWhatSticksOutAndTheLeftAndTopEdgesWin) {
  const TRect second{1920, 0, 1280, 1024};
  struct Case {
    TRect window, placed;
  } cases[] = {
      {{2000, 100, 400, 300}, {2000, 100, 400, 300}},    // inside: stays
      {{100, 100, 400, 300}, {1920, 100, 400, 300}},     // left of it
      {{3100, 900, 400, 300}, {2800, 724, 400, 300}},    // beyond right and bottom
      {{1800, -50, 1500, 1100}, {1920, 0, 1500, 1100}},  // bigger than it: left/top win
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaceOnMonitor(c.window, second), c.placed) << c.window.Left << "," << c.window.Top;
}

TEST(CenteredOffset, HalfTheDifferenceTruncatedTowardZero) {
  // Half of outer minus inner: (1920-800)/2 = 560.
  EXPECT_EQ(CenteredOffset(1920, 800), 560);
  EXPECT_EQ(CenteredOffset(1080, 600), 240);
  // (501-600)/2 = -99/2 truncates to -49, not -50.
  EXPECT_EQ(CenteredOffset(501, 600), -49);
}

// Backslashes, quotes and newlines in strings are escaped. Booleans and other kinds leave an empty
// argument between the commas.
TEST(JsCallText, IntegersInDecimalTextsAsLiteralsOtherKindsLeaveAnEmptyPlace) {
  struct Case {
    TValueList values;
    std::string call;
  } cases[] = {
      {{}, "f()"},
      {{TValue("a.txt"), TValue("C:\\Users\\x\\a.txt"), TValue(int32_t(40))},
       R"(f("a.txt","C:\\Users\\x\\a.txt",40))"},
      {{TValue("say \"hi\"\n")}, R"(f("say \"hi\"\n"))"},
      {{TValue("x"), TValue(true), TValue(int32_t(5))}, R"(f("x",,5))"},
      {{TValue(int64_t(1) << 40), TValue(false)}, "f(1099511627776,)"},
      {{TValue::Other(), TValue("")}, R"(f(,""))"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsCallText("f", c.values), c.call);
}

TEST(JsCodeWithoutLineBreaks, JoinsTheLinesDirectly) {
  EXPECT_EQ(JsCodeWithoutLineBreaks("a();\r\nb();\n"), "a();b();");
  // Nothing replaces a removed break, so text after "//" runs straight into the next line's code.
  EXPECT_EQ(JsCodeWithoutLineBreaks("a(); // c\r\nb();"), "a(); // cb();");
}

}  // namespace
