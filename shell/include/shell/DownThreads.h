// The download workers and the blocking download. A worker runs on its own
// thread with one HTTP client for its life, takes its tasks from a queue in
// order, signs its requests when a signing token is set, and reports to the
// main window through a TDownloadHost (page functions, window messages),
// never touching a window itself. A body is written to a temporary file
// beside its target and renamed into place only when it arrived whole: a
// failed download leaves no file behind, is logged and skipped.
// Each class says which thread may call what.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cvunits/CvQueue.h"
#include "deskbase/WinTypes.h"
#include "tessel/Exception.h"

class THttpClient;

// Posted to the main window with a finished single-file task in WParam;
// the receiver deletes the task.
inline constexpr uint32_t WM_DOWNFILE_DONE = 1025;

// What downloads need of the main window. The main window implements it
// (or holds a TFormDownloadHost, DownloadsUnit.h) and outlives every worker:
// it stops them (TDownOneFileThread::Stop, StopDownloadWorkers) before it goes.
class TDownloadHost {
 public:
  virtual ~TDownloadHost() = default;
  // Main thread. The save dialog with this file name and filter; true with
  // the chosen full path when the user confirmed.
  virtual bool ExecuteSaveDialog(const std::string& fileName, const std::string& filter, std::string& path) = 0;
  // Main thread. The folder picker asking `caption`; true with the folder.
  virtual bool SelectFolder(const std::string& caption, std::string& folder) = 0;
  // Any thread. Calls a function of the main window's page with the values
  // (texts go in as escaped string literals), on the main loop in order.
  virtual void CallPageFunction(const std::string& name, const TValueList& values) = 0;
  // Any thread. The main window's handle, for WM_DOWNFILE_DONE.
  virtual HWND MainHandle() const = 0;
  // Any thread. The program folder, ending in "/".
  virtual std::string ProgramFolder() const = 0;
};

struct TDownFileTask {
  virtual ~TDownFileTask() = default;
  std::string UrlOld;    // the address as given: what the signature covers
  std::string Url;       // UrlOld form-decoded: the address requested
  std::string FileName;  // the target path
};

TESSEL_DECLARE_EXCEPTION(EDownloadError, Exception);

// Time-outs of every download's client, in seconds: connecting, and a body
// that stops arriving. Read as each download starts; any thread.
struct TDownloadTimeouts {
  int connect = 30;
  int stall = 60;
};
void SetDownloadTimeouts(TDownloadTimeouts timeouts);
TDownloadTimeouts DownloadTimeouts();

// Fetches `url` into `fileName` on the calling thread (logs "url:%s"), with
// a client of its own; signed from `url` (a redirect from its own address).
// Returns when the file lies in place; raises EDownloadError otherwise,
// leaving no file.
void DownloadFileNow(const std::string& AUrl, const std::string& AFileName);

// How a body that arrived whole takes its target path: over whatever is
// there (the user chose that path), or, when something is there, beside it
// under the first free name "name (1).ext", "name (2).ext", ... (never
// over anything, also not over what appears there meanwhile).
enum class TPlacing { Replace, KeepExisting };

// A worker: a thread and its task queue. Tasks still queued when it ends
// are released.
class TDownThread {
 public:
  virtual ~TDownThread();
  TDownThread(const TDownThread&) = delete;
  TDownThread& operator=(const TDownThread&) = delete;

 protected:
  explicit TDownThread(TDownloadHost& host);
  // Runs Execute on the worker's thread.
  void StartThread();
  // Queues a task and wakes the worker; any thread.
  void Push(TDownFileTask* task);
  // The oldest task, or null after waiting for one ended by Stop; with
  // `wait` false, null at once when the queue is empty.
  TDownFileTask* Take(bool wait);
  // Asks the worker to end: its running download is cancelled.
  void RequestStop();
  // RequestStop, then waits for a thread whose Execute calls Exited last.
  void StopAndJoin();
  void Exited();
  bool Stopping() const { return stop_; }
  // Fetches the task's address into its file (signed from UrlOld, each
  // redirect from the address it goes to); progress gets (received,
  // announced length or 0). Returns the path the file lies at; raises
  // EDownloadError.
  std::string Fetch(const TDownFileTask& task, const std::function<void(int64_t, int64_t)>& progress,
                    TPlacing placing = TPlacing::Replace);
  void LogFailure(const TDownFileTask& task, const std::string& message);
  virtual void Execute() = 0;

  TDownloadHost& host_;
  TCvQueue fTaskQueue{1024};
  std::unique_ptr<THttpClient> client_;
  std::thread thread_;

 private:
  std::mutex wakeLock_;
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  bool exited_ = false;  // under wakeLock_
};

// The persistent single-file worker: one per process, made by the main
// window; it waits for tasks until Stop. A finished task goes to the main
// window with WM_DOWNFILE_DONE; progress goes to the page function
// OnDownFileProgressEvent(file name, target path, percent).
class TDownOneFileThread : public TDownThread {
 public:
  // Main thread. The worker starts waiting for its first task.
  explicit TDownOneFileThread(TDownloadHost& host);
  ~TDownOneFileThread() override;
  // Any thread. Queues one task and wakes the worker.
  void AddTask(const std::string& AUrl, const std::string& AFileName);
  // Main thread, at shut-down: cancels the running download, releases the
  // queued tasks and waits for the thread. Later tasks are released unrun.
  void Stop();

 protected:
  void Execute() override;

 private:
  int64_t fFileLength = 0;
  std::string fFileName;
  std::string fFullPath;
};

// One worker per several-file request: fetches each {address, target path}
// in order, never replacing a file (one already in the folder or one this
// request wrote: the new one goes beside it under a free name), reports
// OnDownMultiFileProgressEvent(target folder, the path the file lies at,
// percent of the request's files taken so far) after each file that
// arrived, and frees itself after the last.
class TDownMultiFileThread : public TDownThread {
 public:
  // Main thread. Starts at once; the caller keeps no pointer.
  static void Create(TDownloadHost& host, const std::vector<std::pair<std::string, std::string>>& AFiles);
  // Main thread, at shut-down: ends every running several-file worker
  // (cancelling its download, dropping the rest) and waits until each has
  // freed itself.
  static void StopAll();

 protected:
  void Execute() override;

 private:
  explicit TDownMultiFileThread(TDownloadHost& host);
  int32_t total_ = 0;
};
