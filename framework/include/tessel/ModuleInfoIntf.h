// What the module manager reports about the loaded modules.
#pragma once

#include <string>

#include "tessel/Intf.h"

struct TModuleInfo {
  std::string PackageName;  // the module file as loaded
  std::string Description;  // the module's ModuleDescription text, or ""
};

// Supplied by the asker; only ever passed as an argument.
struct IModuleInfoGetter : IInterface {
  virtual void AddModuleInfo(const TModuleInfo& info) = 0;
};

struct IModuleInfo : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{6911685D-171C-4262-9506-702080533F4C}");
  // One AddModuleInfo per loaded module, in load order; nothing without a getter.
  virtual void GetModuleInfo(IModuleInfoGetter* getter) = 0;
};
