// The application object of the browser process: drives the framework's
// module manager around the message loop. One per process, made by
// TesselFrameworkUnitStart and freed by TesselFrameworkUnitEnd. Main thread.
#pragma once

#include <string>

#include "platform/Window.h"
#include "tessel/SysModuleMgr.h"

class TTesselApp {
 public:
  // Creates the module manager (which opens the framework registry).
  TTesselApp();
  // Frees the module manager: every module object, every library.
  ~TTesselApp();
  TTesselApp(const TTesselApp&) = delete;
  TTesselApp& operator=(const TTesselApp&) = delete;

  // The application object of the window system; false without a display.
  bool Initialize(int* argc, char*** argv);
  // Creates the application's main form with `make` and keeps it in
  // `reference`; the first form made so is the main form.
  template <class T, class Make>
  void CreateForm(T*& reference, Make make) {
    reference = make();
    if (!mainForm_) mainForm_ = reference;
  }
  // LoadModules and Init while LoadModuleFromRegistry, then the main form
  // shown (unless a login service refused the user) and the message loop
  // until it closes, then final (in every case).
  void Run();

  bool MainFormOnTaskbar = false;
  std::string Title() const;
  void SetTitle(const std::string& title);
  bool LoadModuleFromRegistry() const { return FLoadModuleFromRegistry; }
  void SetLoadModuleFromRegistry(bool v) { FLoadModuleFromRegistry = v; }
  TModuleMgr& ModuleMgr() { return *FModuleMgr; }

 private:
  TModuleMgr* FModuleMgr = nullptr;
  bool FLoadModuleFromRegistry = true;
  TWindow* mainForm_ = nullptr;
};

// The process's application object, between the unit's start and end.
extern TTesselApp* TesselApp;
void TesselFrameworkUnitStart();
void TesselFrameworkUnitEnd();
