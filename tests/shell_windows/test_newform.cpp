// The page window in this process with a real web view: the retry timer
// never makes a browser before the start address is known, the window
// parameters (with fake monitors), and the creation rule of "WndParent".
#include <gtest/gtest.h>

#include "FakeMonitors.h"
#include "RecordingLog.h"
#include "RunLoop.h"
#include "base/BaseConsts.h"
#include "TestFixtures.h"
#include "deskbase/BaseChildFormUnit.h"
#include "deskbase/BaseFormUnit.h"
#include "deskbase/Utils.h"
#include "platform/App.h"
#include "platform/Engine.h"
#include "platform/EngineApp.h"
#include "platform/Messages.h"
#include "platform/OpenDialog.h"
#include "shell/NewFormUnit.h"
#include "tessel/ProgramFolder.h"

namespace {

using fixture::RunUntil;

fixture::TProgramFolder* folder = nullptr;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(fixture::StartApplication("test_newform"));
    folder = new fixture::TProgramFolder;
    folder->LinkLibraries(CORVANE_OUT);
    folder->WriteFile("page.html", "<html><body>page</body></html>");
    folder->WriteFile("chooser.html", "<html><body><input id='f' type='file' accept='qvex/sheet-wj|xls'></body></html>");
    SetProgramFolder(folder->Path());
    _AppPath.Set(folder->Path());
    BaseChildFormUnitStart();
    BaseFormUnitStart();
    GlobalCEFApp = new TEngineApplication;
    GlobalCEFApp->Set("Cache", folder->Path() + "Cache");
    ASSERT_TRUE(EngineStart());
  }
  void TearDown() override {
    BaseFormUnitEnd();
    BaseChildFormUnitEnd();
    EngineShutdown();
    TApplication::Finalize();
    delete folder;
    delete GlobalCEFApp;
    GlobalCEFApp = nullptr;
  }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new Environment);

TEST(NewForm, TheRetryTimerMakesNoBrowserBeforeTheFirstShowing) {
  auto* w = new TNewForm(nullptr, "");
  EXPECT_TRUE(w->tmr1.Enabled());
  w->SetUrl("page.html");
  // Past the first tick while the window is still hidden.
  int ticks = 0;
  auto tick = w->tmr1.OnTimer;
  w->tmr1.OnTimer = [&](TTimer& t) {
    ++ticks;
    tick(t);
  };
  ASSERT_TRUE(RunUntil([&] { return ticks > 0; }));
  EXPECT_FALSE(w->chrmShow.Initialized());
  w->Show();
  ASSERT_TRUE(w->chrmShow.Initialized());
  EXPECT_FALSE(w->tmr1.Enabled());
  ASSERT_TRUE(RunUntil([&] { return w->chrmShow.Url() == "file://" + folder->Path() + "page.html"; }))
      << w->chrmShow.Url();
  w->Close();
}

TEST(NewForm, WindowParametersApplyInOrderAndOnlyWhatIsGiven) {
  fixture::TFakeMonitors monitors({{0, 0, 1280, 1024}, {1280, 0, 800, 600}});
  SetMonitors(&monitors);
  struct Case {
    const char* params;
    int monitor;
    bool loading;
    int moved;  // how far right the window went
    const char* caption;
    TBorderStyle border;
  } cases[] = {
      {"{'enable_loading':true}", 0, true, 0, "NewForm", TBorderStyle::Sizeable},
      {"{\"caption\":\"only\"}", 0, false, 0, "only", TBorderStyle::Sizeable},
      {"{'monitors':5}", 0, false, 0, "NewForm", TBorderStyle::Sizeable},
      {"{'monitors':1}", 1, false, 1180, "NewForm", TBorderStyle::Sizeable},
      {"{'border_icons':{'sys':-1}}", 0, false, 0, "NewForm", TBorderStyle::None},
      {"not json", 0, true, 0, "NewForm", TBorderStyle::Sizeable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto* w = new TNewForm(nullptr, "");
    w->SetBounds(100, 100, 400, 300);
    const TRect before = w->Bounds();
    w->SetParams(c.params);
    EXPECT_EQ(w->MonitorIndex(), c.monitor);
    EXPECT_EQ(w->IsEnableLoading(), c.loading);
    EXPECT_EQ(w->Bounds().Left - before.Left, c.moved);
    EXPECT_EQ(w->Bounds().Top, before.Top);
    EXPECT_EQ(w->Caption(), c.caption);
    EXPECT_EQ(w->BorderStyle(), c.border);
    w->Close();
  }
  // Border icons: the boxes follow "min" and "max"; an empty object gives all.
  auto* w = new TNewForm(nullptr, "");
  w->SetParams("{'border_icons':{'min':-1}}");
  EXPECT_FALSE(w->BorderIcons().minimize);
  EXPECT_TRUE(w->BorderIcons().maximize);
  EXPECT_TRUE(w->BorderIcons().systemMenu);
  w->SetParams("{'border_icons':{}}");
  EXPECT_TRUE(w->BorderIcons().minimize);
  w->Close();
  SetMonitors(nullptr);
}

TEST(NewForm, WndParentFalseAloneKeepsAnOwnerAndTheCreatorDecidesTheRest) {
  struct Case {
    const char* params;
    bool wndParent;
  } cases[] = {{"", true}, {"x", true}, {"{'caption':'c'}", true}, {"{'WndParent':false}", false},
               {"{\"WndParent\":true}", true}};
  for (const Case& c : cases) {
    auto* w = new TNewForm(nullptr, c.params);
    EXPECT_EQ(w->ParamsWndParent(), c.wndParent) << c.params;
    EXPECT_TRUE(w->IsEnableLoading());
    EXPECT_EQ(w->Caption(), "NewForm");
    w->Close();
  }
  // The base form's constructor alone, as the main window is made.
  auto* m = new TNewForm();
  EXPECT_FALSE(m->IsEnableLoading());
  EXPECT_FALSE(m->ParamsWndParent());
  m->Close();
}

// The size a page gives a window is bounded by the largest monitor (here a
// fake one smaller than the display) and the bound is logged; the window
// is centred with the size it got.
TEST(NewForm, APageGivenSizeStaysWithinTheLargestMonitor) {
  fixture::TFakeMonitors small({{0, 0, 1000, 700}});
  SetMonitors(&small);
  IPtr<RecordingLog> log = RecordingLog::Install();
  auto* opener = new TNewForm(nullptr, "");
  opener->SetBounds(0, 0, 1200, 900);
  TNewFormReceivers receivers(*opener);
  TNewPageRequest q;
  q.formId = "big";
  q.width = 1100;
  q.height = 800;
  q.center = true;
  q.close = true;
  q.url = "page.html";
  q.caption = "big";
  receivers.NewPage(q);
  auto* page = dynamic_cast<TNewForm*>(FormList->IndexOfObject("big"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Bounds().Width, 1000);
  EXPECT_EQ(page->Bounds().Height, 700);
  EXPECT_EQ(page->Bounds().Left, 100);
  ASSERT_EQ(log->lines.size(), 2u);
  EXPECT_EQ(log->lines[1].text, "窗体[big]请求的尺寸1100x800超出范围，改为1000x700");
  EXPECT_EQ(log->lines[1].level, 7);
  page->Close();
  opener->Close();
  RecordingLog::Uninstall();
  SetMonitors(nullptr);
}

// A window closed while its file dialog is up: freed inside the dialog's
// nested loop, which then ends without touching the freed window (ASan
// build: no use after free).
TEST(NewForm, AWindowClosedWhileItsFileDialogIsUpIsFreedAndTheDialogEnds) {
  struct TMarked : TNewForm {
    bool* freed;
    explicit TMarked(bool* f) : TNewForm(nullptr, ""), freed(f) {}
    ~TMarked() override { *freed = true; }
  };
  bool freed = false;
  auto* w = new TMarked(&freed);
  w->SetUrl("chooser.html");
  w->Show();
  int shown = 0;
  const HWND handle = w->Handle();
  SetOpenDialogShownHook([&](TOpenDialogShown&) {
    ++shown;
    PostMessage(handle, WM_CLOSE, 0, 0);
  });
  // Clicked until the page is there to take it; the dialog's loop runs
  // inside, and the window is gone once it returns.
  ASSERT_TRUE(RunUntil([&] {
    if (!shown) w->chrmShow.ExecuteJavaScript("document.getElementById('f')?.click()");
    return shown > 0;
  }));
  EXPECT_TRUE(freed);
  SetOpenDialogShownHook(nullptr);
  EXPECT_EQ(shown, 1);
}

}  // namespace
