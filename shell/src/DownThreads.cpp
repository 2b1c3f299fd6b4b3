#include "shell/DownThreads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <utility>

#include "base/BaseConsts.h"
#include "platform/HttpClient.h"
#include "platform/Messages.h"
#include "shell/DownloadRules.h"
#include "shell/RequestSigning.h"

namespace {

std::mutex timeoutsLock;
TDownloadTimeouts timeouts;

void ApplyTimeouts(THttpClient& client) {
  const TDownloadTimeouts t = DownloadTimeouts();
  client.SetConnectTimeout(t.connect);
  client.SetStallTimeout(t.stall);
}

THttpClient* NewClient() {
  auto* client = new THttpClient;
  ApplyTimeouts(*client);
  return client;
}

// "time_stamp" and "ver_key" over `address` for a request of `requested`,
// only when that request goes to a signing origin; a download sends no
// "Rource-URL". Where the request goes is read from the address the client
// really requests, as the client reads it: an address that reads as one
// server to us and as another to the client, or that carries user
// information (which may hide the host), gets no key. The token itself
// never leaves this function.
THttpHeaders SigningHeadersFor(const std::string& requested, const std::string& address) {
  THttpHeaders headers;
  const std::string token = SigningToken();
  const std::string origin = HttpRequestOrigin(requested);
  if (token.empty() || origin.empty() || !SignsRequestsTo(origin)) return headers;
  for (const auto& [name, value] : SigningHeaders(address, token, SigningTimeStamp()))
    if (name != "Rource-URL") headers.emplace_back(name, value);
  return headers;
}

// The first request is signed over the address as given; each redirect
// over the address it goes to, so every request carries one key of its own
// and a redirect to a host we do not sign to carries none.
void Sign(THttpClient& client, const std::string& urlOld) {
  client.RequestHeaders = [urlOld, first = true](const std::string& url) mutable {
    const bool firstRequest = std::exchange(first, false);
    return SigningHeadersFor(url, firstRequest ? urlOld : url);
  };
}

std::string Folder(const std::string& path) {
  size_t at = path.find_last_of('/');
  return at == std::string::npos ? std::string(".") : at == 0 ? std::string("/") : path.substr(0, at);
}

std::string LastStep(const std::string& path) {
  size_t at = path.find_last_of('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Puts `from` at `to` unless something is there already: 0, or the
// reason (EEXIST when something is). Never replaces, also not what
// appears at `to` meanwhile.
int PlaceWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system that cannot rename without replacing: a second name,
  // which is never made over an existing one, then the first one goes.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

// How many numbered names beside a taken one are tried.
constexpr int kNumberedNames = 1000;

// A temporary file beside the target, so the rename into place never
// crosses file systems; removed again unless it was renamed.
class TPartFile {
 public:
  explicit TPartFile(const std::string& target) {
    // Named after its target where the folder takes that name; a target
    // name already as long as the file system allows leaves no room for
    // more, and gets a short one.
    for (const std::string& name : {"." + LastStep(target) + ".part-XXXXXX", std::string(".part-XXXXXX")}) {
      path_ = Folder(target) + "/" + name;
      fd_ = mkstemp(path_.data());
      if (fd_ >= 0 || errno != ENAMETOOLONG) break;
    }
    if (fd_ < 0) throw EDownloadError(std::string("无法创建文件: ") + std::strerror(errno));
  }
  ~TPartFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  bool Write(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  // Puts the file at `target`, replacing what is there.
  void Commit(const std::string& target) {
    Close();
    if (rename(path_.c_str(), target.c_str()) != 0)
      throw EDownloadError(std::string("无法写入文件: ") + std::strerror(errno));
    path_.clear();
  }
  // Puts the file at `target`, or beside it under the first free numbered
  // name when something is there; returns where it lies.
  std::string CommitKeeping(const std::string& target) {
    Close();
    const std::string folder = Folder(target), name = LastStep(target);
    if (name.empty()) throw EDownloadError("无法写入文件: 文件名为空");
    for (int n = 0; n <= kNumberedNames; ++n) {
      for (size_t shorterBy = 0;; ++shorterBy) {
        const std::string free = n ? NumberedFileName(name, n, shorterBy) : name;
        if (free.empty()) throw EDownloadError(std::string("无法写入文件: ") + std::strerror(ENAMETOOLONG));
        const std::string candidate = folder + "/" + free;
        const int error = PlaceWithoutReplacing(path_, candidate);
        if (error == 0) {
          path_.clear();
          return candidate;
        }
        if (error == EEXIST) break;
        // The number made the name too long: a shorter one with it.
        if (error != ENAMETOOLONG || n == 0)
          throw EDownloadError(std::string("无法写入文件: ") + std::strerror(error));
      }
    }
    throw EDownloadError(std::string("无法写入文件: ") + std::strerror(EEXIST));
  }

 private:
  void Close() {
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) throw EDownloadError(std::string("写入文件失败: ") + std::strerror(errno));
    // The page's files are the user's: the mode a new file would get.
    mode_t mask = umask(0);
    umask(mask);
    chmod(path_.c_str(), 0666 & ~mask);
  }

  std::string path_;
  int fd_ = -1;
};

std::string Describe(const THttpResult& r) {
  if (r.outcome == THttpResult::Outcome::HttpError) return "HTTP " + std::to_string(r.status);
  return r.error.empty() ? std::string("下载未完成") : r.error;
}

// One download into its target through a temporary file; `keepGoing` is
// asked before every piece so that a stop ends the transfer even when it
// came before the request started. Returns where the file lies.
std::string FetchInto(THttpClient& client, const std::string& urlOld, const std::string& url,
                      const std::string& target, const std::function<bool()>& keepGoing, TPlacing placing) {
  Sign(client, urlOld);
  TPartFile part(target);
  bool written = true;
  THttpResult r = client.Get(url, [&](const char* data, size_t size) {
    if (!keepGoing()) return false;
    written = part.Write(data, size);
    return written;
  });
  if (!r.Ok()) {
    if (r.outcome == THttpResult::Outcome::SinkError && !written) throw EDownloadError("写入文件失败");
    if (r.outcome == THttpResult::Outcome::SinkError) throw EDownloadError("下载已取消");
    throw EDownloadError(Describe(r));
  }
  if (placing == TPlacing::KeepExisting) return part.CommitKeeping(target);
  part.Commit(target);
  return target;
}

}  // namespace

void SetDownloadTimeouts(TDownloadTimeouts t) {
  std::lock_guard lock(timeoutsLock);
  timeouts = t;
}

TDownloadTimeouts DownloadTimeouts() {
  std::lock_guard lock(timeoutsLock);
  return timeouts;
}

void DownloadFileNow(const std::string& AUrl, const std::string& AFileName) {
  std::unique_ptr<THttpClient> client(NewClient());
  LogFmt("url:%s", {AUrl}, 7);
  FetchInto(*client, AUrl, AUrl, AFileName, [] { return true; }, TPlacing::Replace);
}

// ---- TDownThread

TDownThread::TDownThread(TDownloadHost& host) : host_(host), client_(NewClient()) {}

TDownThread::~TDownThread() {
  StopAndJoin();
  while (auto* task = static_cast<TDownFileTask*>(fTaskQueue.Pop())) delete task;
}

void TDownThread::StartThread() {
  thread_ = std::thread([this] { Execute(); });
}

void TDownThread::StopAndJoin() {
  if (!thread_.joinable()) return;
  RequestStop();
  // A cancel that came before the request started would be lost: repeat it
  // until the worker has seen the stop.
  {
    std::unique_lock lock(wakeLock_);
    while (!exited_) {
      if (client_) client_->Cancel();
      wake_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }
  thread_.join();
}

void TDownThread::Exited() {
  std::lock_guard lock(wakeLock_);
  exited_ = true;
  wake_.notify_all();
}

void TDownThread::Push(TDownFileTask* task) {
  fTaskQueue.Push(task);
  // Taking the lock orders this wake after the worker's look at the queue,
  // so a task queued while it goes to sleep still wakes it.
  std::lock_guard lock(wakeLock_);
  wake_.notify_all();
}

TDownFileTask* TDownThread::Take(bool wait) {
  for (;;) {
    if (stop_) return nullptr;
    if (auto* task = static_cast<TDownFileTask*>(fTaskQueue.Pop())) return task;
    if (!wait) return nullptr;
    std::unique_lock lock(wakeLock_);
    wake_.wait(lock, [this] { return stop_ || fTaskQueue.Count() > 0; });
  }
}

void TDownThread::RequestStop() {
  {
    std::lock_guard lock(wakeLock_);
    stop_ = true;
    wake_.notify_all();
  }
  if (client_) client_->Cancel();
}

std::string TDownThread::Fetch(const TDownFileTask& task, const std::function<void(int64_t, int64_t)>& progress,
                               TPlacing placing) {
  ApplyTimeouts(*client_);
  client_->OnProgress = progress;
  return FetchInto(*client_, task.UrlOld, task.Url, task.FileName, [this] { return !stop_; }, placing);
}

void TDownThread::LogFailure(const TDownFileTask& task, const std::string& message) {
  LogFmt("下载文件[%s]出错[%s]", {task.FileName, message}, 7);
}

// ---- TDownOneFileThread

TDownOneFileThread::TDownOneFileThread(TDownloadHost& host) : TDownThread(host) { StartThread(); }

TDownOneFileThread::~TDownOneFileThread() { Stop(); }

void TDownOneFileThread::AddTask(const std::string& AUrl, const std::string& AFileName) {
  auto* task = new TDownFileTask;
  task->UrlOld = AUrl;
  task->Url = FormDecode(AUrl);
  task->FileName = AFileName;
  Push(task);
}

void TDownOneFileThread::Stop() {
  StopAndJoin();
  while (auto* task = static_cast<TDownFileTask*>(fTaskQueue.Pop())) delete task;
}

void TDownOneFileThread::Execute() {
  while (TDownFileTask* task = Take(true)) {
    std::unique_ptr<TDownFileTask> owned(task);
    fFileName = LastStep(task->FileName);
    fFullPath = task->FileName;
    fFileLength = 0;
    int64_t reported = -1;
    try {
      Fetch(*task, [&](int64_t received, int64_t total) {
        fFileLength = total;
        // Without an announced length there is no share to report; the
        // finished message says when the file is there.
        if (fFileLength <= 0) return;
        int64_t percent = received * 100 / fFileLength;
        if (percent == reported) return;
        reported = percent;
        host_.CallPageFunction("OnDownFileProgressEvent", {fFileName, fFullPath, percent});
      });
    } catch (const std::exception& e) {
      if (!Stopping()) LogFailure(*task, e.what());
      continue;
    }
    PostMessageOwned(host_.MainHandle(), WM_DOWNFILE_DONE, owned.release());
  }
  Exited();
}

// ---- TDownMultiFileThread

namespace {
std::mutex multiLock;
std::condition_variable multiGone;
std::list<TDownMultiFileThread*> multiRunning;
}  // namespace

TDownMultiFileThread::TDownMultiFileThread(TDownloadHost& host) : TDownThread(host) {}

void TDownMultiFileThread::Create(TDownloadHost& host,
                                  const std::vector<std::pair<std::string, std::string>>& AFiles) {
  auto* worker = new TDownMultiFileThread(host);
  for (const auto& [address, target] : AFiles) {
    auto* task = new TDownFileTask;
    task->UrlOld = address;
    task->Url = FormDecode(address);
    task->FileName = target;
    worker->fTaskQueue.Push(task);
  }
  worker->total_ = static_cast<int32_t>(AFiles.size());
  std::lock_guard lock(multiLock);
  multiRunning.push_back(worker);
  worker->StartThread();
}

void TDownMultiFileThread::StopAll() {
  // Workers free themselves under the list's lock, so every pointer in it
  // is alive here; the stop is repeated for a request that had not started.
  std::unique_lock lock(multiLock);
  while (!multiRunning.empty()) {
    for (auto* worker : multiRunning) worker->RequestStop();
    multiGone.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void TDownMultiFileThread::Execute() {
  int32_t taken = 0;
  while (TDownFileTask* task = Take(false)) {
    std::unique_ptr<TDownFileTask> owned(task);
    ++taken;
    std::string placed;
    try {
      placed = Fetch(*task, nullptr, TPlacing::KeepExisting);
    } catch (const std::exception& e) {
      if (!Stopping()) LogFailure(*task, e.what());
      continue;
    }
    host_.CallPageFunction("OnDownMultiFileProgressEvent",
                           {Folder(placed), placed, static_cast<int64_t>(taken) * 100 / total_});
  }
  // Freed here, under the list's lock, so StopAll returns only once
  // nothing of the worker is left.
  std::lock_guard lock(multiLock);
  multiRunning.remove(this);
  thread_.detach();
  delete this;
  multiGone.notify_all();
}
