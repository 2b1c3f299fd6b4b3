/*
 * Provides factories that serve one object under several GUIDs at once. TBaseFactoryEx keeps the
 * GUIDs as strings, matches them without regard to letter case and answers no interface requests
 * itself; TSingletonFactoryEx creates its object through a creator, while TObjFactoryEx wraps a
 * supplied object. As with the single-name factories, constructors register last, the Deferred
 * forms skip it for subclasses, and destructors unregister. Description requests either forward to
 * the object's extended interface or emit one record per GUID with shared texts.
 */
#include "tessel/SysFactoryEx.h"

#include <utility>

#include "tessel/SysFactoryMgr.h"
#include "tessel/SysMsg.h"
#include "tessel/TextCodec.h"

namespace {

const std::vector<TGUID>& NonEmpty(const std::vector<TGUID>& IIDs) {
  if (IIDs.empty()) throw Exception(_Err_IIDsParamIsEmpty);
  return IIDs;
}

// The empty check runs first because the null-instance error quotes the first GUID.
const std::vector<TGUID>& CheckInstance(const std::vector<TGUID>& IIDs, TObject* Instance) {
  NonEmpty(IIDs);
  if (!Instance) throw Exception(_Err_InstanceIsNil, {GUIDToString(IIDs.front())});
  return IIDs;
}

}  // namespace

// ---- TBaseFactoryEx ----

TBaseFactoryEx::TBaseFactoryEx(const std::vector<TGUID>& IIDs) : TBaseFactoryEx(IIDs, Deferred{}) { RegisterSelf(); }

TBaseFactoryEx::TBaseFactoryEx(const std::vector<TGUID>& IIDs, Deferred) {
  for (const TGUID& iid : IIDs) {
    std::string name = GUIDToString(iid);
    // Any GUID already served aborts construction before the factory is registered.
    if (FactoryManager()->Exists(name)) throw Exception(_Err_IntfExists, {name});
    FIIDList.push_back(std::move(name));
  }
}

TBaseFactoryEx::~TBaseFactoryEx() { UnRegisterSelf(); }

// The base form serves nothing; the singleton subclass overrides this.
HRESULT TBaseFactoryEx::GetIntf(const TGUID&, void**) { return E_NOINTERFACE; }

void TBaseFactoryEx::ReleaseIntf() {}

bool TBaseFactoryEx::Supports(const std::string& IntfName) {
  for (const std::string& name : FIIDList)
    if (SameText(name, IntfName)) return true;
  return false;
}

void TBaseFactoryEx::EnumKeys(IEnumKey* Intf) {
  if (!Intf) return;
  for (const std::string& name : FIIDList) Intf->EnumKey(name);
}

void TBaseFactoryEx::GetSvcInfo(ISvcInfoGetter*) {}

// ---- TSingletonFactoryEx ----

TSingletonFactoryEx::TSingletonFactoryEx(const std::vector<TGUID>& IIDs, TIntfCreatorFunc IntfCreatorFunc,
                                         bool IntfRelease)
    : TSingletonFactoryEx(IIDs, IntfCreatorFunc, IntfRelease, Deferred{}) {
  RegisterSelf();
}

TSingletonFactoryEx::TSingletonFactoryEx(const std::vector<TGUID>& IIDs, TIntfCreatorFunc IntfCreatorFunc,
                                         bool IntfRelease, Deferred)
    : TBaseFactoryEx(NonEmpty(IIDs), Deferred{}), FIntfCreatorFunc(IntfCreatorFunc), FIntfRelease(IntfRelease) {}

TSingletonFactoryEx::~TSingletonFactoryEx() { UnRegisterSelf(); }

bool TSingletonFactoryEx::GetObj(TObject*& obj, bool& autoFree) {
  obj = FObj.FInstance;
  autoFree = false;
  return true;
}

HRESULT TSingletonFactoryEx::GetIntf(const TGUID& IID, void** obj) {
  if (FObj.FIntfRef) return FObj.FIntfRef->QueryInterface(IID, obj);
  if (!FIntfCreatorFunc) return E_NOINTERFACE;
  // Without a served reference each request builds a new instance; the one it replaces is deleted
  // only when IntfRelease is false.
  FObj.Set(FIntfCreatorFunc(FParam), !FIntfRelease);
  if (!FObj.FInstance) return E_NOINTERFACE;
  return FObj.Serve(IID, obj);
}

void TSingletonFactoryEx::ReleaseIntf() {
  // Nothing has been handed out without FIntfRef, so there is nothing to release.
  if (FObj.FIntfRef) FObj.Release(FIntfRelease);
}

void TSingletonFactoryEx::GetSvcInfo(ISvcInfoGetter* getter) {
  if (!getter || !FObj.Ensure(FIntfCreatorFunc, FParam, !FIntfRelease)) return;
  IPtr<ISvcInfoEx> infoEx;
  // The extended interface wins here, the reverse of the single-name singleton's order.
  if (::Supports<ISvcInfoEx>(FObj.FInstance, infoEx)) {
    infoEx->GetSvcInfo(getter);
    return;
  }
  TSvcInfoRec texts;
  IPtr<ISvcInfo> info;
  if (::Supports<ISvcInfo>(FObj.FInstance, info)) {
    texts.ModuleName = info->GetModuleName();
    texts.Title = info->GetTitle();
    texts.Version = info->GetVersion();
    texts.Comments = info->GetComments();
  }
  // One record per GUID sharing the same texts: three GUIDs give three records with one title, or
  // name-only records when the object has no basic texts.
  for (const std::string& name : FIIDList) {
    TSvcInfoRec rec = texts;
    rec.GUID = name;
    getter->AddSvcInfo(rec);
  }
}

// ---- TObjFactoryEx ----

TObjFactoryEx::TObjFactoryEx(const std::vector<TGUID>& IIDs, TObject* Instance, bool OwnsObj, bool IntfRelease)
    : TSingletonFactoryEx(CheckInstance(IIDs, Instance), nullptr, IntfRelease, Deferred{}) {
  // Ownership follows the same rule as TObjFactory: otherwise ReleaseIntf leaves the supplied
  // object alone.
  FOwnsObj = OwnsObj || IntfRelease || Instance->IsRefCounted();
  FObj.Set(Instance, false);
  ::Supports<IInterface>(Instance, FObj.FIntfRef);
  RegisterSelf();
}

TObjFactoryEx::~TObjFactoryEx() { UnRegisterSelf(); }

void TObjFactoryEx::ReleaseIntf() {
  if (FOwnsObj) TSingletonFactoryEx::ReleaseIntf();
}
