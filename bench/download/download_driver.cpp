// Fetches one address into one file through corvane's own download path:
// the persistent single-file worker (its HTTP client, the temporary file
// renamed into place, a progress call per step), with a host that only
// counts the page calls and takes the finished task from the main queue as
// the main window does. Prints one line:
//   DONE <bytes> <microseconds from the task to the finished message>
//        <progress calls> <resident KiB before> <peak resident KiB>
// and exits 0, or prints FAILED and exits 1.
//
//   bench_download_driver <address> <target file>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/Messages.h"
#include "shell/DownThreads.h"

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

class TCountingHost : public TDownloadHost, public IMessageTarget {
 public:
  TCountingHost() { handle_ = AllocateWindowHandle(this); }
  ~TCountingHost() override { ReleaseWindowHandle(handle_); }

  bool ExecuteSaveDialog(const std::string&, const std::string&, std::string&) override { return false; }
  bool SelectFolder(const std::string&, std::string&) override { return false; }
  void CallPageFunction(const std::string&, const TValueList&) override { ++calls; }
  HWND MainHandle() const override { return handle_; }
  std::string ProgramFolder() const override { return ""; }
  void DispatchMessage(TMessage& msg) override {
    if (msg.Msg != WM_DOWNFILE_DONE) return;
    delete reinterpret_cast<TDownFileTask*>(msg.WParam);
    done = true;
  }

  std::atomic<long> calls{0};
  bool done = false;

 private:
  HWND handle_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <address> <target file>\n", argv[0]);
    return 2;
  }
  SetMainQueueWaker(+[] {});
  TCountingHost host;
  TDownOneFileThread worker(host);
  const long before = StatusKiB("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  worker.AddTask(argv[1], argv[2]);
  // A failed download posts nothing: its file never appears.
  while (!host.done) {
    DispatchMainQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::chrono::steady_clock::now() - start > std::chrono::minutes(5)) break;
  }
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  worker.Stop();
  struct stat st {};
  if (!host.done || stat(argv[2], &st) != 0) {
    std::printf("FAILED\n");
    return 1;
  }
  std::printf("DONE %lld %lld %ld %ld %ld\n", static_cast<long long>(st.st_size), static_cast<long long>(us),
              host.calls.load(), before, StatusKiB("VmHWM"));
  return 0;
}
