/*
 * Implements the module library's exports around one module-class pointer per library.
 * InstallModule and UnInstallModule pass the registry to that class only when one was recorded.
 * The entry routines name the registry value after the library file that dladdr reports.
 */
#include "tessel/TesselModule.h"

#include <dlfcn.h>

#include "tessel/RegIntf.h"

namespace {

// Per library: every module library links its own copy of this file.
TModuleClass g_moduleClass = nullptr;

}  // namespace

void RegisterModuleClass(TModuleClass cls) { g_moduleClass = cls; }

TModuleClass GetModuleClass() { return g_moduleClass; }

void InstallModule(IRegistry* Reg) {
  if (g_moduleClass) g_moduleClass->RegisterModule(Reg);
}

void UnInstallModule(IRegistry* Reg) {
  if (g_moduleClass) g_moduleClass->UnRegisterModule(Reg);
}

std::string ModuleLibraryFileName() {
  Dl_info info;
  // Asking dladdr about a function of this file finds the library holding it, not the host
  // program; on failure the name is empty.
  if (!dladdr(reinterpret_cast<void*>(&RegisterModuleClass), &info) || !info.dli_fname) return "";
  return info.dli_fname;
}

namespace {

std::string FileNamePart(const std::string& path) {
  // Without a slash the whole path is the name, so an empty path gives an empty value name.
  size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

void WriteModuleEntry(IRegistry* registry, const std::string& key, bool load) {
  if (!registry || !registry->OpenKey(key, true)) return;
  std::string path = ModuleLibraryFileName();
  registry->WriteString(FileNamePart(path), Format("Module=%s;load=%s", {path, load ? "True" : "False"}));
  registry->SaveData();
}

void DeleteModuleEntry(IRegistry* registry, const std::string& key) {
  if (!registry || !registry->OpenKey(key, false)) return;
  if (registry->DeleteValue(FileNamePart(ModuleLibraryFileName()))) registry->SaveData();
}
