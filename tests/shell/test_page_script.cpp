/*
 * These tests cover the JS_MAIN script functions. Each function converts page arguments, builds a
 * named page message and sends it through the _OnPostCefMessage hook, then answers a status, an id
 * or a value. RecordingPost replaces the hook to capture every message and return a result chosen
 * by the test. The fixture clears the shared value store and page-message gate, trusts one origin,
 * and opens a TRenderCallScope whose CallerSink reports the calling frame. The conversion helpers
 * are tested without the fixture, and PostCefMessage is tested with a sink that records what
 * leaves.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "RecordingLog.h"
#include "deskbase/PublicTypes.h"
#include "deskbase/Utils.h"
#include "platform/RenderCallScope.h"
#include "shell/PageMessages.h"
#include "shell/PageScript.h"

namespace {

struct Sent {
  std::string name;
  TValueList values;
  int32_t toProcess;
};
// Every message sent through RecordingPost, in order; tests clear it before each call they check.
std::vector<Sent> g_sent;
// What RecordingPost reports back, letting a test make the send appear to fail.
bool g_sendResult = true;

bool RecordingPost(const std::string& name, const TValueList& values, int32_t toProcess) {
  g_sent.push_back({name, values, toProcess});
  return g_sendResult;
}

// A linear search that throws for an unknown name, so a misspelled function fails the test instead
// of reading past the table.
const TJsMethod& Method(const std::string& name) {
  for (const auto& m : MainExtensionClass().methods)
    if (m.name == name) return m;
  throw std::runtime_error("no method " + name);
}

// Runs a function on arguments that are already converted, bypassing ConvertJsArgs.
std::string Call(const std::string& name, const TJsArgs& args) { return Method(name).func(args); }

// A generated id is matched as exactly 32 upper-case hex digits.
bool IsNewId(const std::string& s) { return std::regex_match(s, std::regex("[0-9A-F]{32}")); }

constexpr const char* kTrustedPage = "https://app.example/index.html";

// The frame a call comes from, as the web extension tells it.
struct CallerSink : IPageMessageSink {
  TRenderCaller caller;
  // This sink refuses every send; messages in these tests go through the hook instead.
  bool SendPageMessage(const std::string&, const TValueList&) override { return false; }
  TRenderCaller Caller() override { return caller; }
};

// Every call comes from a frame of the trusted origin unless a test says
// otherwise.
class PageScript : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sent.clear();
    g_sendResult = true;
    // The previous hook is saved so TearDown can restore it for other suites.
    saved_ = _OnPostCefMessage;
    _OnPostCefMessage = RecordingPost;
    ScriptValueStore().Clear();
    PageMessageGate().Clear();
    PageMessageGate().TrustOrigin(kTrustedPage);
    sink_.caller = {kTrustedPage, "https://app.example"};
    // The scope lives in an optional, so TearDown can end it before the hook and the gate are
    // reset.
    scope_.emplace(&sink_);
  }
  void TearDown() override {
    scope_.reset();
    PageMessageGate().Clear();
    _OnPostCefMessage = saved_;
    ScriptValueStore().Clear();
  }
  TOnPostCefMessage saved_ = nullptr;
  CallerSink sink_;
  std::optional<TRenderCallScope> scope_;
};

TEST(PageConversions, Flag) {
  EXPECT_TRUE(PageFlag("1"));
  // Only the exact text "1" is true; any other spelling, sign, padding or case is false.
  for (const char* t : {"true", "01", " 1", "1 ", "", "0", "-1", "TRUE"}) EXPECT_FALSE(PageFlag(t)) << t;
}

TEST(PageConversions, StrictWholeNumber) {
  const struct {
    const char* text;
    int32_t value;
  } good[] = {{"0", 0},          {"800", 800},        {"-5", -5},         {"007", 7},
              {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
  for (const auto& g : good) {
    EXPECT_EQ(PageInt(g.text, "x"), g.value) << g.text;
    EXPECT_EQ(PageIntOr0(g.text), g.value) << g.text;
  }
  // Padding, fractions, exponents, hex, currency, a plus sign, full-width digits and values
  // outside int32 all throw for PageInt, while PageIntOr0 returns 0.
  for (const char* bad : {"", " 1", "1 ", "1.0", "1e3", "abc", "0x10", "$10", "2147483648", "-2147483649",
                          "-", "+", "+7", "--1", "\xEF\xBC\x91" /* fullwidth 1 */, "99999999999999999999"}) {
    EXPECT_THROW(PageInt(bad, "width"), EJsError) << bad;
    EXPECT_EQ(PageIntOr0(bad), 0) << bad;
  }
  // The error names both the parameter and the text it could not read.
  try {
    PageInt("abc", "width");
  } catch (const EJsError& e) {
    EXPECT_NE(e.Message().find("width"), std::string::npos);
    EXPECT_NE(e.Message().find("abc"), std::string::npos);
  }
}

TEST(PageConversions, IsNewerVersion) {
  // Parts split at '.' or the full-width '。' and compare as numbers, so 7.0.10 beats 7.0.7, and an
  // extra trailing part, even 0, makes the version newer.
  for (const char* newer : {"7.0.8", "7.1", "8", "7.0.7.0", "7。0。8", "7.0.10", "7.0。8", "07.0.8"})
    EXPECT_TRUE(IsNewerVersion("7.0.7", newer)) << newer;
  for (const char* notNewer : {"7.0.7", "7.0.07", "7.0", "7", "6.9.9.9", "7.0.6", "-8"})
    EXPECT_FALSE(IsNewerVersion("7.0.7", notNewer)) << notNewer;
  // Parts are compared only as far as needed; a compared part that is not a
  // whole number fails the call.
  EXPECT_TRUE(IsNewerVersion("7.0.7", "7.1.x"));
  EXPECT_TRUE(IsNewerVersion("7.0.7", "7.0.7.beta"));
  // A first part that differs but is not a whole number, an empty part, or a text with no '.'
  // separators throws.
  for (const char* bad : {"7.x", "", "7..8", "v8", "7.0.8 ", "7,0,8"})
    EXPECT_THROW(IsNewerVersion("7.0.7", bad), EJsError) << bad;
}

TEST_F(PageScript, DescriptorListsTheFunctionsInDeclarationOrder) {
  const TJsClass js = MainExtensionJsClass();
  EXPECT_EQ(js.JSName, "JS_MAIN");
  ASSERT_EQ(js.JsClass, &MainExtensionClass());
  const std::vector<std::string> names{
      "NewPage",       "NewChildForm",      "NewChildForm1",    "NewWebChildForm",  "ClosePage",
      "CloseChildForm", "HideChildForm",    "ExecuteChildFormMethod", "UpdateApp", "GetMac",
      "GetIMEI",       "DownLoadFile",      "DownLoadMultiFile", "ExecuteApplication", "OpenLoading",
      "CloseLoading",  "FreeResources",     "SetValue",         "GetValue",         "DelKey",
      "HttpGet",       "ApplicationMinimize", "ShowSoftKeyboard", "HideSoftKeyboard", "ApplicationRestore",
      "Screenshot",    "ScreenshotFull",    "WriteLog"};
  const auto& methods = js.JsClass->methods;
  // The descriptor holds exactly 28 functions, in the order of the names list.
  ASSERT_EQ(methods.size(), 28u);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(methods[i].name, names[i]);
    EXPECT_NE(methods[i].func, nullptr);
  }
  using K = TJsParamKind;
  const std::vector<K> twelveTexts(12, K::Text);
  EXPECT_EQ(Method("NewPage").params, twelveTexts);
  EXPECT_EQ(Method("NewWebChildForm").params, std::vector<K>(9, K::Text));
  EXPECT_EQ(Method("ExecuteChildFormMethod").params, std::vector<K>(4, K::Text));
  EXPECT_EQ(Method("HttpGet").params, (std::vector<K>{K::Text, K::Text, K::Int}));
  EXPECT_EQ(Method("Screenshot").params, (std::vector<K>{K::Int, K::Int, K::Int, K::Int, K::Int, K::Text}));
  EXPECT_EQ(Method("ScreenshotFull").params, (std::vector<K>{K::Int, K::Text}));
  EXPECT_EQ(Method("WriteLog").params, (std::vector<K>{K::Text, K::Int}));
  EXPECT_TRUE(Method("GetMac").params.empty());
  // Only those four functions take integers.
  int withInts = 0;
  for (const auto& m : methods)
    for (K k : m.params)
      if (k == K::Int) {
        ++withInts;
        break;
      }
  EXPECT_EQ(withInts, 4);
}

// Every function that sends: the page message, its values by position and
// kind, and the result when sent.
TEST_F(PageScript, MessagesByFunction) {
  // NewPage moves the form id from the first page argument to position 10. Its flags become
  // booleans only for "1": the page's "0", "1", "true" become false, true, false. DownLoadFile
  // inserts 0 at position 1. Screenshot, ScreenshotFull and WriteLog send their integers as text,
  // while HttpGet keeps its integer.
  const struct {
    const char* function;
    TJsArgs args;
    const char* message;
    TValueList values;
    const char* result;
  } cases[] = {
      {"NewPage",
       {"F1", "1", "800", "600", "u", "c", "0", "1", "true", "10", "-20", "{\"a\":1}"},
       "mainform_NewPage1",
       {true, 800, 600, "u", "c", false, true, false, 10, -20, "F1", "{\"a\":1}"},
       "F1"},
      {"NewChildForm",
       {"F", "C", "t", "1", "2", "3", "4", "p"},
       "mainform_NewChildForm1",
       {"F", "C", "t", 1, 2, 3, 4, "p"},
       "C"},
      {"NewChildForm1",
       {"F", "C", "t", "1", "2", "3", "4", "p"},
       "mainform_NewChildForm1",
       {"F", "C", "t", 1, 2, 3, 4, "p"},
       "C"},
      {"NewWebChildForm",
       {"F", "C", "t", "1", "2", "3", "4", "p", "http://x/"},
       "CEFPROCESSNewWebChildForm",
       {"F", "C", "t", 1, 2, 3, 4, "p", "http://x/"},
       "C"},
      {"ClosePage", {"F"}, "mainform_ClosePage", {"F"}, "0"},
      {"CloseChildForm", {"F", "C"}, "mainform_CloseChildForm", {"F", "C"}, "0"},
      {"HideChildForm", {"F", "C"}, "mainform_HideChildForm", {"F", "C"}, "0"},
      {"ExecuteChildFormMethod", {"F", "C", "p", "5"}, "mainform_executeChildFormMethod", {"F", "C", "p", 5}, "0"},
      {"ExecuteChildFormMethod", {"F", "C", "p", "abc"}, "mainform_executeChildFormMethod", {"F", "C", "p", 0}, "0"},
      {"UpdateApp", {"7.0.8", "http://x/up.js"}, "mainform_UpdateApp", {"http://x/up.js"}, "0"},
      {"DownLoadFile", {"a.pdf;b.pdf", "http://x/"}, "mainform_DownLoadFile", {"a.pdf;b.pdf", 0, "http://x/"}, "0"},
      {"DownLoadMultiFile", {"a;b", ""}, "mainform_DownLoadFile", {"a;b", 0, ""}, "0"},
      {"ExecuteApplication", {"app", "-x \"y\""}, "mainform_executeApplication", {"app", "-x \"y\""}, "0"},
      {"OpenLoading", {"main"}, "mainform_OpenLoading", {"main"}, "0"},
      {"CloseLoading", {"main"}, "mainform_CloseLoading", {"main"}, "0"},
      {"FreeResources", {}, "mainform_FreeResources", {}, "0"},
      {"HttpGet", {"http://x/", "ok", 3}, "mainform_http_get", {"http://x/", "ok", 3}, "0"},
      {"ApplicationMinimize", {}, "mainform_ApplicationMinimize", {}, "0"},
      {"ShowSoftKeyboard", {}, "mainform_ShowSoftKeyboard", {}, "0"},
      {"HideSoftKeyboard", {}, "mainform_HideSoftKeyboard", {}, "0"},
      {"ApplicationRestore", {}, "mainform_ApplicationRestore", {}, "0"},
      {"Screenshot", {1, -2, 3, 4, 0, "s.png"}, "mainform_Screenshot", {"1", "-2", "3", "4", "0", "s.png"}, "0"},
      {"ScreenshotFull", {2, "s.png"}, "mainform_ScreenshotFull", {"2", "s.png"}, "0"},
      {"WriteLog", {"line", 7}, "mainform_WriteLog", {"line", "7"}, "0"},
  };
  for (const auto& c : cases) {
    g_sent.clear();
    g_sendResult = true;
    EXPECT_EQ(Call(c.function, c.args), c.result) << c.function;
    ASSERT_EQ(g_sent.size(), 1u) << c.function;
    EXPECT_EQ(g_sent[0].name, c.message) << c.function;
    EXPECT_EQ(g_sent[0].values, c.values) << c.function;
    // Every message goes to process 0.
    EXPECT_EQ(g_sent[0].toProcess, 0) << c.function;

    // Not sent: a status function answers "-1", an id function its id,
    // UpdateApp "0".
    g_sent.clear();
    g_sendResult = false;
    // When the send fails, a function whose sent result is "0" answers "-1", except UpdateApp,
    // which answers "0" either way. Id functions still answer their id.
    const std::string expected = std::string(c.result) == "0" && std::string(c.function) != "UpdateApp"
                                     ? "-1"
                                     : c.result;
    EXPECT_EQ(Call(c.function, c.args), expected) << c.function;
  }
}

TEST_F(PageScript, WithoutTheSenderHookNothingIsSent) {
  // With no hook, every function behaves as it does when a send fails.
  _OnPostCefMessage = nullptr;
  EXPECT_EQ(Call("ClosePage", {"F"}), "-1");
  EXPECT_EQ(Call("NewChildForm", {"F", "C", "t", "1", "2", "3", "4", "p"}), "C");
  EXPECT_EQ(Call("UpdateApp", {"8", "u"}), "0");
}

// In the browser process there is no calling frame: nothing leaves, the
// status functions say so and the id functions still answer an id.
TEST_F(PageScript, OutsideAScriptCallWithTheShellSender) {
  // With the fixture's sink, which refuses every send, the real sender reports failure.
  _OnPostCefMessage = PostCefMessage;
  EXPECT_TRUE(IsNewId(Call("NewPage", {"", "0", "800", "600", "u", "c", "0", "0", "0", "0", "0", ""})));
  EXPECT_EQ(Call("ClosePage", {"F"}), "-1");
  EXPECT_EQ(Call("UpdateApp", {"9", "u"}), "0");
}

TEST_F(PageScript, EmptyIdsAreNewIdsCarriedInTheMessage) {
  // The generated id is the result and is also carried at position 10 of the message; position 2
  // is the height.
  const std::string id = Call("NewPage", {"", "0", "800", "600", "u", "c", "0", "0", "0", "0", "0", ""});
  EXPECT_TRUE(IsNewId(id)) << id;
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].values[10], TValue(id));
  EXPECT_EQ(g_sent[0].values[2], TValue(600));

  for (const char* f : {"NewChildForm", "NewChildForm1", "NewWebChildForm"}) {
    g_sent.clear();
    // The child id, position 1 of the message, is generated when empty; the form id at position 0
    // passes through.
    const std::string child = Call(f, {"F", "", "t", "1", "2", "3", "4", "p", "u"});
    EXPECT_TRUE(IsNewId(child)) << f;
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].values[1], TValue(child)) << f;
    EXPECT_EQ(g_sent[0].values[0], TValue("F")) << f;
  }
  // A blank is not empty.
  EXPECT_EQ(Call("NewChildForm", {"F", " ", "t", "1", "2", "3", "4", "p"}), " ");
  // Not sent: the new id is still the result.
  g_sendResult = false;
  EXPECT_TRUE(IsNewId(Call("NewPage", {"", "0", "1", "1", "", "", "0", "0", "0", "0", "0", ""})));
}

// A position that must be a whole number and is not: the call throws the
// script error and sends nothing.
TEST_F(PageScript, NotAWholeNumberFailsTheCallWithoutSending) {
  const struct {
    const char* function;
    TJsArgs args;
  } cases[] = {
      {"NewPage", {"F", "0", "80.5", "600", "u", "c", "0", "0", "0", "0", "0", ""}},
      {"NewPage", {"F", "0", "800", "600", "u", "c", "0", "0", "0", "", "0", ""}},
      {"NewChildForm", {"F", "C", "t", "top", "2", "3", "4", "p"}},
      {"NewChildForm1", {"F", "C", "t", "1", "2", "3", " 4", "p"}},
      {"NewWebChildForm", {"F", "C", "t", "1", "0x2", "3", "4", "p", "u"}},
      {"UpdateApp", {"7.x", "u"}},
      {"UpdateApp", {"", "u"}},
  };
  for (const auto& c : cases) {
    g_sent.clear();
    EXPECT_THROW(Call(c.function, c.args), EJsError) << c.function;
    EXPECT_TRUE(g_sent.empty()) << c.function;
  }
}

TEST_F(PageScript, UpdateAppSendsOnlyForANewerVersion) {
  // None of these is newer than the version the tests treat as current, so UpdateApp answers "0"
  // and sends nothing. 7.0.8 in MessagesByFunction does send.
  for (const char* v : {"7.0.7", "7.0.07", "6.9", "7"}) {
    EXPECT_EQ(Call("UpdateApp", {v, "u"}), "0") << v;
    EXPECT_TRUE(g_sent.empty()) << v;
  }
  EXPECT_EQ(Call("UpdateApp", {"7。1", "u"}), "0");
  EXPECT_EQ(g_sent.size(), 1u);
}

TEST_F(PageScript, MacFunctionsAnswerInTheProcess) {
  // Both functions answer GetMacAddress() directly, without sending a message.
  const std::string mac = GetMacAddress();
  EXPECT_EQ(Call("GetMac", {}), mac);
  EXPECT_EQ(Call("GetIMEI", {}), mac);
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(PageScript, ValueStore) {
  // SetValue and DelKey answer the number of keys afterwards: replacing a, deleting the absent b,
  // adding "" (2) and adding neg (3). GetValue answers "-1" for an absent key, which a stored "-1"
  // cannot be told apart from. Keys are case-sensitive.
  EXPECT_EQ(Call("SetValue", {"a", "1"}), "1");
  EXPECT_EQ(Call("SetValue", {"a", "2"}), "1");
  EXPECT_EQ(Call("GetValue", {"a"}), "2");
  EXPECT_EQ(Call("GetValue", {"A"}), "-1");
  EXPECT_EQ(Call("DelKey", {"b"}), "1");
  EXPECT_EQ(Call("SetValue", {"", ""}), "2");
  EXPECT_EQ(Call("GetValue", {""}), "");
  EXPECT_EQ(Call("SetValue", {"neg", "-1"}), "3");
  EXPECT_EQ(Call("GetValue", {"neg"}), Call("GetValue", {"absent"}));
  EXPECT_EQ(Call("DelKey", {"a"}), "2");
  EXPECT_EQ(Call("GetValue", {"a"}), "-1");
  EXPECT_TRUE(g_sent.empty());
  // One store for the whole process: what one page set, another page reads.
  EXPECT_EQ(ScriptValueStore().GetValue("neg"), "-1");
  EXPECT_EQ(ScriptValueStore().Count(), 2u);
}

// The store and the terminal id are the deployment's: a frame the gate does
// not trust (another origin, an opaque one on the trusted address, or no
// frame at all) gets a script error, and each origin is logged once.
TEST_F(PageScript, StoreAndTerminalIdAnswerOnlyTrustedFrames) {
  // Set before the log is installed, so the log holds only refusals.
  ASSERT_EQ(Call("SetValue", {"session", "s3cr3t"}), "1");
  auto log = RecordingLog::Install();
  // Refused callers: another origin twice, the opaque origin "null" on the trusted address and on
  // a data: URI, and no frame at all.
  const TRenderCaller refused[] = {
      {"https://evil.example/frame.html", "https://evil.example"},
      {"https://evil.example/other.html", "https://evil.example"},
      {kTrustedPage, "null"},  // sandboxed
      {"data:text/html,<script>", "null"},
      {"", ""},  // outside a script call
  };
  for (const TRenderCaller& c : refused) {
    sink_.caller = c;
    for (const char* f : {"GetValue", "DelKey"}) EXPECT_THROW(Call(f, {"session"}), EJsError) << f << " " << c.frameUri;
    EXPECT_THROW(Call("SetValue", {"session", "forged"}), EJsError) << c.frameUri;
    for (const char* f : {"GetMac", "GetIMEI"}) EXPECT_THROW(Call(f, {}), EJsError) << f << " " << c.frameUri;
  }
  RecordingLog::Uninstall();
  // No refused SetValue changed the stored value.
  EXPECT_EQ(ScriptValueStore().GetValue("session"), "s3cr3t");
  // evil.example once, every opaque origin (and no frame) as one.
  ASSERT_EQ(log->lines.size(), 2u);
  EXPECT_EQ(log->lines[0].text, "页面调用来源[https://evil.example]不受信任，已拒绝");
  EXPECT_EQ(log->lines[1].text.rfind("页面调用来源[null ", 0), 0u) << log->lines[1].text;
  // A page of the trusted origin, an about:blank frame it made included.
  sink_.caller = {"about:blank", "https://app.example"};
  // Trust follows the frame's origin, not its URI, so about:blank under the trusted origin is
  // accepted.
  EXPECT_EQ(Call("GetValue", {"session"}), "s3cr3t");
}

// Page arguments reach the functions through the shared conversion table.
TEST_F(PageScript, IntegerParametersGoThroughTheScriptConversion) {
  const TJsMethod& httpGet = Method("HttpGet");
  TJsValueIn url{TJsValueIn::Kind::String, 0, false, "http://x/"};
  TJsValueIn exp{TJsValueIn::Kind::Number, 0, false, "0"};
  TJsValueIn idx{TJsValueIn::Kind::String, 0, false, "12"};
  // ConvertJsArgs converts by the method's parameter kinds. The Text parameter keeps the number's
  // text "0", and the Int parameter parses the string "12" into 12.
  EXPECT_EQ(httpGet.func(ConvertJsArgs(httpGet, {url, exp, idx})), "0");
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].values, (TValueList{"http://x/", "0", 12}));
  TJsValueIn bad{TJsValueIn::Kind::String, 0, false, "abc"};
  // A text that is not a whole number at an Int position fails the conversion.
  EXPECT_THROW(ConvertJsArgs(httpGet, {url, exp, bad}), EJsError);
}

// What the web extension would send from the calling frame.
struct RecordingSink : IPageMessageSink {
  // Every message this sink accepted, with its values as given.
  std::vector<std::pair<std::string, TValueList>> sent;
  bool SendPageMessage(const std::string& name, const TValueList& values) override {
    sent.emplace_back(name, values);
    return true;
  }
};

TEST(PostCefMessage, SendsThroughTheCallingFrameOnlyToTheBrowserProcess) {
  RecordingSink sink;
  // With no render call scope, there is no frame to send through.
  EXPECT_FALSE(PostCefMessage("x", {1}, 0)) << "outside a script call";
  const TValueList values{1, true, int64_t(0x100000002LL), "t", TValue::Other()};
  {
    TRenderCallScope scope(&sink);
    EXPECT_TRUE(PostCefMessage("hst_Client", values, 0));
    // Only process 0 is accepted as a destination.
    EXPECT_FALSE(PostCefMessage("hst_Client", values, 1));
  }
  EXPECT_FALSE(PostCefMessage("hst_Client", values, 0));
  ASSERT_EQ(sink.sent.size(), 1u);
  EXPECT_EQ(sink.sent[0].first, "hst_Client");
  // The values arrive unchanged, the 64-bit value and Other included.
  EXPECT_EQ(sink.sent[0].second, values);
}

}  // namespace
