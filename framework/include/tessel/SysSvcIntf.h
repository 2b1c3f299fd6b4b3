// The service object that SysService returns.
#pragma once

#include "tessel/Intf.h"
#include "tessel/ModuleLoaderIntf.h"
#include "tessel/NotifyServiceIntf.h"
#include "tessel/ObjRefIntf.h"

struct ISysService : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{782CE8B0-66C0-4211-9A78-C54E19DBC5B3}");
  // Both raise EIntfCastError when the service is not registered.
  virtual IPtr<INotifyService> Notify() = 0;
  virtual IPtr<IModuleLoader> ModuleLoader() = 0;
  // False (and holder nil) when no factory serves the interface.
  virtual bool GetObjRef(const TGUID& IID, IPtr<IObjRef>& holder) = 0;
};
