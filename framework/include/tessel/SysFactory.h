// Factories that serve one name (a GUID text or a free service name).
// Constructing one registers it; destroying it unregisters it. A name that
// a factory already serves is refused with Exception(_Err_IntfExists).
#pragma once

#include <cstdint>
#include <string>

#include "tessel/FactoryIntf.h"
#include "tessel/SvcInfoIntf.h"

class TBaseFactory : public Implements<TFactory, ISvcInfoEx> {
 public:
  ~TBaseFactory() override;
  // The name is matched exactly, letter case included.
  bool Supports(const std::string& IntfName) override;
  void EnumKeys(IEnumKey* Intf) override;
  // Nothing to let go here; the kinds that hold an object override it.
  void ReleaseIntf() override {}
  void GetSvcInfo(ISvcInfoGetter* getter) override = 0;
  const std::string& IntfName() const { return FIntfName; }

 protected:
  // Refuses a name already served; the most derived constructor registers.
  explicit TBaseFactory(const std::string& IntfName);

  std::string FIntfName;
};

// A new object for every request; the asker's references own it.
class TIntfFactory : public TBaseFactory {
 public:
  TIntfFactory(const TGUID& IID, TIntfCreatorFunc IntfCreatorFunc);
  TIntfFactory(const std::string& IntfName, TIntfCreatorFunc IntfCreatorFunc);
  ~TIntfFactory() override;

  bool GetObj(TObject*& obj, bool& autoFree) override;
  HRESULT GetIntf(const TGUID& IID, void** obj) override;
  void ReleaseIntf() override;
  void GetSvcInfo(ISvcInfoGetter* getter) override;

  // 0 nothing captured yet, 1 captured from ISvcInfo, 2 the object offers
  // ISvcInfoEx.
  int Flag = 0;

 private:
  void Capture(IInterface* obj, ISvcInfoGetter* getter);

  TSvcInfoRec FSvcInfoRec;
  TIntfCreatorFunc FIntfCreatorFunc;
};

// The object that a singleton or object factory serves and the references
// the factory keeps on it. Requests go through FIntfRef once it is taken;
// until then a counted object is kept alive by a hold of its own, so asking
// it about itself cannot free it.
class TServedObject {
 public:
  TServedObject() = default;
  TServedObject(const TServedObject&) = delete;
  TServedObject& operator=(const TServedObject&) = delete;
  // A reference left at the end is on an object the factory does not own,
  // which may already be gone: it is forgotten without calling the object.
  ~TServedObject() { FIntfRef.Forget(); }

  // Holds Instance in place of the object held so far, which is freed when
  // freeReplaced is set and it is an uncounted object (a counted one goes
  // with its hold).
  void Set(TObject* Instance, bool freeReplaced);
  // FInstance's IID interface, which becomes FIntfRef; raises
  // Exception(_Err_IntfNotSupport) when the object lacks it.
  HRESULT Serve(const TGUID& IID, void** obj);
  // Makes the object with the creator when none is held, taking its
  // IInterface reference; false when there is still no object.
  bool Ensure(TIntfCreatorFunc creator, int32_t param, bool freeReplaced);
  // Lets the object go: a counted object, or any with intfRelease set,
  // only loses the factory's references; any other is freed.
  void Release(bool intfRelease);

  TObject* FInstance = nullptr;
  IPtr<IInterface> FIntfRef;

 private:
  IPtr<IInterface> FHold;
};

// One object, made by the creator on first need and kept.
class TSingletonFactory : public TBaseFactory {
 public:
  TSingletonFactory(const TGUID& IID, TIntfCreatorFunc IntfCreatorFunc, bool IntfRelease = false);
  TSingletonFactory(const std::string& IntfName, TIntfCreatorFunc IntfCreatorFunc, bool IntfRelease = false);
  ~TSingletonFactory() override;

  bool GetObj(TObject*& obj, bool& autoFree) override;
  HRESULT GetIntf(const TGUID& IID, void** obj) override;
  void ReleaseIntf() override;
  void GetSvcInfo(ISvcInfoGetter* getter) override;

 protected:
  struct Deferred {};
  TSingletonFactory(const std::string& IntfName, TIntfCreatorFunc IntfCreatorFunc, bool IntfRelease, Deferred);

  TIntfCreatorFunc FIntfCreatorFunc;
  // Letting the object go only drops the reference; the factory never
  // frees the object.
  bool FIntfRelease;
  TServedObject FObj;
};

// Serves an object that the caller made.
class TObjFactory : public TSingletonFactory {
 public:
  // A counted Instance is always owned, whatever OwnsObj says.
  TObjFactory(const std::string& IntfName, TObject* Instance, bool OwnsObj = false, bool IntfRelease = false);
  // Raises Exception(_Err_ObjNotImpIntf) when Instance lacks IID.
  TObjFactory(const TGUID& IID, TObject* Instance, bool OwnsObj = false, bool IntfRelease = false);
  ~TObjFactory() override;

  void ReleaseIntf() override;

 protected:
  bool FOwnsObj = false;

 private:
  struct Checked {
    std::string name;
    IPtr<IInterface> ref;
  };
  static Checked Check(TObject* Instance, std::string name, const TGUID* IID);
  TObjFactory(Checked checked, TObject* Instance, bool OwnsObj, bool IntfRelease);
};
