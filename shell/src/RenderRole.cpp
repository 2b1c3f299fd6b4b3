// The render role: what runs in every web process before its first page.
// WebKit never starts our executable, so the web extension calls this in
// place of the program body's unit start: framework, Base, DeskBase, the
// module folders, the engine configuration; then it hands back the script
// objects to put into every frame and opens the render log.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <memory>
#include <string_view>

#include "base/BaseConsts.h"
#include "deskbase/DeskBase.h"
#include "deskbase/PublicTypes.h"
#include "deskbase/Utils.h"
#include "platform/RenderHost.h"
#include "shell/EngineConfig.h"
#include "shell/PageMessages.h"
#include "shell/PageScript.h"
#include "shell/RequestSigning.h"
#include "tessel/ModuleLoaderIntf.h"
#include "tessel/ProgramFolder.h"
#include "tessel/SysModuleMgr.h"
#include "tessel/SysSvc.h"

namespace {

// The web process's module manager, freed by the render role's unit end.
TModuleMgr* g_moduleMgr = nullptr;

// Keeps every library loaded from the program folder (the modules of
// "System" and "lib") loaded for good, so that freeing the module manager
// frees the module objects but unloads nothing.
int PinProgramLibrary(dl_phdr_info* info, size_t, void* folder) {
  const std::string& prefix = *static_cast<const std::string*>(folder);
  if (info->dlpi_name && std::string_view(info->dlpi_name).substr(0, prefix.size()) == prefix)
    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}

}  // namespace

std::vector<TJsClass> RenderProcessStart(const TRenderStartInfo& info) {
  SetProgramFolder(info.programFolder);
  SetSigningToken(info.signingToken);
  // This process's gate: the one the browser process keeps, as told.
  PageMessageGate().Clear();
  PageMessageGate().TrustFolder(ProgramFolder());
  RenderTrustChanged(info.signingOrigins, info.trustedOrigins);

  // Unit start, steps 1 to 3: the framework with its registry, Base, DeskBase.
  if (!g_moduleMgr) g_moduleMgr = new TModuleMgr();
  BaseUnitStart();
  DeskBaseUnitStart();
  ScriptValueStore().Clear();

  // The module folders "System" then "lib": their module objects add their
  // script classes to _JSClassArray as they are created.
  IPtr<IModuleLoader> loader;
  if (Supports<IModuleLoader>(SysService(), loader)) LoadProgramModuleFolders(loader.get());
  loader = nullptr;

  CreateCEFApplication();

  std::vector<TJsClass> classes{MainExtensionJsClass()};
  const std::vector<TJsClass> added = _JSClassArray;
  classes.insert(classes.end(), added.begin(), added.end());

  // With a log service from a module, this process writes its own file log.
  if (IPtr<ILog> log = _Log.Get()) {
    _Log = log->CreateFileLog(ProgramFolder() + "renderLog/log.log");
    _Log.WriteFmt("这是一条来自render进程[%d]的消息", {int32_t(getpid())}, 7);
  }
  return classes;
}

void RenderTrustChanged(const std::vector<std::string>& signingOrigins,
                        const std::vector<std::string>& trustedOrigins) {
  SetSigningOrigins(signingOrigins);
  for (const auto& o : signingOrigins) PageMessageGate().TrustOrigin(o);
  for (const auto& o : trustedOrigins) PageMessageGate().TrustOrigin(o);
}

void RenderProcessStartFailed(const std::string& error) {
  if (IPtr<ILog> log = _Log.Get()) {
    IPtr<ILog> renderLog = log->CreateFileLog(ProgramFolder() + "renderLog/log.log");
    if (renderLog) renderLog->WriteFmt("render进程[%d]启动失败：%s", {int32_t(getpid()), error}, 7);
  }
}

void RenderProcessEnd() {
  if (!g_moduleMgr) return;
  // Unit end in the reverse order of the start.
  ScriptValueStore().Clear();
  DeskBaseUnitEnd();
  BaseUnitEnd();
  const std::string folder = ProgramFolder();
  dl_iterate_phdr(PinProgramLibrary, const_cast<std::string*>(&folder));
  delete g_moduleMgr;
  g_moduleMgr = nullptr;
}
