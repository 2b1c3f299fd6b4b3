// Loading module libraries on request, served by the module manager.
#pragma once

#include <string>

#include "tessel/Intf.h"

struct IModuleLoader : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{04EBD77D-1313-4469-B522-1ABC2A40DD49}");
  virtual void LoadBegin() = 0;
  virtual void LoadModuleFromFile(const std::string& file) = 0;
  virtual void LoadModulesFromDir(const std::string& folder) = 0;
  virtual void LoadFinish() = 0;
  virtual void UnLoadModule(const std::string& file) = 0;
  virtual bool ModuleLoaded(const std::string& file) = 0;
};
