#include "tessel/SysModuleMgr.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tessel/LogIntf.h"
#include "tessel/LoginIntf.h"
#include "tessel/ProgramFolder.h"
#include "tessel/RegIntf.h"
#include "tessel/RegObj.h"
#include "tessel/SvcInfoObj.h"
#include "tessel/SysFactory.h"
#include "tessel/SysFactoryEx.h"
#include "tessel/SysFactoryMgr.h"
#include "tessel/SysMsg.h"
#include "tessel/SysNotifyService.h"
#include "tessel/SysSvc.h"
#include "tessel/TextCodec.h"

namespace {

uint32_t GetTickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string ExtractFileName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Configuration and the registry write Windows paths: "\" separates folders.
std::string SlashPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The path made absolute against the working folder, "." and ".." resolved
// by name; as given when that fails.
std::string AbsoluteFileName(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Replaces every occurrence of `name` in `text`, letter case ignored.
std::string ReplaceText(const std::string& text, const std::string& name, const std::string& value) {
  if (name.empty()) return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (i + name.size() <= text.size() && SameText(std::string_view(text).substr(i, name.size()), name)) {
      out += value;
      i += name.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool HasExtension(const std::string& name, std::initializer_list<const char*> exts) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  for (const char* e : exts)
    if (SameText(ext, e)) return true;
  return false;
}

// The files (not folders) directly in `folder` with one of the extensions,
// in name order.
std::vector<std::string> ListModuleFiles(const std::string& folder, std::initializer_list<const char*> exts) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (it->is_directory(ec2)) continue;
    std::string name = it->path().filename().string();
    if (HasExtension(name, exts)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One "Module=...;load=..." text as the platform's item splitter reads it:
// ";" and line breaks separate, quotes keep text together, empty items go.
std::vector<std::string> SplitItems(const std::string& text) {
  std::vector<std::string> items;
  std::string cur;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      cur += c;
      if (c == quote) quote = 0;
    } else if (c == ';' || c == '\r' || c == '\n') {
      if (!cur.empty()) items.push_back(cur);
      cur.clear();
    } else {
      if (c == '"' || c == '\'') quote = c;
      cur += c;
    }
  }
  if (!cur.empty()) items.push_back(cur);
  return items;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The value of the first item NAME=value whose name matches, without
// regard to case; a value in a pair of quotes loses them.
std::string ItemValue(const std::vector<std::string>& items, const char* name) {
  for (const std::string& item : items) {
    size_t eq = item.find('=');
    if (eq == std::string::npos || !SameText(Trim(item.substr(0, eq)), name)) continue;
    std::string v = Trim(item.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return v;
  }
  return "";
}

TObject* CreateSvcInfoObj(int32_t) { return new TSvcInfoObj; }

struct TSvcRecord {
  const TGUID* iid;
  const char* title;
  const char* version;
  const char* comments;
};
const TSvcRecord kSvcRecords[] = {
    {&IModuleInfo::IID, "模块信息接口(IModuleInfo)", "20100512.001", "用于获取当前系统加载包的信息及初始化包。"},
    {&IModuleLoader::IID, "模块加载接口(IModuleLoader)", "20110225.001",
     "用户可以用此接口自主加载模块，不用框架默认的从注册表加载方式"},
    {&IModuleInstaller::IID, "模块安装接口(IModuleInstaller)", "20110420.001", "用于安装和卸载模块"},
};

}  // namespace

// ---------------------------------------------------------------- TTesselModule

TTesselModule::TTesselModule(const std::string& mFile, const std::string& LoadBatch, bool CreateModuleObjInstance)
    : FLoadBatch(LoadBatch), FModuleFileName(mFile) {
  std::string failure;
  bool failed = false;
  try {
    FModuleHandle = LoadModule();
    auto getModuleClass = reinterpret_cast<TGetModuleClassPro>(GetModuleExport(FModuleHandle, "GetModuleClass"));
    if (getModuleClass) {
      FModuleCls = getModuleClass();
      FValidModule = FModuleCls != nullptr;
      if (FValidModule && CreateModuleObjInstance) FModuleObj = FModuleCls->Create();
    }
  } catch (...) {
    failure = CurrentErrorMessage();
    failed = true;
  }
  // The exception object may belong to the module's own code: it is gone
  // (the handler above has ended) before the library is unloaded, and what
  // leaves here is the framework's own.
  if (failed) {
    Release();
    throw Exception(failure);
  }
}

TTesselModule::~TTesselModule() { Release(); }

void TTesselModule::Release() {
  if (FModuleObj) {
    TModule* obj = FModuleObj;
    FModuleObj = nullptr;
    delete obj;
  }
  UnLoadModule();
}

TModuleHandle TTesselModule::LoadModule() {
  if (GetModuleType() == TModuleType::mtBPL) return LoadPackageLibrary(FModuleFileName);
  return LoadPlainLibrary(FModuleFileName);
}

void TTesselModule::UnLoadModule() {
  // Both kinds are shared objects; a failed load left no handle to close.
  UnloadModuleLibrary(FModuleHandle);
  FModuleHandle = nullptr;
}

TModuleType TTesselModule::GetModuleType() const {
  return HasExtension(GetModuleName(), {".bpl"}) ? TModuleType::mtBPL : TModuleType::mtDLL;
}

std::string TTesselModule::GetModuleName() const { return ExtractFileName(FModuleFileName); }

void TTesselModule::ModuleInit(const std::string& LoadBatch) {
  if (FModuleObj && FLoadBatch == LoadBatch) FModuleObj->Init();
}

void TTesselModule::ModuleFinal() {
  if (FModuleObj) FModuleObj->final();
}

void TTesselModule::ModuleNotify(int32_t Flags, IInterface* Intf, uint32_t Param) {
  if (FModuleObj) FModuleObj->Notify(Flags, Intf, static_cast<int32_t>(Param));
}

void TTesselModule::Install() {
  if (!FModuleCls) return;
  IPtr<IRegistry> reg = as<IRegistry>(SysService());
  FModuleCls->RegisterModule(reg.get());
}

void TTesselModule::UnInstall() {
  if (!FModuleCls) return;
  IPtr<IRegistry> reg = as<IRegistry>(SysService());
  FModuleCls->UnRegisterModule(reg.get());
}

// ---------------------------------------------------------------- TModuleMgr

TModuleMgr::TModuleMgr() {
  FNotifyService = new TNotifyService();
  try {
    FFactories.push_back(new TSingletonFactory(IRegistry::IID, &CreateRegObj, false));
    FFactories.push_back(
        new TObjFactoryEx({IModuleInfo::IID, IModuleLoader::IID, IModuleInstaller::IID}, this, false, false));
    FFactories.push_back(new TIntfFactory(ISvcInfoEx::IID, &CreateSvcInfoObj));

    // The first request opens the registry file.
    IPtr<IRegistry> reg = as<IRegistry>(SysService());
    if (reg->OpenKey("CONFIG\\EnvironmentVariable", false)) {
      reg->GetValueNames(&fkeys);
      for (std::string& line : fkeys) line = line + "=" + reg->ReadStringDef(line, "($" + line + ")");
    }
  } catch (...) {
    for (auto it = FFactories.rbegin(); it != FFactories.rend(); ++it) delete *it;
    FFactories.clear();
    delete FNotifyService;
    FNotifyService = nullptr;
    throw;
  }
}

TModuleMgr::~TModuleMgr() {
  // A splash still held belongs to a module that is about to go.
  SplashForm = nullptr;
  fkeys.clear();
  delete FNotifyService;
  FNotifyService = nullptr;
  // The last loaded first: each record frees its object, then unloads.
  while (!FModuleList.empty()) FModuleList.pop_back();
  // Nothing may reach this manager through its services once it is gone,
  // and a later manager registers them afresh.
  for (auto it = FFactories.rbegin(); it != FFactories.rend(); ++it) delete *it;
  FFactories.clear();
}

std::string TModuleMgr::FormatPath(const std::string& path) const {
  return SlashPath(ReplaceText(path, "($APP_PATH)", ProgramFolder()));
}

std::string TModuleMgr::ExpandPath(const std::string& path) const {
  std::string text = path;
  for (const std::string& line : fkeys) {
    size_t eq = line.find('=');
    std::string name = line.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    text = ReplaceText(text, "($" + name + ")", value);
  }
  return SlashPath(text);
}

void TModuleMgr::AddListedModule(const std::string& text, std::vector<std::string>& list) const {
  // Item names and TRUE match in any letter case; the path keeps its own
  // (file names are case-sensitive here).
  std::vector<std::string> items = SplitItems(text);
  std::string path = FormatPath(ItemValue(items, "Module"));
  std::string load = ItemValue(items, "load");
  if (!path.empty() && SameText(load, "TRUE")) list.push_back(path);
}

// Depth-first in document order: a key's own values, then each subkey with
// everything below it. The walk keeps its own stack, as a list may nest
// deeper than any call stack; the framework's registry walks its own tree,
// since opening every key by its whole path grows with the square of the
// depth.
void TModuleMgr::GetModuleList(IRegistry* reg, std::vector<std::string>& list, const std::string& key) {
  if (auto* regObj = dynamic_cast<TRegObj*>(reg)) {
    for (const std::string& text : regObj->ValuesBelow(key)) AddListedModule(text, list);
    return;
  }

  // Any other registry: through its interface, key by key.
  std::vector<std::string> stack{key};
  while (!stack.empty()) {
    std::string current = std::move(stack.back());
    stack.pop_back();
    reg->OpenKey(current, false);
    std::vector<std::string> names;
    reg->GetValueNames(&names);
    for (const std::string& name : names) {
      std::string text;
      if (reg->ReadString(name, text)) AddListedModule(text, list);
    }
    std::vector<std::string> subkeys;
    reg->GetKeyNames(&subkeys);
    for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it) stack.push_back(current + "\\" + *it);
  }
}

void TModuleMgr::LoadModules() {
  SplashForm = nullptr;
  IPtr<IRegistry> reg = as<IRegistry>(SysService());
  std::vector<std::string> list;
  GetModuleList(reg.get(), list, "SYSTEM\\LOADMODULE");
  reg = nullptr;
  for (const std::string& path : list) {
    // A splash that fails is the splash module's fault, not this module's
    // load: it is logged and loading goes on.
    try {
      if (SplashForm) SplashForm->SetSplashText(Format(_Msg_LoadingModule, {ExtractFileName(path)}));
    } catch (...) {
      WriteErrFmt(_Err_LoadModule, {ExtractFileName(path), CurrentErrorMessage()});
    }
    LoadModuleFromFile(path);
    if (!SplashForm) {
      IPtr<ISplashForm> splash;
      if (Supports<ISplashForm>(SysService(), splash)) {
        SplashForm = splash;
        Tick = GetTickCount();
        try {
          SplashForm->ShowSplash();
        } catch (...) {
          WriteErrFmt(_Err_LoadModule, {ExtractFileName(path), CurrentErrorMessage()});
        }
      }
    }
  }
}

void TModuleMgr::LoadModuleFromFile(const std::string& file) {
  // The module's dependencies come from its RUNPATH ($ORIGIN): no process
  // setting to change here.
  std::string expanded = file;
  try {
    expanded = ExpandPath(file);
    if (FileExists(expanded)) {
      auto record = std::make_unique<TTesselModule>(expanded, FLoadBatch, true);
      if (record->IsValidModule()) FModuleList.push_back(std::move(record));
    } else {
      WriteErrFmt(_Err_ModuleNotExists, {expanded});
    }
  } catch (...) {
    WriteErrFmt(_Err_LoadModule, {ExtractFileName(expanded), CurrentErrorMessage()});
  }
}

void TModuleMgr::LoadModulesFromDir(const std::string& folder) {
  std::string dir = folder.empty() ? ProgramFolder() : SlashPath(folder);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  for (const std::string& name : ListModuleFiles(dir, {".so", ".bpl"})) LoadModuleFromFile(dir + name);
}

void TModuleMgr::LoadBegin() {
  uint8_t b[16];
  if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) return;
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  TGUID g;
  g.D1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  g.D2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  g.D3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
  std::copy(b + 8, b + 16, g.D4);
  FLoadBatch = GUIDToString(g);
}

void TModuleMgr::LoadFinish() { Init(); }

TTesselModule* TModuleMgr::FindModule(const std::string& file) {
  std::string expanded = ExpandPath(file);
  for (auto& record : FModuleList)
    if (SameText(record->ModuleFileName(), expanded)) return record.get();
  return nullptr;
}

bool TModuleMgr::ModuleLoaded(const std::string& file) { return FindModule(file) != nullptr; }

void TModuleMgr::UnLoadModule(const std::string& file) {
  TTesselModule* record = FindModule(file);
  if (!record) return;
  record->ModuleFinal();
  auto it = std::find_if(FModuleList.begin(), FModuleList.end(), [&](auto& r) { return r.get() == record; });
  if (it != FModuleList.end()) FModuleList.erase(it);
}

void TModuleMgr::Init() {
  // Taken once: modules that an Init loads are not initialised in this pass.
  size_t count = FModuleList.size();
  for (size_t i = 0; i < count && i < FModuleList.size(); ++i) {
    TTesselModule* record = FModuleList[i].get();
    try {
      if (SplashForm) SplashForm->SetSplashText(Format(_Msg_InitingModule, {record->ModuleName()}));
      record->ModuleInit(FLoadBatch);
    } catch (...) {
      WriteErrFmt(_Err_InitModule, {record->ModuleName(), CurrentErrorMessage()});
    }
  }

  if (SplashForm) {
    try {
      uint32_t elapsed = GetTickCount() - Tick;
      uint32_t min = SplashForm->GetMinShowTime();
      if (min == 0) min = 1500;
      if (min > elapsed) {
        SplashForm->SetSplashText(_Msg_WaitingLogin);
        std::this_thread::sleep_for(std::chrono::milliseconds(min - elapsed));
      }
      SplashForm->CloseSplash();
    } catch (...) {
      WriteErrFmt(_Err_InitModule, {"ISplashForm", CurrentErrorMessage()});
    }
    SplashForm = nullptr;
  }

  IPtr<ILogin> login;
  if (Supports<ILogin>(SysService(), login)) {
    bool allowed = false;
    // A login that fails is a login that did not let the user in.
    try {
      allowed = login->ExecuteLogin();
    } catch (...) {
      WriteErrFmt(_Err_InitModule, {"ILogin", CurrentErrorMessage()});
    }
    login = nullptr;
    if (!allowed) {
      FTerminated = true;
      if (OnTerminateApplication) OnTerminateApplication();
    }
  }
}

void TModuleMgr::final() {
  size_t count = FModuleList.size();
  for (size_t i = 0; i < count && i < FModuleList.size(); ++i) {
    TTesselModule* record = FModuleList[i].get();
    try {
      record->ModuleFinal();
    } catch (...) {
      WriteErrFmt(_Err_finalModule, {record->ModuleName(), CurrentErrorMessage()});
    }
  }
  FactoryManager()->ReleaseIntf();
}

void TModuleMgr::InstallOrUninstall(const std::string& file, bool install) {
  TTesselModule* record = FindModule(file);
  // The library's entry names the file it was loaded from, and must still
  // name it from another working folder.
  std::string full = AbsoluteFileName(file);
  if (!record) record = FindModule(full);
  if (!record) {
    auto fresh = std::make_unique<TTesselModule>(full, std::string(), false);
    if (!fresh->IsValidModule()) return;
    record = fresh.get();
    FModuleList.push_back(std::move(fresh));
  }
  if (install)
    record->Install();
  else
    record->UnInstall();
}

void TModuleMgr::InstallModule(const std::string& file) { InstallOrUninstall(file, true); }

void TModuleMgr::UninstallModule(const std::string& file) { InstallOrUninstall(file, false); }

void TModuleMgr::GetModuleInfo(IModuleInfoGetter* getter) {
  if (!getter) return;
  for (auto& record : FModuleList) {
    TModuleInfo info;
    info.PackageName = record->ModuleFileName();
    // A module describes itself with an exported text, ModuleDescription.
    if (auto* text = static_cast<const char*>(GetModuleExport(record->ModuleHandle(), "ModuleDescription")))
      info.Description = text;
    getter->AddModuleInfo(info);
  }
}

void TModuleMgr::GetSvcInfo(ISvcInfoGetter* getter) {
  if (!getter) return;
  for (const TSvcRecord& r : kSvcRecords) {
    TSvcInfoRec rec;
    rec.ModuleName = FrameworkLibraryName();
    rec.GUID = GUIDToString(*r.iid);
    rec.Title = r.title;
    rec.Version = r.version;
    rec.Comments = r.comments;
    getter->AddSvcInfo(rec);
  }
}

void TModuleMgr::WriteErrFmt(const char* format, const TValueList& values) {
  // A log service that fails must not stop the module work it reports on.
  try {
    IPtr<ILog> log;
    if (Supports<ILog>(SysService(), log)) log->WriteFmt(format, values, 7);
  } catch (...) {
  }
}

void LoadProgramModuleFolders(IModuleLoader* loader) {
  if (!loader) return;
  for (const char* sub : {"System", "lib"}) {
    std::string dir = ProgramFolder() + sub + "/";
    for (const std::string& name : ListModuleFiles(dir, {".so"})) {
      std::string path = dir + name;
      if (!loader->ModuleLoaded(path)) loader->LoadModuleFromFile(path);
    }
  }
}
