// Loading and unloading of module libraries (shared objects).
//
// Every library is opened with RTLD_NOW | RTLD_LOCAL: unresolved symbols
// fail the load at once instead of at the first call, and one module's
// symbols never bind another module's references. A library's own
// dependencies are found through its RUNPATH ($ORIGIN), which every module
// is built with; that is the "library search folder" of a module.
#pragma once

#include <string>

#include "tessel/Exception.h"

TESSEL_DECLARE_EXCEPTION(EPackageError, Exception);

using TModuleHandle = void*;  // nullptr: nothing loaded

// A plain library: nullptr when it cannot be loaded (no error raised).
TModuleHandle LoadPlainLibrary(const std::string& path) noexcept;
// A package (".bpl"): raises EPackageError with the loader's reason.
TModuleHandle LoadPackageLibrary(const std::string& path);
// Unloads; a null handle is left alone.
void UnloadModuleLibrary(TModuleHandle handle) noexcept;
// An export defined by the library itself (not by one of its
// dependencies), or nullptr.
void* GetModuleExport(TModuleHandle handle, const char* name) noexcept;
