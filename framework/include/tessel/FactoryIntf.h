// The abstract factory that every service factory derives from, the creator
// function type and the object holder.
#pragma once

#include <cstdint>
#include <string>

#include "tessel/Intf.h"
#include "tessel/ObjRefIntf.h"

// Makes the object that implements a service, or answers nullptr.
using TIntfCreatorFunc = TObject* (*)(int32_t param);

// A factory reports each name it serves through this.
struct IEnumKey : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{BCF06768-CF57-41C8-AC40-C17135A80089}");
  virtual void EnumKey(const std::string& name) = 0;
};

// Factories are uncounted: their creator frees them (or the factory list
// does at unit end); interface references never do.
class TFactory : public TIntfObj {
 public:
  // The object the factory serves and whether the asker must free it.
  // The base answers false and sets nothing.
  virtual bool GetObj(TObject*& obj, bool& autoFree);
  // S_OK with a counted reference in *obj, or E_NOINTERFACE.
  virtual HRESULT GetIntf(const TGUID& IID, void** obj) = 0;
  // Lets go of the object the factory holds.
  virtual void ReleaseIntf() = 0;
  virtual bool Supports(const std::string& IntfName) = 0;
  virtual void EnumKeys(IEnumKey* Intf) = 0;

  void prepare(int32_t param) { FParam = param; }
  // A new holder of GetObj's object (nil when GetObj answers false).
  virtual IPtr<IObjRef> GetObjRef();

 protected:
  // Registration with the factory manager. The most derived constructor
  // registers, so no lookup can reach a factory that is still being built;
  // every destructor unregisters first, while its own ReleaseIntf is still
  // the one that runs. Both do nothing the second time.
  void RegisterSelf();
  void UnRegisterSelf();

  int32_t FParam = 0;

 private:
  bool FRegistered = false;
};

// Reference-counted holder; frees the object with itself when told to.
class TObjRef : public Implements<TInterfacedObject, IObjRef> {
 public:
  TObjRef(TObject* Obj, bool AutoFree) : FObj(Obj), FAutoFree(AutoFree) {}
  ~TObjRef() override;
  TObject* Obj() override { return FObj; }
  bool ObjIsNil() override { return FObj == nullptr; }

 private:
  TObject* FObj;
  bool FAutoFree;
};

// Frees an object that the framework made or owns and that no interface
// reference keeps: an uncounted one is deleted; a counted one is freed only
// when nobody holds a reference to it.
void DisposeObject(TObject* obj);
