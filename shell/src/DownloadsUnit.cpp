#include "shell/DownloadsUnit.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "base/BaseConsts.h"
#include "platform/Engine.h"
#include "platform/Messages.h"
#include "platform/OriginGate.h"
#include "shell/DownloadRules.h"
#include "shell/EngineConfig.h"
#include "shell/PrintClientIntf.h"
#include "shell/ProtectedConfig.h"
#include "tessel/RegObj.h"
#include "tessel/SysSvc.h"

namespace {

struct TDownPrintTask : TDownFileTask {
  std::vector<std::string> names;  // as the request gave them
  std::string folder;              // as the request gave it, "\" separated
};

// The print road's fetch, off the main thread so the windows keep working
// while it runs; the print client still follows each file, in order.
class TDownPrintThread : public TDownThread {
 public:
  explicit TDownPrintThread(TDownloadHost& host) : TDownThread(host) { StartThread(); }
  ~TDownPrintThread() override { StopAndJoin(); }
  void AddTask(TDownPrintTask* task) { Push(task); }

 protected:
  void Execute() override {
    while (TDownFileTask* taken = Take(true)) {
      std::unique_ptr<TDownPrintTask> task(static_cast<TDownPrintTask*>(taken));
      LogFmt("url:%s", {task->UrlOld}, 7);
      try {
        Fetch(*task, nullptr);
      } catch (const std::exception&) {
        continue;  // a failed print download prints nothing
      }
      QueueOnMainThread([names = std::move(task->names), folder = std::move(task->folder)] {
        IPtr<IPrintClient> client;
        if (!Supports<IPrintClient>(SysService(), client)) return;
        try {
          client->PrintFiles(names, folder);
        } catch (const std::exception&) {
          // The print client's own failure; the request is over either way.
        }
      });
    }
    Exited();
  }
};

std::unique_ptr<TDownPrintThread>& PrintWorker() {
  static std::unique_ptr<TDownPrintThread> worker;
  return worker;
}

std::string Replaced(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

// What a page's print download must never replace: the module and
// extension folders, the logs, the engine's cache and data, the
// configuration files in use and the executable.
TProgramOwnPaths PrintProtectedPaths(const std::string& programFolder) {
  TProgramOwnPaths own;
  for (const char* f : {"System", "lib", kWebExtensionFolder, "log", "renderLog"})
    own.folders.push_back(programFolder + f);
  own.folders.push_back(EngineCacheFolder());
  own.files = {programFolder + "config.cfg", ProtectedConfigFileInUse(), programFolder + "Config.ini",
               programFolder + "Root.ini", RegistryFileName()};
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) own.files.emplace_back(exe, static_cast<size_t>(n));
  return own;
}

void PrintRoad(const TDownFileMessageRecord& record, const std::vector<std::string>& names,
               const std::string& address, const std::string& localName, TDownloadHost& host) {
  std::optional<std::string> folder = ConfinePrintFolder(record.dir);
  const std::string path = folder ? host.ProgramFolder() + *folder : std::string();
  if (!folder || !PrintFileNameAllowed(localName) ||
      IsProgramOwnPath(path + "/" + localName, PrintProtectedPaths(host.ProgramFolder()))) {
    LogFmt("打印下载的目标[%s\\%s]不允许，已拒绝", {record.dir, localName}, 7);
    return;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) {
    LogMsg("创建本地文件夹：" + path, 7);
    std::filesystem::create_directories(path, ec);
    if (ec) return;
  }
  auto* task = new TDownPrintTask;
  task->UrlOld = address;
  task->Url = address;
  task->FileName = path + "/" + localName;
  task->names = names;
  task->folder = Replaced(record.dir, '/', '\\');
  if (!PrintWorker()) PrintWorker() = std::make_unique<TDownPrintThread>(host);
  PrintWorker()->AddTask(task);
}

void OneFile(const TDownFileMessageRecord& record, const std::vector<std::string>& names, TDownloadHost& host,
             TDownOneFileThread& worker) {
  const std::string address = DownloadRequestAddress(record.url, names[0]);
  const std::string localName = DownloadLocalName(names[0]);
  IPtr<IPrintClient> printer;
  if (record.print == "1" && Supports<IPrintClient>(SysService(), printer)) {
    PrintRoad(record, names, address, localName, host);
    return;
  }
  std::string path;
  if (host.ExecuteSaveDialog(localName, DownloadSaveFilter(localName), path)) worker.AddTask(address, path);
}

void SeveralFiles(const TDownFileMessageRecord& record, const std::vector<std::string>& names,
                  TDownloadHost& host) {
  std::string folder;
  if (!host.SelectFolder("请选择目录", folder) || folder.empty()) return;
  if (folder.back() == '/') folder.pop_back();
  // One address for the whole request: a name that is an address of its
  // own gives the base for the bare names after it when the request gave
  // none.
  std::string url = record.url;
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& name : names) {
    if (url.empty() && name.find("://") != std::string::npos) {
      size_t slash = name.rfind('/');
      if (slash > name.find("://") + 2) url = name.substr(0, slash + 1);
    }
    files.emplace_back(DownloadMultiAddress(url, name), folder + "/" + MultiDownloadLocalName(name));
  }
  TDownMultiFileThread::Create(host, files);
}

void Handle(const TDownFileMessageRecord& record, TDownloadHost& host, TDownOneFileThread& oneFileWorker) {
  const std::vector<std::string> names = SplitDownloadNames(record.filename);
  if (names.empty()) return;  // nothing was asked for
  if (names.size() == 1)
    OneFile(record, names, host, oneFileWorker);
  else
    SeveralFiles(record, names, host);
}

// Requests waiting for their turn. A request's dialog runs a nested loop,
// which delivers the next request meanwhile; one dialog can be up at a
// time, so that request waits and gets its own dialog after, in order.
std::deque<std::unique_ptr<TDownFileMessageRecord>>& Waiting() {
  static std::deque<std::unique_ptr<TDownFileMessageRecord>> waiting;
  return waiting;
}
bool handling = false;

}  // namespace

void WMDownFile(TDownFileMessageRecord* record, TDownloadHost& host, TDownOneFileThread& oneFileWorker) {
  std::unique_ptr<TDownFileMessageRecord> owned(record);
  if (!record) return;
  LogFmt("执行下载[%s]文件[%s]方法", {record->filename, record->url}, 5);
  Waiting().push_back(std::move(owned));
  if (handling) return;  // the request being handled takes it in turn
  handling = true;
  struct TDone {
    ~TDone() { handling = false; }
  } done;
  while (!Waiting().empty()) {
    std::unique_ptr<TDownFileMessageRecord> next = std::move(Waiting().front());
    Waiting().pop_front();
    Handle(*next, host, oneFileWorker);
  }
}

void LogRefusedEngineDownload(const std::string& referrer, const std::string& address) {
  static std::set<std::string> reported;
  const TRefusal r = RefusalOf(referrer, "");
  if (reported.insert(r.key).second) LogFmt("来源[%s]要求浏览器内核下载文件[%s]，已拒绝", {r.shown, address}, 7);
}

void StopDownloadWorkers() {
  Waiting().clear();
  PrintWorker().reset();
  TDownMultiFileThread::StopAll();
}
