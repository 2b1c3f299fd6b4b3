// The base class of every module object and its class reference.
//
// A module library records one module class while it loads
// (RegisterModuleClass, see TesselModule.h) and exports GetModuleClass;
// the framework creates one object of that class right after loading the
// library, calls Init and final around the program's run, and frees the
// object before the library is unloaded.
#pragma once

#include <cstdint>
#include <string>

#include "tessel/Intf.h"
#include "tessel/NotifyServiceIntf.h"

struct IRegistry;

// Module objects are uncounted: interface references never free them.
// Constructing one registers it as a notification listener (raising when
// no notification service exists); destroying it unregisters it, or skips
// that when the service is already gone.
class TModule : public Implements<TIntfObj, INotify> {
 public:
  TModule();
  ~TModule() override;

  virtual void Init() {}
  virtual void final() {}
  // Every framework notification reaches this.
  void Notify(int32_t Flags, IInterface* Intf, int32_t Param) override;

  // Class-level operations: a module class hides them with its own static
  // functions of the same name; TModuleClassOf<T> reaches T's.
  static void RegisterModule(IRegistry* Reg);
  static void UnRegisterModule(IRegistry* Reg);
};

// A class reference: makes objects of one module class through its
// constructor and reaches that class's class-level operations.
class TModuleClassRef {
 public:
  virtual TModule* Create() const = 0;
  virtual void RegisterModule(IRegistry* Reg) const = 0;
  virtual void UnRegisterModule(IRegistry* Reg) const = 0;

 protected:
  ~TModuleClassRef() = default;
};
using TModuleClass = const TModuleClassRef*;

template <class T>
class TModuleClassOf final : public TModuleClassRef {
  static_assert(std::is_base_of_v<TModule, T>, "a module class derives from TModule");

 public:
  TModule* Create() const override { return new T(); }
  void RegisterModule(IRegistry* Reg) const override { T::RegisterModule(Reg); }
  void UnRegisterModule(IRegistry* Reg) const override { T::UnRegisterModule(Reg); }
};

// The class reference of T: one per module library, living as long as it.
template <class T>
TModuleClass ModuleClass() {
  static const TModuleClassOf<T> ref;
  return &ref;
}

// A module library's GetModuleClass export: its module class, or none.
extern "C" {
typedef TModuleClass (*TGetModuleClassPro)();
typedef void (*TInstallModulePro)(IRegistry* Reg);
}

enum class TModuleType { mtUnknow, mtBPL, mtDLL };
