#include "tessel/ModuleLib.h"

#include <dlfcn.h>
#include <link.h>

namespace {

// dlopen takes a name without "/" as a soname to search for; a module is
// always a file, so such a name is made relative to the working folder.
std::string FilePathForLoader(const std::string& path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

}  // namespace

TModuleHandle LoadPlainLibrary(const std::string& path) noexcept {
  void* h = dlopen(FilePathForLoader(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) dlerror();  // clear the reason; plain libraries fail silently
  return h;
}

TModuleHandle LoadPackageLibrary(const std::string& path) {
  dlerror();
  void* h = dlopen(FilePathForLoader(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    throw EPackageError(why ? why : "cannot load package " + path);
  }
  return h;
}

void UnloadModuleLibrary(TModuleHandle handle) noexcept {
  if (handle) dlclose(handle);
}

void* GetModuleExport(TModuleHandle handle, const char* name) noexcept {
  if (!handle) return nullptr;
  dlerror();
  void* sym = dlsym(handle, name);
  if (!sym) return nullptr;
  // dlsym also searches the library's dependencies; an export that another
  // library (say, one module linking another) defines does not count.
  struct link_map* own = nullptr;
  struct link_map* where = nullptr;
  Dl_info info;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 ||
      !dladdr1(sym, &info, reinterpret_cast<void**>(&where), RTLD_DL_LINKMAP) || own != where)
    return nullptr;
  return sym;
}
