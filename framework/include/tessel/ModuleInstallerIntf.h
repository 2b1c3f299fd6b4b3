// Installing and uninstalling module libraries, served by the module
// manager: each reaches the module class's RegisterModule or
// UnRegisterModule with the framework registry.
#pragma once

#include <string>

#include "tessel/Intf.h"

struct IModuleInstaller : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{97E777E9-0541-47DD-BCD3-4DB2BCB3145D}");
  virtual void InstallModule(const std::string& file) = 0;
  virtual void UninstallModule(const std::string& file) = 0;
};
