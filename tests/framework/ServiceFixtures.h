// Services, objects and a spy factory shared by the framework's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel/LogIntf.h"
#include "tessel/SvcInfoIntf.h"
#include "tessel/SysFactory.h"
#include "tessel/SysFactoryEx.h"
#include "tessel/SysFactoryMgr.h"
#include "tessel/SysSvc.h"

namespace fixtures {

struct IFoo : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{0F000001-0000-4000-8000-000000000001}");
  virtual int Foo() = 0;
};
struct IBar : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{0F000002-0000-4000-8000-000000000002}");
  virtual int Bar() = 0;
};
struct IBaz : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{0F000003-0000-4000-8000-00000000000A}");
  virtual int Baz() = 0;
};

// Counts objects alive and made; every test starts from zero.
inline int g_alive = 0;
inline int g_made = 0;

// Uncounted: freed by its owner only.
class TFoo : public Implements<TIntfObj, IFoo> {
 public:
  TFoo() : id(++g_made) { ++g_alive; }
  ~TFoo() override { --g_alive; }
  int Foo() override { return id; }
  int id;
};
class TFooBar : public Implements<TFoo, IBar> {
 public:
  int Bar() override { return 2; }
};
// Counted: freed with its last reference.
class TCountedFoo : public Implements<TInterfacedObject, IFoo> {
 public:
  TCountedFoo() : id(++g_made) { ++g_alive; }
  ~TCountedFoo() override { --g_alive; }
  int Foo() override { return id; }
  int id;
};

inline TObject* NewFoo(int) { return new TFoo; }
inline TObject* NewFooBar(int) { return new TFooBar; }
inline TObject* NewCountedFoo(int) { return new TCountedFoo; }
inline TObject* NewNothing(int) { return nullptr; }
// Hands the factory's parameter back as the object's id.
inline TObject* NewFooWithParam(int param) {
  auto* f = new TCountedFoo;
  f->id = param;
  return f;
}

// Serves IFoo from one fixed object and counts how often it is asked
// whether it serves a name, to show which lookups reach the factories.
class TSpyFactory : public TBaseFactory {
 public:
  explicit TSpyFactory(const std::string& name) : TBaseFactory(name) { RegisterSelf(); }
  ~TSpyFactory() override { UnRegisterSelf(); }
  bool Supports(const std::string& IntfName) override {
    ++asked;
    return TBaseFactory::Supports(IntfName);
  }
  HRESULT GetIntf(const TGUID& IID, void** obj) override {
    lastIID = IID;
    lastParam = FParam;
    return obj_.GetInterface(IID, obj);
  }
  void GetSvcInfo(ISvcInfoGetter*) override {}
  int asked = 0;
  TGUID lastIID;
  int lastParam = -1;

 private:
  TFoo obj_;
};

// Collects what the service directory reports.
class TRecordGetter : public Implements<TInterfacedObject, ISvcInfoGetter> {
 public:
  void AddSvcInfo(const TSvcInfoRec& info) override { records.push_back(info); }
  std::vector<TSvcInfoRec> records;
};

// A log service that keeps what it is given, registered like the log
// module's: by GUID, counted, freed with its last reference.
class TFakeLog : public Implements<TInterfacedObject, ILog> {
 public:
  struct Line {
    std::string text;
    int level;
  };
  void WriteMsg(const std::string& text, uint8_t level) override { lines.push_back({text, level}); }
  void WriteFmt(const std::string& fmt, const TValueList& args, uint8_t level) override {
    lines.push_back({Format(fmt, args), level});
  }
  IPtr<ILog> CreateFileLog(const std::string&) override { return IPtr<ILog>(this); }
  std::vector<Line> lines;
};

// Every test starts with an empty registry and ends by unloading it.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_alive = 0;
    g_made = 0;
  }
  void TearDown() override { TesselCoreUnitEnd(); }

  template <class I>
  static HRESULT Query(IPtr<I>& out, const std::string& name = std::string(), int param = 0) {
    return SysService(name, param)->QueryInterface(I::IID, out.out());
  }
};

// The message an exception carries, or "" when none is raised.
template <class F>
std::string RaisedMessage(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return std::string();
}

}  // namespace fixtures
