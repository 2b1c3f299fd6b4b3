// The GTK/WebKit layer under a real X server: windows and their message
// queue, timers, and browsers with the web extension in real web processes
// talking to a local HTTP server.
#include <glib.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "RecordingLog.h"
#include "RunLoop.h"
#include "TestFixtures.h"
#include "platform/App.h"
#include "platform/Browser.h"
#include "platform/Engine.h"
#include "platform/EngineApp.h"
#include "platform/Messages.h"
#include "platform/Monitors.h"
#include "platform/OriginGate.h"
#include "platform/Timer.h"
#include "tessel/ProgramFolder.h"

namespace {

fixture::TProgramFolder* folder = nullptr;
fixture::TTestServer* server = nullptr;

// Runs the main loop until `done` holds or the time is up.
using fixture::RunUntil;
using fixture::RunFor;

void CreateEngineApplication() {
  GlobalCEFApp = new TEngineApplication;
  GlobalCEFApp->Set("Cache", folder->Path() + "Cache");
  GlobalCEFApp->Set("LogFile", folder->Path() + "cef.log");
  GlobalCEFApp->Set("AcceptLanguageList", "zh-cn");
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(fixture::StartApplication("test_platform_gui"));
    folder = new fixture::TProgramFolder;
    folder->LinkLibraries(CORVANE_OUT);
    folder->Install("webext", TEST_EXTENSION);
    SetProgramFolder(folder->Path());
    CreateEngineApplication();
    server = new fixture::TTestServer(TEST_PAGES);
  }
  void TearDown() override {
    EngineShutdown();
    TApplication::Finalize();
    delete server;
    delete folder;
    delete GlobalCEFApp;
    GlobalCEFApp = nullptr;
  }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new Environment);

// ---------------------------------------------------------------------------
// Windows, the message queue and timers

TEST(Window, PostedMessagesArriveInOrderFromAnyThreadAndAfterTheWindowIsGoneAreFreed) {
  auto* w = new TWindow;
  HWND h = w->Handle();
  ASSERT_NE(h, 0u);
  std::vector<uint32_t> seen;
  w->OnMessage = [&](TWindow& self, TMessage& m, bool& handled) {
    seen.push_back(m.Msg);
    if (m.Msg == WM_USER + 3) {
      delete &self;  // a window may destroy itself while handling a message
      handled = true;
    }
  };
  // Posted from a worker: delivered on the main thread, in order.
  std::atomic<int> freed{0};
  static std::atomic<int>* freedCounter;
  freedCounter = &freed;
  TPayloadFree countFree = [](WPARAM, LPARAM) { ++*freedCounter; };
  std::thread worker([&] {
    for (uint32_t i = 1; i <= 4; ++i) EXPECT_TRUE(PostMessage(h, WM_USER + i, 0, 0, countFree));
  });
  worker.join();
  ASSERT_TRUE(RunUntil([&] { return seen.size() >= 3 && freed == 1; }));
  EXPECT_EQ(seen, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  // The fourth was queued for a window that destroyed itself: freed, not delivered.
  EXPECT_EQ(freed.load(), 1);
  // Later posts to the gone handle fail and free their payload at once.
  EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0, countFree));
  EXPECT_EQ(freed.load(), 2);
  EXPECT_FALSE(IsWindowHandle(h));
}

TEST(Window, MessagesArriveWhileAHandlerRunsAModalLoop) {
  TWindow w;
  HWND h = w.Handle();
  std::vector<uint32_t> seen;
  GMainLoop* dialog = g_main_loop_new(nullptr, FALSE);
  std::thread worker;
  bool closed = false;
  w.OnMessage = [&](TWindow&, TMessage& m, bool& handled) {
    handled = true;
    seen.push_back(m.Msg);
    if (m.Msg == WM_USER + 1) {
      // What a modal dialog does: a nested loop, while a worker reports.
      worker = std::thread([h] { PostMessage(h, WM_USER + 3, 0, 0); });
      TTimer guard;  // only against a hang
      guard.SetInterval(static_cast<unsigned>(fixture::Limit(20000).count()));
      guard.OnTimer = [&](TTimer&) { g_main_loop_quit(dialog); };
      guard.SetEnabled(true);
      g_main_loop_run(dialog);
      closed = true;
    } else if (m.Msg == WM_USER + 3) {
      g_main_loop_quit(dialog);
    }
  };
  ASSERT_TRUE(PostMessage(h, WM_USER + 1, 0, 0));
  ASSERT_TRUE(PostMessage(h, WM_USER + 2, 0, 0));
  ASSERT_TRUE(RunUntil([&] { return closed; }, 60000));
  worker.join();
  // Both arrived inside the dialog's loop, in order.
  EXPECT_EQ(seen, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  g_main_loop_unref(dialog);
}

TEST(Window, HandlesAreNeverReused) {
  HWND first;
  {
    TWindow w;
    first = w.Handle();
  }
  TWindow again;
  EXPECT_GT(again.Handle(), first);
}

TEST(Window, CloseReachesTheOwnHandlerAndHidesByDefault) {
  TWindow w;
  w.Show();
  EXPECT_TRUE(w.Visible());
  w.Close();
  EXPECT_FALSE(w.Visible());
  int closes = 0;
  w.OnClose = [&](TWindow&) { ++closes; };
  w.Show();
  EXPECT_TRUE(PostMessage(w.Handle(), WM_CLOSE, 0, 0));
  ASSERT_TRUE(RunUntil([&] { return closes == 1; }));
  EXPECT_TRUE(w.Visible());
}

TEST(Window, GeometryCaptionAndStyle) {
  TWindow w;
  w.SetCaption("页面");
  w.SetBounds(40, 50, 500, 300);
  w.SetBorderStyle(TBorderStyle::Dialog);
  w.Show();
  ASSERT_TRUE(RunUntil([&] { return w.Bounds().Width == 500 && w.Bounds().Left == 40; }, 5000));
  TRect r = w.Bounds();
  EXPECT_EQ(r.Top, 50);
  EXPECT_EQ(r.Height, 300);
  EXPECT_EQ(w.Caption(), "页面");
  EXPECT_EQ(w.BorderStyle(), TBorderStyle::Dialog);
}

// What the window manager is told to draw (Motif hints: functions, then
// decorations), set before the window is shown or changed while it shows.
TEST(Window, TheWindowManagerIsToldTheBorderIconsAndTheCloseCommand) {
  struct Case {
    const char* name;
    TBorderStyle style;
    TBorderIcons icons;
    bool close;
    const char* hints;
  } cases[] = {
      // move 4, resize 2, minimise 8, maximise 0x10, close 0x20 | border 2,
      // resize handles 4, title 8, menu 0x10, minimise 0x20, maximise 0x40
      {"sizeable", TBorderStyle::Sizeable, {true, true, true}, true, "0x3e, 0x7e"},
      {"sizeable without maximise box", TBorderStyle::Sizeable, {true, true, false}, true, "0x2e, 0x3e"},
      {"sizeable without system menu", TBorderStyle::Sizeable, {false, true, true}, true, "0x6, 0xe"},
      {"dialog", TBorderStyle::Dialog, {true, true, true}, true, "0x24, 0x1a"},
      {"dialog with the close command greyed", TBorderStyle::Dialog, {true, true, false}, false, "0x4, 0x1a"},
      {"borderless", TBorderStyle::None, {true, true, true}, true, "0x24, 0x0"},
  };
  auto hints = [](const std::string& caption) {
    return fixture::CommandOutput("xprop -id $(xdotool search --name '^" + caption + "$' | head -1) _MOTIF_WM_HINTS");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWindow w;
    const std::string caption = std::string("hints ") + c.name;
    w.SetCaption(caption);
    w.SetBorderStyle(c.style);
    w.SetBorderIcons(c.icons);
    w.SetCloseEnabled(c.close);
    w.Show();
    const std::string expected = std::string("= 0x3, ") + c.hints + ",";
    EXPECT_TRUE(RunUntil([&] { return hints(caption).find(expected) != std::string::npos; }, 5000))
        << hints(caption);
    // Restyled while it shows.
    w.SetBorderStyle(TBorderStyle::Sizeable);
    w.SetBorderIcons({true, true, true});
    w.SetCloseEnabled(true);
    EXPECT_TRUE(RunUntil([&] { return hints(caption).find("= 0x3, 0x3e, 0x7e,") != std::string::npos; }, 5000))
        << hints(caption);
  }
}

TEST(Monitors, TheDisplayOfTheXServer) {
  ASSERT_GE(Monitors()->Count(), 1);
  TRect b = Monitors()->Bounds(0);
  EXPECT_EQ(b.Width, 1280);
  EXPECT_EQ(b.Height, 1024);
}

TEST(Timer, FiresAndMayStopOrDestroyItself) {
  int ticks = 0;
  TTimer t;
  t.SetInterval(5);
  t.OnTimer = [&](TTimer& self) {
    if (++ticks == 3) self.SetEnabled(false);
  };
  t.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return ticks == 3; }, 3000));
  // A timer of the same interval started after it has ticked three times,
  // by when the stopped one would have ticked again.
  int later = 0;
  TTimer after;
  after.SetInterval(5);
  after.OnTimer = [&](TTimer&) { ++later; };
  after.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return later == 3; }, 3000));
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(t.Enabled());

  bool fired = false;
  auto* self = new TTimer;
  self->SetInterval(5);
  self->OnTimer = [&](TTimer& me) {
    fired = true;
    delete &me;
  };
  self->SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return fired; }, 3000));
  RunFor(30);
}

// A timer's handler that raises is logged and the timer goes on firing.
TEST(Timer, WhatItsHandlerRaisesIsLoggedAndItFiresOn) {
  IPtr<RecordingLog> rec = RecordingLog::Install();
  int ticks = 0;
  TTimer t;
  t.SetInterval(5);
  t.OnTimer = [&](TTimer& self) {
    if (++ticks == 3) self.SetEnabled(false);
    throw Exception("tick %d", {ticks});
  };
  t.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return ticks == 3; }, 3000));
  RecordingLog::Uninstall();
  ASSERT_EQ(rec->lines.size(), 3u);
  EXPECT_EQ(rec->lines[0].text, "定时器处理失败:tick 1");
  EXPECT_EQ(rec->lines[2].text, "定时器处理失败:tick 3");
}

// ---------------------------------------------------------------------------
// Browsers and the web extension

// A window with a browser that records what arrives.
struct TPage {
  TWindow window;
  TBrowser browser;
  std::vector<TPageMessage> messages;
  std::vector<std::string> loads;  // "start main <uri>", "end frame <uri> <status>"
  int endsOfMain = 0;

  TPage() {
    browser.OnProcessMessageReceived = [this](TBrowser&, const TPageMessage& m) {
      messages.push_back(m);
      return true;
    };
    browser.OnLoadStart = [this](TBrowser&, const TFrameInfo& f) {
      loads.push_back(std::string("start ") + (f.isMain ? "main " : "frame ") + f.uri);
    };
    browser.OnLoadEnd = [this](TBrowser&, const TFrameInfo& f, int status) {
      loads.push_back(std::string("end ") + (f.isMain ? "main " : "frame ") + f.uri + " " + std::to_string(status));
      if (f.isMain) ++endsOfMain;
    };
    window.SetSize(800, 600);
    window.Show();
  }

  bool Open(const std::string& url, TBrowser* opener = nullptr) {
    if (!browser.CreateBrowser(&window, url, opener)) return false;
    return RunUntil([&] { return endsOfMain > 0; });
  }

  const TPageMessage* Find(const std::string& name) const {
    for (const auto& m : messages)
      if (m.name == name) return &m;
    return nullptr;
  }

  // Runs `script` and waits for its JS_TEST.Report.
  std::string Ask(const std::string& expr) {
    size_t before = messages.size();
    browser.ExecuteJavaScript("JS_TEST.Report(String(" + expr + "))");
    if (!RunUntil([&] {
          for (size_t i = before; i < messages.size(); ++i)
            if (messages[i].name == "report") return true;
          return false;
        }))
      return "<no answer>";
    for (size_t i = before; i < messages.size(); ++i)
      if (messages[i].name == "report") return messages[i].values.at(0).AsText();
    return "";
  }
};

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EngineStart());
    EngineSetSigningToken("");
  }
};

TEST_F(Browser, RefusedBeforeTheEngineRuns) {
  EngineShutdown();
  TWindow w;
  TBrowser b;
  EXPECT_FALSE(b.CreateBrowser(&w, server->Url("/blank.html")));
  EXPECT_FALSE(b.Initialized());
  ASSERT_TRUE(EngineStart());
  EXPECT_TRUE(b.CreateBrowser(&w, server->Url("/blank.html")));
  EXPECT_TRUE(b.Initialized());
  EXPECT_FALSE(b.CreateBrowser(&w, server->Url("/blank.html")));
}

TEST_F(Browser, WindowAndBrowserMayGoInEitherOrder) {
  for (bool windowFirst : {true, false}) {
    auto* w = new TWindow;
    auto* b = new TBrowser;
    int ends = 0;
    b->OnLoadEnd = [&](TBrowser&, const TFrameInfo& f, int) { ends += f.isMain; };
    w->Show();
    ASSERT_TRUE(b->CreateBrowser(w, server->Url("/blank.html?order")));
    ASSERT_TRUE(RunUntil([&] { return ends == 1; }));
    if (windowFirst) {
      delete w;
      EXPECT_EQ(b->Parent(), nullptr);
      delete b;
    } else {
      delete b;
      delete w;
    }
    RunFor(50);
  }
}

TEST_F(Browser, ScriptObjectCallSendsTypedPageMessageFromItsFrame) {
  TPage p;
  std::string url = server->Url("/index.html");
  ASSERT_TRUE(p.Open(url));
  EXPECT_EQ(p.Ask("JS_TEST.Echo('abc', 42)"), "0");
  const TPageMessage* m = p.Find("echo");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->frameUri, url);
  ASSERT_EQ(m->values.size(), 6u);
  EXPECT_EQ(m->values[0], TValue("abc"));
  EXPECT_EQ(m->values[1], TValue(int32_t{42}));
  EXPECT_EQ(m->values[2], TValue(true));
  EXPECT_EQ(m->values[3], TValue(int32_t{7}));  // a 64-bit value goes as its low half
  EXPECT_EQ(m->values[4].kind(), TValue::Kind::Other);
  EXPECT_EQ(m->values[5], TValue("汉字"));

  EXPECT_EQ(p.Ask("JS_TEST.SendEmpty()"), "0");
  ASSERT_NE(p.Find("empty"), nullptr);
  EXPECT_TRUE(p.Find("empty")->values.empty());
  // Texts reach the native side whole, NUL included.
  EXPECT_EQ(p.Ask("JS_TEST.Length('a\\u0000b')"), "3");
  EXPECT_EQ(p.Ask("JS_TEST.Folder()"), folder->Path());
}

// A receiver that raises on a page message is logged with its window and
// the message; the page's later messages still arrive.
TEST_F(Browser, WhatAPageMessageReceiverRaisesIsLoggedAndTheNextOnesArrive) {
  IPtr<RecordingLog> rec = RecordingLog::Install();
  TPage p;
  ASSERT_TRUE(p.Open(server->Url("/blank.html")));
  auto record = p.browser.OnProcessMessageReceived;
  p.browser.OnProcessMessageReceived = [&](TBrowser& b, const TPageMessage& m) -> bool {
    if (m.name == "empty") throw Exception("receiver fault");
    return record(b, m);
  };
  EXPECT_EQ(p.Ask("JS_TEST.SendEmpty()"), "0");
  EXPECT_EQ(p.Ask("JS_TEST.Echo('after', 1)"), "0");
  EXPECT_NE(p.Find("echo"), nullptr);
  RecordingLog::Uninstall();
  std::vector<std::string> lines;
  for (const auto& l : rec->lines) lines.push_back(l.text);
  EXPECT_EQ(lines, std::vector<std::string>{"窗口[" + std::to_string(p.window.Handle()) +
                                            "]处理页面消息[empty]失败:receiver fault"});
}

TEST_F(Browser, AThrowingCallIsACatchableErrorAndSendsNothing) {
  TPage p;
  ASSERT_TRUE(p.Open(server->Url("/blank.html")));
  EXPECT_EQ(p.Ask("(() => { try { JS_TEST.Fail('x'); return 'no'; } catch (e) { return e.message; } })()"),
            "bad value: x");
  EXPECT_EQ(p.Ask("(() => { try { JS_TEST.SendThenFail(); return 'no'; } catch (e) { return 'caught'; } })()"),
            "caught");
  EXPECT_EQ(p.Ask("(() => { try { JS_TEST.Echo('a', 'abc'); return 'no'; } catch (e) { return 'caught'; } })()"),
            "caught");
  EXPECT_EQ(p.Find("never"), nullptr);
  EXPECT_EQ(p.Find("echo"), nullptr);
  // Script objects cannot forge the layer's own messages.
  size_t loads = p.loads.size();
  EXPECT_EQ(p.Ask("JS_TEST.Forge()"), "-1");
  EXPECT_EQ(p.loads.size(), loads);
}

TEST_F(Browser, AFunctionKeptFromAFramesOldDocumentCannotSpeakForANewOrigin) {
  TPage p;
  ASSERT_TRUE(p.Open(server->Url("/stale.html")));
  auto innerLoads = [&](const std::string& uri) {
    return std::count(p.loads.begin(), p.loads.end(), "end frame " + uri + " 0");
  };
  // The inner frame moves to the other origin; the old function stays callable.
  std::string other = server->SecondUrl("/blank.html?other");
  p.browser.ExecuteJavaScript("navigateInner('" + other + "')");
  ASSERT_TRUE(RunUntil([&] { return innerLoads(other) == 1; }));
  EXPECT_EQ(p.Ask("kept('x', 1)"), "-1");
  EXPECT_EQ(p.Find("echo"), nullptr);
  // Within the same origin the kept function still works.
  std::string same = server->Url("/blank.html?same");
  p.browser.ExecuteJavaScript("moveInner('" + same + "')");
  ASSERT_TRUE(RunUntil([&] { return innerLoads(same) == 1; }));
  EXPECT_EQ(p.Ask("kept('x', 1)"), "0");
  ASSERT_NE(p.Find("echo"), nullptr);
  EXPECT_EQ(p.Find("echo")->frameUri, same);
}

// A call tells its frame's security origin as the engine holds it, not as
// the page's script claims it: a sandboxed frame on the page's own origin
// is opaque, "null", and so are the page messages it sends.
TEST_F(Browser, ACallTellsItsFramesSecurityOriginNotThePagesClaim) {
  TPage p;
  const std::string url = server->Url("/sandbox.html");
  const std::string origin = "http://127.0.0.1:" + std::to_string(server->Port());
  ASSERT_TRUE(p.Open(url));
  EXPECT_EQ(p.Ask("JS_TEST.Caller()"), url + " " + origin);
  const std::string inner = server->Url("/sandboxed.html");
  const TPageMessage* report = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& m : p.messages)
      if (m.name == "report" && m.frameUri == inner) report = &m;
    return report != nullptr;
  }));
  EXPECT_EQ(report->values.at(0), TValue(origin + " " + inner + " null"));
  EXPECT_EQ(report->frameOrigin, "null");
  p.browser.ExecuteJavaScript("JS_TEST.Echo('x', 1)");
  ASSERT_TRUE(RunUntil([&] { return p.Find("echo") != nullptr; }));
  EXPECT_EQ(p.Find("echo")->frameOrigin, origin);
}

// The trusted origins reach every web process: a new one at its start, a
// running one when they change.
TEST_F(Browser, TrustedOriginsReachEveryWebProcess) {
  EngineSetRenderTrust({"http://a.example"}, {});
  TPage p;
  ASSERT_TRUE(p.Open(server->Url("/blank.html?trust")));
  EXPECT_EQ(p.Ask("JS_TEST.Trust()"), "http://a.example|");
  EngineSetRenderTrust({"http://a.example", "http://b.example:81"}, {"http://c.example"});
  ASSERT_TRUE(RunUntil([&] { return p.Ask("JS_TEST.Trust()") == "http://a.example,http://b.example:81|http://c.example"; }));
  EngineSetRenderTrust({}, {});
  ASSERT_TRUE(RunUntil([&] { return p.Ask("JS_TEST.Trust()") == "|"; }));
}

TEST_F(Browser, LoadStartAndEndOfEveryFrameInOrder) {
  TPage p;
  std::string url = server->Url("/index.html");
  ASSERT_TRUE(p.Open(url));
  std::string frame = server->Url("/frame.html");
  ASSERT_EQ(p.loads.size(), 4u) << ::testing::PrintToString(p.loads);
  EXPECT_EQ(p.loads[0], "start main " + url);
  EXPECT_EQ(p.loads.back(), "end main " + url + " 200");
  EXPECT_NE(std::find(p.loads.begin(), p.loads.end(), "start frame " + frame), p.loads.end());
  EXPECT_NE(std::find(p.loads.begin(), p.loads.end(), "end frame " + frame + " 0"), p.loads.end());
}

TEST_F(Browser, TokenReachesEveryWebProcessAndSignsEveryRequest) {
  EngineSetSigningToken("tok-1");
  TPage p;
  ASSERT_TRUE(p.Open(server->Url("/index.html?first")));
  EXPECT_EQ(p.Ask("JS_TEST.Token()"), "tok-1");
  ASSERT_TRUE(RunUntil([&] { return !server->RequestsFor("/data.txt").empty(); }));
  struct Case {
    std::string path;
    std::string page;
  } cases[] = {{"/index.html?first", "1"}, {"/frame.html", "1"}, {"/script.js?x=1", "0"}, {"/image.png", "0"},
               {"/data.txt", "0"}};
  for (const auto& c : cases) {
    auto reqs = server->RequestsFor(c.path);
    ASSERT_FALSE(reqs.empty()) << c.path;
    EXPECT_EQ(fixture::HeaderValues(reqs.back(), "X-Test-Token"), std::vector<std::string>{"tok-1"}) << c.path;
    EXPECT_EQ(fixture::HeaderValues(reqs.back(), "X-Test-Page"), std::vector<std::string>{c.page}) << c.path;
  }
  // A change reaches the running process.
  EngineSetSigningToken("tok-2");
  ASSERT_TRUE(RunUntil([&] { return p.Ask("JS_TEST.Token()") == "tok-2"; }));
  EngineSetSigningToken("");
  ASSERT_TRUE(RunUntil([&] { return p.Ask("JS_TEST.Token()").empty(); }));
  p.browser.LoadURL(server->Url("/blank.html?unsigned"));
  ASSERT_TRUE(RunUntil([&] { return !server->RequestsFor("/blank.html?unsigned").empty(); }));
  EXPECT_TRUE(fixture::HeaderValues(server->RequestsFor("/blank.html?unsigned")[0], "X-Test-Token").empty());
}

TEST_F(Browser, WindowsOpenedFromAPageShareItsWebProcess) {
  TPage first;
  ASSERT_TRUE(first.Open(server->Url("/blank.html")));
  TPage second;
  ASSERT_TRUE(second.Open(server->Url("/blank.html?second"), &first.browser));
  std::string pid = first.Ask("JS_TEST.Pid()");
  EXPECT_EQ(second.Ask("JS_TEST.Pid()"), pid);
  EXPECT_NE(pid, std::to_string(getpid()));
}

TEST_F(Browser, PopupsCanBeCancelledOrOpenWithEventsForTheOpener) {
  TPage p;
  ASSERT_TRUE(p.Open(server->Url("/blank.html")));
  std::vector<std::string> asked;
  bool cancel = true;
  p.browser.OnBeforePopup = [&](TBrowser&, const std::string& url) {
    asked.push_back(url);
    return cancel;
  };
  std::string target = server->Url("/blank.html?popup");
  p.browser.ExecuteJavaScript("window.open('" + target + "')");
  ASSERT_TRUE(RunUntil([&] { return asked.size() == 1; }));
  EXPECT_EQ(asked[0], target);

  cancel = false;
  p.browser.ExecuteJavaScript("window.open('" + target + "')");
  ASSERT_TRUE(RunUntil([&] { return !server->RequestsFor("/blank.html?popup").empty(); }));
  // The popup's page reports to the component of the window that opened it.
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& l : p.loads)
      if (l == "end main " + target + " 200") return true;
    return false;
  }));
  // The cancelled one, asked for first, asked the server for nothing.
  EXPECT_EQ(server->RequestsFor("/blank.html?popup").size(), 1u);
  EngineShutdown();  // closes the popup
  ASSERT_TRUE(EngineStart());
}

TEST_F(Browser, PopupsFromScriptWithoutAGestureReachThePopupEvent) {
  TPage p;
  std::vector<std::string> asked;
  p.browser.OnBeforePopup = [&](TBrowser&, const std::string& url) {
    asked.push_back(url);
    return true;
  };
  ASSERT_TRUE(p.Open(server->Url("/opener.html")));
  ASSERT_TRUE(RunUntil([&] { return !asked.empty(); }));
  EXPECT_EQ(asked, std::vector<std::string>{server->Url("/blank.html?timer")});
}

TEST_F(Browser, KeysThePageLeavesUnhandledReachTheComponentOnce) {
  TPage p;
  p.window.SetCaption("corvane-keys-test");
  ASSERT_TRUE(p.Open(server->Url("/keys.html")));
  std::vector<int> down;
  p.browser.OnKeyEvent = [&](TBrowser&, const TKeyEvent& k) {
    if (k.kind == TKeyEvent::RawKeyDown) down.push_back(k.windowsKeyCode);
  };
  p.browser.SetFocus(true);
  // F6 is kept by the page (preventDefault), F5 and F12 are not.
  ASSERT_EQ(std::system("xdotool search --name corvane-keys-test windowfocus --sync key F5 key F6 key F12 &"), 0);
  ASSERT_TRUE(RunUntil([&] { return down.size() >= 2; }));
  // The page's answer comes after it has handled all three keys, and so
  // after what it left of them came back.
  EXPECT_EQ(p.Ask("keys.join()"), "F5,F6,F12");
  EXPECT_EQ(down, (std::vector<int>{116, 123}));
}

TEST_F(Browser, FileChooserGoesToTheHandlerWithTheAcceptTypes) {
  TPage p;
  ASSERT_TRUE(p.Open(server->Url("/keys.html")));
  std::shared_ptr<TFileDialogRequest> asked;
  p.browser.OnFileDialog = [&](TBrowser&, std::shared_ptr<TFileDialogRequest> r) {
    asked = r;
    return true;
  };
  folder->WriteFile("picked.xls", "x");
  p.browser.ExecuteJavaScript("document.getElementById('file').click()");
  ASSERT_TRUE(RunUntil([&] { return asked != nullptr; }));
  EXPECT_EQ(asked->Mode(), 0);
  EXPECT_EQ(asked->AcceptFilters(), (std::vector<std::string>{"qvex/sheet-wj|xls+xlsx", "qvex/-sywj|*"}));
  asked->Cont(0, {folder->Path() + "picked.xls"});
  asked.reset();
  EXPECT_TRUE(RunUntil([&] { return p.Ask("window.picked") == "picked.xls"; }));
}

TEST_F(Browser, DeveloperToolsOpenInTheirOwnWindowAndClose) {
  TPage p;
  ASSERT_TRUE(p.Open(server->Url("/blank.html")));
  EXPECT_FALSE(p.browser.DevToolsShowing());
  p.browser.ShowDevTools();
  ASSERT_TRUE(RunUntil([&] { return p.browser.DevToolsShowing(); }));
  p.browser.CloseDevTools();
  ASSERT_TRUE(RunUntil([&] { return !p.browser.DevToolsShowing(); }));
}

TEST_F(Browser, MainFrameCommitsAfterRedirectsAndReportsLoadErrors) {
  TPage p;
  std::vector<std::string> committed;
  p.browser.OnLoadCommitted = [&](TBrowser&, const std::string& url) { committed.push_back(url); };
  ASSERT_TRUE(p.Open(server->Url("/redirect/blank.html?r")));
  ASSERT_EQ(committed.size(), 1u);
  EXPECT_EQ(committed[0], server->Url("/blank.html?r"));

  std::string failed;
  p.browser.OnLoadError = [&](TBrowser&, const std::string& url, int, const std::string& text) {
    failed = url;
    EXPECT_FALSE(text.empty());
  };
  // A port where nothing listens.
  std::string closed = "http://127.0.0.1:" + std::to_string(fixture::UnusedPort()) + "/nothing";
  p.browser.LoadURL(closed);
  ASSERT_TRUE(RunUntil([&] { return !failed.empty(); }));
  EXPECT_EQ(failed, closed);
}

// A server on 127.0.0.1 that reads requests and never answers them: a
// page that is still loading when the next navigation starts.
class TSilentServer {
 public:
  TSilentServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(listen_, 8) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n) != 0 || pipe(stop_) != 0)
      ADD_FAILURE() << "silent server";
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
      while (poll(fds.data(), fds.size(), -1) >= 0 && !fds[0].revents) {
        if (fds[1].revents & POLLIN) {
          int c = accept(listen_, nullptr, nullptr);
          if (c >= 0) fds.push_back({c, POLLIN, 0});
        }
        for (size_t i = 2; i < fds.size(); ++i) {
          if (!(fds[i].revents & POLLIN)) continue;
          char buf[4096];
          ssize_t got = recv(fds[i].fd, buf, sizeof buf, 0);
          if (got <= 0) {
            fds[i].events = 0;
            continue;
          }
          std::lock_guard<std::mutex> g(lock_);
          received_.append(buf, static_cast<size_t>(got));
        }
      }
      for (size_t i = 2; i < fds.size(); ++i) close(fds[i].fd);
    });
  }
  ~TSilentServer() {
    if (write(stop_[1], "x", 1) != 1) ADD_FAILURE() << "silent server stop";
    thread_.join();
    close(listen_);
    close(stop_[0]);
    close(stop_[1]);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  bool Asked(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    return received_.find("GET " + path + " ") != std::string::npos;
  }

 private:
  int listen_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::string received_;
};

// A navigation replaced by another before it finished is no load error,
// whether the program or the page starts the second one.
TEST_F(Browser, AReplacedNavigationIsNoLoadError) {
  TPage p;
  ASSERT_TRUE(p.Open(server->Url("/blank.html")));
  std::vector<std::string> failed;
  p.browser.OnLoadError = [&](TBrowser&, const std::string& url, int, const std::string&) { failed.push_back(url); };
  struct {
    const char* name;
    std::function<void(const std::string&)> go;
  } ways[] = {
      {"program", [&](const std::string& url) { p.browser.LoadURL(url); }},
      {"page", [&](const std::string& url) { p.browser.ExecuteJavaScript("location.href = '" + url + "'"); }},
  };
  TSilentServer slowServer;
  for (const auto& way : ways) {
    const std::string slow = "/slow?" + std::string(way.name);
    const std::string next = server->Url("/blank.html?after-" + std::string(way.name));
    int ends = p.endsOfMain;
    way.go(slowServer.Url(slow));
    ASSERT_TRUE(RunUntil([&] { return slowServer.Asked(slow); })) << way.name;
    way.go(next);
    ASSERT_TRUE(RunUntil([&] { return p.endsOfMain > ends && p.browser.Url() == next; })) << way.name;
    EXPECT_EQ(failed, std::vector<std::string>{}) << way.name;
  }
  // A real failure still is one.
  std::string closed = "http://127.0.0.1:" + std::to_string(fixture::UnusedPort()) + "/nothing";
  p.browser.LoadURL(closed);
  ASSERT_TRUE(RunUntil([&] { return !failed.empty(); }));
  EXPECT_EQ(failed, std::vector<std::string>{closed});
}

// A page named by a local path opens as a file address: "\\" separates
// folders, a relative name is taken in the program folder, and the page
// is one the origin gate trusts as a program-folder page.
TEST_F(Browser, LocalPathsOpenAsFilePages) {
  folder->WriteFile("pages/local.html",
                    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
                    "<script>document.title = 'local ' + location.search + location.hash;</script></body></html>");
  const std::string page = folder->Path() + "pages/local.html";
  gchar* uri = g_filename_to_uri(page.c_str(), nullptr, nullptr);
  const std::string fileUri = uri;
  g_free(uri);
  gchar* outsideUri = g_filename_to_uri(TEST_PAGES "/blank.html", nullptr, nullptr);
  const std::string outside = outsideUri;
  g_free(outsideUri);
  TOriginGate gate;
  gate.TrustFolder(folder->Path());
  struct {
    std::string address;
    std::string uri;
    std::string title;
    bool trusted;
  } cases[] = {
      {folder->Path() + "pages\\local.html", fileUri, "local", true},
      {"pages\\local.html?x=1#top", fileUri + "?x=1#top", "local ?x=1#top", true},
      {page, fileUri, "local", true},
      {TEST_PAGES "/blank.html", outside, "", false},
  };
  for (const auto& c : cases) {
    TPage p;
    ASSERT_TRUE(p.Open(c.address)) << c.address;
    EXPECT_EQ(p.browser.Url(), c.uri) << c.address;
    EXPECT_EQ(p.Ask("document.title"), c.title) << c.address;
    const TPageMessage* report = p.Find("report");
    ASSERT_NE(report, nullptr) << c.address;
    EXPECT_EQ(report->frameUri, c.uri) << c.address;
    EXPECT_EQ(report->frameOrigin, "null") << c.address;  // every file page's, as the engine tells it
    EXPECT_EQ(gate.IsTrusted(report->frameUri, report->frameOrigin), c.trusted) << c.address;
  }
}

TEST_F(Browser, FreeingTheEngineApplicationShutsTheEngineDown) {
  TPage p;
  ASSERT_TRUE(p.Open(server->Url("/blank.html?free")));
  FreeGlobalCEFApp();
  EXPECT_EQ(GlobalCEFApp, nullptr);
  EXPECT_FALSE(EngineInitialized());
  TPage after;
  EXPECT_FALSE(after.browser.CreateBrowser(&after.window, server->Url("/blank.html")));
  CreateEngineApplication();  // for the tests that follow
}

TEST_F(Browser, RecordedEngineSettingsAreApplied) {
  GlobalCEFApp->AddCustomCommandLine("--enable-media-stream");  // read when the engine started
  TPage p;
  ASSERT_TRUE(p.Open(server->Url("/blank.html?settings")));
  auto reqs = server->RequestsFor("/blank.html?settings");
  ASSERT_FALSE(reqs.empty());
  // AcceptLanguageList "zh-cn": the preferred language.
  auto lang = fixture::HeaderValues(reqs[0], "Accept-Language");
  ASSERT_EQ(lang.size(), 1u);
  EXPECT_EQ(lang[0].rfind("zh-cn", 0), 0u) << lang[0];
  // Cache: the website data lives in the configured folder.
  EXPECT_TRUE(folder->Exists("Cache"));
  // LogFile: GLib's messages of the browser process go to the file.
  g_message("corvane log probe");
  EXPECT_NE(folder->ReadFile("cef.log").find("corvane log probe"), std::string::npos);
}

}  // namespace
