/*
 * Tests the deskbase public hooks and helpers: the script-class list filled by AddJsClass, the
 * process-wide default URL, app path and main-form pointer that the unit start and end set and
 * clear, ToJsJson's escaping, ConvertJsArgs' argument table, the main window reached through
 * Supports, and how page-message handlers compare. ToJsJson is checked by decoding its output the
 * way a script engine reads a double-quoted literal (DecodeJsString), so any escape it leaves out
 * shows up as a broken or changed literal. Only the PublicTypes fixture tests end with
 * DeskBaseUnitEnd; the plain TEST cases touch no shared list.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cctype>
#include <cmath>
#include <optional>
#include <thread>

#include "deskbase/DeskBase.h"
#include "deskbase/MainFormInterface.h"
#include "deskbase/Utils.h"
#include "tessel/ProgramFolder.h"
#include "tessel/TextCodec.h"

namespace {

// Two class infos with no members; the tests compare only their addresses, so which object an
// entry points at is all that matters.
const TJsClassInfo kFirst{"TFirst", {}};
const TJsClassInfo kSecond{"TSecond", {}};

class PublicTypes : public ::testing::Test {
 protected:
  // Empties _JSClassArray and the other hooks after each fixture test, so the size checks in the
  // next test start from zero entries.
  void TearDown() override { DeskBaseUnitEnd(); }
};

// The name match is exact and case-sensitive: a repeated "JS_HST" keeps its first class, while
// "js_hst" becomes a third entry.
TEST_F(PublicTypes, AddJsClassKeepsTheFirstOfEachExactName) {
  AddJsClass({"JS_HST", &kFirst});
  AddJsClass({"JS_MODULE", &kSecond});
  AddJsClass({"JS_HST", &kSecond});  // same name, other class: ignored
  AddJsClass({"js_hst", &kSecond});  // other letter case: a new entry
  ASSERT_EQ(_JSClassArray.size(), 3u);
  EXPECT_EQ(_JSClassArray[0].JSName, "JS_HST");
  EXPECT_EQ(_JSClassArray[0].JsClass, &kFirst);
  EXPECT_EQ(_JSClassArray[1].JSName, "JS_MODULE");
  EXPECT_EQ(_JSClassArray[2].JSName, "js_hst");
  EXPECT_EQ(_JSClassArray[2].JsClass, &kSecond);
  // A null class pointer raises EJsError before anything is added, so the list stays at three
  // entries.
  EXPECT_THROW(AddJsClass({"JS_NONE", nullptr}), EJsError);
  EXPECT_EQ(_JSClassArray.size(), 3u);
}

TEST_F(PublicTypes, UnitEndEmptiesTheHooks) {
  AddJsClass({"JS_HST", &kFirst});
  _DefaultUrl = "http://127.0.0.1:8080";
  // SetAppPath adds the trailing separator: "/opt/corvane" reads back as "/opt/corvane/".
  SetAppPath("/opt/corvane");
  EXPECT_EQ(_AppPath.Get(), "/opt/corvane/");
  DeskBaseUnitEnd();
  EXPECT_TRUE(_JSClassArray.empty());
  EXPECT_TRUE(_DefaultUrl.empty());
  EXPECT_TRUE(_AppPath.empty());
  EXPECT_EQ(_MainForm, nullptr);
}

// The unit start takes _AppPath from the program folder with a slash added; an empty folder falls
// back to the executable's folder.
TEST_F(PublicTypes, UnitStartTakesTheProgramFolder) {
  SetProgramFolder("/tmp/corvane-test-folder");
  DeskBaseUnitStart();
  EXPECT_EQ(_AppPath.Get(), "/tmp/corvane-test-folder/");
  SetProgramFolder("");
  DeskBaseUnitStart();
  EXPECT_EQ(_AppPath.Get(), ExecutableFolder());
}

// One thread assigns two URLs alternately 2000 times while this one reads. Each read must be empty
// (before the first write) or one of the two whole values; a mixed or torn string fails the check.
TEST_F(PublicTypes, DefaultUrlIsSharedBetweenThreads) {
  std::thread writer([] {
    for (int i = 0; i < 2000; ++i) _DefaultUrl = (i % 2) ? "http://a.example" : "https://b.example:8443";
  });
  for (int i = 0; i < 2000; ++i) {
    std::string v = _DefaultUrl;
    EXPECT_TRUE(v.empty() || v == "http://a.example" || v == "https://b.example:8443") << v;
  }
  writer.join();
}

// What a script engine makes of the text between the quotes of a
// double-quoted string literal: nullopt where the literal would end early
// (an unescaped quote) or not parse (a raw line break, a bad escape).
std::optional<std::string> DecodeJsString(const std::string& body) {
  // Reads n hex digits starting at pos, giving nullopt when the text ends early or a character is
  // not hex. (c | 0x20) lowers a letter, so "4E" gives 4*16 + 14 = 78.
  auto hex = [&](size_t pos, size_t n) -> std::optional<uint32_t> {
    if (pos + n > body.size()) return std::nullopt;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      const char c = body[pos + i];
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
      v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
  };
  std::string out;
  uint32_t highSurrogate = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // An unescaped quote would end the literal early, and a raw CR or LF is not allowed inside it,
    // so either one makes the text unusable.
    if (c == '"' || c == '\n' || c == '\r') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == body.size()) return std::nullopt;  // the backslash escapes the closing quote
    const char e = body[i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '\n': break;  // line continuation
      // \0 followed by another digit is a legacy octal form that strict script code refuses, so it
      // counts as a failure here. A lone \0 gives a NUL byte.
      case '0':
        if (i + 1 < body.size() && std::isdigit(static_cast<unsigned char>(body[i + 1]))) return std::nullopt;
        out += '\0';
        break;
      case 'x': {
        // \xHH gives a code point from 0x00 to 0xFF, appended as UTF-8; the two digits are then
        // skipped.
        auto v = hex(i + 1, 2);
        if (!v) return std::nullopt;
        AppendUtf8(out, *v);
        i += 2;
        break;
      }
      case 'u': {
        auto v = hex(i + 1, 4);
        if (!v) return std::nullopt;
        i += 4;
        if (*v >= 0xD800 && *v < 0xDC00) {
          highSurrogate = *v;
        } else if (*v >= 0xDC00 && *v < 0xE000 && highSurrogate) {
          AppendUtf8(out, 0x10000 + ((highSurrogate - 0xD800) << 10) + (*v - 0xDC00));
          highSurrogate = 0;
        } else {
          AppendUtf8(out, *v);
        }
        break;
      }
      default:
        // A backslash followed by 1 to 9 is refused for the same reason as \0 followed by a digit.
        if (std::isdigit(static_cast<unsigned char>(e))) return std::nullopt;
        out += e;  // \" \' \\ and any other character stand for themselves
    }
  }
  return out;
}

// Put between double quotes in a script, ToJsJson's text reaches the page as
// the JSON text it was, whatever the values hold.
TEST(ToJsJson, StandsInsideADoubleQuotedScriptString) {
  using J = nlohmann::ordered_json;
  // The values cover quotes, backslashes (including a trailing one), control characters, an
  // embedded NUL, a script end tag, apostrophes and nesting. ordered_json keeps insertion order,
  // so "b" stays ahead of "a" in the dump.
  const J values[] = {
      J::object(),
      J{{"b", 1}, {"a", true}, {"n", nullptr}, {"x", 1.5}},
      J{{"t", "say \"hi\""}},
      J{{"p", "C:\\dir\\new"}},
      J{{"q", "a\\\"b"}},               // backslash then quote
      J{{"end", "trailing\\"}},
      J{{"lines", "one\ntwo\r\tthree"}},
      J{{"ctl", std::string("\x01\x1f", 2)}},
      J{{"nul", std::string("a\0b", 3)}},
      J::array({"窗体", 2, "\xE2\x80\xA8", "</script>", "'single'"}),
      J{{"nested", J{{"k", J::array({"\\\\", "\"\""})}}}},
  };
  for (const auto& v : values) {
    const std::string json = v.dump();
    const std::string text = ToJsJson(v);
    // The output must survive as a literal body, decode to exactly the dump, and parse back to an
    // equal value.
    const auto decoded = DecodeJsString(text);
    ASSERT_TRUE(decoded.has_value()) << "the literal breaks: " << text;
    EXPECT_EQ(*decoded, json) << text;
    EXPECT_EQ(J::parse(*decoded), v) << text;
  }
}

// Only backslashes and quotes get a backslash, and backslashes are doubled first so the escape
// added before a quote is not doubled again. Example: the dump's \" becomes \\" and then \\\".
TEST(ToJsJson, BackslashesDoubleThenQuotesEscape) {
  using J = nlohmann::ordered_json;
  struct Case {
    J value;
    std::string text;
  } cases[] = {
      // Without a backslash or a quote the JSON text stays as it is.
      {J::object(), "{}"},
      {J::array(), "[]"},
      {J::array({1, true, nullptr}), "[1,true,null]"},
      {J{{"b", 1}, {"a", true}}, R"({\"b\":1,\"a\":true})"},
      {J{{"t", "say \"hi\""}}, R"({\"t\":\"say \\\"hi\\\"\"})"},
      {J{{"p", "C:\\dir"}}, R"({\"p\":\"C:\\\\dir\"})"},
      {J::array({"窗体", 2}), R"([\"窗体\",2])"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToJsJson(c.value), c.text) << c.value.dump();
}

// The page-argument table every script object shares, JS_MAIN and modules'.
TEST(ConvertJsArgs, OneTableForEveryScriptObject) {
  using K = TJsValueIn::Kind;
  // Builds inputs from kind, number, bool and text; the default-constructed value stands for
  // undefined.
  auto str = [](std::string s) { return TJsValueIn{K::String, 0, false, std::move(s)}; };
  auto num = [](double d, std::string text) { return TJsValueIn{K::Number, d, false, std::move(text)}; };
  const TJsValueIn undef{}, null{K::Null, 0, false, "null"};
  const TJsValueIn yes{K::Bool, 0, true, "true"};
  const TJsValueIn obj{K::Other, 0, false, "[object Object]"};

  // A Text parameter takes the value's text for strings, numbers, bools and objects, and "" for
  // null, undefined or a missing argument. Arguments beyond the parameter list are dropped.
  const TJsMethod text{"Text", {TJsParamKind::Text}, nullptr};
  struct TextCase {
    std::vector<TJsValueIn> in;
    std::string out;
  } textCases[] = {
      {{str("abc")}, "abc"}, {{str("")}, ""},         {{num(800, "800")}, "800"},
      {{num(1.5, "1.5")}, "1.5"}, {{yes}, "true"},    {{null}, ""},
      {{undef}, ""},         {{}, ""},                {{obj}, "[object Object]"},
      {{str("a"), str("extra")}, "a"},
  };
  for (const auto& c : textCases) {
    TJsArgs args = ConvertJsArgs(text, c.in);
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(std::get<std::string>(args[0]), c.out);
  }

  // An Int parameter takes a number only if it is whole and inside int32 (-0.0 gives 0). It takes
  // a string only as an optional minus followed by decimal digits inside int32, with leading zeros
  // allowed, so "007" gives 7.
  const TJsMethod integer{"Int", {TJsParamKind::Int}, nullptr};
  struct IntCase {
    TJsValueIn in;
    int32_t out;
  } intCases[] = {{num(800, "800"), 800},        {num(-3, "-3"), -3},
                  {num(-0.0, "0"), 0},           {num(2147483647, "2147483647"), INT32_MAX},
                  {num(-2147483648.0, "-2147483648"), INT32_MIN},
                  {str("42"), 42},               {str("-7"), -7},
                  {str("007"), 7},               {str("-2147483648"), INT32_MIN}};
  for (const auto& c : intCases) {
    TJsArgs args = ConvertJsArgs(integer, {c.in});
    EXPECT_EQ(std::get<int32_t>(args[0]), c.out) << c.in.text;
  }
  // Each of these raises EJsError: fractions, values just past INT32_MAX, NaN, infinity, empty or
  // blank-padded text, a plus sign, hex, an exponent, "1.0", and bool, null, undefined or object
  // kinds.
  const TJsValueIn refused[] = {num(1.5, "1.5"),   num(2147483648.0, "2147483648"), num(NAN, "NaN"),
                                num(INFINITY, "Infinity"), str(""), str("abc"), str(" 1"), str("1 "),
                                str("+1"),         str("0x10"), str("1e3"), str("2147483648"), str("-"),
                                str("1.0"),        yes, null, undef, obj};
  for (const auto& v : refused) EXPECT_THROW(ConvertJsArgs(integer, {v}), EJsError) << v.text;
  // Unlike a Text parameter, a missing Int argument is an error.
  EXPECT_THROW(ConvertJsArgs(integer, {}), EJsError);  // missing

  // Two inputs for three parameters: the missing trailing Text becomes "". Error messages count
  // arguments from 1, so a bad input at index 1 reports "argument 2".
  const TJsMethod mixed{"Mixed", {TJsParamKind::Text, TJsParamKind::Int, TJsParamKind::Text}, nullptr};
  TJsArgs args = ConvertJsArgs(mixed, {str("a"), str("5")});
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(std::get<std::string>(args[0]), "a");
  EXPECT_EQ(std::get<int32_t>(args[1]), 5);
  EXPECT_EQ(std::get<std::string>(args[2]), "");
  try {
    ConvertJsArgs(mixed, {str("a"), str("x")});
    ADD_FAILURE();
  } catch (const EJsError& e) {
    EXPECT_EQ(e.Message(), "Mixed: argument 2 must be a whole number");
  }
}

// A main window as modules see it: found by IID, never freed by references.
class FakeMainForm : public Implements<TIntfObj, IMainForm> {
 public:
  void ExecuteJavaScript(const std::string& Code, const std::string&, int32_t) override { calls += "code:" + Code; }
  void ExecuteJavaScript(const std::string& AMethodName, const TValueList& AParams) override {
    calls += "call:" + AMethodName + "/" + std::to_string(AParams.size());
  }
  void ExecuteNewFormJavaScript(const std::string&, const std::string&, const std::string&, int32_t) override {}
  void ExecuteNewFormJavaScript(const std::string&, const std::string&, const TValueList&) override {}
  std::string NewPage(const std::string& formId, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, const std::string&, const std::string&) override {
    return formId;
  }
  std::string ExecuteChildFormMethod(const std::string&, const std::string&, const std::string&, int32_t) override {
    return "";
  }
  bool SubscribeMessage(uint32_t, TOnModuleMessageEvent) override { return true; }
  bool SetProcessMessageHandler(const std::string&, TOnMethodProcessMessageReceived) override { return true; }
  bool PostCefMessage(const std::string&, const TValueList&, int32_t) override { return false; }
  void ShowWaitDlg(const std::string&) override {}
  void CloseWaitDlg() override {}
  void ApplicationMinimize() override {}
  void ApplicationRestore() override { calls += "restore"; }
  std::string calls;
};

// The form lives on the stack, so releasing ref at the end of the inner block must leave it usable
// for the later ApplicationRestore. The calls string records the method name with its parameter
// count, then the code, then the restore.
TEST_F(PublicTypes, MainFormIsReachedByItsIdentityWithoutCounting) {
  FakeMainForm form;
  _MainForm = &form;
  {
    IPtr<IMainForm> ref;
    ASSERT_TRUE(Supports<IMainForm>(static_cast<TObject*>(&form), ref));
    ref->ExecuteJavaScript("OnHstCloseMeeting", TValueList{});
    ref->ExecuteJavaScript("x=1", "", 0);
  }
  _MainForm->ApplicationRestore();
  EXPECT_EQ(form.calls, "call:OnHstCloseMeeting/0code:x=1restore");
}

using PageArgs = const std::vector<std::string>&;

// Handlers of every shape the test compares: two plain methods, two virtual ones and a const one;
// the child overrides V.
struct THandlerOwner : TObject {
  void A(TObject*, int32_t, const std::string&, PageArgs, bool&) {}
  void B(TObject*, int32_t, const std::string&, PageArgs, bool&) {}
  virtual void V(TObject*, int32_t, const std::string&, PageArgs, bool&) {}
  virtual void W(TObject*, int32_t, const std::string&, PageArgs, bool&) {}
  void K(TObject*, int32_t, const std::string&, PageArgs, bool&) const {}
};
struct THandlerOwnerChild : THandlerOwner {
  void V(TObject*, int32_t, const std::string&, PageArgs, bool&) override {}
};
void PlainOne(TObject*, int32_t, const std::string&, PageArgs, bool&) {}
void PlainTwo(TObject*, int32_t, const std::string&, PageArgs, bool&) {}

// SameCode compares the code a handler runs, not the object it is bound to. One method on two
// objects is the same, an override is different code, and two null handlers are never the same.
// Each pair is checked both ways.
TEST(PageMessageHandler, SameCodeIsTheSameMethodFunctionOrLambdaWhateverItIsBoundTo) {
  using H = TOnMethodProcessMessageReceived;
  THandlerOwner x, y;
  THandlerOwnerChild child;
  int hits = 0;
  auto counting = [&hits](TObject*, int32_t, const std::string&, PageArgs, bool&) { ++hits; };
  auto other = [](TObject*, int32_t, const std::string&, PageArgs, bool&) {};
  struct Case {
    const char* name;
    H a, b;
    bool same;
  } cases[] = {
      {"one method, two objects", {&x, &THandlerOwner::A}, {&y, &THandlerOwner::A}, true},
      {"two methods, one object", {&x, &THandlerOwner::A}, {&x, &THandlerOwner::B}, false},
      {"one virtual method", {&x, &THandlerOwner::V}, {&y, &THandlerOwner::V}, true},
      {"two virtual methods", {&x, &THandlerOwner::V}, {&x, &THandlerOwner::W}, false},
      {"an override", {&x, &THandlerOwner::V}, {&child, &THandlerOwnerChild::V}, false},
      {"a const method", {&x, &THandlerOwner::K}, {&y, &THandlerOwner::K}, true},
      {"one function", PlainOne, PlainOne, true},
      {"two functions", PlainOne, PlainTwo, false},
      {"one lambda", counting, counting, true},
      {"two lambdas", counting, other, false},
      {"a method and a function", {&x, &THandlerOwner::A}, PlainOne, false},
      {"no handler", nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.SameCode(c.b), c.same) << c.name;
    EXPECT_EQ(c.b.SameCode(c.a), c.same) << c.name;
  }
  // The handler calls what it was made of.
  bool handled = false;
  // The handler runs the lambda it holds, so hits goes from 0 to 1. Handlers built from nullptr or
  // a null function pointer test as false.
  const H call(counting);
  call(nullptr, 1, "n", {}, handled);
  EXPECT_EQ(hits, 1);
  EXPECT_FALSE(H(nullptr));
  EXPECT_FALSE(H(static_cast<void (*)(TObject*, int32_t, const std::string&, PageArgs, bool&)>(nullptr)));
}

}  // namespace
