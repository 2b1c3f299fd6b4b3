// The factory kinds: registration checks, how each one makes, serves and
// lets go of its object, and the service directory's report.
#include <gtest/gtest.h>

#include <functional>

#include "ServiceFixtures.h"
#include "tessel/SvcInfoObj.h"
#include "tessel/SysMsg.h"

using namespace fixtures;

namespace {

const std::string kFoo = GUIDToString(IFoo::IID);
const std::string kBar = GUIDToString(IBar::IID);
const std::string kBaz = GUIDToString(IBaz::IID);
constexpr TGUID kQux = TGUID::Parse("{0F000004-0000-4000-8000-000000000004}");

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST_F(ServiceTest, NameAlreadyServedIsRefusedByEveryKind) {
  TFoo existingObj;
  TObjFactory existing(IFoo::IID, &existingObj);
  const std::string expected = "接口[" + kFoo + "]已存在，不能重复注册！";
  TFoo spare;
  std::vector<std::pair<const char*, std::function<void()>>> attempts = {
      {"TIntfFactory", [] { TIntfFactory f(IFoo::IID, NewFoo); }},
      {"TSingletonFactory", [] { TSingletonFactory f(kFoo, NewFoo); }},
      {"TObjFactory", [&] { TObjFactory f(kFoo, &spare); }},
      {"TBaseFactoryEx", [] { TBaseFactoryEx f({IBar::IID, IFoo::IID}); }},
      {"TSingletonFactoryEx", [] { TSingletonFactoryEx f({IFoo::IID}, NewFoo); }},
      {"TObjFactoryEx", [&] { TObjFactoryEx f({IBar::IID, IFoo::IID}, &spare); }},
  };
  for (auto& [kind, attempt] : attempts) {
    EXPECT_EQ(RaisedMessage(attempt), expected) << kind;
    EXPECT_EQ(FactoryManager()->FactoryList().Count(), 1) << kind;
  }
  // The refused multi-GUID lists serve none of their names, and the first
  // factory keeps serving its own.
  IPtr<IBar> bar;
  EXPECT_EQ(Query(bar), E_NOINTERFACE);
  IPtr<IFoo> foo;
  ASSERT_EQ(Query(foo), S_OK);
  EXPECT_EQ(foo.get(), static_cast<IFoo*>(&existingObj));
  EXPECT_EQ(g_alive, 2);  // refused factories neither kept nor freed the object
}

TEST_F(ServiceTest, ConstructorArgumentsAreChecked) {
  TFoo obj;
  EXPECT_EQ(RaisedMessage([] { TIntfFactory f(IFoo::IID, nullptr); }), "接口创建函数为nil(接口:[" + kFoo + "])！");
  EXPECT_EQ(RaisedMessage([] { TObjFactory f("svc.x", nullptr); }), "接口对象为nil(接口:[svc.x])！");
  EXPECT_EQ(RaisedMessage([&] { TObjFactory f(IBar::IID, &obj); }), "对象[TFoo]未实现[" + kBar + "]接口！");
  // An empty list is refused before the object is looked at.
  EXPECT_EQ(RaisedMessage([] { TObjFactoryEx f({}, nullptr); }), "TObjFactoryEx注册参数IIDs不能为空！");
  EXPECT_EQ(RaisedMessage([] { TSingletonFactoryEx f({}, NewFoo); }), "TObjFactoryEx注册参数IIDs不能为空！");
  EXPECT_EQ(RaisedMessage([] { TObjFactoryEx f({IBar::IID, IFoo::IID}, nullptr); }),
            "接口对象为nil(接口:[" + kBar + "])！");
  // A singleton without creator, an empty multi-GUID list and the same GUID
  // twice are accepted.
  TSingletonFactory noCreator("svc.empty", nullptr);
  TBaseFactoryEx nothing({});
  TBaseFactoryEx twice({IBaz::IID, IBaz::IID});
  EXPECT_EQ(FactoryManager()->FactoryList().Count(), 3);
  EXPECT_EQ(g_alive, 1);
}

TEST_F(ServiceTest, LetterCaseOfSingleNamesAndGuidLists) {
  // A single name in lower case is a name of its own...
  {
    TSingletonFactory lower(Lower(kFoo), NewFoo);
    TSingletonFactoryEx upper({IFoo::IID}, NewFooBar);  // accepted after it
    IPtr<IFoo> foo;
    ASSERT_EQ(Query(foo), S_OK);
    IPtr<IFoo> viaLower;
    ASSERT_EQ(Query(viaLower, Lower(kFoo)), S_OK);
    EXPECT_NE(viaLower.get(), foo.get());
    IPtr<IBar> bar;
    EXPECT_EQ(foo->QueryInterface(IBar::IID, bar.out()), S_OK);  // reached the multi-GUID one
    EXPECT_NE(viaLower->QueryInterface(IBar::IID, bar.out()), S_OK);
  }
  // ...but a multi-GUID list ignores case, so it refuses the single name.
  TSingletonFactoryEx list({IFoo::IID}, NewFoo);
  EXPECT_EQ(RaisedMessage([] { TSingletonFactory f(Lower(kFoo), NewFoo); }),
            "接口[" + Lower(kFoo) + "]已存在，不能重复注册！");
  IPtr<IFoo> foo;
  EXPECT_EQ(Query(foo, Lower(kFoo)), S_OK);
}

TEST_F(ServiceTest, IntfFactoryMakesAnObjectPerRequest) {
  TIntfFactory counted(IFoo::IID, NewCountedFoo);
  IPtr<IFoo> a, b;
  ASSERT_EQ(Query(a), S_OK);
  ASSERT_EQ(Query(b), S_OK);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(g_alive, 2);
  a = nullptr;
  EXPECT_EQ(g_alive, 1);  // the asker's references own it
  // An object without the asked interface is freed at once.
  IPtr<IBar> bar;
  TIntfFactory uncounted(IBar::IID, NewFoo);
  EXPECT_EQ(Query(bar), E_NOINTERFACE);
  TIntfFactory countedBar("svc.bar", NewCountedFoo);
  EXPECT_EQ(SysService("svc.bar")->QueryInterface(IBar::IID, bar.out()), E_NOINTERFACE);
  EXPECT_EQ(g_alive, 1);
  // A creator that makes nothing: no interface.
  TIntfFactory none(IBaz::IID, NewNothing);
  IPtr<IBaz> baz;
  EXPECT_EQ(Query(baz), E_NOINTERFACE);
}

TEST_F(ServiceTest, FactoriesPassTheirParameterToTheCreator) {
  TIntfFactory perRequest(IFoo::IID, NewFooWithParam);
  IPtr<IFoo> foo;
  ASSERT_EQ(Query(foo, "", 31), S_OK);
  EXPECT_EQ(foo->Foo(), 31);
  TSingletonFactory single(IBar::IID, NewFooWithParam);
  IPtr<IObjRef> holder;
  ASSERT_TRUE(SysService("", 5)->GetObjRef(IBar::IID, holder));
  IPtr<IFoo> viaBar;
  ASSERT_EQ(SysService(kBar, 6)->QueryInterface(IFoo::IID, viaBar.out()), S_OK);
  EXPECT_EQ(viaBar->Foo(), 6);
}

TEST_F(ServiceTest, SingletonFactoryKeepsOneObjectUntilReleased) {
  TSingletonFactory single(IFoo::IID, NewFooBar);
  IPtr<IFoo> a, b;
  ASSERT_EQ(Query(a), S_OK);
  ASSERT_EQ(Query(b), S_OK);
  EXPECT_EQ(a.get(), b.get());
  int firstId = a->Foo();
  a = b = nullptr;
  single.ReleaseIntf();
  EXPECT_EQ(g_alive, 0);
  ASSERT_EQ(Query(a), S_OK);
  EXPECT_NE(a->Foo(), firstId);
  // Once established, a missing interface is answered by the object's own
  // query: no error.
  IPtr<IBaz> baz;
  EXPECT_EQ(SysService()->QueryInterface(IBaz::IID, baz.out()), E_NOINTERFACE);
}

TEST_F(ServiceTest, SingletonFactoryRaisesWhenItsFirstObjectLacksTheInterface) {
  TSingletonFactory single("svc.single", NewFoo);
  IPtr<IBar> bar;
  EXPECT_EQ(RaisedMessage([&] { SysService("svc.single")->QueryInterface(IBar::IID, bar.out()); }),
            "对象不支持[" + kBar + "]接口！");
  // The object made for the refused request is asked again, not remade.
  IPtr<IFoo> foo;
  ASSERT_EQ(SysService("svc.single")->QueryInterface(IFoo::IID, foo.out()), S_OK);
  EXPECT_EQ(g_made, 1);
  EXPECT_EQ(SysService("svc.single")->QueryInterface(IBar::IID, bar.out()), E_NOINTERFACE);
}

TEST_F(ServiceTest, ObjFactoryByNameRaisesWhereTheGuidFormAnswersNoInterface) {
  TFoo byNameObj, byGuidObj;
  TObjFactory byName("svc.obj", &byNameObj);
  TObjFactory byGuid(IFoo::IID, &byGuidObj);
  IPtr<IBar> bar;
  EXPECT_EQ(RaisedMessage([&] { SysService("svc.obj")->QueryInterface(IBar::IID, bar.out()); }),
            "对象不支持[" + kBar + "]接口！");
  EXPECT_EQ(SysService(kFoo)->QueryInterface(IBar::IID, bar.out()), E_NOINTERFACE);
}

TEST_F(ServiceTest, ObjFactoryOwnershipDecidesRelease) {
  struct Case {
    const char* what;
    bool counted, ownsObj, intfRelease;
    bool freed, servedAfter;
  } cases[] = {
      {"plain, not owned", false, false, false, false, true},
      {"plain, owned", false, true, false, true, false},
      {"plain, IntfRelease", false, false, true, false, false},
      {"counted, not owned", true, false, false, true, false},
  };
  for (const Case& c : cases) {
    g_alive = 0;
    TObject* obj = c.counted ? static_cast<TObject*>(new TCountedFoo) : new TFoo;
    auto* factory = new TObjFactory(IFoo::IID, obj, c.ownsObj, c.intfRelease);
    IPtr<IFoo> foo;
    ASSERT_EQ(Query(foo), S_OK) << c.what;
    foo = nullptr;
    factory->ReleaseIntf();
    EXPECT_EQ(g_alive, c.freed ? 0 : 1) << c.what;
    EXPECT_EQ(Query(foo), c.servedAfter ? S_OK : E_NOINTERFACE) << c.what;
    foo = nullptr;
    delete factory;
    if (!c.freed) delete obj;
  }
}

TEST_F(ServiceTest, DestroyingAFactoryUnregistersItAndFreesWhatItOwns) {
  auto* owning = new TObjFactory("svc.owned", new TFoo, true);
  TFoo keptObj;
  auto* notOwning = new TObjFactoryEx({IFoo::IID, IBar::IID}, &keptObj);
  IPtr<IFoo> foo;
  ASSERT_EQ(Query(foo, "svc.owned"), S_OK);
  ASSERT_EQ(Query(foo), S_OK);
  foo = nullptr;
  delete owning;
  delete notOwning;
  EXPECT_EQ(g_alive, 1);  // only the caller's object is left
  EXPECT_EQ(Query(foo, "svc.owned"), E_NOINTERFACE);
  EXPECT_EQ(Query(foo), E_NOINTERFACE);
}

TEST_F(ServiceTest, CountedObjectsHeldWithoutReferenceSurviveQueries) {
  // By name no interface reference is taken up front; asking the object
  // about itself must not free it.
  auto* obj = new TCountedFoo;
  TObjFactory byName("svc.counted", obj, false);
  TRecordGetter* getter = new TRecordGetter;
  IPtr<ISvcInfoGetter> keep(getter);
  byName.GetSvcInfo(getter);
  IPtr<IFoo> foo;
  ASSERT_EQ(Query(foo, "svc.counted"), S_OK);
  EXPECT_EQ(foo.get(), static_cast<IFoo*>(obj));
  foo = nullptr;
  byName.ReleaseIntf();
  EXPECT_EQ(g_alive, 0);
}

TEST_F(ServiceTest, MultiGuidSingletonRemakesUntilAnInterfaceIsHeld) {
  TSingletonFactoryEx ex({IBar::IID, IFoo::IID}, NewFoo);
  IPtr<IBar> bar;
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(RaisedMessage([&] { SysService()->QueryInterface(IBar::IID, bar.out()); }),
              "对象不支持[" + kBar + "]接口！");
  EXPECT_EQ(g_made, 2);
  EXPECT_EQ(g_alive, 1);  // the refused object was replaced and freed
  IPtr<IFoo> foo, again;
  ASSERT_EQ(Query(foo), S_OK);
  ASSERT_EQ(Query(again), S_OK);
  EXPECT_EQ(foo.get(), again.get());
  EXPECT_EQ(SysService(kBar)->QueryInterface(IBar::IID, bar.out()), E_NOINTERFACE);
  foo = again = nullptr;
  ex.ReleaseIntf();
  EXPECT_EQ(g_alive, 0);
}

TEST_F(ServiceTest, BaseFactoryExServesNothing) {
  TBaseFactoryEx names({IFoo::IID});
  IPtr<IFoo> foo;
  EXPECT_EQ(Query(foo), E_NOINTERFACE);
  IPtr<IObjRef> holder;
  ASSERT_TRUE(SysService()->GetObjRef(IFoo::IID, holder));
  EXPECT_TRUE(holder->ObjIsNil());
}

// ---- the service directory ----

namespace {

struct TDescribed : Implements<TInterfacedObject, ISvcInfo, ISvcInfoEx> {
  TDescribed() { ++g_alive, ++g_made; }
  ~TDescribed() override { --g_alive; }
  std::string GetModuleName() override { return "Described.so"; }
  std::string GetTitle() override { return "title"; }
  std::string GetVersion() override { return "1.0"; }
  std::string GetComments() override { return "by ISvcInfo"; }
  void GetSvcInfo(ISvcInfoGetter* getter) override {
    TSvcInfoRec rec;
    rec.GUID = "own";
    rec.Comments = "by ISvcInfoEx";
    getter->AddSvcInfo(rec);
  }
};
struct TSelfReporting : Implements<TInterfacedObject, ISvcInfoEx, IBaz> {
  TSelfReporting() { ++g_alive, ++g_made; }
  ~TSelfReporting() override { --g_alive; }
  int Baz() override { return 3; }
  void GetSvcInfo(ISvcInfoGetter* getter) override {
    TSvcInfoRec rec;
    rec.GUID = "made #" + std::to_string(g_made);
    getter->AddSvcInfo(rec);
  }
};
TObject* NewDescribed(int) { return new TDescribed; }
TObject* NewSelfReporting(int) { return new TSelfReporting; }
TObject* NewDirectory(int) { return new TSvcInfoObj; }

std::vector<std::string> Summary(const std::vector<TSvcInfoRec>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.GUID + "|" + r.Title + "|" + r.Comments);
  return out;
}

std::vector<TSvcInfoRec> AskDirectory() {
  IPtr<ISvcInfoEx> dir;
  EXPECT_EQ(SysService()->QueryInterface(ISvcInfoEx::IID, dir.out()), S_OK);
  IPtr<TRecordGetter> getter(new TRecordGetter);
  if (dir) dir->GetSvcInfo(getter.get());
  return getter->records;
}

}  // namespace

TEST_F(ServiceTest, DirectoryReportsEveryFactoryInRegistrationOrder) {
  TIntfFactory directory(ISvcInfoEx::IID, NewDirectory);
  TSingletonFactory single("svc.single", NewDescribed);       // ISvcInfo first
  TSingletonFactoryEx multi({IFoo::IID, IBar::IID}, NewDescribed);  // ISvcInfoEx first
  TFoo plain;
  TObjFactoryEx plainMulti({IBaz::IID, kQux}, &plain);
  TObjFactory undescribed("svc.plain", &plain);
  TIntfFactory selfReporting("svc.self", NewSelfReporting);
  TBaseFactoryEx silent({TGUID::Parse("{0F000005-0000-4000-8000-000000000005}")});  // reports nothing

  std::vector<std::string> expected = {
      GUIDToString(ISvcInfoEx::IID) + "|接口说明服务(ISvcInfoEx)|用于获取当前系统所有接口信息",
      "svc.single|title|by ISvcInfo",
      "own||by ISvcInfoEx",
      kBaz + "||",
      GUIDToString(kQux) + "||",
      "svc.plain||",
      "made #4||",
      "svc.self||",
  };
  EXPECT_EQ(Summary(AskDirectory()), expected);
  // A per-request object that reports itself is made again for each report;
  // its records come before the factory's own name-only record.
  int madeBefore = g_made;
  auto second = Summary(AskDirectory());
  EXPECT_EQ(g_made, madeBefore + 1);
  EXPECT_EQ(second[6], "made #" + std::to_string(madeBefore + 1) + "||");
  // The directory's own record names the framework library.
  auto records = AskDirectory();
  EXPECT_EQ(records[0].ModuleName, "libTessel_Core.so");
  EXPECT_EQ(records[0].Version, "20100607.001");
  // Objects made only to be described are counted and go with the report.
  EXPECT_EQ(g_alive, 1 /*plain*/ + 2 /*single and multi singletons*/);
}

TEST_F(ServiceTest, DirectoryAsksNothingWithoutAGetter) {
  TIntfFactory selfReporting("svc.self", NewSelfReporting);
  TSvcInfoObj* dir = new TSvcInfoObj;
  IPtr<ISvcInfoEx> keep(dir);
  dir->GetSvcInfo(nullptr);
  selfReporting.GetSvcInfo(nullptr);
  EXPECT_EQ(g_made, 0);
}

TEST_F(ServiceTest, IntfFactoryCapturesItsDescriptionOnce) {
  TIntfFactory described("svc.described", NewDescribed);
  IPtr<ISvcInfo> info;
  ASSERT_EQ(SysService("svc.described")->QueryInterface(ISvcInfo::IID, info.out()), S_OK);
  EXPECT_EQ(described.Flag, 1);
  info = nullptr;
  int made = g_made;
  IPtr<TRecordGetter> getter(new TRecordGetter);
  described.GetSvcInfo(getter.get());
  EXPECT_EQ(g_made, made);  // the cached record, no new object
  ASSERT_EQ(getter->records.size(), 1u);
  EXPECT_EQ(getter->records[0].ModuleName, "Described.so");
  EXPECT_EQ(getter->records[0].GUID, "svc.described");
}
