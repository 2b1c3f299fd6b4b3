// Page forms and their child forms on real windows under Xvfb: child forms
// of the fixture module's classes (loaded from "lib" of a program folder)
// placed over a page's web view, resized, hidden, shown, driven and
// closed, through the page's operations and through window messages
// posted from another thread; every way a page ends frees its children;
// the process-wide lists.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "FakeMonitors.h"
#include "FixtureTrace.h"
#include "RunLoop.h"
#include "TestFixtures.h"
#include "base/BaseConsts.h"
#include "deskbase/BaseFormUnit.h"
#include "deskbase/PublicTypes.h"
#include "platform/App.h"
#include "platform/Browser.h"
#include "platform/Engine.h"
#include "tessel/LogIntf.h"
#include "tessel/ProgramFolder.h"
#include "tessel/SysModuleMgr.h"

// Which heap blocks the test watches being freed: the records of the
// child-form messages, which the page (or the layer) must free.
namespace {
std::atomic<void*> watched[16];
std::atomic<int> watchedFreed{0};

void NoteFree(void* p) {
  if (!p) return;
  for (auto& w : watched) {
    void* expected = p;
    if (w.compare_exchange_strong(expected, nullptr)) {
      ++watchedFreed;
      return;
    }
  }
}
}  // namespace

// new and delete in pairs on malloc and free, so a sanitizer sees them match.
__attribute__((noinline)) void* operator new(std::size_t n) {
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  NoteFree(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  NoteFree(p);
  std::free(p);
}

namespace {

using fixture::RunUntil;
using Events = std::vector<std::string>;

// A record whose freeing the test sees.
PCreateChildFormRecord WatchedRecord(const std::string& type, const std::string& id, int top = 0, int left = 0,
                                     int width = 0, int height = 0, const std::string& params = "") {
  auto* r = new TCreateChildFormRecord;
  r->_Type = type;
  r->FormId = id;
  r->top = top;
  r->left = left;
  r->width = width;
  r->height = height;
  r->params = params;
  for (auto& w : watched) {
    void* expected = nullptr;
    if (w.compare_exchange_strong(expected, r)) return r;
  }
  ADD_FAILURE() << "too many watched records";
  return r;
}

class TLines : public Implements<TIntfObj, ILog> {
 public:
  void WriteMsg(const std::string& text, uint8_t level) override { lines.push_back(std::to_string(level) + " " + text); }
  void WriteFmt(const std::string& fmt, const TValueList& args, uint8_t level) override {
    WriteMsg(Format(fmt, args), level);
  }
  IPtr<ILog> CreateFileLog(const std::string&) override { return nullptr; }
  std::vector<std::string> lines;
};

// The events of one child, in order.
Events EventsOf(const std::string& id) {
  Events out;
  for (const auto& e : FixtureEvents())
    if (e.rfind(id + ":", 0) == 0) out.push_back(e.substr(id.size() + 1));
  return out;
}

// A page that notes its own end.
class TTestPage : public TFormBasic {
 public:
  explicit TTestPage(const std::string& id, bool* freed = nullptr) : freed_(freed) {
    FormId = id;
    SetSize(800, 600);
    Show();
  }
  ~TTestPage() override {
    FixtureTrace("page:free");
    if (freed_) *freed_ = true;
  }

 private:
  bool* freed_;
};

class BaseForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(fixture::StartApplication("test_baseform"));
    BaseChildFormUnitStart();
    BaseFormUnitStart();
  }
  static void TearDownTestSuite() {
    BaseFormUnitEnd();
    BaseChildFormUnitEnd();
  }

  void SetUp() override {
    SetProgramFolder(folder.Path());
    folder.Install("lib", std::string(CHILDFORMS_FIXTURE));
    FixtureClearEvents();
    _Log = IPtr<ILog>(&log);
    mgr = new TModuleMgr();
    mgr->LoadModulesFromDir(folder.Path() + "lib");
    ASSERT_NE(ChildFormClassList->IndexOfObject("FixtureChild"), nullptr);
  }
  void TearDown() override {
    // Pages go before the library that holds their children's code.
    FormList->ClearObject();
    delete mgr;
    _Log = nullptr;
    SetProgramFolder("");
  }

  // Waits until the toolkit has laid the child out where it says.
  static bool LaidOut(TChildHost* c, TRect want) {
    return RunUntil([&] {
      TRect a = c->Allocation();
      return a.Left == want.Left && a.Top == want.Top && a.Width == want.Width && a.Height == want.Height;
    });
  }

  fixture::TProgramFolder folder;
  TLines log;
  TModuleMgr* mgr = nullptr;
};

TEST_F(BaseForm, ChildFormSitsOverThePageViewAndFollowsEachRequest) {
  ASSERT_TRUE(EngineStart());
  auto* page = new TTestPage("page1");
  FormList->AddObject(page->FormId, page);
  TBrowser browser;
  ASSERT_TRUE(browser.CreateBrowser(page, "about:blank"));

  TChildFormBasic* c = page->CreateChildForm("FixtureChild", "c1", "{\"a\":1}", 10, 20, 300, 200);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->FormId(), "c1");
  EXPECT_EQ(c->ParentFormId(), "page1");
  EXPECT_EQ(c->ParentForm(), page);
  EXPECT_TRUE(c->Visible());
  EXPECT_EQ(EventsOf("c1"), (Events{"create owner=page", "size 10,20,300,200", "params {\"a\":1}"}));
  EXPECT_EQ(log.lines,
            (Events{"7 窗体[page1]创建悬浮窗口[c1],type:FixtureChild,top:10,left:20,width:300,heigth:200"}));
  // Inside the page's own window, above the web view that fills it.
  ASSERT_TRUE(LaidOut(c, {20, 10, 300, 200}));
  auto* box = GTK_WIDGET(c->NativeWidget());
  EXPECT_EQ(gtk_widget_get_toplevel(box), GTK_WIDGET(page->NativeWindow()));
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(page->NativeClientArea()));
  ASSERT_TRUE(view && WEBKIT_IS_WEB_VIEW(view));
  GtkAllocation viewArea;
  gtk_widget_get_allocation(view, &viewArea);
  EXPECT_GE(viewArea.width, 320);
  EXPECT_GE(viewArea.height, 210);

  // The same id again (in other letters' case): no new child; shown, moved,
  // sized and given the new parameters.
  FixtureClearEvents();
  EXPECT_EQ(page->CreateChildForm("FixtureChild", "C1", "p2", 5, 6, 120, 80), c);
  EXPECT_EQ(page->ChildForms().Count(), 1);
  EXPECT_EQ(EventsOf("c1"), (Events{"visible 1", "size 5,6,120,80", "params p2"}));
  ASSERT_TRUE(LaidOut(c, {6, 5, 120, 80}));

  // Hide, hide again (no change), show through a new request.
  FixtureClearEvents();
  page->HideChildForm("c1");
  EXPECT_FALSE(c->Visible());
  ASSERT_TRUE(RunUntil([&] { return !gtk_widget_get_mapped(box); }));
  EXPECT_EQ(c->Allocation().Width, 0);
  page->HideChildForm("c1");
  page->HideChildForm("nobody");
  EXPECT_FALSE(c->Visible());
  EXPECT_EQ(EventsOf("c1"), (Events{"visible 0", "visible 0"}));
  page->CreateChildForm("FixtureChild", "c1", "p3", 5, 6, 120, 80);
  ASSERT_TRUE(LaidOut(c, {6, 5, 120, 80}));

  // The child's method, with its arguments; none for an unknown id.
  FixtureClearEvents();
  EXPECT_EQ(page->ExecuteChildFormMethod("c1", "{\"m\":\"go\"}", 7), c);
  EXPECT_EQ(page->ExecuteChildFormMethod("nobody", "x", 1), nullptr);
  EXPECT_EQ(EventsOf("c1"), (Events{"execute {\"m\":\"go\"} 7"}));

  // Close by id: the close request's events, then freed; CloseForm is not
  // called. An unknown id does nothing.
  FixtureClearEvents();
  page->CloseChildForm("nobody");
  page->CloseChildForm("c1");
  EXPECT_EQ(EventsOf("c1"), (Events{"closequery", "close", "free"}));
  EXPECT_EQ(page->ChildForms().Count(), 0);
  delete page;
  EXPECT_EQ(FormList->Count(), 0);
  EXPECT_FALSE(browser.Initialized());
}

TEST_F(BaseForm, UnknownTypesEmptyIdsAndLaterRegistrations) {
  auto* page = new TTestPage("p");
  FormList->AddObject("p", page);
  TChildFormBasic* c = page->CreateChildForm("FixtureChild", "c1", "", 0, 0, 50, 50);
  FixtureClearEvents();
  log.lines.clear();

  // Unknown type: logged, nothing else, also for an existing id.
  EXPECT_EQ(page->CreateChildForm("NoSuchType", "c1", "x", 1, 2, 3, 4), nullptr);
  EXPECT_EQ(page->CreateChildForm("NoSuchType", "c9", "x", 1, 2, 3, 4), nullptr);
  EXPECT_EQ(page->ChildForms().Count(), 1);
  EXPECT_TRUE(FixtureEvents().empty());
  EXPECT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "7 窗体[p]创建悬浮窗口[c1],type:NoSuchType,top:1,left:2,width:3,heigth:4");

  // An empty id is kept empty and listed under the empty key.
  TChildFormBasic* anon = page->CreateChildForm("fixturechild", "", "", 0, 0, 10, 10);
  ASSERT_NE(anon, nullptr);
  EXPECT_EQ(anon->FormId(), "");
  EXPECT_EQ(page->CreateChildForm("FixtureChild", "", "", 1, 1, 10, 10), anon);
  EXPECT_EQ(page->ChildForms().Count(), 2);
  // Only the writer of FormId fills an empty id.
  anon->SetFormId("");
  EXPECT_EQ(anon->FormId().size(), 32u);
  anon->SetFormId("given");
  EXPECT_EQ(anon->FormId(), "given");

  // A later registration under the same name wins; both stay listed.
  struct TLater : TChildFormBasic {
    using TChildFormBasic::TChildFormBasic;
  };
  int before = ChildFormClassList->Count();
  auto* later = new TChildForm("FIXTURECHILD", ChildFormClassOf<TLater>());
  EXPECT_EQ(ChildFormClassList->Count(), before + 1);
  TChildFormBasic* c2 = page->CreateChildForm("FixtureChild", "c2", "", 0, 0, 10, 10);
  EXPECT_NE(dynamic_cast<TLater*>(c2), nullptr);
  EXPECT_EQ(page->CreateChildForm("FixtureChild", "c1", "", 0, 0, 10, 10), c);  // existing ids stay theirs
  page->CloseChildForm("c2");
  ChildFormClassList->FreeAndNilObject(ChildFormClassList->Count() - 1);
  EXPECT_EQ(ChildFormClassList->Count(), before);
  EXPECT_NE(ChildFormClassList->IndexOfObject("FixtureChild"), later);
  TChildFormBasic* c3 = page->CreateChildForm("FixtureChild", "c3", "", 0, 0, 10, 10);
  EXPECT_EQ(dynamic_cast<TLater*>(c3), nullptr);
  EXPECT_EQ(EventsOf("c3").at(0), "create owner=page");
}

TEST_F(BaseForm, WindowMessagesFromAnotherThreadActAndFreeTheirRecords) {
  auto* page = new TTestPage("p");
  FormList->AddObject("p", page);
  HWND h = page->Handle();
  watchedFreed = 0;
  std::thread sender([h] {
    EXPECT_TRUE(PostMessageOwned(h, WM_CHILDFORM_SHOW, WatchedRecord("FixtureChild", "m1", 30, 40, 200, 100, "q")));
    EXPECT_TRUE(PostMessageOwned(h, WM_CHILDFORM_SHOW, WatchedRecord("NoSuchType", "m2", 1, 1, 1, 1)));
    EXPECT_TRUE(PostMessageOwned(h, WM_CHILDFORM_HIDE, WatchedRecord("", "M1")));
    EXPECT_TRUE(PostMessageOwned(h, WM_CHILDFORM_HIDE, WatchedRecord("", "nobody")));
  });
  sender.join();
  ASSERT_TRUE(RunUntil([&] { return watchedFreed == 4; }));
  ASSERT_EQ(page->ChildForms().Count(), 1);
  TChildFormBasic* m1 = page->ChildForms().GetObject(0);
  EXPECT_EQ(m1->ParentFormId(), "p");
  EXPECT_FALSE(m1->Visible());
  // A child made by message has no owner; no log line either.
  EXPECT_EQ(EventsOf("m1"), (Events{"create owner=none", "size 30,40,200,100", "params q", "visible 0"}));
  EXPECT_TRUE(log.lines.empty());

  // Shown again by message, laid out, then closed by message.
  std::thread([h] { PostMessageOwned(h, WM_CHILDFORM_SHOW, WatchedRecord("FixtureChild", "m1", 3, 4, 60, 50)); })
      .join();
  ASSERT_TRUE(RunUntil([&] { return watchedFreed == 5; }));
  ASSERT_TRUE(LaidOut(m1, {4, 3, 60, 50}));
  FixtureClearEvents();
  std::thread([h] { PostMessageOwned(h, WM_CHILDFORM_CLOSE, WatchedRecord("", "m1")); }).join();
  ASSERT_TRUE(RunUntil([&] { return watchedFreed == 6; }));
  EXPECT_EQ(EventsOf("m1"), (Events{"closequery", "close", "free"}));
  EXPECT_EQ(page->ChildForms().Count(), 0);

  // A message whose handling fails still frees its record, and the page
  // goes on working.
  struct TBroken : TChildFormBasic {
    TBroken(TFormBasic* o, const std::string& id) : TChildFormBasic(o, id) { throw Exception("broken child"); }
  };
  auto* broken = new TChildForm("Broken", ChildFormClassOf<TBroken>());
  (void)broken;
  PostMessageOwned(h, WM_CHILDFORM_SHOW, WatchedRecord("Broken", "b1"));
  ASSERT_TRUE(RunUntil([&] { return watchedFreed == 7; }));
  EXPECT_EQ(page->ChildForms().Count(), 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("broken child"), std::string::npos);
  ChildFormClassList->FreeAndNilObject("Broken");

  // Posted to a page that is then destroyed: the layer frees the record,
  // before delivery and after the handle is gone.
  PostMessageOwned(h, WM_CHILDFORM_SHOW, WatchedRecord("FixtureChild", "late"));
  delete page;
  EXPECT_EQ(FormList->Count(), 0);
  ASSERT_TRUE(RunUntil([&] { return watchedFreed == 8; }));
  EXPECT_FALSE(PostMessageOwned(h, WM_CHILDFORM_HIDE, WatchedRecord("", "late")));
  EXPECT_EQ(watchedFreed.load(), 9);
  EXPECT_TRUE(EventsOf("late").empty());
}

TEST_F(BaseForm, EveryEndOfAPageFreesItsChildren) {
  // WM_CLOSE: each child's CloseForm then its freeing, last first; a child
  // whose CloseForm raises goes with the page; the page goes even when its
  // close event refused to close it.
  bool freed = false;
  auto* page = new TTestPage("closing", &freed);
  FormList->AddObject("closing", page);
  page->CreateChildForm("FixtureChild", "a", "", 0, 0, 10, 10);
  page->CreateChildForm("FixtureChildThrows", "b", "", 0, 20, 10, 10);
  page->CreateChildForm("FixtureChild", "c", "", 0, 40, 10, 10);
  int refused = 0;
  page->OnClose = [&](TWindow&) { ++refused; };
  FixtureClearEvents();
  ASSERT_TRUE(PostMessage(page->Handle(), WM_CLOSE, 0, 0));
  ASSERT_TRUE(RunUntil([&] { return freed; }));
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(FixtureEvents(), (Events{"c:closeform", "c:free", "b:closeform", "a:closeform", "a:free", "page:free",
                                     "b:free"}));
  EXPECT_EQ(FormList->Count(), 0);

  // A page without children goes at once.
  freed = false;
  page = new TTestPage("empty", &freed);
  page->Close();
  EXPECT_TRUE(freed);

  // Destroyed directly: children freed without CloseForm, also those that
  // only sit in it (made by message).
  freed = false;
  page = new TTestPage("direct", &freed);
  FormList->AddObject("direct", page);
  page->CreateChildForm("FixtureChildThrows", "d", "", 0, 0, 10, 10);
  PostMessageOwned(page->Handle(), WM_CHILDFORM_SHOW, new TCreateChildFormRecord{10, 10, 0, 0, "FixtureChild", "", "e"});
  ASSERT_TRUE(RunUntil([&] { return page->ChildForms().Count() == 2; }));
  FixtureClearEvents();
  delete page;
  EXPECT_EQ(FixtureEvents(), (Events{"page:free", "e:free", "d:free"}));
  EXPECT_EQ(FormList->IndexOfObject("direct"), nullptr);

  // The unit end frees every listed page with its children.
  page = new TTestPage("listed", &freed);
  FormList->AddObject("listed", page);
  page->CreateChildForm("FixtureChild", "f", "", 0, 0, 10, 10);
  FixtureClearEvents();
  BaseFormUnitEnd();
  EXPECT_EQ(FormList, nullptr);
  EXPECT_EQ(FixtureEvents(), (Events{"page:free", "f:free"}));
  BaseFormUnitStart();
}

// A module's child form may close other children, itself or its page from
// its CloseForm (the fixture's closer names them in its parameters): each
// child gets CloseForm once and is freed once, a child closed by another
// gets the close request instead, and the page goes once.
TEST_F(BaseForm, ACloseFormThatClosesSiblingsItselfOrItsPageLeavesEachChildFreedOnce) {
  struct TKid {
    const char* id;
    const char* type;
    const char* params;
  };
  struct TCase {
    const char* name;
    std::vector<TKid> kids;
    Events events;
  } cases[] = {
      {"a sibling listed before it",
       {{"a", "FixtureChild", ""}, {"b", "FixtureChildCloser", "a"}, {"c", "FixtureChild", ""}},
       {"c:closeform", "c:free", "b:closeform", "a:closequery", "a:close", "a:free", "b:free", "page:free"}},
      {"siblings already gone, and unknown ids",
       {{"a", "FixtureChild", ""}, {"b", "FixtureChild", ""}, {"c", "FixtureChildCloser", "d,b,nobody,a"},
        {"d", "FixtureChild", ""}},
       {"d:closeform", "d:free", "c:closeform", "b:closequery", "b:close", "b:free", "a:closequery", "a:close",
        "a:free", "c:free", "page:free"}},
      {"itself",
       {{"a", "FixtureChild", ""}, {"b", "FixtureChildCloser", "b"}},
       {"b:closeform", "b:closequery", "b:close", "b:free", "a:closeform", "a:free", "page:free"}},
      {"each other",
       {{"a", "FixtureChildCloser", "b"}, {"b", "FixtureChildCloser", "a"}},
       {"b:closeform", "a:closequery", "a:close", "a:free", "b:free", "page:free"}},
      {"its page",
       {{"a", "FixtureChild", ""}, {"b", "FixtureChildCloser", "*page"}},
       {"b:closeform", "b:free", "a:closeform", "a:free", "page:free"}},
      // Still running after its own close: freed once its CloseForm is done.
      {"itself, then its page",
       {{"a", "FixtureChild", ""}, {"b", "FixtureChildCloser", "b,*page"}},
       {"b:closeform", "b:closequery", "b:close", "b:free", "a:closeform", "a:free", "page:free"}},
      {"itself, then a sibling",
       {{"a", "FixtureChild", ""}, {"b", "FixtureChildCloser", "b,a"}},
       {"b:closeform", "b:closequery", "b:close", "a:closequery", "a:close", "a:free", "b:free", "page:free"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool freed = false;
    auto* page = new TTestPage("closing", &freed);
    FormList->AddObject(page->FormId, page);
    int top = 0;
    for (const TKid& k : c.kids) ASSERT_NE(page->CreateChildForm(k.type, k.id, k.params, top += 10, 0, 10, 10), nullptr);
    FixtureClearEvents();
    ASSERT_TRUE(PostMessage(page->Handle(), WM_CLOSE, 0, 0));
    ASSERT_TRUE(RunUntil([&] { return freed; }));
    EXPECT_EQ(FixtureEvents(), c.events);
    EXPECT_EQ(FormList->Count(), 0);
  }
}

TEST_F(BaseForm, ParamsTurnApostrophesIntoQuotesAndKeepTheLastGoodRecord) {
  auto* page = new TTestPage("params");
  FormList->AddObject("params", page);
  EXPECT_EQ(page->ParamsJson(), nullptr);
  const std::string deep = "{'name':'deep','a':" + std::string(50000, '[') + std::string(50000, ']') + "}";
  std::string deepTurned = deep;
  std::replace(deepTurned.begin(), deepTurned.end(), '\'', '"');
  struct TCase {
    std::string text, params, name;  // name: what fParamsJson's "name" reads after
  };
  const TCase cases[] = {
      {"{'name':'one','n':2}", "{\"name\":\"one\",\"n\":2}", "one"},
      {"not json", "not json", "one"},
      {"['array']", "[\"array\"]", "one"},
      {"{\"name\":\"it's\"}", "{\"name\":\"it\"s\"}", "one"},  // no longer JSON once turned
      {"{\"name\":\"two\"}", "{\"name\":\"two\"}", "two"},
      // Nested past the bound: refused (and logged) like any text that is
      // no object, without recursing through it.
      {deep, deepTurned, "two"},
      {"", "", "two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    page->SetParams(c.text);
    EXPECT_EQ(page->Params(), c.params);
    ASSERT_NE(page->ParamsJson(), nullptr);
    EXPECT_EQ(page->ParamsJson()->at("name"), c.name);
  }
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].find("7 参数的嵌套超过64层"), 0u) << log.lines[0];
}

// A child form's size is bounded by the largest monitor (a fake one here)
// and the bound logged; a negative size still reaches the child as given.
TEST_F(BaseForm, AChildFormsSizeStaysWithinTheLargestMonitor) {
  fixture::TFakeMonitors small({{0, 0, 1000, 700}});
  SetMonitors(&small);
  auto* page = new TTestPage("sized");
  FormList->AddObject(page->FormId, page);
  page->CreateChildForm("FixtureChild", "big", "", 10, 20, 1100, 800);
  page->CreateChildForm("FixtureChild", "neg", "", 0, 0, -5, 700);
  EXPECT_EQ(EventsOf("big").at(1), "size 10,20,1000,700");
  EXPECT_EQ(EventsOf("neg").at(1), "size 0,0,-5,700");
  EXPECT_EQ(log.lines.back(), "7 窗体[sized]创建悬浮窗口[neg],type:FixtureChild,top:0,left:0,width:-5,heigth:700");
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[1], "7 窗体[sized]悬浮窗口[big]请求的尺寸1100x800超出范围，改为1000x700");
  SetMonitors(nullptr);
}

TEST_F(BaseForm, ModuleRegistersItsClassesAtLoadAndTakesThemOutAtUnload) {
  ASSERT_NE(ChildFormClassList->IndexOfObject("FixtureChildThrows"), nullptr);
  int listed = ChildFormClassList->Count();
  delete mgr;
  mgr = nullptr;
  EXPECT_EQ(ChildFormClassList->IndexOfObject("FixtureChild"), nullptr);
  EXPECT_EQ(ChildFormClassList->IndexOfObject("FixtureChildThrows"), nullptr);
  EXPECT_EQ(ChildFormClassList->IndexOfObject("FixtureChildCloser"), nullptr);
  EXPECT_EQ(ChildFormClassList->Count(), listed - 3);
}

}  // namespace
