// The main window in this process with a real web view: the IMainForm
// service, window-message subscriptions, page-message handlers from
// modules, the USB-key failure message, and its name rules.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RunLoop.h"
#include "TestFixtures.h"
#include "base/BaseConsts.h"
#include "deskbase/BaseChildFormUnit.h"
#include "deskbase/BaseFormUnit.h"
#include "deskbase/PublicTypes.h"
#include "deskbase/Utils.h"
#include "platform/App.h"
#include "platform/Engine.h"
#include "platform/EngineApp.h"
#include "platform/Messages.h"
#include "shell/MainUnit.h"
#include "shell/PageMessages.h"
#include "shell/UKeyClientIntf.h"
#include "tessel/ProgramFolder.h"
#include "tessel/SysFactory.h"
#include "tessel/SysSvc.h"

namespace {

using fixture::RunUntil;

// Shared record of what the stub log and stub USB-key client were asked to do, in call order;
// tests clear it before acting and then compare it whole.
std::vector<std::string> events;

// Every message, at any level, lands in events with the prefix "log " and the level dropped.
// CreateFileLog hands back this same object, so a file log made from it writes into the same list.
class TListLog : public Implements<TInterfacedObject, ILog> {
 public:
  void WriteMsg(const std::string& text, uint8_t) override { events.push_back("log " + text); }
  void WriteFmt(const std::string& fmt, const TValueList& args, uint8_t level) override {
    WriteMsg(Format(fmt, args), level);
  }
  IPtr<ILog> CreateFileLog(const std::string&) override { return IPtr<ILog>(this); }
};

// Authentication always succeeds here, so only an explicit failure message reaches AuthFailed,
// which records "authfailed" in events.
class TUKey : public Implements<TInterfacedObject, IUKeyClient> {
 public:
  bool Authenticate(bool) override { return true; }
  void AuthFailed() override { events.push_back("authfailed"); }
};

// Made once by Environment::SetUp and shared by every test in the process. The single main window
// keeps its subscriptions and handlers across tests, so each test removes what it registered.
fixture::TProgramFolder* folder = nullptr;
TSingletonFactory* logFactory = nullptr;
TSingletonFactory* ukeyFactory = nullptr;
TMainForm* mainForm = nullptr;

// The log and USB-key factories are registered before TMainForm is built, so the form can find
// both services when it is constructed; IsTheServiceAndSetsTheHooks checks that _Log was found.
// The engine is started before the form because the form holds a web view.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(fixture::StartApplication("test_mainform"));
    folder = new fixture::TProgramFolder;
    folder->LinkLibraries(CORVANE_OUT);
    SetProgramFolder(folder->Path());
    _AppPath.Set(folder->Path());
    BaseChildFormUnitStart();
    BaseFormUnitStart();
    GlobalCEFApp = new TEngineApplication;
    GlobalCEFApp->Set("Cache", folder->Path() + "Cache");
    ASSERT_TRUE(EngineStart());
    logFactory = new TSingletonFactory(ILog::IID, [](int32_t) -> TObject* { return new TListLog; }, false);
    ukeyFactory = new TSingletonFactory(IUKeyClient::IID, [](int32_t) -> TObject* { return new TUKey; }, false);
    mainForm = new TMainForm();
  }
  // Windows are freed first, then the engine is shut down and the application finalized. _Log is
  // cleared before the factory that produced its object is deleted.
  void TearDown() override {
    BaseFormUnitEnd();  // frees the main window with the list
    BaseChildFormUnitEnd();
    EngineShutdown();
    TApplication::Finalize();
    _Log = nullptr;
    delete ukeyFactory;
    delete logFactory;
    BaseUnitEnd();
    delete folder;
    delete GlobalCEFApp;
    GlobalCEFApp = nullptr;
  }
};
// Registering at namespace scope makes gtest run SetUp before the first test and TearDown after
// the last; gtest owns the environment object.
const auto* env = ::testing::AddGlobalTestEnvironment(new Environment);

// Dispatches a bare message, with every other field zero, straight to the main window. Callers
// read its effects immediately afterwards, so the handling must be finished when this returns.
void Send(uint32_t msg) {
  TMessage m{};
  m.Msg = msg;
  mainForm->DispatchMessage(m);
}

// The IMainForm service, the _MainForm and _MainFormHandle globals, the MainFormHandle entry in
// the configuration, and the "main" entry of FormList must all name this one window.
TEST(MainForm, IsTheServiceAndSetsTheHooks) {
  IPtr<IMainForm> svc;
  ASSERT_TRUE(Supports<IMainForm>(SysService(), svc));
  EXPECT_EQ(svc.get(), static_cast<IMainForm*>(mainForm));
  EXPECT_EQ(_MainForm, static_cast<IMainForm*>(mainForm));
  EXPECT_EQ(_MainFormHandle, mainForm->Handle());
  EXPECT_EQ(ConfigIni()->ReadInteger("Application", "MainFormHandle", 0), static_cast<int32_t>(mainForm->Handle()));
  EXPECT_EQ(FormList->IndexOfObject("main"), mainForm);
  EXPECT_EQ(mainForm->BorderStyle(), TBorderStyle::None);
  EXPECT_TRUE(_Log);  // the log service was found: no warning box
  // Uncounted: references neither keep nor free it.
  EXPECT_EQ(svc->_AddRef(), -1);
}

TEST(MainForm, OneLiveSubscriptionPerMessageAndNeverForItsOwnMessages) {
  std::vector<std::string> got;
  // Builds a handler that appends its tag followed by the message number, so tag "a" with message
  // 2000 records "a2000".
  auto record = [&got](const char* who) { return [&got, who](TMessage& m) { got.push_back(who + std::to_string(m.Msg)); }; };
  mainForm->SubscribeMessage(2000, record("a"));
  try {
    mainForm->SubscribeMessage(2000, record("b"));
    ADD_FAILURE() << "a second handler was taken";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "消息订阅类型[2000]已经存在，禁止重复。");
  }
  Send(2000);
  EXPECT_EQ(got, (std::vector<std::string>{"a2000"}));

  // Removed: nothing; subscribed again: the freed entry is reused, once.
  mainForm->SubscribeMessage(2000, nullptr);
  Send(2000);
  mainForm->SubscribeMessage(2000, record("c"));
  Send(2000);
  EXPECT_EQ(got, (std::vector<std::string>{"a2000", "c2000"}));

  // Subscribing to the window's own messages raises nothing, but the handler is never called: no
  // "own" entry appears in got.
  for (uint32_t own : {WM_MAIN_DOWNLOAD_DONE, WM_MAIN_NOTHING}) {
    mainForm->SubscribeMessage(own, record("own"));
    Send(own);
  }
  mainForm->SubscribeMessage(WM_MAIN_UKEY_FAILED, record("k"));
  // Cleared so that only the failure's effects are compared: the USB-key client's AuthFailed runs
  // first, then the log line. The subscriber still gets the message, recorded as "k1725".
  events.clear();
  Send(WM_MAIN_UKEY_FAILED);
  EXPECT_EQ(got, (std::vector<std::string>{"a2000", "c2000", "k1725"}));
  EXPECT_EQ(events, (std::vector<std::string>{"authfailed", "log 主线程执行UKEY认证失败消息"}));
}

// The lambda has the same type on every call and differs only in the captured object. Calling this
// twice therefore registers the same code bound to two objects.
void HandlerOf(TObject* who, std::vector<TObject*>* calls) {
  mainForm->SetProcessMessageHandler(
      "m_test", [who, calls](TObject*, int32_t, const std::string&, const std::vector<std::string>&, bool&) {
        calls->push_back(who);
      });
}

TEST(MainForm, TheSameHandlerCodeUnderAKnownNameKeepsTheFirst) {
  std::vector<TObject*> calls;
  TObject first, second;
  HandlerOf(&first, &calls);
  HandlerOf(&second, &calls);  // the same code bound to another object
  bool handled = false;
  ASSERT_NE(ProcessMessageHandlers().Find("m_test"), nullptr);
  (*ProcessMessageHandlers().Find("m_test"))(nullptr, 1, "m_test", {}, handled);
  EXPECT_EQ(calls, (std::vector<TObject*>{&first}));

  // Other code replaces it; an empty handler removes it, and does nothing
  // for a name never registered.
  mainForm->SetProcessMessageHandler("m_test", [&calls](TObject*, int32_t, const std::string&,
                                                        const std::vector<std::string>&, bool&) {
    calls.push_back(nullptr);
  });
  (*ProcessMessageHandlers().Find("m_test"))(nullptr, 1, "m_test", {}, handled);
  EXPECT_EQ(calls, (std::vector<TObject*>{&first, nullptr}));
  mainForm->SetProcessMessageHandler("m_test", nullptr);
  // Removing a name that was never registered must not throw.
  mainForm->SetProcessMessageHandler("m_unknown", nullptr);
  EXPECT_EQ(ProcessMessageHandlers().Find("m_test"), nullptr);
}

// "The same code" is the method, not the way it was bound: the same method
// of another object keeps the first entry, another method replaces it.
class THandlers : public TObject {
 public:
  // Two methods with the handler signature, so handlers can be registered as object and method
  // pairs.
  THandlers(std::string name, std::vector<std::string>& calls) : name_(std::move(name)), calls_(calls) {}
  void First(TObject*, int32_t, const std::string&, const std::vector<std::string>&, bool&) {
    calls_.push_back(name_ + ".First");
  }
  void Second(TObject*, int32_t, const std::string&, const std::vector<std::string>&, bool&) {
    calls_.push_back(name_ + ".Second");
  }

 private:
  std::string name_;
  std::vector<std::string>& calls_;
};

TEST(MainForm, AnotherMethodReplacesTheHandlerTheSameMethodOfAnotherObjectKeepsIt) {
  std::vector<std::string> calls;
  THandlers a("a", calls), b("b", calls);
  // Runs whatever handler is registered under "m_methods" right now; when none is registered,
  // nothing is recorded.
  auto deliver = [&] {
    bool handled = false;
    const TOnMethodProcessMessageReceived* h = ProcessMessageHandlers().Find("m_methods");
    if (h) (*h)(nullptr, 1, "m_methods", {}, handled);
  };
  mainForm->SetProcessMessageHandler("m_methods", {&a, &THandlers::First});
  // Same method on another object: the a.First entry stays, so the first delivery records
  // "a.First".
  mainForm->SetProcessMessageHandler("m_methods", {&b, &THandlers::First});
  deliver();
  mainForm->SetProcessMessageHandler("m_methods", {&b, &THandlers::Second});
  deliver();
  // A.First differs in method from the current b.Second, so it replaces it and the last delivery
  // records "a.First" again.
  mainForm->SetProcessMessageHandler("m_methods", {&a, &THandlers::First});
  deliver();
  EXPECT_EQ(calls, (std::vector<std::string>{"a.First", "b.Second", "a.First"}));
  mainForm->SetProcessMessageHandler("m_methods", nullptr);
}

// Registrations made on another thread are queued to the main loop. Right after join none is
// applied; once the loop runs they apply in order, so m_1 is set and then removed while m_2 stays.
TEST(MainForm, CallsFromOtherThreadsRunOnTheMainLoopInOrder) {
  std::vector<std::string> order;
  std::thread([&] {
    for (const char* name : {"m_1", "m_2"})
      mainForm->SetProcessMessageHandler(
          name, [](TObject*, int32_t, const std::string&, const std::vector<std::string>&, bool&) {});
    mainForm->SetProcessMessageHandler("m_1", nullptr);
  }).join();
  // Nothing ran on the worker.
  EXPECT_EQ(ProcessMessageHandlers().Find("m_2"), nullptr);
  ASSERT_TRUE(RunUntil([] { return ProcessMessageHandlers().Find("m_2") != nullptr; }));
  EXPECT_EQ(ProcessMessageHandlers().Find("m_1"), nullptr);
  // Cleans up through the table directly, since the form's setter would queue the call when
  // invoked off the main loop.
  ProcessMessageHandlers().Set("m_2", nullptr);
}

// Drive, UNC and POSIX absolute configuration paths are kept as given, and a relative one is
// joined to the program folder with backslashes turned into slashes. For programs, only the
// backslashed drive path counts as absolute: "C:/Tools/x.exe" is joined to the folder.
TEST(MainForm, NamesOfConfigurationAndPrograms) {
  const std::string app = folder->Path();
  struct {
    std::string given, config;
  } configs[] = {{"", app + "config.cfg"},
                 {"C:\\data\\a.cfg", "C:\\data\\a.cfg"},
                 {"\\\\server\\share\\a.cfg", "\\\\server\\share\\a.cfg"},
                 {"/etc/corvane/a.cfg", "/etc/corvane/a.cfg"},
                 {"conf\\a.cfg", app + "conf/a.cfg"}};
  for (const auto& c : configs) EXPECT_EQ(MainConfigFileName(c.given), c.config) << c.given;

  struct {
    std::string given, program;
  } programs[] = {{"notepad.exe", app + "notepad.exe"},
                  {"C:\\Tools\\x.exe", "C:/Tools/x.exe"},
                  {"C:/Tools/x.exe", app + "C:/Tools/x.exe"},
                  {"https://h.example/a?b=1", "https://h.example/a?b=1"},  // an address as it is
                  {"mailto:a@h.example", "mailto:a@h.example"}};
  for (const auto& p : programs) EXPECT_EQ(ApplicationProgram(p.given), p.program) << p.given;
}

// The window name is matched regardless of case, so "MAIN" closes what "main" opened; an unknown
// name leaves the overlay off.
TEST(MainForm, OpenLoadingSwitchesTheMainWindowsOverlay) {
  EXPECT_FALSE(mainForm->IsEnableLoading());  // starts off
  TMainFormReceivers receivers(*mainForm);
  receivers.OpenLoading("main");
  EXPECT_TRUE(mainForm->IsEnableLoading());
  receivers.CloseLoading("MAIN");
  EXPECT_FALSE(mainForm->IsEnableLoading());
  receivers.OpenLoading("nobody");
  EXPECT_FALSE(mainForm->IsEnableLoading());
}

// Only the first committed load sets the trusted origin; later commits add nothing. Another path
// on that origin, such as a.html after after-redirect.html, is trusted too.
TEST(MainForm, TheFirstCommittedOriginOfItsPageIsTrusted) {
  ASSERT_TRUE(mainForm->chrmShow.OnLoadCommitted);
  EXPECT_FALSE(PageMessageGate().IsTrusted("http://landing.example:8181/a.html"));
  mainForm->chrmShow.OnLoadCommitted(mainForm->chrmShow, "http://landing.example:8181/after-redirect.html");
  mainForm->chrmShow.OnLoadCommitted(mainForm->chrmShow, "http://elsewhere.example/");
  EXPECT_TRUE(PageMessageGate().IsTrusted("http://landing.example:8181/a.html"));
  EXPECT_FALSE(PageMessageGate().IsTrusted("http://elsewhere.example/"));
}

}  // namespace
