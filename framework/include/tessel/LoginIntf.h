// Optional login step that an outside module may register; the module
// manager asks it once its modules are initialised.
#pragma once

#include "tessel/Intf.h"

struct ILogin : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{694033A7-8C4F-4FCC-ABA9-01ECD1FF4F28}");
  // True when the user may go on.
  virtual bool ExecuteLogin() = 0;
};
