/*
 * Implements the factories that register a service name with the process-wide manager and hand out
 * interfaces. TIntfFactory builds a new object for every request, TSingletonFactory builds one
 * object on demand and keeps it in a TServedObject, and TObjFactory wraps an object supplied up
 * front. Concrete constructors end with RegisterSelf and destructors call UnRegisterSelf; the
 * Deferred constructors skip registration so a derived class can fill its state first.
 * Descriptions come from the four texts of the basic interface or are forwarded to the extended
 * one.
 */
#include "tessel/SysFactory.h"

#include <utility>

#include "tessel/SysFactoryMgr.h"
#include "tessel/SysMsg.h"

namespace {

// Runs inside the base initializer, so a missing creator throws before the name is checked against
// the registry or anything is registered.
const std::string& CheckCreator(const std::string& name, TIntfCreatorFunc creator) {
  if (!creator) throw Exception(_Err_IntfCreatorFuncIsNil, {name});
  return name;
}

// A record that carries only the name a service is registered under.
TSvcInfoRec NameOnly(const std::string& name) {
  TSvcInfoRec rec;
  rec.GUID = name;
  return rec;
}

// The four texts in the order the description interface lists them.
void ReadSvcInfo(ISvcInfo* info, TSvcInfoRec& rec) {
  rec.ModuleName = info->GetModuleName();
  rec.Title = info->GetTitle();
  rec.Version = info->GetVersion();
  rec.Comments = info->GetComments();
}

}  // namespace

// ---- TBaseFactory ----

TBaseFactory::TBaseFactory(const std::string& IntfName) {
  // A name already served by any registered factory is refused, so one name maps to one factory.
  if (FactoryManager()->Exists(IntfName)) throw Exception(_Err_IntfExists, {IntfName});
  FIntfName = IntfName;
}

TBaseFactory::~TBaseFactory() { UnRegisterSelf(); }

bool TBaseFactory::Supports(const std::string& IntfName) { return IntfName == FIntfName; }

void TBaseFactory::EnumKeys(IEnumKey* Intf) {
  if (Intf) Intf->EnumKey(FIntfName);
}

// ---- TIntfFactory ----

TIntfFactory::TIntfFactory(const TGUID& IID, TIntfCreatorFunc IntfCreatorFunc)
    : TIntfFactory(GUIDToString(IID), IntfCreatorFunc) {}

TIntfFactory::TIntfFactory(const std::string& IntfName, TIntfCreatorFunc IntfCreatorFunc)
    : TBaseFactory(CheckCreator(IntfName, IntfCreatorFunc)), FIntfCreatorFunc(IntfCreatorFunc) {
  RegisterSelf();
}

TIntfFactory::~TIntfFactory() { UnRegisterSelf(); }

// Each call builds a fresh object, which the caller must free; false only when the creator returns
// null.
bool TIntfFactory::GetObj(TObject*& obj, bool& autoFree) {
  obj = FIntfCreatorFunc(FParam);
  autoFree = true;
  return obj != nullptr;
}

HRESULT TIntfFactory::GetIntf(const TGUID& IID, void** obj) {
  TObject* o = FIntfCreatorFunc(FParam);
  if (!o) return E_NOINTERFACE;
  // An object lacking the requested interface is disposed here, since no reference to it leaves
  // this call.
  if (o->GetInterface(IID, obj) != S_OK) {
    DisposeObject(o);
    return E_NOINTERFACE;
  }
  // While Flag is 0 no description has been captured, so the first successful request also records
  // one from the object just made.
  if (Flag == 0) {
    try {
      IPtr<IInterface> unk;
      if (::Supports<IInterface>(o, unk)) Capture(unk.get(), nullptr);
    } catch (...) {
      // The asker never sees the reference: let it go with the error.
      static_cast<IInterface*>(std::exchange(*obj, nullptr))->_Release();
      throw;
    }
  }
  return S_OK;
}

void TIntfFactory::ReleaseIntf() {}

// Flag ends at 1 when the object has the basic texts, cached in FSvcInfoRec for later calls, at 2
// when only the extended interface exists, and stays 0 when it has neither.
void TIntfFactory::Capture(IInterface* obj, ISvcInfoGetter* getter) {
  FSvcInfoRec.GUID = FIntfName;
  IPtr<ISvcInfo> info;
  IPtr<ISvcInfoEx> infoEx;
  if (::Supports<ISvcInfo>(obj, info)) {
    Flag = 1;
    ReadSvcInfo(info.get(), FSvcInfoRec);
  } else if (::Supports<ISvcInfoEx>(obj, infoEx)) {
    Flag = 2;
    if (getter) infoEx->GetSvcInfo(getter);
  }
}

void TIntfFactory::GetSvcInfo(ISvcInfoGetter* getter) {
  if (!getter) return;
  // Under Flag 1 the cached texts suffice; otherwise a throwaway object is built so Capture can
  // read it or forward the getter to it.
  if (Flag == 0 || Flag == 2) {
    if (TObject* o = FIntfCreatorFunc(FParam)) {
      // Made only to describe itself: a counted object goes with the
      // factory's reference.
      bool counted = o->IsRefCounted();
      IPtr<IInterface> unk;
      if (::Supports<IInterface>(o, unk)) Capture(unk.get(), getter);
      else if (counted) DisposeObject(o);
    }
  }
  // Runs whenever a getter was given, so under Flag 2 the factory's own record follows whatever
  // the object reported.
  getter->AddSvcInfo(FSvcInfoRec);
}

// ---- TServedObject ----

void TServedObject::Set(TObject* Instance, bool freeReplaced) {
  // The new instance is installed first; the replaced one is deleted only when asked, distinct
  // from the new one and not counted, because counted objects live by their references.
  TObject* old = std::exchange(FInstance, Instance);
  bool freeOld = freeReplaced && old && old != Instance && !old->IsRefCounted();
  IPtr<IInterface> hold;
  // A counted instance is pinned by FHold, which is replaced before the old object is deleted.
  if (Instance && Instance->IsRefCounted()) ::Supports<IInterface>(Instance, hold);
  FHold = std::move(hold);
  if (freeOld) delete old;
}

HRESULT TServedObject::Serve(const TGUID& IID, void** obj) {
  // Unlike the other failure paths this throws instead of returning E_NOINTERFACE; on success
  // FIntfRef is set, so later requests take the QueryInterface path.
  if (FInstance->GetInterface(IID, obj) != S_OK) throw Exception(_Err_IntfNotSupport, {GUIDToString(IID)});
  FIntfRef = IPtr<IInterface>(static_cast<IInterface*>(*obj));
  return S_OK;
}

// Creates the instance at most once; returns false when there is no creator or it yields null.
bool TServedObject::Ensure(TIntfCreatorFunc creator, int32_t param, bool freeReplaced) {
  if (FInstance) return true;
  if (!creator) return false;
  Set(creator(param), freeReplaced);
  if (!FInstance) return false;
  ::Supports<IInterface>(FInstance, FIntfRef);
  return true;
}

void TServedObject::Release(bool intfRelease) {
  TObject* o = std::exchange(FInstance, nullptr);
  if (!o) return;
  bool counted = o->IsRefCounted();
  // A counted object with no held reference is disposed directly; one with references is freed
  // when they drop.
  if (counted || intfRelease) {
    // Dropping the last reference frees a counted object; o is not touched
    // after that unless nothing referenced it.
    bool referenced = FIntfRef || FHold;
    FIntfRef = nullptr;
    FHold = nullptr;
    if (counted && !referenced) DisposeObject(o);
  } else {
    FIntfRef.Forget();
    delete o;
  }
}

// ---- TSingletonFactory ----

TSingletonFactory::TSingletonFactory(const TGUID& IID, TIntfCreatorFunc IntfCreatorFunc, bool IntfRelease)
    : TSingletonFactory(GUIDToString(IID), IntfCreatorFunc, IntfRelease) {}

// Delegates to the Deferred form so the fields are set before the factory becomes visible to
// lookups.
TSingletonFactory::TSingletonFactory(const std::string& IntfName, TIntfCreatorFunc IntfCreatorFunc, bool IntfRelease)
    : TSingletonFactory(IntfName, IntfCreatorFunc, IntfRelease, Deferred{}) {
  RegisterSelf();
}

TSingletonFactory::TSingletonFactory(const std::string& IntfName, TIntfCreatorFunc IntfCreatorFunc, bool IntfRelease,
                                     Deferred)
    : TBaseFactory(IntfName), FIntfCreatorFunc(IntfCreatorFunc), FIntfRelease(IntfRelease) {}

TSingletonFactory::~TSingletonFactory() { UnRegisterSelf(); }

// Always succeeds, even while no instance exists yet; autoFree is false because the factory keeps
// ownership.
bool TSingletonFactory::GetObj(TObject*& obj, bool& autoFree) {
  obj = FObj.FInstance;
  autoFree = false;
  return true;
}

HRESULT TSingletonFactory::GetIntf(const TGUID& IID, void** obj) {
  if (FObj.FIntfRef) return FObj.FIntfRef->QueryInterface(IID, obj);
  // The first request builds the instance without freeing anything it replaces, then Serve records
  // the reference for later calls.
  if (!FObj.FInstance && FIntfCreatorFunc) FObj.Set(FIntfCreatorFunc(FParam), false);
  if (!FObj.FInstance) return E_NOINTERFACE;
  return FObj.Serve(IID, obj);
}

void TSingletonFactory::ReleaseIntf() { FObj.Release(FIntfRelease); }

void TSingletonFactory::GetSvcInfo(ISvcInfoGetter* getter) {
  // Builds the instance if needed just to describe it; no getter or no object means nothing is
  // reported.
  if (!getter || !FObj.Ensure(FIntfCreatorFunc, FParam, false)) return;
  IPtr<ISvcInfo> info;
  IPtr<ISvcInfoEx> infoEx;
  if (::Supports<ISvcInfo>(FObj.FInstance, info)) {
    TSvcInfoRec rec = NameOnly(FIntfName);
    ReadSvcInfo(info.get(), rec);
    getter->AddSvcInfo(rec);
  } else if (::Supports<ISvcInfoEx>(FObj.FInstance, infoEx)) {
    infoEx->GetSvcInfo(getter);
  } else {
    // An object with neither description interface is still listed, under its name alone.
    getter->AddSvcInfo(NameOnly(FIntfName));
  }
}

// ---- TObjFactory ----

TObjFactory::Checked TObjFactory::Check(TObject* Instance, std::string name, const TGUID* IID) {
  if (!Instance) throw Exception(_Err_InstanceIsNil, {name});
  Checked c{std::move(name), nullptr};
  // Only the GUID form checks that the object implements the interface; by name c.ref stays empty
  // and requests go through Serve.
  if (IID && Instance->GetInterface(*IID, c.ref.out()) != S_OK)
    throw Exception(_Err_ObjNotImpIntf, {Instance->ClassName(), c.name});
  return c;
}

TObjFactory::TObjFactory(const std::string& IntfName, TObject* Instance, bool OwnsObj, bool IntfRelease)
    : TObjFactory(Check(Instance, IntfName, nullptr), Instance, OwnsObj, IntfRelease) {}

TObjFactory::TObjFactory(const TGUID& IID, TObject* Instance, bool OwnsObj, bool IntfRelease)
    : TObjFactory(Check(Instance, GUIDToString(IID), &IID), Instance, OwnsObj, IntfRelease) {}

TObjFactory::TObjFactory(Checked checked, TObject* Instance, bool OwnsObj, bool IntfRelease)
    : TSingletonFactory(checked.name, nullptr, IntfRelease, Deferred{}) {
  // Without any of these three the object belongs to the caller, and ReleaseIntf leaves it
  // untouched.
  FOwnsObj = OwnsObj || IntfRelease || Instance->IsRefCounted();
  // Set runs with freeReplaced false, so nothing held before is deleted here.
  FObj.Set(Instance, false);
  // By GUID every later request goes through the object's own query.
  FObj.FIntfRef = std::move(checked.ref);
  RegisterSelf();
}

TObjFactory::~TObjFactory() { UnRegisterSelf(); }

void TObjFactory::ReleaseIntf() {
  if (FOwnsObj) TSingletonFactory::ReleaseIntf();
}
