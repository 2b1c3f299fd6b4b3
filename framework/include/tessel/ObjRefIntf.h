// Holder of a service's implementing object, handed out by
// ISysService::GetObjRef.
#pragma once

#include "tessel/Intf.h"

struct IObjRef : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{43B273B9-F06C-45DC-96A5-4A8B7239E020}");
  virtual TObject* Obj() = 0;
  virtual bool ObjIsNil() = 0;
};
