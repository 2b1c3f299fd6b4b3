// The corvane executable: the browser process. Web processes are WebKit's
// own; the render role starts in the web extension.
//
//   corvane [ignored] [configuration file] [start address] [window parameters]
//
// The program folder is the executable's folder. The units start in the
// order that every deliverable relies on, the modules of "System" and "lib"
// load before the engine is configured, and the units end in the reverse
// order once the main window has closed (the user's close, the updater's
// message, or SIGTERM/SIGINT/SIGHUP, which close it the same way).
#include <cstdio>
#include <string>

#include "base/BaseConsts.h"
#include "deskbase/BaseChildFormUnit.h"
#include "deskbase/BaseFormUnit.h"
#include "deskbase/DeskBase.h"
#include "platform/App.h"
#include "platform/Engine.h"
#include "platform/EngineApp.h"
#include "shell/DownloadsUnit.h"
#include "shell/EngineConfig.h"
#include "shell/MainUnit.h"
#include "shell/PageMessages.h"
#include "shell/TesselFramework.h"
#include "shell/ToolsUnit.h"
#include "shell/WaitDlgUnit.h"
#include "tessel/ModuleLoaderIntf.h"
#include "tessel/ProgramFolder.h"
#include "tessel/SysSvc.h"

namespace {

// The module scan's loader, kept for the life of the program.
IPtr<IModuleLoader> ModuleLoader;

std::string Argument(int argc, char** argv, int i) { return i < argc ? argv[i] : ""; }

void CloseMainWindow() {
  if (MainForm)
    MainForm->Close();
  else
    TApplication::Terminate();
}

}  // namespace

// 0 after the main window closed; 1 when the framework or the engine could
// not start.
int main(int argc, char** argv) {
  // The window system may take its own options out of argv.
  TMainForm::TArguments arguments{Argument(argc, argv, 2), Argument(argc, argv, 3), Argument(argc, argv, 4)};

  SetProgramFolder(ExecutableFolder());
  // The framework opens its registry here: when it cannot, the program
  // cannot start, and says why (the file and the reason) before it ends.
  try {
    TesselFrameworkUnitStart();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane: the program cannot start: %s\n", e.what());
    return 1;
  }
  BaseUnitStart();
  DeskBaseUnitStart();
  BaseChildFormUnitStart();
  BaseFormUnitStart();

  Supports<IModuleLoader>(SysService(), ModuleLoader);
  if (ModuleLoader) LoadProgramModuleFolders(ModuleLoader.get());
  CreateCEFApplication();

  const bool browser = TesselApp->Initialize(&argc, &argv) && EngineStart();
  if (browser) {
    EngineOnDownloadRefused(LogRefusedEngineDownload);
    // From here on a terminate signal ends the program in order (before the
    // main window exists it ends the loop before it starts).
    TApplication::OnTerminateSignal(CloseMainWindow);
    WaitDlgUnitStart();
    TesselApp->MainFormOnTaskbar = false;
    TesselApp->SetTitle("Corvane");
    TesselApp->CreateForm(MainForm, [&] { return new TMainForm(arguments); });
    TesselApp->Run();
    // The windows go before the engine that their browsers stand on.
    BaseFormUnitEnd();
    FreeGlobalCEFApp();
    ToolsUnitEnd();
    WaitDlgUnitEnd();
    TApplication::Finalize();
  } else {
    std::fprintf(stderr, "corvane: the browser engine could not start (no display?)\n");
    FreeGlobalCEFApp();
    BaseFormUnitEnd();
  }

  ModuleLoader = nullptr;
  ProcessMessageHandlers().Clear();
  BaseChildFormUnitEnd();
  DeskBaseUnitEnd();
  BaseUnitEnd();
  TesselFrameworkUnitEnd();
  return browser ? 0 : 1;
}
