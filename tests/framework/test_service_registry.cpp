// The service accessor, the factory manager's lookups and index, and the
// name hash table.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "ServiceFixtures.h"
#include "tessel/HashList.h"
#include "tessel/SysMsg.h"
#include "tessel/TextCodec.h"

using namespace fixtures;

namespace {

const std::string kFooName = GUIDToString(IFoo::IID);

}  // namespace

TEST_F(ServiceTest, FindsServiceByGuidAndByName) {
  TSingletonFactory byGuid(IFoo::IID, NewFoo);
  TSingletonFactory byName("Corvane.Foo", NewFooBar);
  IPtr<IFoo> foo;
  ASSERT_EQ(Query(foo), S_OK);
  EXPECT_EQ(foo->Foo(), 1);
  IPtr<IFoo> named;
  ASSERT_EQ(Query(named, "Corvane.Foo"), S_OK);
  EXPECT_EQ(named->Foo(), 2);
  // Names match exactly.
  EXPECT_EQ(Query(named, "corvane.foo"), E_NOINTERFACE);
  EXPECT_EQ(named, nullptr);
}

TEST_F(ServiceTest, ServiceObjectAnswersItsOwnInterfacesBeforeAnyFactory) {
  TSpyFactory spySys(GUIDToString(ISysService::IID));
  TSpyFactory spyUnk(GUIDToString(IInterface::IID));
  spySys.asked = spyUnk.asked = 0;
  IPtr<ISysService> svc = SysService();
  IPtr<ISysService> again;
  IPtr<IInterface> unk;
  ASSERT_EQ(svc->QueryInterface(ISysService::IID, again.out()), S_OK);
  ASSERT_EQ(svc->QueryInterface(IInterface::IID, unk.out()), S_OK);
  EXPECT_EQ(again.get(), svc.get());
  EXPECT_EQ(unk.get(), static_cast<IInterface*>(svc.get()));
  EXPECT_EQ(spySys.asked + spyUnk.asked, 0);
}

TEST_F(ServiceTest, NameWithoutFactoryIsAnsweredWithoutAskingFactoriesAgain) {
  TSpyFactory spy("other");
  IPtr<IFoo> foo;
  EXPECT_EQ(Query(foo), E_NOINTERFACE);
  EXPECT_EQ(spy.asked, 1);
  EXPECT_EQ(Query(foo), E_NOINTERFACE);
  EXPECT_EQ(FactoryManager()->FindFactory(kFooName), nullptr);
  EXPECT_EQ(spy.asked, 1);
}

TEST_F(ServiceTest, NameLookedUpEarlierIsIndexedWhenItsFactoryRegisters) {
  IPtr<IFoo> foo;
  EXPECT_EQ(Query(foo), E_NOINTERFACE);
  TSpyFactory spy(kFooName);
  int askedAtRegistration = spy.asked;
  EXPECT_EQ(askedAtRegistration, 1);  // the factory was checked against the name once
  ASSERT_EQ(Query(foo), S_OK);
  ASSERT_EQ(Query(foo), S_OK);
  EXPECT_EQ(spy.asked, askedAtRegistration);
  foo = nullptr;  // the spy's object goes with the spy
}

TEST_F(ServiceTest, FoundNameIsAnsweredFromTheIndex) {
  TSpyFactory spy(kFooName);
  IPtr<IFoo> foo;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Query(foo), S_OK);
  EXPECT_EQ(spy.asked, 1);
}

TEST_F(ServiceTest, NameAndParameterStayUntilTheNextSysServiceCall) {
  TSpyFactory spy(kFooName);
  TSingletonFactory bar(IBar::IID, NewFooBar);
  // A second query through one reference goes to the first query's factory.
  IPtr<ISysService> svc = SysService("", 42);
  IPtr<IFoo> foo;
  IPtr<IBar> barIntf;
  ASSERT_EQ(svc->QueryInterface(IFoo::IID, foo.out()), S_OK);
  EXPECT_EQ(spy.lastParam, 42);
  EXPECT_EQ(svc->QueryInterface(IBar::IID, barIntf.out()), E_NOINTERFACE);
  EXPECT_TRUE(spy.lastIID == IBar::IID);
  // A fresh SysService call looks the GUID up again.
  ASSERT_EQ(Query(barIntf), S_OK);
  // A name that nothing serves makes every query fail until the next call.
  svc = SysService("nobody");
  EXPECT_EQ(svc->QueryInterface(IFoo::IID, foo.out()), E_NOINTERFACE);
  EXPECT_EQ(svc->QueryInterface(IBar::IID, barIntf.out()), E_NOINTERFACE);
  ASSERT_EQ(Query(foo), S_OK);
}

TEST_F(ServiceTest, NotifyAndModuleLoaderRaiseWhenNotRegistered) {
  EXPECT_THROW(SysService()->Notify(), EIntfCastError);
  EXPECT_THROW(SysService()->ModuleLoader(), EIntfCastError);
}

TEST_F(ServiceTest, NoResultListIgnoresCaseWhileIndexMatchesExactly) {
  TSysFactoryManager* mgr = FactoryManager();
  EXPECT_EQ(mgr->FindFactory("abc"), nullptr);
  TSpyFactory upper("ABC");
  EXPECT_EQ(upper.asked, 1);  // checked against "abc" at registration: no match
  EXPECT_EQ(mgr->FindFactory("ABC"), nullptr);
  EXPECT_EQ(upper.asked, 1);
  EXPECT_EQ(mgr->FindFactory("abc"), nullptr);
  // Letter case beyond ASCII counts too.
  EXPECT_EQ(mgr->FindFactory("über-dienst"), nullptr);
  TSpyFactory umlaut("ÜBER-DIENST");
  EXPECT_EQ(mgr->FindFactory("ÜBER-DIENST"), nullptr);
  EXPECT_TRUE(mgr->Exists("ÜBER-DIENST"));
}

TEST_F(ServiceTest, GetObjRefGivesHolders) {
  IPtr<IObjRef> holder;
  EXPECT_FALSE(SysService()->GetObjRef(IFoo::IID, holder));
  EXPECT_EQ(holder, nullptr);

  {
    TSingletonFactory single(IFoo::IID, NewFoo);
    ASSERT_TRUE(SysService()->GetObjRef(IFoo::IID, holder));
    EXPECT_TRUE(holder->ObjIsNil());  // nothing made before the first request
  }
  holder = nullptr;

  TIntfFactory perRequest(IBar::IID, NewFooBar);
  ASSERT_TRUE(SysService()->GetObjRef(IBar::IID, holder));
  ASSERT_FALSE(holder->ObjIsNil());
  EXPECT_EQ(g_alive, 1);
  holder = nullptr;  // the holder frees the object it was given to free
  EXPECT_EQ(g_alive, 0);
}

TEST_F(ServiceTest, UnregisteredFactoryLeavesTheIndexAndLaterLookupsFindNothing) {
  auto* spy = new TSpyFactory(kFooName);
  delete spy;  // never looked up
  IPtr<IFoo> foo;
  EXPECT_EQ(Query(foo), E_NOINTERFACE);

  // A multi-GUID factory is also found under another letter case; that
  // index entry must go with the factory.
  std::string lower = UpperCase(GUIDToString(IBar::IID));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto* ex = new TSingletonFactoryEx({IBar::IID}, NewFooBar);
  TFactory* found = FactoryManager()->FindFactory(lower);
  EXPECT_EQ(found, ex);
  delete ex;
  EXPECT_EQ(FactoryManager()->FindFactory(lower), nullptr);
}

TEST_F(ServiceTest, GetFactoryRaisesForUnknownName) {
  EXPECT_EQ(RaisedMessage([] { FactoryManager()->FactoryList().GetFactory("svc.none"); }), "未找到[svc.none]接口！");
}

TEST_F(ServiceTest, ManagerReleaseIntfLetsObjectsGoButKeepsFactories) {
  TSingletonFactory single(IFoo::IID, NewFoo);
  IPtr<IFoo> first;
  ASSERT_EQ(Query(first), S_OK);
  int firstId = first->Foo();
  first = nullptr;
  FactoryManager()->ReleaseIntf();
  EXPECT_EQ(g_alive, 0);
  IPtr<IFoo> second;
  ASSERT_EQ(Query(second), S_OK);
  EXPECT_NE(second->Foo(), firstId);
}

namespace {
std::vector<std::string> g_freedOrder;
class TOrderedFactory : public TSingletonFactory {
 public:
  explicit TOrderedFactory(const std::string& name) : TSingletonFactory(name, NewFoo) {}
  ~TOrderedFactory() override { g_freedOrder.push_back(IntfName()); }
};
}  // namespace

TEST_F(ServiceTest, UnitEndFreesRemainingFactoriesLastRegisteredFirst) {
  g_freedOrder.clear();
  new TOrderedFactory("one");
  new TOrderedFactory("two");
  new TOrderedFactory("three");
  IPtr<IFoo> foo;
  ASSERT_EQ(Query(foo, "two"), S_OK);
  foo = nullptr;
  IPtr<ISysService> kept = SysService();
  TesselCoreUnitEnd();
  EXPECT_EQ(g_freedOrder, (std::vector<std::string>{"three", "two", "one"}));
  EXPECT_EQ(g_alive, 0);  // "two" let its object go while unregistering
  // A caller still holding the service object keeps it alive; a new start
  // has an empty registry.
  EXPECT_EQ(kept->QueryInterface(IFoo::IID, foo.out()), E_NOINTERFACE);
  EXPECT_EQ(FactoryManager()->FactoryList().Count(), 0);
}

TEST_F(ServiceTest, NameAndParameterArePerThread) {
  TSpyFactory spy(kFooName);
  IPtr<ISysService> mine = SysService("nobody", 7);
  HRESULT other = E_NOINTERFACE;
  int otherParam = -1;
  std::thread t([&] {
    IPtr<IFoo> foo;
    other = SysService("", 9)->QueryInterface(IFoo::IID, foo.out());
    otherParam = spy.lastParam;
  });
  t.join();
  EXPECT_EQ(other, S_OK);
  EXPECT_EQ(otherParam, 9);
  IPtr<IFoo> foo;
  EXPECT_EQ(mine->QueryInterface(IFoo::IID, foo.out()), E_NOINTERFACE);
}

// A web process frees its module objects from an exit handler, which runs
// after the exiting thread's thread_local objects are gone; the modules'
// lookups must still find their services there.
TEST_F(ServiceTest, LookupsFromAnExitHandlerFindTheirServices) {
  EXPECT_EXIT(
      {
        new TSingletonFactory(IFoo::IID, NewFoo);  // kept to the end of the process
        IPtr<IFoo> foo;
        ASSERT_EQ(Query(foo), S_OK);  // the name now holds the GUID text
        std::atexit([] {
          IPtr<IFoo> f;
          IPtr<IBar> b;
          bool found = Query(f) == S_OK && f->Foo() == 1;
          bool unnamed = Query(b, "nobody") == E_NOINTERFACE;
          std::_Exit(found && unnamed ? 0 : 3);
        });
        std::exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

namespace {
// Counted, so an asker's reference keeps it alive after its factory went.
class TCountedBar : public Implements<TInterfacedObject, IBar> {
 public:
  int Bar() override { return 2; }
};
TObject* NewCountedBar(int) { return new TCountedBar; }
}  // namespace

TEST_F(ServiceTest, LookupsFromSeveralThreadsWhileFactoriesComeAndGo) {
  TSingletonFactory foo(IFoo::IID, NewFoo);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> askers;
  for (int t = 0; t < 3; ++t) {
    askers.emplace_back([&] {
      while (!stop) {
        IPtr<IFoo> f;
        if (SysService()->QueryInterface(IFoo::IID, f.out()) != S_OK || f->Foo() != 1) ++failures;
        IPtr<IBar> b;
        HRESULT hr = SysService()->QueryInterface(IBar::IID, b.out());
        if (hr == S_OK && b->Bar() != 2) ++failures;
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    auto* bar = new TSingletonFactoryEx({IBar::IID}, NewCountedBar);
    std::this_thread::yield();
    delete bar;
  }
  stop = true;
  for (auto& t : askers) t.join();
  EXPECT_EQ(failures, 0);
}

TEST(HashList, HashOfFollowsUtf16CodeUnits) {
  THashList list(256);
  struct Case {
    const char* key;
    uint32_t hash;
  } cases[] = {{"", 0}, {"abc", 2043}, {"é", 233}, {"é😀", 241764}};
  for (const Case& c : cases) EXPECT_EQ(list.HashOf(c.key), c.hash) << c.key;
}

TEST(HashList, EqualKeysHideAndUncover) {
  THashList list(256);
  int a = 1, b = 2;
  list.Add("k", &a);
  list.Add("k", &b);
  EXPECT_EQ(list.ValueOf("k"), &b);
  list.Remove("k");
  EXPECT_EQ(list.ValueOf("k"), &a);
  list.Remove("k");
  EXPECT_FALSE(list.FindKey("k"));
  list.Remove("k");  // absent: nothing
  EXPECT_EQ(list.ValueOf("K"), nullptr);
}

TEST(HashList, DeletionHandlerSeesValuesBeforeTheyGo) {
  THashList list(4);
  std::vector<void*> told;
  list.OnDeletion = [&](void*& v) { told.push_back(v); };
  int a = 1, b = 2, c = 3;
  EXPECT_FALSE(list.Modify("x", &a));
  EXPECT_TRUE(told.empty());
  list.Add("x", &a);
  EXPECT_TRUE(list.Modify("x", &b));
  EXPECT_EQ(told, std::vector<void*>{&a});
  EXPECT_EQ(list.ValueOf("x"), &b);
  list.Add("y", &c);
  list.Clear();
  EXPECT_EQ(told.size(), 3u);
  EXPECT_FALSE(list.FindKey("x"));
}

TEST(HashList, EnumeratesBucketsUpwardNewestFirst) {
  THashList list(4);
  // Single letters hash to their code: "a"=97 (bucket 1), "b"=98 (2), "e"=101 (1).
  int a = 0, b = 0, e = 0;
  list.Add("b", &b);
  list.Add("a", &a);
  list.Add("e", &e);
  list.StartEnum();
  std::vector<void*> seen;
  void* v = nullptr;
  while (list.EnumValue(v)) seen.push_back(v);
  EXPECT_EQ(seen, (std::vector<void*>{&e, &a, &b}));
  EXPECT_EQ(list.RemoveValue(&a), 1);
  list.StartEnum();
  seen.clear();
  while (list.EnumValue(v)) seen.push_back(v);
  EXPECT_EQ(seen, (std::vector<void*>{&e, &b}));
}
