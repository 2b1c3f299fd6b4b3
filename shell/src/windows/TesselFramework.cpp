/*
 * Owns the application object and its module manager. The manager's termination hook stops the
 * application. Run optionally loads and initialises modules, shows mainForm_, runs the loop unless
 * already terminated, then always finalises modules. TesselFrameworkUnitStart and End create and
 * free the one global TesselApp.
 */
#include "shell/TesselFramework.h"

#include "platform/App.h"

TTesselApp* TesselApp = nullptr;

TTesselApp::TTesselApp() : FModuleMgr(new TModuleMgr()) {
  FModuleMgr->OnTerminateApplication = [] {
    if (TApplication::Initialized()) TApplication::Terminate();
  };
}

TTesselApp::~TTesselApp() { delete FModuleMgr; }

bool TTesselApp::Initialize(int* argc, char*** argv) { return TApplication::Initialize(argc, argv); }

void TTesselApp::Run() {
  if (FLoadModuleFromRegistry) {
    FModuleMgr->LoadModules();
    FModuleMgr->Init();
  }
  // A module's Init can terminate through the hook: the form then never shows and the loop is
  // skipped, but final still runs.
  if (!TApplication::Terminated()) {
    if (mainForm_) mainForm_->Show();
    TApplication::Run();
  }
  FModuleMgr->final();
}

std::string TTesselApp::Title() const { return TApplication::Title(); }
void TTesselApp::SetTitle(const std::string& title) { TApplication::SetTitle(title); }

void TesselFrameworkUnitStart() {
  if (!TesselApp) TesselApp = new TTesselApp();
}

void TesselFrameworkUnitEnd() {
  delete TesselApp;
  TesselApp = nullptr;
}
