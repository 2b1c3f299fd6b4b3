// The render role: what runs in every web process before its first page.
// WebKit never starts our executable, so the web extension calls this in
// place of the program body's unit start: framework, Base, DeskBase, the
// module folders, the engine configuration; then it hands back the script
// objects to put into every frame and opens the render log.
#include <unistd.h>

#include <memory>

#include "base/BaseConsts.h"
#include "deskbase/DeskBase.h"
#include "deskbase/PublicTypes.h"
#include "deskbase/Utils.h"
#include "platform/RenderHost.h"
#include "shell/EngineConfig.h"
#include "shell/PageScript.h"
#include "shell/RequestSigning.h"
#include "tessel/ModuleLoaderIntf.h"
#include "tessel/ProgramFolder.h"
#include "tessel/SysModuleMgr.h"
#include "tessel/SysSvc.h"

namespace {

// The web process's module manager. It lives until the process ends: pages
// may still call into module script objects while the process goes down,
// so neither the objects nor their libraries are released here.
TModuleMgr* g_moduleMgr = nullptr;

}  // namespace

std::vector<TJsClass> RenderProcessStart(const TRenderStartInfo& info) {
  SetProgramFolder(info.programFolder);
  SetSigningToken(info.signingToken);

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
