// A page window's popup and file-chooser events: the rules as tables, then
// real pages in real web views under Xvfb, served by the test server, with
// the popup rule in the temporary program folder's Config.ini.
#include <gtest/gtest.h>

#include <memory>

#include "RunLoop.h"
#include "TestFixtures.h"
#include "base/BaseConsts.h"
#include "platform/App.h"
#include "platform/Browser.h"
#include "platform/Engine.h"
#include "platform/EngineApp.h"
#include "platform/Messages.h"
#include "platform/OpenDialog.h"
#include "platform/Window.h"
#include "shell/PopupUnit.h"
#include "tessel/ProgramFolder.h"

namespace {

using fixture::RunFor;
using fixture::RunUntil;

fixture::TProgramFolder* folder = nullptr;
fixture::TTestServer* server = nullptr;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(fixture::StartApplication("test_popups"));
    folder = new fixture::TProgramFolder;
    folder->LinkLibraries(CORVANE_OUT);
    SetProgramFolder(folder->Path());
    GlobalCEFApp = new TEngineApplication;
    GlobalCEFApp->Set("Cache", folder->Path() + "Cache");
    GlobalCEFApp->Set("LogFile", folder->Path() + "cef.log");
    server = new fixture::TTestServer(CORVANE_SOURCE_DIR "/tests/shell_windows/pages");
  }
  void TearDown() override {
    EngineShutdown();
    BaseUnitEnd();
    TApplication::Finalize();
    delete server;
    delete folder;
    delete GlobalCEFApp;
    GlobalCEFApp = nullptr;
  }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new Environment);

// ---------------------------------------------------------------------------
// The rules

TEST(UrlHostPrefix, KeepsSchemeHostAndPortUpToTheFirstSlash) {
  struct Case {
    const char* url;
    const char* prefix;
  } cases[] = {
      {"http://127.0.0.1:8080/a/b.html?x=1", "http://127.0.0.1:8080/"},
      {"http://Host.Example/Path", "http://Host.Example/"},  // its own letter case
      {"HTTP://HOST/x", "HTTP://HOST/"},
      {"  \t http://h:8080/x \r\n", "http://h:8080/"},  // blanks and control characters trimmed
      {"https://h.example/x", "https://"},              // the scheme's second slash
      {"https://", "https://"},
      {"http://h.example", "http://"},  // no slash after the first seven characters
      {"about:blank", "about:b"},
      {"http:/", "http:/"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlHostPrefix(c.url), c.prefix) << "[" << c.url << "]";
}

TEST(QvexFilter, TranslatesEveryEntryWhenTheFirstBeginsWithTheCode) {
  using V = std::vector<std::string>;
  struct Case {
    V accept;
    const char* filter;
  } cases[] = {
      {V{"qvex/sheet-wj|xls+xlsx", "qvex/-sywj|*"}, "sheet文件|*.xls;*.xlsx|所有文件|*.*|"},
      {V{"qvex/-syzcdwj|doc+docx+wps"}, "所有支持的文件|*.doc;*.docx;*.wps|"},
      {V{"qvex/-zcdwj|png"}, "支持的文件|*.png|"},
      // Only the first "-wj" is a code; capitals are codes too.
      {V{"qvex/a-wj-wj|x"}, "a文件-wj|*.x|"},
      {V{"qvex/a-WJ|x"}, "a文件|*.x|"},
      {V{"qvex/-SYWJ|*"}, "所有文件|*.*|"},
      // Entries after the first are translated whatever they begin with.
      {V{"qvex/a|x", "image/png", "QVEX/b-wj|y"}, "a|*.x|image/png|QVEX/b文件|*.y|"},
      // An entry without "|" stays malformed; the dialog reads what it can.
      {V{"qvex/plain"}, "plain|"},
      // The engine's own dialog: no list, a plain type first, or the code
      // written in capitals first.
      {V{}, ""},
      {V{"image/png", "qvex/a|x"}, ""},
      {V{".txt"}, ""},
      {V{"QVEX/sheet-wj|xls"}, ""},
      {V{"Qvex/sheet|xls"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QvexDialogFilter(c.accept), c.filter) << ::testing::PrintToString(c.accept);
}

TEST(QvexFilter, ModesSetTheDialogsMultipleSelectionOrLeaveIt) {
  struct Case {
    std::vector<int> modes;
    bool multi;
  } cases[] = {
      {{1}, true}, {{1, 3}, true}, {{1, 0}, false}, {{1, 2}, false}, {{0, 1, 4}, true}, {{1, 3, 0, 0x2000}, false},
      {{3}, false},
  };
  for (const auto& c : cases) {
    TOpenDialog dialog;
    for (int m : c.modes) ApplyChooserMode(dialog, m);
    EXPECT_EQ(dialog.MultiSelect(), c.multi) << ::testing::PrintToString(c.modes);
  }
}

// A chooser request that records how it was answered.
class TFakeRequest : public TFileDialogRequest {
 public:
  TFakeRequest(int mode, std::vector<std::string> accept) : mode_(mode), accept_(std::move(accept)) {}
  int Mode() const override { return mode_; }
  std::vector<std::string> AcceptFilters() const override { return accept_; }
  void Cont(int index, const std::vector<std::string>& files) override {
    answers.push_back("cont " + std::to_string(index) + " " + ::testing::PrintToString(files));
  }
  void Cancel() override { answers.push_back("cancel"); }
  std::vector<std::string> answers;

 private:
  int mode_;
  std::vector<std::string> accept_;
};

TEST(QvexFilter, OtherChoosersAreLeftToTheEngineUntouched) {
  TOpenDialog dialog;
  dialog.SetFilter("kept|*.k|");
  dialog.SetMultiSelect(true);
  for (auto accept : {std::vector<std::string>{}, {"image/png"}, {"QVEX/a|x"}}) {
    TFakeRequest r(0, accept);
    EXPECT_FALSE(FileDialogToWindow(dialog, r));
    EXPECT_TRUE(r.answers.empty());
  }
  EXPECT_EQ(dialog.Filter(), "kept|*.k|");
  EXPECT_TRUE(dialog.MultiSelect());
}

TEST(PopupRule, ConfiguredPrefixesGoToThePageAsAStringLiteral) {
  folder->WriteFile("Config.ini",
                    "[UrlPopup]\nhttp://h:8080/=1\nhttp://off:1/=0\nhttp://two:1/=2\nhttps://=1\n");
  struct Case {
    std::string target;
    bool cancelled;
    std::string code;  // what runs in the page, "" for nothing
  } cases[] = {
      {"http://h:8080/a.html", true, R"(OnUrlPopup("http://h:8080/a.html"))"},
      {"HTTP://H:8080/x", true, R"(OnUrlPopup("HTTP://H:8080/x"))"},  // keys ignore case
      // The key comes from the trimmed address; the page gets it as it was.
      {"  http://h:8080/it's \"q\"\\ ", true, R"(OnUrlPopup("  http://h:8080/it's \"q\"\\ "))"},
      {"http://h:8080/a\nb", true, R"(OnUrlPopup("http://h:8080/a\nb"))"},
      {"https://any.example/p", true, R"(OnUrlPopup("https://any.example/p"))"},
      {"http://h:8081/a.html", false, ""},
      {"http://off:1/a", false, ""},
      {"http://two:1/a", false, ""},
      {"http://unlisted/a", false, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ran;
    bool cancelled = PopupToPage(c.target, [&](const std::string& code, const std::string& url, int line) {
      ran.push_back(code + "|" + url + "|" + std::to_string(line));
    });
    EXPECT_EQ(cancelled, c.cancelled) << c.target;
    EXPECT_EQ(ran, c.code.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.code + "||0"})
        << c.target;
  }
  // No file at all: the engine opens every popup.
  folder->WriteFile("Config.ini", "");
  std::remove((folder->Path() + "Config.ini").c_str());
  EXPECT_FALSE(PopupToPage("https://any.example/p", [](const std::string&, const std::string&, int) {
    ADD_FAILURE() << "ran";
  }));
}

// ---------------------------------------------------------------------------
// Real pages

// The decoded queries of every request whose path begins with `prefix` + "?".
std::vector<std::string> Reports(const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& r : server->Requests()) {
    std::string path = r.value("path", "");
    if (path.rfind(prefix + "?", 0) == 0) out.push_back(fixture::PercentDecoded(path.substr(prefix.size() + 1)));
  }
  return out;
}

// What the page window will do: a window with a browser and its own open
// dialog, the browser's events handed to the popup unit.
struct TPageWindow {
  TWindow window;
  TBrowser browser;
  TOpenDialog dialog{&window};
  std::vector<std::string> popupsAsked;
  std::vector<bool> popupsCancelled;
  std::vector<std::vector<std::string>> acceptSeen;

  TPageWindow() {
    browser.OnBeforePopup = [this](TBrowser& b, const std::string& url) {
      popupsAsked.push_back(url);
      bool cancel = PopupToPage(url, [&b](const std::string& code, const std::string& scriptUrl, int line) {
        b.ExecuteJavaScript(code, scriptUrl, line);
      });
      popupsCancelled.push_back(cancel);
      return cancel;
    };
    browser.OnFileDialog = [this](TBrowser&, std::shared_ptr<TFileDialogRequest> request) {
      acceptSeen.push_back(request->AcceptFilters());
      return FileDialogToWindow(dialog, *request);
    };
    window.SetSize(800, 600);
    window.Show();
  }
  bool Open(const std::string& page) {
    size_t before = Reports("/ready").size();
    return browser.CreateBrowser(&window, server->Url("/" + page)) &&
           RunUntil([&] { return Reports("/ready").size() > before; });
  }
};

class Pages : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(EngineStart()); }
  void TearDown() override {
    SetOpenDialogShownHook(nullptr);
    EngineShutdown();  // closes the popups the engine opened
  }
};

TEST_F(Pages, APopupToAConfiguredPrefixReachesThePageIntactAndOpensNoWindow) {
  folder->WriteFile("Config.ini", "[UrlPopup]\nhttp://127.0.0.1:" + std::to_string(server->Port()) + "/=1\n");
  TPageWindow p;
  ASSERT_TRUE(p.Open("popup.html"));
  const std::string target = server->Url("/it's/a page.html?q=1");
  p.browser.ExecuteJavaScript("window.open(" + JsStringLiteral(target) + ")");
  ASSERT_TRUE(RunUntil([&] { return Reports("/got").size() == 1; }));
  ASSERT_EQ(p.popupsAsked.size(), 1u);
  EXPECT_EQ(p.popupsCancelled, std::vector<bool>{true});
  // The engine hands the address over as it parsed it (the blank
  // escaped); the page gets exactly that, apostrophe included.
  EXPECT_EQ(p.popupsAsked[0], server->Url("/it's/a%20page.html?q=1"));
  EXPECT_EQ(Reports("/got")[0], p.popupsAsked[0]);

  // The other port is another prefix: the engine opens its popup.
  const std::string other = server->SecondUrl("/popup.html?other");
  p.browser.ExecuteJavaScript("window.open(" + JsStringLiteral(other) + ")");
  ASSERT_TRUE(RunUntil([&] { return Reports("/ready").size() == 2; }));
  EXPECT_EQ(p.popupsCancelled, (std::vector<bool>{true, false}));
  EXPECT_EQ(Reports("/got").size(), 1u);
  // Nothing ever asked for the cancelled one.
  for (const auto& r : server->Requests()) EXPECT_EQ(r.value("path", "").find("/it's/"), std::string::npos);
}

// Answers each shown dialog from the main loop, in order, recording what
// it was built with.
struct TAnswers {
  std::vector<std::function<void(TOpenDialogShown&)>> acts;
  std::vector<std::vector<TFileFilterPair>> filters;
  std::vector<bool> multi;
  TAnswers() {
    SetOpenDialogShownHook([this](TOpenDialogShown& d) {
      filters.push_back(d.filters);
      multi.push_back(d.multiSelect);
      auto act = filters.size() <= acts.size() ? acts[filters.size() - 1]
                                               : [](TOpenDialogShown& s) { s.Cancel(); };
      QueueOnMainThread([&d, act] { act(d); });
    });
  }
};

TEST_F(Pages, AQvexChooserShowsTheWindowsDialogAndOnlyAConfirmedChoiceReachesThePage) {
  folder->WriteFile("pick.xls", "x");
  folder->WriteFile("a.doc", "a");
  folder->WriteFile("b.docx", "b");
  const std::string dir = folder->Path();
  TPageWindow p;
  ASSERT_TRUE(p.Open("chooser.html"));
  TAnswers answers;
  answers.acts = {
      [&](TOpenDialogShown& d) { d.Choose({dir + "pick.xls"}); },
      [](TOpenDialogShown& d) { d.Cancel(); },
      [&](TOpenDialogShown& d) { d.Choose({dir + "a.doc", dir + "b.docx"}); },
  };
  auto click = [&](const char* id) {
    p.browser.ExecuteJavaScript(std::string("document.getElementById('") + id + "').click()");
  };
  click("one");
  ASSERT_TRUE(RunUntil([&] { return Reports("/files/one").size() == 1; }));
  EXPECT_EQ(Reports("/files/one")[0], "pick.xls");
  click("one");  // cancelled: the page keeps what it had and hears nothing
  ASSERT_TRUE(RunUntil([&] { return answers.filters.size() == 2; }));
  click("many");
  ASSERT_TRUE(RunUntil([&] { return Reports("/files/many").size() == 1; }));
  EXPECT_EQ(Reports("/files/many")[0], "a.doc;b.docx");
  EXPECT_EQ(Reports("/files/one").size(), 1u);

  using P = std::vector<TFileFilterPair>;
  const P sheet{{"sheet文件", {"*.xls", "*.xlsx"}}, {"所有文件", {"*.*"}}};
  EXPECT_EQ(answers.filters, (std::vector<P>{sheet, sheet, P{{"所有支持的文件", {"*.doc", "*.docx"}}}}));
  EXPECT_EQ(answers.multi, (std::vector<bool>{false, false, true}));
}

// What the engine hands over: types lower-cased and extension entries
// dropped, so a page's capital codes arrive as the lower-case ones.
TEST_F(Pages, TheEngineHandsOnAcceptTypesLowerCasedWithoutExtensions) {
  TPageWindow p;
  ASSERT_TRUE(p.Open("chooser.html"));
  TAnswers answers;  // cancels
  p.browser.ExecuteJavaScript("document.getElementById('caps').click()");
  ASSERT_TRUE(RunUntil([&] { return !answers.filters.empty(); }));
  // accept="QVEX/Sheet-WJ|XLS+xlsx,image/PNG,.txt,Qvex/-SYWJ|*"
  ASSERT_EQ(p.acceptSeen.size(), 1u);
  EXPECT_EQ(p.acceptSeen[0], (std::vector<std::string>{"qvex/sheet-wj|xls+xlsx", "image/png", "qvex/-sywj|*"}));
  // The plain type in between shifts the pairs; the dialog shows what it can read.
  EXPECT_EQ(answers.filters[0],
            (std::vector<TFileFilterPair>{{"sheet文件", {"*.xls", "*.xlsx"}}, {"image/png", {"所有文件"}}}));
}

}  // namespace
