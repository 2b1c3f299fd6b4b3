/*
 * These tests drive RoutePageMessage. It takes a message name, an optional argument list and a
 * source: main window or not, frame URI, sender object and origin. The origin gate is checked
 * first, and an untrusted source is logged and stops there. Otherwise the exact name picks a
 * receiver call, allowed only from the main window for some names and from any window for others,
 * or a handler registered under that name, or the message is dropped. The outcome reports the
 * route and whether the message was handled. Recorder turns each receiver call into one text line.
 * The second fixture tests ConfigurePageMessageGate, which builds a gate from the start address,
 * the program folder and Config.ini.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "RecordingLog.h"
#include "base/BaseConsts.h"
#include "shell/PageMessages.h"
#include "tessel/ProgramFolder.h"

namespace {

// The only origin trusted in the PageMessages fixture; Route uses this address unless a test
// passes another.
constexpr const char* kTrusted = "https://app.example/index.html";

// Records which receiver operation ran and with what.
struct Recorder : TPageMessageReceivers {
  std::vector<std::string> calls;
  TNewPageRequest page;
  TNewChildFormRequest child;

  void Add(std::string s) { calls.push_back(std::move(s)); }
  void UpdateApp(const std::string& u) override { Add("UpdateApp " + u); }
  void DownLoadFile(const std::string& f, const std::string& p, const std::string& u) override {
    Add("DownLoadFile " + f + "|" + p + "|" + u);
  }
  void DownLoadAndPrint(const std::string& d, const std::string& f, const std::string& p,
                        const std::string& u) override {
    Add("DownLoadAndPrint " + d + "|" + f + "|" + p + "|" + u);
  }
  void FreeResources() override { Add("FreeResources"); }
  void OpenLoading(const std::string& id) override { Add("OpenLoading " + id); }
  void CloseLoading(const std::string& id) override { Add("CloseLoading " + id); }
  void ExecuteApplication(const std::string& a, const std::string& p) override {
    Add("ExecuteApplication " + a + "|" + p);
  }
  void ApplicationMinimize() override { Add("ApplicationMinimize"); }
  void NewPage(const TNewPageRequest& r) override {
    page = r;
    Add("NewPage " + r.formId);
  }
  void ClosePage(const std::string& id) override { Add("ClosePage " + id); }
  void NewChildForm(const TNewChildFormRequest& r) override {
    child = r;
    Add("NewChildForm " + r.formId + "|" + r.childFormId);
  }
  void CloseChildForm(const std::string& f, const std::string& c) override { Add("CloseChildForm " + f + "|" + c); }
  void HideChildForm(const std::string& f, const std::string& c) override { Add("HideChildForm " + f + "|" + c); }
  void ExecuteChildFormMethod(const std::string& f, const std::string& c, const std::string& p,
                              int32_t t) override {
    Add("ExecuteChildFormMethod " + f + "|" + c + "|" + p + "|" + std::to_string(t));
  }
};

// One call into a module handler, as that handler received it.
struct ModuleCall {
  TObject* sender;
  int32_t sourceProcess;
  std::string name;
  std::vector<std::string> params;
};

class PageMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    gate.TrustOrigin(kTrusted);
    // This handler sets result to true, and the outcome then reports the message as handled.
    handlers.Set("hst_Client", [this](TObject* s, int32_t p, const std::string& n,
                                      const std::vector<std::string>& a, bool& result) {
      module.push_back({s, p, n, a});
      result = true;
    });
  }

  // The origin defaults to "", and then the tests show that the frame URI alone decides trust. A
  // given origin such as "null" is checked instead, even on the trusted URI.
  TPageMessageOutcome Route(bool mainWindow, const std::string& name, const TValueList* args,
                            const std::string& uri = kTrusted, const std::string& origin = "") {
    // The sender object's address is passed so that tests can see module handlers receive that
    // same object.
    TPageMessageSource src{mainWindow, uri, &senderObject, origin};
    return RoutePageMessage(src, name, args, rec, gate, handlers);
  }

  TOriginGate gate;
  TProcessMessageHandlers handlers;
  Recorder rec;
  std::vector<ModuleCall> module;
  TObject senderObject;
};

// The eight names only the main window acts on, with their arguments read
// as text: acted on in the main window, elsewhere they fall through to a
// module handler of the same name (none here: dropped).
TEST_F(PageMessages, MainWindowNames) {
  const struct {
    const char* name;
    TValueList args;
    const char* call;
  } cases[] = {
      {"mainform_UpdateApp", {"http://x/up.js"}, "UpdateApp http://x/up.js"},
      {"mainform_DownLoadFile", {"a.pdf", 0, "http://x/"}, "DownLoadFile a.pdf||http://x/"},
      {"DownLoadAndPrint", {"print", "a.pdf", "1", ""}, "DownLoadAndPrint print|a.pdf|1|"},
      {"mainform_FreeResources", {}, "FreeResources"},
      {"mainform_OpenLoading", {"main"}, "OpenLoading main"},
      {"mainform_CloseLoading", {"F"}, "CloseLoading F"},
      {"mainform_executeApplication", {"notepad.exe", true}, "ExecuteApplication notepad.exe|"},
      {"mainform_ApplicationMinimize", {}, "ApplicationMinimize"},
  };
  for (const auto& c : cases) {
    rec.calls.clear();
    auto out = Route(true, c.name, &c.args);
    EXPECT_EQ(out.route, TPageMessageRoute::MainWindow) << c.name;
    // Even when acted on in the main window, these names leave handled false.
    EXPECT_FALSE(out.handled) << c.name;
    EXPECT_EQ(rec.calls, std::vector<std::string>{c.call}) << c.name;

    rec.calls.clear();
    out = Route(false, c.name, &c.args);
    // From another window, with no handler registered under that name, the message is dropped and
    // no receiver runs.
    EXPECT_EQ(out.route, TPageMessageRoute::Dropped) << c.name;
    EXPECT_TRUE(rec.calls.empty()) << c.name;
  }
}

TEST_F(PageMessages, MainWindowNameFromAnotherWindowReachesAModuleHandlerOfThatName) {
  handlers.Set("mainform_DownLoadFile", [this](TObject* s, int32_t p, const std::string& n,
                                               const std::vector<std::string>& a, bool&) {
    module.push_back({s, p, n, a});
  });
  const TValueList args{"a.pdf", 0, "http://x/"};
  const auto out = Route(false, "mainform_DownLoadFile", &args);
  EXPECT_EQ(out.route, TPageMessageRoute::ModuleHandler);
  // The handler leaves result untouched, so the outcome is not handled, and its parameters come as
  // text with the 0 read as "".
  EXPECT_FALSE(out.handled);
  EXPECT_TRUE(rec.calls.empty());
  ASSERT_EQ(module.size(), 1u);
  EXPECT_EQ(module[0].params, (std::vector<std::string>{"a.pdf", "", "http://x/"}));
}

// The six window names, in every window, read with their typed readers;
// the first three mark the message handled.
TEST_F(PageMessages, PageWindowNamesInEveryWindow) {
  // Positions: center, width, height, url, caption, min, max, close, top, left, formId, params.
  // The checks after the loop read them back by these names.
  const TValueList newPage{true, 800, 600, "u", "c", false, true, false, 10, -20, "F1", "p"};
  // Positions: formId, childFormId, type, top, left, width, height, params.
  const TValueList child{"F", "C", "t", 1, 2, 3, 4, "p"};
  const struct {
    const char* name;
    TValueList args;
    const char* call;
    bool handled;
  } cases[] = {
      {"mainform_NewPage1", newPage, "NewPage F1", true},
      {"mainform_ClosePage", {"F"}, "ClosePage F", true},
      {"mainform_NewChildForm1", child, "NewChildForm F|C", true},
      {"mainform_CloseChildForm", {"F", "C"}, "CloseChildForm F|C", false},
      {"mainform_HideChildForm", {"F", "C"}, "HideChildForm F|C", false},
      {"mainform_executeChildFormMethod", {"F", "C", "p", 5}, "ExecuteChildFormMethod F|C|p|5", false},
  };
  // Each page-window name takes the same route, with the same handled flag, from the main window
  // and from any other window.
  for (bool mainWindow : {true, false})
    for (const auto& c : cases) {
      rec.calls.clear();
      const auto out = Route(mainWindow, c.name, &c.args);
      EXPECT_EQ(out.route, TPageMessageRoute::PageWindow) << c.name;
      EXPECT_EQ(out.handled, c.handled) << c.name;
      EXPECT_EQ(rec.calls, std::vector<std::string>{c.call}) << c.name;
    }

  // rec.page and rec.child hold the requests from the last pass, from a window other than the main
  // window.
  EXPECT_TRUE(rec.page.center);
  EXPECT_EQ(rec.page.width, 800);
  EXPECT_EQ(rec.page.height, 600);
  EXPECT_EQ(rec.page.url, "u");
  EXPECT_EQ(rec.page.caption, "c");
  EXPECT_FALSE(rec.page.min);
  EXPECT_TRUE(rec.page.max);
  EXPECT_FALSE(rec.page.close);
  EXPECT_EQ(rec.page.top, 10);
  EXPECT_EQ(rec.page.left, -20);
  EXPECT_EQ(rec.page.params, "p");
  EXPECT_EQ(rec.child.type, "t");
  EXPECT_EQ(rec.child.top, 1);
  EXPECT_EQ(rec.child.left, 2);
  EXPECT_EQ(rec.child.width, 3);
  EXPECT_EQ(rec.child.height, 4);
  EXPECT_EQ(rec.child.params, "p");
}

// A position of another kind than the receiver reads, or missing, reads
// as "", 0 or false.
TEST_F(PageMessages, MismatchedOrMissingPositionsReadAsEmpty) {
  // Each value has the wrong kind for its position: "1" for the center flag reads false, "800" for
  // width reads 0, true for height reads 0, 5 for url and Other for caption read "". formId, at
  // position 10, is absent and reads "".
  const TValueList wrong{"1", "800", true, 5, TValue::Other()};
  Route(false, "mainform_NewPage1", &wrong);
  EXPECT_FALSE(rec.page.center);
  EXPECT_EQ(rec.page.width, 0);
  EXPECT_EQ(rec.page.height, 0);
  EXPECT_EQ(rec.page.url, "");
  EXPECT_EQ(rec.page.caption, "");
  EXPECT_EQ(rec.page.formId, "");

  // 0x100000007 is 2^32 + 7; as a 32-bit integer only the low 32 bits remain, which gives 7.
  const TValueList big{"F", "C", "p", int64_t(0x100000007LL)};
  Route(false, "mainform_executeChildFormMethod", &big);
  EXPECT_EQ(rec.calls.back(), "ExecuteChildFormMethod F|C|p|7");

  // With every position missing, the three texts read "" and the integer reads 0.
  const TValueList none;
  Route(false, "mainform_executeChildFormMethod", &none);
  EXPECT_EQ(rec.calls.back(), "ExecuteChildFormMethod |||0");
}

TEST_F(PageMessages, ModuleHandlersGetEveryPositionAsText) {
  // Only string values survive conversion to text; the int 7, true, the 64-bit 9 and Other each
  // become "".
  const TValueList args{"meeting_open", 7, true, "host", int64_t(9), TValue::Other()};
  for (bool mainWindow : {true, false}) {
    module.clear();
    const auto out = Route(mainWindow, "hst_Client", &args);
    EXPECT_EQ(out.route, TPageMessageRoute::ModuleHandler);
    EXPECT_TRUE(out.handled);
    ASSERT_EQ(module.size(), 1u);
    EXPECT_EQ(module[0].sender, &senderObject);
    // Every module call in these tests arrives with source process 1.
    EXPECT_EQ(module[0].sourceProcess, 1);
    EXPECT_EQ(module[0].name, "hst_Client");
    EXPECT_EQ(module[0].params, (std::vector<std::string>{"meeting_open", "", "", "host", "", ""}));
  }
  // An empty list is still a list: the handler gets no texts.
  const TValueList empty;
  module.clear();
  Route(false, "hst_Client", &empty);
  ASSERT_EQ(module.size(), 1u);
  EXPECT_TRUE(module[0].params.empty());
}

// Names are exact: another letter case is another name.
TEST_F(PageMessages, NamesMatchExactly) {
  const TValueList args{"F"};
  // Case differs in all but two names. "mainform_NewPage" lacks the 1 of the real page name, and
  // "" is no name.
  for (const char* name : {"MAINFORM_CLOSEPAGE", "mainform_closepage", "HST_CLIENT", "mainform_NewPage", ""}) {
    const auto out = Route(true, name, &args);
    EXPECT_EQ(out.route, TPageMessageRoute::Dropped) << name;
  }
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_TRUE(module.empty());

  // A handler registered under the upper-case name receives that name, while the exact receiver
  // name still goes to the page window.
  handlers.Set("MAINFORM_CLOSEPAGE", [this](TObject*, int32_t, const std::string& n,
                                            const std::vector<std::string>& a, bool&) {
    module.push_back({nullptr, 1, n, a});
  });
  EXPECT_EQ(Route(true, "MAINFORM_CLOSEPAGE", &args).route, TPageMessageRoute::ModuleHandler);
  EXPECT_EQ(Route(true, "mainform_ClosePage", &args).route, TPageMessageRoute::PageWindow);
  ASSERT_EQ(module.size(), 1u);
  EXPECT_EQ(module[0].name, "MAINFORM_CLOSEPAGE");
}

TEST_F(PageMessages, WithoutArgumentListNothingActs) {
  // A null argument list drops the message before any receiver or handler runs, even for a known
  // name.
  for (const char* name : {"mainform_FreeResources", "mainform_ClosePage", "hst_Client"}) {
    const auto out = Route(true, name, nullptr);
    EXPECT_EQ(out.route, TPageMessageRoute::Dropped) << name;
  }
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_TRUE(module.empty());
}

TEST_F(PageMessages, HandlerTableSetReplaceRemove) {
  int first = 0, second = 0;
  handlers.Set("x", [&](TObject*, int32_t, const std::string&, const std::vector<std::string>&, bool&) { ++first; });
  // A second Set for the same name replaces the first handler, so only second is counted.
  handlers.Set("x", [&](TObject*, int32_t, const std::string&, const std::vector<std::string>&, bool&) { ++second; });
  const TValueList args;
  Route(false, "x", &args);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // Setting a null handler removes the entry, so Find returns null and routing drops the name.
  handlers.Set("x", nullptr);
  EXPECT_EQ(handlers.Find("x"), nullptr);
  EXPECT_EQ(Route(false, "x", &args).route, TPageMessageRoute::Dropped);
}

// A handler that removes or replaces its own entry while it runs (a module
// letting go of its name after the message it waited for) keeps running
// with its captures intact; the table holds the new state afterwards.
namespace self_removal {
// Counts the Capture objects alive. The copy constructor also counts, so a value above zero inside
// the handler shows that the running handler's own copy still exists after its table entry was
// replaced or removed.
int liveCaptures = 0;
struct Capture {
  std::shared_ptr<std::string> text = std::make_shared<std::string>("meeting state kept by the handler");
  Capture() { ++liveCaptures; }
  Capture(const Capture& o) : text(o.text) { ++liveCaptures; }
  Capture& operator=(const Capture&) = delete;
  ~Capture() { --liveCaptures; }
};
}  // namespace self_removal

TEST_F(PageMessages, AHandlerThatRemovesOrReplacesItselfFinishesWithItsCaptures) {
  using self_removal::Capture;
  for (bool replace : {false, true}) {
    bool aliveAfterSet = false;
    std::string seen;
    int replacementCalls = 0;
    {
      // Once this block closes, the only copy of capture is the one held by the handler stored in
      // the table.
      Capture capture;
      handlers.Set("hst_Once", [capture, replace, &aliveAfterSet, &seen, &replacementCalls, this](
                                   TObject*, int32_t, const std::string& n, const std::vector<std::string>&,
                                   bool& result) {
        // The handler changes its own table entry while it runs, which is the case this test
        // exercises.
        if (replace)
          handlers.Set(n, [&replacementCalls](TObject*, int32_t, const std::string&, const std::vector<std::string>&,
                                              bool&) { ++replacementCalls; });
        else
          handlers.Set(n, nullptr);
        aliveAfterSet = self_removal::liveCaptures > 0;
        seen = *capture.text;  // the capture of the running handler
        result = true;
      });
    }
    const TValueList args{"x"};
    const auto out = Route(false, "hst_Once", &args);
    EXPECT_TRUE(aliveAfterSet) << "replace=" << replace;
    EXPECT_EQ(seen, "meeting state kept by the handler");
    EXPECT_TRUE(out.handled);
    // The replacement is not run during the same routing that installed it.
    EXPECT_EQ(replacementCalls, 0);
    // The table changed as the handler asked.
    Route(false, "hst_Once", &args);
    EXPECT_EQ(replacementCalls, replace ? 1 : 0);
    EXPECT_EQ(handlers.Find("hst_Once") != nullptr, replace);
    // Clears the entry so the next loop pass starts from an empty table.
    handlers.Set("hst_Once", nullptr);
  }
}

// The gate runs before anything else: an untrusted frame reaches no
// receiver, and its origin is logged once.
TEST_F(PageMessages, UntrustedFramesAreDroppedAndLoggedOnce) {
  auto log = RecordingLog::Install();
  const TValueList args{"F"};
  // These differ from the trusted origin by host, by scheme, by port, or by being opaque (data:
  // and about:blank).
  for (const char* uri : {"https://evil.example/x.html", "https://evil.example/other?y", "http://app.example/index.html",
                          "https://app.example:8443/", "data:text/html,<script>", "about:blank"}) {
    for (bool mainWindow : {true, false}) {
      const auto out = Route(mainWindow, "mainform_ClosePage", &args, uri);
      EXPECT_EQ(out.route, TPageMessageRoute::Untrusted) << uri;
      EXPECT_FALSE(out.handled);
    }
    EXPECT_EQ(Route(true, "hst_Client", &args, uri).route, TPageMessageRoute::Untrusted) << uri;
  }
  // A sandboxed frame on the trusted address speaks for its opaque origin.
  EXPECT_EQ(Route(true, "mainform_ClosePage", &args, kTrusted, "null").route, TPageMessageRoute::Untrusted);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_TRUE(module.empty());
  // evil.example, http://app.example, :8443, and every opaque origin (data:,
  // about:, the sandboxed frame) as one -> four lines.
  EXPECT_EQ(log->lines.size(), 4u);
  for (const auto& l : log->lines) EXPECT_EQ(l.level, 7);
  EXPECT_NE(log->lines[0].text.find("https://evil.example"), std::string::npos) << log->lines[0].text;
  RecordingLog::Uninstall();

  // Same origin, other path or letter case of the host: trusted.
  EXPECT_EQ(Route(true, "mainform_ClosePage", &args, "https://APP.example:443/other/page.html?q").route,
            TPageMessageRoute::PageWindow);
}

// With the log service removed, the message is still reported as untrusted.
TEST_F(PageMessages, UntrustedWithoutLogServiceIsSilent) {
  const TValueList args{"F"};
  _Log = nullptr;
  EXPECT_EQ(Route(true, "mainform_ClosePage", &args, "https://evil.example/").route, TPageMessageRoute::Untrusted);
}

class PageMessageGateConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("corvane-gate-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "pages");
    SetProgramFolder(folder.string());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  void WriteConfig(const std::string& text) { std::ofstream(folder / "Config.ini") << text; }
  std::filesystem::path folder;
};

TEST_F(PageMessageGateConfig, StartAddressProgramFolderAndConfiguredOrigins) {
  // A comma-separated list with spaces around entries and empty entries. b.example:8443 and
  // c.example come out trusted.
  WriteConfig("[Security]\nTrustedOrigins = https://b.example:8443, http://c.example ,,\n");
  TOriginGate gate;
  ConfigurePageMessageGate(gate, "http://a.example:8080/app/index.html");
  const std::string pf = ProgramFolder();
  const struct {
    std::string uri;
    bool trusted;
  } cases[] = {
      {"http://a.example:8080/other", true},
      {"http://a.example/app/index.html", false},
      {"https://a.example:8080/", false},
      {"https://b.example:8443/x", true},
      {"https://b.example/x", false},
      {"http://c.example/", true},
      {"file://" + pf + "pages/index.html", true},
      {"file://" + pf + "pages/../../etc/passwd", false},
      {"file:///etc/passwd", false},
      {"https://evil.example/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gate.IsTrusted(c.uri), c.trusted) << c.uri;

  // The main window's first commit adds its origin (after redirects).
  gate.TrustOrigin("https://sso.example/landing");
  EXPECT_TRUE(gate.IsTrusted("https://sso.example/other"));
  std::filesystem::remove(folder / "Config.ini");
}

}  // namespace
