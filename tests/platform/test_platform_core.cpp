// The engine-neutral part of the layer: the settings record, the main
// queue's delivery and owner rule, the render bridge's call scope, the
// page-message wire format, the reading of a script string's JSON text,
// the origin gate, the bounds of what pages ask of the window system, and
// one modal box of a kind at a time.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "FakeMonitors.h"
#include "JsonString.h"
#include "PageWire.h"
#include "RecordingLog.h"
#include "Waits.h"
#include "platform/EngineApp.h"
#include "platform/Messages.h"
#include "platform/ModalKind.h"
#include "platform/OriginGate.h"
#include "platform/RenderBridge.h"
#include "platform/RenderCallScope.h"
#include "platform/WindowLimits.h"
#include "tessel/ProgramFolder.h"

namespace {

TEST(EngineApplication, RecordsSettingsAndSwitchesInOrder) {
  TEngineApplication app;
  app.Set("EnableGPU", true);
  app.AddCustomCommandLine("--enable-media-stream");
  app.Set("Locale", "zh-cn");  // a literal stays text
  app.AddCustomCommandLine("ppapi-flash-version", "32.0.0.114");
  app.Set("EnableGPU", false);
  using K = TEngineApplication::Entry::Kind;
  ASSERT_EQ(app.Entries().size(), 5u);
  EXPECT_EQ(app.Entries()[0].kind, K::Setting);
  EXPECT_EQ(app.Entries()[0].value, "True");
  EXPECT_EQ(app.Entries()[1].kind, K::Switch);
  EXPECT_EQ(app.Entries()[1].value, "");
  EXPECT_EQ(app.Entries()[2].value, "zh-cn");
  EXPECT_EQ(app.Entries()[3].value, "32.0.0.114");
  EXPECT_EQ(app.Setting("EnableGPU"), "False");  // the last value given
  EXPECT_EQ(app.Setting("Cache"), "");
  EXPECT_TRUE(app.HasSwitch("--enable-media-stream"));
  EXPECT_FALSE(app.HasSwitch("Locale"));  // a setting is no switch
}

// The program body frees the object after the engine returned; a second
// free (an early exit path) finds nothing to free.
TEST(EngineApplication, FreeingLeavesNoObjectAndMayBeRepeated) {
  GlobalCEFApp = new TEngineApplication;
  GlobalCEFApp->Set("Cache", "/tmp/x");
  FreeGlobalCEFApp();
  EXPECT_EQ(GlobalCEFApp, nullptr);
  FreeGlobalCEFApp();
  EXPECT_EQ(GlobalCEFApp, nullptr);
}

// ---------------------------------------------------------------------------

struct Recorder : IMessageTarget {
  std::vector<std::pair<HWND, uint32_t>>* log;
  HWND handle = 0;
  std::function<void(TMessage&)> extra;
  void DispatchMessage(TMessage& m) override {
    log->push_back({handle, m.Msg});
    if (extra) extra(m);
  }
};

std::atomic<int> freedPayloads{0};
void CountFree(WPARAM, LPARAM) { ++freedPayloads; }

class MainQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMainQueue();
    freedPayloads = 0;
    wakes = 0;
    SetMainQueueWaker([] { ++wakes; });
  }
  void TearDown() override {
    ShutdownMainQueue();
    SetMainQueueWaker(nullptr);
    ResetMainQueue();
  }
  static inline std::atomic<int> wakes{0};
  std::vector<std::pair<HWND, uint32_t>> log;
};

TEST_F(MainQueue, DeliversMessagesAndCallsInPostingOrderAcrossWindows) {
  Recorder a, b;
  a.log = b.log = &log;
  a.handle = AllocateWindowHandle(&a);
  b.handle = AllocateWindowHandle(&b);
  EXPECT_NE(a.handle, 0u);
  EXPECT_NE(a.handle, b.handle);
  EXPECT_TRUE(PostMessage(a.handle, 1, 0, 0));
  EXPECT_EQ(wakes.load(), 1);  // the queue turned non-empty
  EXPECT_TRUE(PostMessage(b.handle, 2, 0, 0));
  EXPECT_TRUE(QueueOnMainThread([&] { log.push_back({0, 3}); }));
  EXPECT_TRUE(PostMessage(a.handle, 4, 0, 0));
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_FALSE(DispatchMainQueue());
  EXPECT_EQ(log, (std::vector<std::pair<HWND, uint32_t>>{{a.handle, 1}, {b.handle, 2}, {0, 3}, {a.handle, 4}}));
  ReleaseWindowHandle(a.handle);
  ReleaseWindowHandle(b.handle);
}

TEST_F(MainQueue, PayloadsThatNeverArriveAreFreedOnce) {
  Recorder a;
  a.log = &log;
  a.handle = AllocateWindowHandle(&a);
  HWND gone = a.handle;
  // Delivered: the receiver owns it, the layer does not free it.
  EXPECT_TRUE(PostMessage(gone, 1, 7, 0, CountFree));
  DispatchMainQueue();
  EXPECT_EQ(freedPayloads.load(), 0);
  // Queued, then the window goes: freed at delivery time.
  EXPECT_TRUE(PostMessage(gone, 2, 7, 0, CountFree));
  ReleaseWindowHandle(gone);
  DispatchMainQueue();
  EXPECT_EQ(freedPayloads.load(), 1);
  // Posted to a handle that no longer exists, or to none: refused and freed.
  EXPECT_FALSE(PostMessage(gone, 3, 7, 0, CountFree));
  EXPECT_FALSE(PostMessage(0, 3, 7, 0, CountFree));
  EXPECT_EQ(freedPayloads.load(), 3);
  // The queue torn down with items in it.
  Recorder b;
  b.log = &log;
  b.handle = AllocateWindowHandle(&b);
  EXPECT_TRUE(PostMessage(b.handle, 4, 7, 0, CountFree));
  bool called = false;
  EXPECT_TRUE(QueueOnMainThread([&] { called = true; }));
  ShutdownMainQueue();
  EXPECT_EQ(freedPayloads.load(), 4);
  EXPECT_FALSE(PostMessage(b.handle, 5, 7, 0, CountFree));
  EXPECT_FALSE(QueueOnMainThread([&] { called = true; }));
  EXPECT_EQ(freedPayloads.load(), 5);
  DispatchMainQueue();
  EXPECT_FALSE(called);
  EXPECT_EQ(log.size(), 1u);
  ReleaseWindowHandle(b.handle);
}

TEST_F(MainQueue, OwnedPayloadHelperDeletesTheObject) {
  struct Payload {
    ~Payload() { ++freedPayloads; }
  };
  EXPECT_FALSE(PostMessageOwned(12345, 1, new Payload));
  EXPECT_EQ(freedPayloads.load(), 1);
}

TEST_F(MainQueue, AHandlerMayDestroyItsWindowAndDispatchAgain) {
  Recorder a;
  a.log = &log;
  a.handle = AllocateWindowHandle(&a);
  a.extra = [&](TMessage& m) {
    if (m.Msg == 1) {
      // A nested loop inside a handler delivers the next items.
      DispatchMainQueue();
      ReleaseWindowHandle(a.handle);
    }
  };
  PostMessage(a.handle, 1, 0, 0);
  PostMessage(a.handle, 2, 0, 0);
  PostMessage(a.handle, 3, 9, 0, CountFree);
  DispatchMainQueue();
  // The nested dispatch delivered 2 and 3 before the window went.
  EXPECT_EQ(log, (std::vector<std::pair<HWND, uint32_t>>{{a.handle, 1}, {a.handle, 2}, {a.handle, 3}}));
  EXPECT_EQ(freedPayloads.load(), 0);
}

// The application's wiring of the queue: a GLib idle source per wake,
// kept while items remain.
gboolean RunQueueSource(gpointer) { return DispatchMainQueue() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; }
void WakeWithIdleSource() { g_idle_add_full(G_PRIORITY_DEFAULT, RunQueueSource, nullptr, nullptr); }

// A modal dialog runs a nested GLib loop inside a handler. GLib never
// re-enters the source that is running the handler, so what was queued
// before the dialog and what a worker posts during it must still arrive
// inside the nested loop, in order.
TEST_F(MainQueue, AHandlersNestedLoopDeliversQueuedAndNewMessages) {
  SetMainQueueWaker(WakeWithIdleSource);
  Recorder a;
  a.log = &log;
  a.handle = AllocateWindowHandle(&a);
  GMainLoop* outer = g_main_loop_new(nullptr, FALSE);
  GMainLoop* dialog = g_main_loop_new(nullptr, FALSE);
  std::thread worker;
  // Only against a hang: ends both loops so the test reports what arrived.
  GMainLoop* loops[] = {dialog, outer};
  GSource* guard = g_timeout_source_new(static_cast<guint>(fixture::Limit(20000).count()));
  g_source_set_callback(
      guard,
      [](gpointer data) -> gboolean {
        for (int i = 0; i < 2; ++i) g_main_loop_quit(static_cast<GMainLoop**>(data)[i]);
        return G_SOURCE_CONTINUE;
      },
      loops, nullptr);
  g_source_attach(guard, nullptr);
  a.extra = [&](TMessage& m) {
    if (m.Msg == 1) {
      worker = std::thread([h = a.handle] { PostMessage(h, 3, 0, 0); });
      g_main_loop_run(dialog);
      log.push_back({0, 100});  // the dialog closed
      g_main_loop_quit(outer);
    } else if (m.Msg == 3) {
      g_main_loop_quit(dialog);
    }
  };
  ASSERT_TRUE(PostMessage(a.handle, 1, 0, 0));
  ASSERT_TRUE(PostMessage(a.handle, 2, 0, 0));
  g_main_loop_run(outer);
  worker.join();
  g_source_destroy(guard);
  g_source_unref(guard);
  EXPECT_EQ(log, (std::vector<std::pair<HWND, uint32_t>>{{a.handle, 1}, {a.handle, 2}, {a.handle, 3}, {0, 100}}));
  // Nothing is left behind for a later wake.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(DispatchMainQueue());
  ReleaseWindowHandle(a.handle);
  g_main_loop_unref(dialog);
  g_main_loop_unref(outer);
}

// A handler that raises (a module's, say) ends neither the dispatch nor
// the process: the fault is logged with the window and message, and what
// was queued after it is still delivered.
TEST_F(MainQueue, WhatAHandlerRaisesIsLoggedAndTheNextItemsArrive) {
  IPtr<RecordingLog> rec = RecordingLog::Install();
  Recorder a;
  a.log = &log;
  a.handle = AllocateWindowHandle(&a);
  a.extra = [](TMessage& m) {
    if (m.Msg == 2000) throw Exception("module fault");
    if (m.Msg == 2001) throw 7;
  };
  PostMessage(a.handle, 2000, 0, 0);
  QueueOnMainThread([] { throw std::runtime_error("call fault"); });
  PostMessage(a.handle, 2001, 0, 0);
  PostMessage(a.handle, 5, 0, 0);
  EXPECT_FALSE(DispatchMainQueue());
  EXPECT_EQ(log, (std::vector<std::pair<HWND, uint32_t>>{{a.handle, 2000}, {a.handle, 2001}, {a.handle, 5}}));
  std::vector<std::string> lines;
  for (const auto& l : rec->lines) lines.push_back(std::to_string(l.level) + " " + l.text);
  const std::string w = "7 窗口[" + std::to_string(a.handle) + "]";
  EXPECT_EQ(lines, (std::vector<std::string>{w + "处理消息[2000]失败:module fault", "7 主线程排队调用失败:call fault",
                                             w + "处理消息[2001]失败:unknown error"}));
  // Without a log service the fault goes unrecorded, and still stops here.
  RecordingLog::Uninstall();
  PostMessage(a.handle, 2000, 0, 0);
  PostMessage(a.handle, 6, 0, 0);
  EXPECT_FALSE(DispatchMainQueue());
  EXPECT_EQ(log.back(), (std::pair<HWND, uint32_t>{a.handle, 6}));
  ReleaseWindowHandle(a.handle);
}

TEST_F(MainQueue, PostsFromManyThreadsAllArriveInEachThreadsOrder) {
  Recorder a;
  std::vector<std::pair<HWND, uint32_t>> got;
  a.log = &got;
  a.handle = AllocateWindowHandle(&a);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (uint32_t i = 0; i < 500; ++i) PostMessage(a.handle, t * 1000 + i, 0, 0);
    });
  for (auto& th : threads) th.join();
  while (DispatchMainQueue()) {
  }
  ASSERT_EQ(got.size(), 2000u);
  uint32_t last[4] = {0, 0, 0, 0};
  bool first[4] = {true, true, true, true};
  for (auto& [h, msg] : got) {
    uint32_t t = msg / 1000, i = msg % 1000;
    EXPECT_TRUE(first[t] || i == last[t] + 1);
    first[t] = false;
    last[t] = i;
  }
  ReleaseWindowHandle(a.handle);
}

// ---------------------------------------------------------------------------

struct Sink : IPageMessageSink {
  std::vector<std::pair<std::string, TValueList>> sent;
  bool SendPageMessage(const std::string& name, const TValueList& values) override {
    sent.emplace_back(name, values);
    return true;
  }
};

// A box's nested loop delivers the next request of its kind while the box
// is up: here such requests are made from inside the box, as they would be.
TEST(ModalKind, OneBoxOfAKindIsUpAtATime) {
  IPtr<RecordingLog> rec = RecordingLog::Install();
  auto lines = [&] {
    std::vector<std::string> out;
    for (const auto& l : rec->lines) out.push_back(std::to_string(l.level) + " " + l.text);
    return out;
  };
  // Dropped while up, logged; once closed, the next one shows.
  TModalKind notice("温馨提示", TModalKind::TWhenUp::Drop);
  int shown = 0;
  EXPECT_TRUE(notice.Show([&] {
    ++shown;
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(notice.Show([&] { ++shown; }));
    EXPECT_TRUE(notice.Up());
  }));
  EXPECT_TRUE(notice.Show([&] { ++shown; }));
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(lines(), std::vector<std::string>(2, "7 对话框[温馨提示]已在显示，未再弹出"));

  // Kept while up and shown after it, in order, each alone; what one of
  // them raises is logged and the rest still show; what the first raises
  // reaches its caller, after them.
  rec->lines.clear();
  TModalKind question("下载文件", TModalKind::TWhenUp::AfterIt);
  std::vector<std::string> seen;
  int depth = 0;
  std::function<std::function<void()>(std::string)> ask = [&](std::string name) {
    return std::function<void()>([&, name] {
      seen.push_back(name + " at depth " + std::to_string(++depth));
      if (name == "a")
        for (const char* later : {"b", "c", "d"}) EXPECT_TRUE(question.Show(ask(later)));
      --depth;
      if (name == "a" || name == "c") throw Exception("fault " + name);
    });
  };
  EXPECT_THROW(question.Show(ask("a")), Exception);
  EXPECT_EQ(seen, (std::vector<std::string>{"a at depth 1", "b at depth 1", "c at depth 1", "d at depth 1"}));
  EXPECT_EQ(lines(), std::vector<std::string>{"7 显示对话框[下载文件]失败:fault c"});
  EXPECT_FALSE(question.Up());
  RecordingLog::Uninstall();
}

TEST(RenderBridge, SendsOnlyInsideACallScopeAndNeverLayerNames) {
  EXPECT_FALSE(RenderSendPageMessage("mainform_ClosePage", {TValue("a")}));
  Sink outer, inner;
  {
    TRenderCallScope s1(&outer);
    EXPECT_TRUE(RenderSendPageMessage("one", {}));
    {
      TRenderCallScope s2(&inner);
      EXPECT_TRUE(RenderSendPageMessage("two", {}));
    }
    EXPECT_TRUE(RenderSendPageMessage("three", {}));
    EXPECT_FALSE(RenderSendPageMessage("corvane:load-end", {}));
  }
  EXPECT_FALSE(RenderSendPageMessage("four", {}));
  ASSERT_EQ(outer.sent.size(), 2u);
  EXPECT_EQ(outer.sent[1].first, "three");
  ASSERT_EQ(inner.sent.size(), 1u);
  // Another thread is outside any call.
  TRenderCallScope s(&outer);
  bool other = true;
  std::thread([&] { other = RenderSendPageMessage("x", {}); }).join();
  EXPECT_FALSE(other);
}

// ---------------------------------------------------------------------------

// A script string's text from the engine's JSON of it: whole literals give
// their text (an unpaired surrogate as U+FFFD); anything else, above all a
// literal the writer cut short however it ends, gives none, never an
// empty or cut text.
TEST(JsonString, WholeLiteralsGiveTheirTextAndCutOnesNone) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string json, text;
  } whole[] = {
      {R"("")", ""},
      {R"("plain 中文")", "plain 中文"},
      {R"("q\"\\\/\b\f\n\r\t\u0000\u001b\u00e9\u4E2D")", std::string("q\"\\/\b\f\n\r\t\0\x1b\xC3\xA9\xE4\xB8\xAD", 16)},
      {R"("a\ud83d\ude00b")", "a\xF0\x9F\x98\x80" "b"},
      {R"("\ud800\udc00\udbff\udfff")", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {R"("x\udc00y\ud83d")", "x" + fffd + "y" + fffd},
      {R"("\ud800\ud800\u0041")", fffd + fffd + "A"},
  };
  std::string out;
  for (const auto& c : whole) {
    EXPECT_TRUE(JsonStringText(c.json, out)) << c.json;
    EXPECT_TRUE(out == c.text) << c.json;
  }
  std::string surrogates = "\"";
  for (int i = 0; i < 100000; ++i) surrogates += "\\ud800";
  const std::string refused[] = {
      "", "\"", "abc", "\"abc", R"("abc\")", R"("abc\)", R"("\ud80)", R"("\u)", R"("\ud800\udc0)",
      surrogates, surrogates + "\\", surrogates + "\\ud8",  // cut where the writer stopped
      R"("a"b)", R"("a""")", R"("\x41")", R"("\uZZZZ")",
  };
  for (const std::string& json : refused) EXPECT_FALSE(JsonStringText(json, out)) << json.substr(0, 40);
  EXPECT_TRUE(JsonStringText(surrogates + "\"", out));
  EXPECT_EQ(out.size(), 100000 * fffd.size());
}

TEST(PageWire, RoundTripsEveryKind) {
  TValueList in{TValue(int32_t{-5}), TValue(true), TValue(int64_t{0x7FFFFFFFFLL}), TValue("汉字"), TValue::Other(),
                TValue(false), TValue("")};
  GVariant* v = g_variant_ref_sink(PageWireEncode("http://h/p", "null", in));
  EXPECT_STREQ(g_variant_get_type_string(v), "(ssav)");
  std::string uri, origin;
  TValueList out;
  ASSERT_TRUE(PageWireDecode(v, uri, origin, out));
  EXPECT_EQ(uri, "http://h/p");
  EXPECT_EQ(origin, "null");
  TValueList expected{TValue(int32_t{-5}), TValue(true), TValue(int32_t{-1}), TValue("汉字"), TValue::Other(),
                      TValue(false), TValue("")};
  EXPECT_EQ(out, expected);
  g_variant_unref(v);

  GVariant* empty = g_variant_ref_sink(PageWireEncode("", "", {}));
  ASSERT_TRUE(PageWireDecode(empty, uri, origin, out));
  EXPECT_TRUE(out.empty());
  g_variant_unref(empty);
}

TEST(PageWire, TextThatIsNotUtf8IsRepairedInPlace) {
  GVariant* v =
      g_variant_ref_sink(PageWireEncode("u", "o", {TValue(std::string("a\xff" "b")), TValue(int32_t{1})}));
  std::string uri, origin;
  TValueList out;
  ASSERT_TRUE(PageWireDecode(v, uri, origin, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].AsText(), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(out[1], TValue(int32_t{1}));
  g_variant_unref(v);
}

TEST(PageWire, AnythingOfAnotherShapeIsRefused) {
  const char* shapes[] = {"('u', 'o', [<1.5>])", "('u', 'o', [<int64 3>])", "('u', 'o', [<['a']>])",
                          "('u', 'o', ['x'])",    "('u', 'o', 3)",          "'u'",
                          "('u', [<1>])",         "('u', 'o', [<1>], 2)"};
  for (const char* text : shapes) {
    GError* err = nullptr;
    GVariant* v = g_variant_parse(nullptr, text, nullptr, nullptr, &err);
    if (!v) {
      g_clear_error(&err);
      continue;
    }
    g_variant_ref_sink(v);
    std::string uri = "kept", origin = "kept";
    TValueList out{TValue("kept")};
    EXPECT_FALSE(PageWireDecode(v, uri, origin, out)) << text;
    EXPECT_EQ(uri, "kept");
    EXPECT_EQ(origin, "kept");
    EXPECT_EQ(out.size(), 1u);
    g_variant_unref(v);
  }
  std::string uri, origin;
  TValueList out;
  EXPECT_FALSE(PageWireDecode(nullptr, uri, origin, out));
}

// ---------------------------------------------------------------------------

TEST(OriginGate, OriginOfAnAddress) {
  struct {
    const char* url;
    const char* origin;
  } cases[] = {
      {"http://Example.COM/path?q#f", "http://example.com"},
      {"HTTPS://host:443/", "https://host"},
      {"http://host:80", "http://host"},
      {"http://host:8080/x", "http://host:8080"},
      {"http://host:08080/x", "http://host:8080"},
      {"http://user:pw@host:81/", "http://host:81"},
      {"http://[::1]:9000/a", "http://[::1]:9000"},
      {"http://[::1]/a", "http://[::1]"},
      {"blob:http://host:81/uuid", "http://host:81"},
      {"  http://host/  ", "http://host"},
      {"file:///opt/app/index.html", ""},
      {"about:blank", ""},
      {"data:text/html,<b>x</b>", ""},
      {"javascript:alert(1)", ""},
      {"http://host:8a/", ""},
      {"http:///path", ""},
      {"://host", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlOrigin(c.url), c.origin) << c.url;
}

TEST(OriginGate, TrustsConfiguredOriginsAndProgramFolderFilesOnly) {
  TOriginGate gate;
  gate.TrustOrigin("http://app.example:8080/start/index.html?x=1");
  gate.TrustOrigins(" https://other.example , http://third:81/,,");
  gate.TrustFolder("/opt/corvane");
  struct {
    const char* frame;
    bool trusted;
  } cases[] = {
      {"http://app.example:8080/other/page.html", true},
      {"http://APP.example:8080/", true},
      {"http://app.example:8081/", false},
      {"https://app.example:8080/", false},
      {"http://evil.example/?http://app.example:8080/", false},
      {"https://other.example/x", true},
      {"http://third:81/y", true},
      {"file:///opt/corvane/index.html", true},
      {"file:///opt/corvane/sub/page%20one.html", true},
      {"file:///opt/corvane2/index.html", false},
      {"file:///opt/corvane/../etc/x.html", false},
      {"file:///opt/corvane", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gate.IsTrusted(c.frame), c.trusted) << c.frame;
}

// Local paths become file addresses; the gate judges a local path by the
// address its page gets.
TEST(OriginGate, LocalPathsAreFileAddresses) {
  const std::string kept = ProgramFolder();
  SetProgramFolder("/opt/corvane/");
  struct {
    const char* address;
    const char* engine;
  } cases[] = {
      {"http://host/a\\b", "http://host/a\\b"},
      {"about:blank", "about:blank"},
      {"file:///opt/x.html", "file:///opt/x.html"},
      {"", ""},
      {"/opt/corvane/index.html", "file:///opt/corvane/index.html"},
      {"/opt/corvane\\sub\\a b.html", "file:///opt/corvane/sub/a%20b.html"},
      {"sub\\page.html?x=1#top", "file:///opt/corvane/sub/page.html?x=1#top"},
      {"index.html", "file:///opt/corvane/index.html"},
      {"C:\\app\\index.html", "C:\\app\\index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(PageAddress(c.address), c.engine) << c.address;
  TOriginGate gate;
  gate.TrustFolder(ProgramFolder());
  EXPECT_TRUE(gate.IsTrusted("sub\\page.html"));
  EXPECT_TRUE(gate.IsTrusted("sub\\page.html?x=1#top"));
  EXPECT_TRUE(gate.IsTrusted("file:///opt/corvane/index.html#/route"));
  EXPECT_TRUE(gate.IsTrusted("/opt/corvane/index.html"));
  EXPECT_FALSE(gate.IsTrusted("/opt/other/index.html"));
  SetProgramFolder(kept);
}

// A calling frame speaks for its security origin, not its address: a
// sandboxed frame on a trusted address is opaque, and so never trusted; a
// page file speaks for its place, as the engine calls every file page's
// origin "null".
TEST(OriginGate, JudgesAFrameBySecurityOriginAndAPageFileByItsPlace) {
  TOriginGate gate;
  gate.TrustOrigin("http://app.example:8080");
  gate.TrustFolder("/opt/corvane");
  struct {
    const char* frame;
    const char* origin;
    bool trusted;
  } cases[] = {
      {"http://app.example:8080/a.html", "http://app.example:8080", true},
      {"http://app.example:8080/inner.html", "null", false},
      {"http://app.example:8080/inner.html", "http://evil.example", false},
      {"about:blank", "http://app.example:8080", true},
      {"about:blank", "http://evil.example", false},
      {"data:text/html,<p>x", "null", false},
      {"blob:http://app.example:8080/0f3c", "http://app.example:8080", true},
      {"file:///opt/corvane/index.html", "null", true},
      {"file:///opt/other/index.html", "null", false},
      {"http://app.example:8080/a.html", "", true},
      {"data:text/html,<p>x", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gate.IsTrusted(c.frame, c.origin), c.trusted) << c.frame << " " << c.origin;
}

TEST(OriginGate, ReportsEachRefusedOriginOnceAndEveryOpaqueOneAsOne) {
  TOriginGate gate;
  gate.TrustOrigin("http://good");
  std::vector<std::string> reported;
  auto report = [&](const std::string& o) { reported.push_back(o); };
  EXPECT_TRUE(gate.Admit("http://good/a", "http://good", report));
  EXPECT_FALSE(gate.Admit("http://bad:81/a", "http://bad:81", report));
  EXPECT_FALSE(gate.Admit("http://BAD:81/other", "", report));
  EXPECT_FALSE(gate.Admit("about:blank", "null", report));
  EXPECT_FALSE(gate.Admit("data:text/html,<p>secret?", "null", report));
  EXPECT_FALSE(gate.Admit("http://good/sandboxed.html", "null", report));
  EXPECT_FALSE(gate.Admit("data:text/html,<p>other", "", report));
  EXPECT_FALSE(gate.Admit("file:///tmp/x.html?q=1", "null", report));
  EXPECT_EQ(reported, (std::vector<std::string>{"http://bad:81", "null about:blank", "file:///tmp/x.html"}));
  gate.Clear();
  EXPECT_FALSE(gate.Admit("http://good/a", "http://good", report));
}

TEST(WindowLimits, SizesStayWithinTheLargestMonitorAndAboveTheFloor) {
  // A wide monitor and a tall one: each side is bounded by the largest.
  fixture::TFakeMonitors two({{0, 0, 1920, 1080}, {1920, 0, 1080, 1920}});
  fixture::TFakeMonitors none({});
  struct {
    IMonitors* monitors;
    int width, height, floor;
    TBoundedSize want;
  } cases[] = {
      {&two, 800, 600, 1, {800, 600}},
      {&two, 1920, 1920, 1, {1920, 1920}},
      {&two, 70000, 70000, 1, {1920, 1920}},
      {&two, 2000, 500, 1, {1920, 500}},
      {&two, 0, -5, 1, {1, 1}},
      {&two, -5, 70000, 0, {0, 1920}},
      {&none, 70000, 0, 1, {70000, 1}},
  };
  for (const auto& c : cases) {
    SetMonitors(c.monitors);
    EXPECT_EQ(BoundedWindowSize(c.width, c.height, c.floor), c.want) << c.width << "x" << c.height;
  }
  SetMonitors(nullptr);
}

TEST(WindowLimits, PositionsStayWithinALargestMonitorsSideEitherWay) {
  fixture::TFakeMonitors two({{0, 0, 1920, 1080}, {1920, 0, 1080, 1920}});
  fixture::TFakeMonitors none({});
  const int max = std::numeric_limits<int>::max(), min = std::numeric_limits<int>::min();
  struct {
    IMonitors* monitors;
    int left, top;
    TBoundedPosition want;
  } cases[] = {
      {&two, 100, -50, {100, -50}},
      {&two, 1920, -1920, {1920, -1920}},
      {&two, 1921, 1921, {1920, 1920}},
      {&two, max, max, {1920, 1920}},
      {&two, min, min, {-1920, -1920}},
      {&none, max, min, {max, min}},
  };
  for (const auto& c : cases) {
    SetMonitors(c.monitors);
    EXPECT_EQ(BoundedWindowPosition(c.left, c.top), c.want) << c.left << "," << c.top;
  }
  SetMonitors(nullptr);
}

TEST(WindowLimits, TitlesAreCutAfterTheirLastWholeCharacter) {
  const std::string han = "\xE6\xB1\x89";  // three bytes, one character
  const size_t n = kMaxTitleChars;
  struct {
    std::string title, want;
  } cases[] = {
      {"", ""},
      {"页面", "页面"},
      {std::string(n, 'x'), std::string(n, 'x')},
      {std::string(n + 1, 'x'), std::string(n, 'x')},
      {std::string(20000000, 'x'), std::string(n, 'x')},
      {std::string(n - 1, 'x') + han + "tail", std::string(n - 1, 'x') + han},
      {std::string(n - 1, 'x') + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", std::string(n - 1, 'x') + "\xF0\x9F\x98\x80"},
      // Bytes that are not UTF-8 count one each, as the log counts them.
      {std::string(n + 10, '\x85'), std::string(n, '\x85')},
  };
  for (const auto& c : cases) {
    const std::string got = BoundedTitle(c.title);
    EXPECT_EQ(got.size(), c.want.size());
    EXPECT_TRUE(got == c.want);
  }
}

}  // namespace
