// The module manager: loads module libraries, creates their module
// objects, initialises and finalises them, and unloads them again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessel/Intf.h"
#include "tessel/ModuleInfoIntf.h"
#include "tessel/ModuleInstallerIntf.h"
#include "tessel/ModuleLib.h"
#include "tessel/ModuleLoaderIntf.h"
#include "tessel/SplashFormIntf.h"
#include "tessel/SvcInfoIntf.h"
#include "tessel/SysModule.h"

class TFactory;
class TNotifyService;

// One module file that the framework has loaded.
class TTesselModule {
 public:
  // Loads the file, asks it for its module class and, when asked to,
  // creates the module object. A package that cannot be loaded or a module
  // constructor that raises: the library is unloaded again and the error
  // leaves the constructor.
  TTesselModule(const std::string& mFile, const std::string& LoadBatch, bool CreateModuleObjInstance);
  // Frees the module object (without calling final), then unloads the file.
  ~TTesselModule();
  TTesselModule(const TTesselModule&) = delete;
  TTesselModule& operator=(const TTesselModule&) = delete;

  // Init of the object when the record belongs to that batch.
  void ModuleInit(const std::string& LoadBatch);
  void ModuleFinal();
  void ModuleNotify(int32_t Flags, IInterface* Intf, uint32_t Param);
  // The class-level RegisterModule / UnRegisterModule with the framework
  // registry (raises when no registry service exists).
  void Install();
  void UnInstall();

  const std::string& ModuleFileName() const { return FModuleFileName; }
  TModuleType ModuleType() const { return GetModuleType(); }
  std::string ModuleName() const { return GetModuleName(); }
  bool IsValidModule() const { return FValidModule; }
  TModule* ModuleObj() const { return FModuleObj; }
  TModuleHandle ModuleHandle() const { return FModuleHandle; }

 private:
  TModuleHandle LoadModule();
  void UnLoadModule();
  TModuleType GetModuleType() const;
  std::string GetModuleName() const;
  void Release();

  std::string FLoadBatch;
  TModuleHandle FModuleHandle = nullptr;
  std::string FModuleFileName;
  TModule* FModuleObj = nullptr;
  TModuleClass FModuleCls = nullptr;
  bool FValidModule = false;
};

// One per process, created by the application object at unit start and
// freed at unit end (after the log hook has let go of the log module).
class TModuleMgr : public Implements<TIntfObj, ISvcInfoEx, IModuleInstaller, IModuleLoader, IModuleInfo> {
 public:
  // Sets up the notification service, the framework registry, the loader,
  // installer and information services and the service directory, then
  // reads the path variables. Raises when the registry cannot be opened.
  TModuleMgr();
  // Frees the notification service, then every module, the last loaded
  // first: its object, then its library.
  ~TModuleMgr() override;

  // The modules listed under "SYSTEM\LOADMODULE" of the framework registry,
  // however deeply its keys nest.
  void LoadModules();
  // Init of every module of the current batch, the splash's minimum time,
  // then the login service, which may end the application.
  void Init();
  // final of every module in load order, then every factory lets go of its
  // object. Modules stay loaded until the manager is freed.
  void final();

  // How a refused login ends the application (the application object sets
  // it: no main window is shown and its message loop ends at once).
  std::function<void()> OnTerminateApplication;
  // True once a login service refused the user.
  bool Terminated() const { return FTerminated; }

  // IModuleLoader
  void LoadBegin() override;
  void LoadModuleFromFile(const std::string& file) override;
  void LoadModulesFromDir(const std::string& folder) override;
  void LoadFinish() override;
  void UnLoadModule(const std::string& file) override;
  bool ModuleLoaded(const std::string& file) override;
  // IModuleInstaller: a file not loaded yet is loaded (without a module
  // object) by its full path, which is what its registry entry then names.
  void InstallModule(const std::string& file) override;
  void UninstallModule(const std::string& file) override;
  // IModuleInfo
  void GetModuleInfo(IModuleInfoGetter* getter) override;
  // ISvcInfoEx
  void GetSvcInfo(ISvcInfoGetter* getter) override;

  // The loaded modules in load order.
  const std::vector<std::unique_ptr<TTesselModule>>& Modules() const { return FModuleList; }
  // The path variables read at creation, NAME=value each.
  const std::vector<std::string>& PathVariables() const { return fkeys; }

 private:
  TTesselModule* FindModule(const std::string& file);
  // ($APP_PATH) in any letter case becomes the program folder.
  std::string FormatPath(const std::string& path) const;
  // Every ($NAME) of the path variables, then "\" as folder separator.
  std::string ExpandPath(const std::string& path) const;
  void GetModuleList(IRegistry* reg, std::vector<std::string>& list, const std::string& key);
  // One "Module=...;load=..." text: its path when it is to be loaded.
  void AddListedModule(const std::string& text, std::vector<std::string>& list) const;
  void WriteErrFmt(const char* format, const TValueList& values);
  void InstallOrUninstall(const std::string& file, bool install);

  IPtr<ISplashForm> SplashForm;
  uint32_t Tick = 0;
  std::vector<std::unique_ptr<TTesselModule>> FModuleList;
  std::string FLoadBatch;
  TNotifyService* FNotifyService = nullptr;
  std::vector<std::string> fkeys;
  std::vector<TFactory*> FFactories;
  bool FTerminated = false;
};

// Start-up step of every process: each "*.so" directly in the program
// folder's "System", then "lib" (name order), given to the loader unless
// it reports the file loaded already. A missing folder is skipped.
void LoadProgramModuleFolders(IModuleLoader* loader);
