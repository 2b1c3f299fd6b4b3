// The module library's side of the module contract, linked into every
// module library (CMake target TesselModule): the exports GetModuleClass,
// InstallModule and UnInstallModule, the library's recorded module class,
// and the routines that write and remove the module's own entry in the
// framework registry's module list.
//
//   class TUserModule : public TModule { ... };
//   TESSEL_MODULE_CLASS(TUserModule)
//
// A module may describe itself for IModuleInfo with an exported text:
//   extern "C" __attribute__((visibility("default"))) const char ModuleDescription[] = "...";
#pragma once

#include <string>

#include "tessel/SysModule.h"

#define TESSEL_MODULE_LOCAL __attribute__((visibility("hidden")))

struct IRegistry;

// Records the library's module class (a later call replaces it).
TESSEL_MODULE_LOCAL void RegisterModuleClass(TModuleClass cls);
// "Module=<this library's full file name>;load=True|False" under `key`,
// named after the library's file name; the registry file is saved.
// Nothing happens without a registry or when the key cannot be opened.
TESSEL_MODULE_LOCAL void WriteModuleEntry(IRegistry* registry, const std::string& key, bool load);
// Removes that entry; saves only when there was one.
TESSEL_MODULE_LOCAL void DeleteModuleEntry(IRegistry* registry, const std::string& key);
// The full file name from which this library was loaded.
TESSEL_MODULE_LOCAL std::string ModuleLibraryFileName();

extern "C" {
__attribute__((visibility("default"))) TModuleClass GetModuleClass();
__attribute__((visibility("default"))) void InstallModule(IRegistry* Reg);
__attribute__((visibility("default"))) void UnInstallModule(IRegistry* Reg);
}

// Records T as the library's module class while the library loads, so
// GetModuleClass answers as soon as the load has returned.
#define TESSEL_MODULE_CLASS(T)                                                      \
  namespace {                                                                       \
  [[maybe_unused]] const bool tessel_module_class_recorded_ =                       \
      (RegisterModuleClass(ModuleClass<T>()), true);                                \
  }
