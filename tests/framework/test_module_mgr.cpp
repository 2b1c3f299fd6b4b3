// The module life cycle with real module libraries: loading from the
// program's folders and from the registry's module list, Init, notifications,
// final, and freeing (object, then library, last loaded first), with each
// broken kind of module handled on its own.
#include <unistd.h>

#include <chrono>

#include "ModuleTestEnv.h"
#include "tessel/ModuleLib.h"
#include "tessel/NotifyServiceIntf.h"
#include "tessel/RegIntf.h"
#include "tessel/SysModuleMgr.h"
#include "tessel/SysSvc.h"
#include "tessel/TesselModule.h"

using Events = std::vector<std::string>;

namespace {

// Each test starts with the fixture libraries' event record cleared. TearDown deletes the manager
// before the log factory, then checks that no library from the test folder is still mapped, so
// every test must leave its modules unloadable.
class ModuleMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { FixtureClearEvents(); }
  void TearDown() override {
    delete mgr;
    mgr = nullptr;
    delete logFactory;
    logFactory = nullptr;
    EXPECT_FALSE(MappedFrom(folder.root)) << "a module library stayed loaded";
  }
  // Registers the recording log as the ILog service; tests that check log lines call this before
  // Start, and without it there is no log service.
  void StartLog() { logFactory = new TObjFactory(ILog::IID, &log); }
  // Constructing the manager makes the loader, notification, registry and module-info services
  // reachable through SysService; deleting it removes them again. If Config.xml cannot be read the
  // constructor throws and mgr stays null.
  void Start() { mgr = new TModuleMgr(); }
  // Goes through the system's notification service, with a null sender, rather than calling the
  // manager.
  void Notify(int32_t flags, int32_t param) {
    IPtr<INotifyService> notify = as<INotifyService>(SysService());
    notify->SendNotify(flags, nullptr, param);
  }

  TProgramFolder folder;
  TRecordingLog log;
  TObjFactory* logFactory = nullptr;
  TModuleMgr* mgr = nullptr;
};

}  // namespace

TEST_F(ModuleMgrTest, LifeCycleKeepsLoadOrderAndFreesLastLoadedFirst) {
  folder.Put("Good.so", "System/A.so");
  folder.Put("Good.so", "System/B.so");
  folder.Put("Good.so", "lib/C.so");
  folder.Put("Good.so", "reg/D.so");
  folder.Put("Good.so", "reg/deeper/E.so");
  // Windows-style separators and ($APP_PATH) in any letter case; the path
  // keeps its own letter case. The subkey's values come after the key's own.
  folder.Registry(
      "<SYSTEM><LOADMODULE D=\"module=($app_path)reg\\D.so;LOAD=true\">"
      "<USER><MORE E=\"Module=($APP_PATH)reg\\deeper\\E.so;load=True\"/></USER>"
      "</LOADMODULE></SYSTEM>");
  StartLog();
  Start();

  // Each library is loaded and its object created at once, System before lib: every load event is
  // followed by its create event.
  LoadProgramModuleFolders(mgr);
  EXPECT_EQ(FixtureEvents(), (Events{"A.so:load", "A.so:create", "B.so:load", "B.so:create", "C.so:load",
                                     "C.so:create"}));
  // The render role stops here: objects exist, nothing initialised.
  mgr->LoadModules();
  // Init, Notify and final events are cleared below; only the freeing order is checked.
  mgr->Init();
  Notify(1001, 7);
  mgr->final();
  FixtureClearEvents();
  delete mgr;
  mgr = nullptr;
  // Reverse load order, and for each module the object is freed before its library is unloaded.
  EXPECT_EQ(FixtureEvents(), (Events{"E.so:free", "E.so:unload", "D.so:free", "D.so:unload", "C.so:free",
                                     "C.so:unload", "B.so:free", "B.so:unload", "A.so:free", "A.so:unload"}));
  // front() is streamed only when the expectation fails, that is, only when lines is non-empty.
  EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

TEST_F(ModuleMgrTest, InitNotifyAndFinalReachEveryModuleInLoadOrder) {
  folder.Put("Good.so", "System/A.so");
  folder.Put("Good.so", "lib/B.so");
  folder.Registry("<SYSTEM><LOADMODULE C=\"Module=($APP_PATH)lib\\C.so;load=True\"/></SYSTEM>");
  folder.Put("Good.so", "lib/C.so");
  Start();
  // The program's scan loads lib/C.so too; the registry list loads it a
  // second time: two records, two objects, two Init calls.
  LoadProgramModuleFolders(mgr);
  mgr->LoadModules();
  ASSERT_EQ(mgr->Modules().size(), 4u);
  FixtureClearEvents();
  mgr->Init();
  Notify(1001, 3);
  mgr->final();
  // Each phase reaches every module before the next phase starts: all inits, then all notifies,
  // then all finals.
  EXPECT_EQ(FixtureEvents(),
            (Events{"A.so:init", "B.so:init", "C.so:init", "C.so:init", "A.so:notify 1001 3", "B.so:notify 1001 3",
                    "C.so:notify 1001 3", "C.so:notify 1001 3", "A.so:final", "B.so:final", "C.so:final",
                    "C.so:final"}));
}

TEST_F(ModuleMgrTest, ProgramScanSkipsLoadedFilesAndNonModules) {
  folder.Put("Good.so", "System/A.so");
  folder.Write("System/readme.txt", "not a library");
  folder.Put("Good.so", "System/sub/Nested.so");  // subfolders are not entered
  folder.Put("Good.so", "lib/Pkg.bpl");           // the scan takes "*.so" only
  Start();
  // A is loaded by file first; the two scans after it add nothing, so the count stays 1.
  // readme.txt, the nested file and the .bpl in lib are not taken either.
  mgr->LoadModuleFromFile(folder.root + "System/A.so");
  LoadProgramModuleFolders(mgr);
  LoadProgramModuleFolders(mgr);
  ASSERT_EQ(mgr->Modules().size(), 1u);
  // LoadModulesFromDir takes ".so" and ".bpl", with or without final "/".
  mgr->LoadModulesFromDir(folder.root + "lib");
  mgr->LoadModulesFromDir(folder.root + "lib/");
  // Unlike the program scan, the two loads of lib each add Pkg.bpl, the only file there: 1 + 2 = 3
  // records, the second being the package.
  ASSERT_EQ(mgr->Modules().size(), 3u);
  EXPECT_EQ(mgr->Modules()[1]->ModuleType(), TModuleType::mtBPL);
}

// Each broken kind is handled on its own: a throwing constructor, a library
// that cannot be opened and a registry entry naming a missing file are
// logged, the rest dropped silently, and the good modules around them go on.
TEST_F(ModuleMgrTest, BrokenModulesAreHandledPerModule) {
  // The expected orders rely on the scan visiting System's files in name order, which the digit
  // prefixes fix. Only 1BadPhases, whose constructor succeeds, 6Good and the upper-case Pkg.BPL
  // are kept.
  folder.Put("BadPhases.so", "System/1BadPhases.so");
  folder.Put("CtorThrows.so", "System/2CtorThrows.so");
  folder.Put("MissingDep.so", "System/3MissingDep.so");
  folder.Put("NoExport.so", "System/4NoExport.so");
  folder.Put("NullClass.so", "System/5NullClass.so");
  folder.Put("Good.so", "System/6Good.so");
  folder.Write("System/7Empty.so", "");
  folder.Put("MissingDep.so", "lib/Dep.bpl");
  folder.Write("lib/Junk.bpl", "not a library");
  folder.Put("Good.so", "lib/Pkg.BPL");
  // A names a missing file and B an unknown variable: both are logged. C, D and G give no module
  // path and are dropped. E has no load flag and F has load=false, so 6Good is not loaded a second
  // time.
  folder.Registry(
      "<SYSTEM><LOADMODULE "
      "A=\"Module=($APP_PATH)reg\\Missing.so;load=True\" "
      "B=\"Module=($NOPE)\\X.so;load=True\" "
      "C=\"garbage\" "
      "D=\"Module=;load=True\" "
      "E=\"Module=($APP_PATH)System\\6Good.so\" "
      "F=\"Module=($APP_PATH)System\\6Good.so;load=false\" "
      "G=\"load=True\"/></SYSTEM>");
  StartLog();
  Start();
  LoadProgramModuleFolders(mgr);
  mgr->LoadModulesFromDir(folder.root + "lib");
  mgr->LoadModules();

  std::vector<std::string> names;
  for (auto& m : mgr->Modules()) names.push_back(m->ModuleName());
  EXPECT_EQ(names, (std::vector<std::string>{"1BadPhases.so", "6Good.so", "Pkg.BPL"}));
  ASSERT_EQ(log.lines.size(), 5u);
  EXPECT_EQ(log.lines[0], "7 加载模块[2CtorThrows.so]错误：constructor refused");
  // rfind with position 0 is a starts-with test; the rest is the loader's error text, checked only
  // for naming the missing dependency.
  EXPECT_EQ(log.lines[1].rfind("7 加载模块[Dep.bpl]错误：", 0), 0u) << log.lines[1];
  EXPECT_NE(log.lines[1].find("libFixtureDep.so"), std::string::npos) << log.lines[1];
  EXPECT_EQ(log.lines[2].rfind("7 加载模块[Junk.bpl]错误：", 0), 0u) << log.lines[2];
  // The ($APP_PATH) in A is expanded and its backslash becomes "/". In the next line the unknown
  // ($NOPE) is kept as written, though its separator is still converted.
  EXPECT_EQ(log.lines[3], "7 找不到包[" + folder.root + "reg/Missing.so]，无法加载！");
  EXPECT_EQ(log.lines[4], "7 找不到包[($NOPE)/X.so]，无法加载！");

  // The libraries that were not kept left the process again; the failing
  // constructor's own exception was gone before its library.
  Events ev = FixtureEvents();
  // at gives ev.size() for an event never recorded, so comparing with the size tests for presence.
  auto at = [&](const std::string& e) { return std::find(ev.begin(), ev.end(), e) - ev.begin(); };
  for (const char* dropped : {"2CtorThrows.so", "4NoExport.so", "5NullClass.so"}) {
    std::string d = dropped;
    EXPECT_LT(at(d + ":load"), at(d + ":unload")) << d;
    EXPECT_LT(at(d + ":unload"), static_cast<long>(ev.size())) << d;
  }
  EXPECT_LT(at("2CtorThrows.so:exception freed"), at("2CtorThrows.so:unload"));
  // 3MissingDep.so never loaded at all, and, being a .so, its failure was not logged; Dep.bpl, the
  // same library with a package extension, was.
  EXPECT_EQ(at("3MissingDep.so:load"), static_cast<long>(ev.size()));

  log.lines.clear();
  FixtureClearEvents();
  mgr->Init();
  Notify(1001, 0);
  mgr->final();
  // The init and final failures of 1BadPhases do not stop the modules after it. Its notify event
  // carries no parameters.
  EXPECT_EQ(EventsWithout({}), (Events{"1BadPhases.so:init", "6Good.so:init", "Pkg.BPL:init",
                                       "1BadPhases.so:notify", "6Good.so:notify 1001 0", "Pkg.BPL:notify 1001 0",
                                       "1BadPhases.so:final", "6Good.so:final", "Pkg.BPL:final"}));
  // Only the Init and final messages name the module; the Notify message does not.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"7 处理模块Init方法出错(1BadPhases.so)，错误：init failed",
                                                 "7 处理Notify方法出错：notify failed",
                                                 "7 模块[1BadPhases.so]final错误:final failed"}));
}

// With no log service the throwing constructor and the missing registry file are dropped, and
// BadPhases' phase errors are swallowed; only BadPhases remains.
TEST_F(ModuleMgrTest, WithoutLogServiceFailuresAreDroppedQuietly) {
  folder.Put("BadPhases.so", "System/BadPhases.so");
  folder.Put("CtorThrows.so", "System/CtorThrows.so");
  folder.Registry("<SYSTEM><LOADMODULE A=\"Module=/nowhere/x.so;load=True\"/></SYSTEM>");
  Start();
  LoadProgramModuleFolders(mgr);
  mgr->LoadModules();
  mgr->Init();
  Notify(5, 5);
  mgr->final();
  EXPECT_EQ(mgr->Modules().size(), 1u);
}

// With libFixtureDep.so in the module's own folder the dependency resolves; the create event
// carries 42.
TEST_F(ModuleMgrTest, DependencyBesideTheModuleIsFound) {
  folder.Put("MissingDep.so", "lib/MissingDep.so");
  folder.Put("libFixtureDep.so", "lib/libFixtureDep.so");
  Start();
  mgr->LoadModuleFromFile(folder.root + "lib/MissingDep.so");
  ASSERT_EQ(mgr->Modules().size(), 1u);
  EXPECT_EQ(EventsWithout({":load"}), (Events{"MissingDep.so:create 42"}));
}

TEST_F(ModuleMgrTest, ModuleTypeFollowsTheExtension) {
  struct Case {
    const char* name;
    TModuleType type;
  } cases[] = {{"a.bpl", TModuleType::mtBPL}, {"b.BPL", TModuleType::mtBPL}, {"c.Bpl", TModuleType::mtBPL},
               {"d.so", TModuleType::mtDLL},  {"e.dll", TModuleType::mtDLL}, {"f", TModuleType::mtDLL},
               {"g.bpl.so", TModuleType::mtDLL}};
  // Only the last extension counts, in any letter case: a name without one, or ending .bpl.so, is
  // a plain library.
  for (const Case& c : cases) {
    std::string path = folder.Put("Good.so", std::string("lib/") + c.name);
    // With false as the third argument no object is made, so ModuleObj stays null.
    TTesselModule record(path, "", false);
    EXPECT_EQ(record.ModuleType(), c.type) << c.name;
    EXPECT_TRUE(record.IsValidModule());
    EXPECT_EQ(record.ModuleObj(), nullptr);
  }
  // Only a package's load failure is an error.
  std::string junk = folder.Write("lib/junk.so", "x");
  // Only a package's load failure is raised. A plain library that cannot be opened only leaves the
  // record invalid.
  EXPECT_FALSE(TTesselModule(junk, "", false).IsValidModule());
  std::string junkPkg = folder.Write("lib/junk.bpl", "x");
  EXPECT_THROW(TTesselModule(junkPkg, "", false), Exception);
}

TEST_F(ModuleMgrTest, UnLoadModuleFinalisesFreesAndUnloads) {
  std::string a = folder.Put("Good.so", "lib/A.so");
  std::string bad = folder.Put("BadPhases.so", "lib/Bad.so");
  Start();
  mgr->LoadModuleFromFile(a);
  mgr->LoadModuleFromFile(bad);
  // Unloading a path that was never loaded passes silently.
  mgr->UnLoadModule(folder.root + "lib/nothere.so");
  std::string otherCase = a;
  // "A.so" becomes "a.SO": lookups ignore letter case but, as the next check shows, do not resolve
  // "./".
  otherCase.replace(otherCase.size() - 4, 4, "a.SO");
  EXPECT_TRUE(mgr->ModuleLoaded(otherCase));
  EXPECT_FALSE(mgr->ModuleLoaded(folder.root + "lib/./A.so"));
  FixtureClearEvents();
  mgr->UnLoadModule(otherCase);
  // Unloading runs final, then frees the object, then unloads the library.
  EXPECT_EQ(FixtureEvents(), (Events{"A.so:final", "A.so:free", "A.so:unload"}));
  EXPECT_FALSE(mgr->ModuleLoaded(a));
  EXPECT_FALSE(MappedFrom(a));
  // A failing final reaches the caller and the module stays.
  EXPECT_THROW(mgr->UnLoadModule(bad), std::exception);
  EXPECT_TRUE(mgr->ModuleLoaded(bad));
}

TEST_F(ModuleMgrTest, LoadBatchInitialisesOnlyItsOwnModules) {
  std::string a = folder.Put("Good.so", "lib/A.so");
  std::string b = folder.Put("Good.so", "lib/B.so");
  Start();
  mgr->LoadModuleFromFile(a);
  // LoadFinish initialises only what was loaded after LoadBegin, so A, loaded before it, gets no
  // Init.
  mgr->LoadBegin();
  mgr->LoadModuleFromFile(b);
  FixtureClearEvents();
  mgr->LoadFinish();
  EXPECT_EQ(FixtureEvents(), (Events{"B.so:init"}));
}

TEST_F(ModuleMgrTest, PathVariablesExpandInLoadsAndLookups) {
  folder.Put("Good.so", "mods/G.so");
  folder.Registry(
      "<CONFIG><ENVIRONMENTVARIABLE MODDIR=\"($APP_PATH)mods\\\" APP_PATH=\"/elsewhere/\"/></CONFIG>");
  StartLog();
  Start();
  // The variable names match in any letter case. MODDIR's ($APP_PATH) expands to the program
  // folder, not to the registry's own APP_PATH entry, as the file name below shows. ModuleLoaded
  // expands variables the same way.
  mgr->LoadModuleFromFile("($moddir)G.so");
  ASSERT_EQ(mgr->Modules().size(), 1u);
  EXPECT_EQ(mgr->Modules()[0]->ModuleFileName(), folder.root + "mods/G.so");
  EXPECT_TRUE(mgr->ModuleLoaded("($MODDIR)g.so"));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ModuleMgrTest, RefusedLoginEndsTheApplication) {
  folder.Put("Login.so", "System/Login.so");
  Start();
  int ended = 0;
  // Init and LoadFinish each ask the login module once; after each refusal the handler runs, so it
  // runs twice, and Terminated stays true.
  mgr->OnTerminateApplication = [&] { ++ended; };
  LoadProgramModuleFolders(mgr);
  mgr->LoadModules();  // an empty list: the login service is asked all the same
  mgr->Init();
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(mgr->Terminated());
  mgr->LoadFinish();
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(EventsWithout({":load"}), (Events{"Login.so:login asked", "Login.so:login asked"}));
  mgr->final();
}

TEST_F(ModuleMgrTest, NoLoginServiceLetsTheApplicationGoOn) {
  folder.Put("Good.so", "System/A.so");
  Start();
  bool ended = false;
  mgr->OnTerminateApplication = [&] { ended = true; };
  LoadProgramModuleFolders(mgr);
  mgr->Init();
  EXPECT_FALSE(ended);
  EXPECT_FALSE(mgr->Terminated());
}

// The splash module is loaded first from the registry list and shown. Only later modules get a
// loading text, but every module, the splash included, gets an initialising text before its Init.
// A closing text and close follow.
TEST_F(ModuleMgrTest, SplashShowsProgressAndStaysItsMinimumTime) {
  folder.Put("Splash.so", "lib/Splash.so");
  folder.Put("Good.so", "lib/G.so");
  folder.Registry(
      "<SYSTEM><LOADMODULE S=\"Module=($APP_PATH)lib\\Splash.so;load=True\" "
      "G=\"Module=($APP_PATH)lib\\G.so;load=True\"/></SYSTEM>");
  Start();
  auto start = std::chrono::steady_clock::now();
  mgr->LoadModules();
  mgr->Init();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(EventsWithout({":load"}),
            (Events{"Splash.so:show", "Splash.so:text 正在加载模块[G.so]...", "G.so:create",
                    "Splash.so:text 正在初始化模块[Splash.so]", "Splash.so:text 正在初始化模块[G.so]", "G.so:init",
                    "Splash.so:text 正准备进入系统，请稍等...", "Splash.so:close"}));
  // The tick count is in whole milliseconds: up to one may be lost to rounding.
  EXPECT_GE(took, std::chrono::milliseconds(299));
  mgr->final();
}

TEST_F(ModuleMgrTest, SplashFromTheProgramFoldersNeedsAListedModule) {
  folder.Put("Splash.so", "System/Splash.so");
  Start();
  // A splash module found only by the folder scan is not shown: nothing but load events is
  // recorded.
  LoadProgramModuleFolders(mgr);
  mgr->LoadModules();
  mgr->Init();
  EXPECT_EQ(EventsWithout({":load"}), Events{});
}

TEST_F(ModuleMgrTest, InstallAndUninstallWriteTheEntryAndSaveTheRegistry) {
  std::string path = folder.Put("Good.so", "lib/Good.so");
  folder.Registry("");
  Start();
  // Installing adds a record with no object and writes an upper-cased entry named after the file,
  // with load=True, under USER. It then saves Config.xml.
  mgr->InstallModule(path);
  // Counted as loaded, with no object: Init and final pass over it.
  ASSERT_EQ(mgr->Modules().size(), 1u);
  EXPECT_EQ(mgr->Modules()[0]->ModuleObj(), nullptr);
  EXPECT_TRUE(mgr->ModuleLoaded(path));
  std::string saved = folder.Read("Config.xml");
  EXPECT_NE(saved.find("GOOD.SO=\"Module=" + path + ";load=True\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("<USER"), std::string::npos) << saved;

  // Uninstalling removes only the registry entry and saves again. The record stays, which is why
  // the count below is still 1.
  mgr->UninstallModule(path);
  saved = folder.Read("Config.xml");
  EXPECT_EQ(saved.find("GOOD.SO"), std::string::npos) << saved;

  // A file that is not a module is passed over.
  std::string plain = folder.Put("NoExport.so", "lib/NoExport.so");
  mgr->InstallModule(plain);
  EXPECT_EQ(mgr->Modules().size(), 1u);

  // The reinstall writes the entry again, so the next start below finds it; Init and final skip
  // the record, which has no object.
  mgr->InstallModule(path);
  FixtureClearEvents();
  mgr->Init();
  mgr->final();
  EXPECT_EQ(EventsWithout({}), Events{});
  delete mgr;
  mgr = nullptr;

  // The next start loads what the install listed.
  Start();
  mgr->LoadModules();
  ASSERT_EQ(mgr->Modules().size(), 1u);
  EXPECT_EQ(mgr->Modules()[0]->ModuleFileName(), path);
}

TEST_F(ModuleMgrTest, InstallFromARelativePathRecordsTheFullPath) {
  std::string path = folder.Put("Good.so", "lib/Good.so");
  folder.Registry("");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir((folder.root + "lib").c_str()), 0);
  Start();
  // The relative name is resolved against the working folder; "./Good.so" names the same file, so
  // one record and a full path in the saved entry.
  mgr->InstallModule("Good.so");
  mgr->InstallModule("./Good.so");  // the same file: one record
  EXPECT_EQ(mgr->Modules().size(), 1u);
  delete mgr;
  mgr = nullptr;
  std::string saved = folder.Read("Config.xml");
  EXPECT_NE(saved.find("GOOD.SO=\"Module=" + path + ";load=True\""), std::string::npos) << saved;

  // The next start, from another working folder, finds it.
  ASSERT_EQ(chdir("/"), 0);
  Start();
  mgr->LoadModules();
  // The working folder is restored before the asserts below, so a failure cannot leave later tests
  // in "/".
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(mgr->Modules().size(), 1u);
  EXPECT_EQ(mgr->Modules()[0]->ModuleFileName(), path);
}

TEST_F(ModuleMgrTest, ModuleLibraryExportsInstallThroughTheRegistry) {
  std::string path = folder.Put("Good.so", "lib/Good.so");
  Start();
  TModuleHandle h = LoadPlainLibrary(path);
  ASSERT_NE(h, nullptr);
  // Both exports take a registry pointer; a null one is accepted and writes nothing.
  auto install = reinterpret_cast<TInstallModulePro>(GetModuleExport(h, "InstallModule"));
  auto uninstall = reinterpret_cast<TInstallModulePro>(GetModuleExport(h, "UnInstallModule"));
  ASSERT_TRUE(install && uninstall);
  install(nullptr);  // no registry: nothing happens
  EXPECT_EQ(folder.Read("Config.xml").find("GOOD.SO"), std::string::npos);
  {
    IPtr<IRegistry> reg = as<IRegistry>(SysService());
    install(reg.get());
    EXPECT_NE(folder.Read("Config.xml").find("Module=" + path + ";load=True"), std::string::npos);
    uninstall(reg.get());
    EXPECT_EQ(folder.Read("Config.xml").find("GOOD.SO"), std::string::npos);
  }
  // A null handle is accepted too.
  UnloadModuleLibrary(h);
  UnloadModuleLibrary(nullptr);
}

namespace {
// Uncounted like TUncounted, so it can live on the stack and be passed by raw pointer without a
// reference freeing it.
struct TInfoGetter : Implements<TIntfObj, IModuleInfoGetter, ISvcInfoGetter> {
  void AddModuleInfo(const TModuleInfo& info) override { modules.push_back(info); }
  void AddSvcInfo(const TSvcInfoRec& rec) override { services.push_back(rec); }
  std::vector<TModuleInfo> modules;
  std::vector<TSvcInfoRec> services;
};
}  // namespace

TEST_F(ModuleMgrTest, ReportsModulesAndItsServices) {
  std::string good = folder.Put("Good.so", "lib/Good.so");
  std::string bad = folder.Put("BadPhases.so", "lib/Bad.so");
  Start();
  mgr->LoadModuleFromFile(good);
  mgr->LoadModuleFromFile(bad);
  TInfoGetter getter;
  IPtr<IModuleInfo> info = as<IModuleInfo>(SysService());
  info->GetModuleInfo(&getter);
  // A null getter is accepted and adds nothing: the count after both calls is still 2.
  info->GetModuleInfo(nullptr);
  ASSERT_EQ(getter.modules.size(), 2u);
  EXPECT_EQ(getter.modules[0].PackageName, good);
  EXPECT_EQ(getter.modules[0].Description, "好模块 (fixture)");
  // BadPhases gives no description.
  EXPECT_EQ(getter.modules[1].Description, "");

  // The three records are the core library's own services, not the modules'.
  mgr->GetSvcInfo(&getter);
  ASSERT_EQ(getter.services.size(), 3u);
  EXPECT_EQ(getter.services[0].GUID, "{6911685D-171C-4262-9506-702080533F4C}");
  EXPECT_EQ(getter.services[1].Title, "模块加载接口(IModuleLoader)");
  EXPECT_EQ(getter.services[2].Version, "20110420.001");
  EXPECT_EQ(getter.services[2].ModuleName, "libTessel_Core.so");

  // The loader and installer are the manager itself.
  IPtr<IModuleLoader> loader = as<IModuleLoader>(SysService());
  EXPECT_TRUE(loader->ModuleLoaded(good));
  IPtr<ISysService> svc = SysService();
  // The same loader is also reachable through ISysService's ModuleLoader accessor.
  EXPECT_TRUE(svc->ModuleLoader()->ModuleLoaded(bad));
}

TEST_F(ModuleMgrTest, ServicesLeaveWithTheManager) {
  Start();
  delete mgr;
  mgr = nullptr;
  IPtr<IModuleLoader> loader;
  EXPECT_FALSE(Supports<IModuleLoader>(SysService(), loader));
  IPtr<INotifyService> notify;
  EXPECT_FALSE(Supports<INotifyService>(SysService(), notify));
  // A module object cannot be made without the notification service.
  folder.Put("Good.so", "lib/Good.so");
  // The third argument true asks for an object, which needs the notification service, gone with
  // the manager: the constructor throws.
  EXPECT_THROW(TTesselModule(folder.root + "lib/Good.so", "", true), Exception);
  Start();
  EXPECT_TRUE(Supports<IModuleLoader>(SysService(), loader));
}

TEST_F(ModuleMgrTest, UnreadableRegistryStopsTheStart) {
  folder.Write("Config.xml", "<Doc><broken");
  // The throw happens inside the constructor, before the assignment, so mgr stays null and no
  // notification service is left registered.
  EXPECT_THROW(Start(), Exception);
  EXPECT_EQ(mgr, nullptr);
  IPtr<INotifyService> notify;
  EXPECT_FALSE(Supports<INotifyService>(SysService(), notify));
  folder.Registry("");
  Start();
}

// A subkey whose name has lower-case letters beyond a to z (kept as they
// are in key paths): the list is read from every key the registry opens.
TEST_F(ModuleMgrTest, ModuleListUnderANonAsciiSubkeyLoads) {
  folder.Put("Good.so", "lib/Mod.so");
  folder.Put("Good.so", "lib/Deep.so");
  folder.Registry("");
  Start();
  {
    IPtr<IRegistry> reg = as<IRegistry>(SysService());
    // The second argument true creates the keys; the values are saved, and a fresh manager reads
    // them back in key order: the key's own value, then the subkey's.
    ASSERT_TRUE(reg->OpenKey("SYSTEM\\LOADMODULE\\módulos", true));
    reg->WriteString("M", "Module=($APP_PATH)lib\\Mod.so;load=True");
    ASSERT_TRUE(reg->OpenKey("SYSTEM\\LOADMODULE\\módulos\\ünter", true));
    reg->WriteString("U", "Module=($APP_PATH)lib\\Deep.so;load=True");
    reg->SaveData();
  }
  delete mgr;
  mgr = nullptr;
  FixtureClearEvents();

  Start();
  mgr->LoadModules();
  EXPECT_EQ(EventsWithout({":load"}), (Events{"Mod.so:create", "Deep.so:create"}));
}

// A module list nested far deeper than any call stack: read in document
// order, the key's own values first, then each subkey with all below it.
TEST_F(ModuleMgrTest, DeeplyNestedModuleListLoads) {
  folder.Put("Good.so", "lib/Top.so");
  folder.Put("Good.so", "lib/Deep.so");
  folder.Put("Good.so", "lib/After.so");
  const int depth = 100000;
  std::string body = "<SYSTEM><LOADMODULE T=\"Module=($APP_PATH)lib\\Top.so;load=True\">";
  // About 7 bytes per level ("<K>" plus "</K>") plus the fixed text, reserved so the string is not
  // regrown in the loops.
  body.reserve(body.size() + depth * 8 + 200);
  for (int i = 1; i < depth; ++i) body += "<K>";
  body += "<K D=\"Module=($APP_PATH)lib\\Deep.so;load=True\"/>";
  for (int i = 1; i < depth; ++i) body += "</K>";
  body += "<L A=\"Module=($APP_PATH)lib\\After.so;load=True\"/></LOADMODULE></SYSTEM>";
  folder.Registry(body);
  Start();
  mgr->LoadModules();
  EXPECT_EQ(EventsWithout({":load"}), (Events{"Top.so:create", "Deep.so:create", "After.so:create"}));
  delete mgr;
  mgr = nullptr;

  // A file in another encoding lists its modules in the same order.
  FixtureClearEvents();
  // Only the declared encoding differs; the content is plain ASCII.
  folder.Write("Config.xml",
               "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<Doc><SYSTEM><LOADMODULE "
               "T=\"Module=($APP_PATH)lib\\Top.so;load=True\"><K><K D=\"Module=($APP_PATH)lib\\Deep.so;load=True\"/>"
               "</K><L A=\"Module=($APP_PATH)lib\\After.so;load=True\"/></LOADMODULE></SYSTEM></Doc>\n");
  Start();
  mgr->LoadModules();
  EXPECT_EQ(EventsWithout({":load"}), (Events{"Top.so:create", "Deep.so:create", "After.so:create"}));
}

// A module whose Notify unloads another module: the one unloaded is not
// reached again, whether it heard the notification before it went or not.
TEST_F(ModuleMgrTest, ModuleUnloadedByAnotherDuringADelivery) {
  std::string unloader = folder.Put("Unloader.so", "lib/Unloader.so");
  std::string victim = folder.Put("Good.so", "lib/Victim.so");
  struct Case {
    std::vector<std::string> loadOrder;
    Events heard;
  } cases[] = {
      {{unloader, victim},
       {"Unloader.so:notify 1001", "Victim.so:final", "Victim.so:free", "Victim.so:unload"}},
      {{victim, unloader},
       {"Victim.so:notify 1001 5", "Unloader.so:notify 1001", "Victim.so:final", "Victim.so:free",
        "Victim.so:unload"}},
  };
  for (const Case& c : cases) {
    Start();
    for (const std::string& file : c.loadOrder) mgr->LoadModuleFromFile(file);
    ASSERT_EQ(mgr->Modules().size(), 2u);
    FixtureClearEvents();
    Notify(1001, 5);
    EXPECT_EQ(FixtureEvents(), c.heard) << c.loadOrder[0];
    EXPECT_FALSE(MappedFrom(victim));
    FixtureClearEvents();
    // Only Unloader is left to hear this notification, so it unloads nothing more.
    Notify(7, 0);  // the victim is gone: nothing left to unload
    EXPECT_EQ(FixtureEvents(), Events{"Unloader.so:notify 7"});
    delete mgr;
    mgr = nullptr;
  }
}
