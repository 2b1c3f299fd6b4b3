// The download workers without a display: a host that records, a window
// handle whose messages the test delivers from the main queue, and the test
// HTTP server on 127.0.0.1. Also run by the sanitizer builds, for the
// workers' threads, their self-freeing and their stops.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "TestFixtures.h"
#include "platform/Messages.h"
#include "shell/DownThreads.h"

namespace fs = std::filesystem;

namespace {

class TRecordingHost : public TDownloadHost, public IMessageTarget {
 public:
  TRecordingHost() { handle_ = AllocateWindowHandle(this); }
  ~TRecordingHost() override { ReleaseWindowHandle(handle_); }

  bool ExecuteSaveDialog(const std::string&, const std::string&, std::string&) override { return false; }
  bool SelectFolder(const std::string&, std::string&) override { return false; }
  void CallPageFunction(const std::string& name, const TValueList& values) override {
    std::lock_guard l(lock_);
    calls_.push_back({name, values});
  }
  HWND MainHandle() const override { return handle_; }
  std::string ProgramFolder() const override { return ""; }
  void DispatchMessage(TMessage& msg) override {
    if (msg.Msg != WM_DOWNFILE_DONE) return;
    std::unique_ptr<TDownFileTask> task(reinterpret_cast<TDownFileTask*>(msg.WParam));
    finished.push_back(task->FileName);
  }
  std::vector<std::pair<std::string, TValueList>> Calls() {
    std::lock_guard l(lock_);
    return calls_;
  }

  std::vector<std::string> finished;

 private:
  HWND handle_ = 0;
  std::mutex lock_;
  std::vector<std::pair<std::string, TValueList>> calls_;
};

// Delivers the main queue until `done` holds (false after 20 seconds).
bool PumpUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    DispatchMainQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class DownThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetMainQueueWaker(+[] {});
  }
  void SetUp() override {
    dir = folder.Path() + "out";
    fs::create_directories(dir);
  }
  void TearDown() override {
    TDownMultiFileThread::StopAll();
    SetDownloadTimeouts({});
  }

  fixture::TProgramFolder folder;
  fixture::TTestServer server{folder.Path()};
  std::string dir;
};

TEST_F(DownThreads, SingleAndSeveralFileWorkersFetchInOrderAndSkipFailures) {
  TRecordingHost host;
  TDownOneFileThread one(host);
  one.AddTask(server.Url("/bytes/70000"), dir + "/a");
  one.AddTask(server.Url("/status/404"), dir + "/missing");
  one.AddTask(server.Url("/chunked/30000"), dir + "/b");
  TDownMultiFileThread::Create(host, {{server.Url("/bytes/100"), dir + "/m1"},
                                      {server.Url("/cut/5000"), dir + "/m2"},
                                      {server.Url("/bytes/300"), dir + "/m3"}});
  ASSERT_TRUE(PumpUntil([&] {
    size_t multi = 0;
    for (const auto& c : host.Calls()) multi += c.first == "OnDownMultiFileProgressEvent";
    return host.finished.size() == 2 && multi == 2;
  }));
  EXPECT_EQ(host.finished, (std::vector<std::string>{dir + "/a", dir + "/b"}));
  EXPECT_EQ(fixture::FileContent(dir + "/a"), fixture::ServerPattern(70000));
  EXPECT_EQ(fixture::FileContent(dir + "/b"), fixture::ServerPattern(30000));
  EXPECT_EQ(fixture::FileContent(dir + "/m1"), fixture::ServerPattern(100));
  EXPECT_EQ(fixture::FileContent(dir + "/m3"), fixture::ServerPattern(300));
  EXPECT_FALSE(fs::exists(dir + "/missing"));
  EXPECT_FALSE(fs::exists(dir + "/m2"));
  std::vector<TValueList> multi;
  for (const auto& [name, values] : host.Calls())
    if (name == "OnDownMultiFileProgressEvent") multi.push_back(values);
  EXPECT_EQ(multi, (std::vector<TValueList>{{dir, dir + "/m1", int64_t{33}}, {dir, dir + "/m3", int64_t{100}}}));
  one.Stop();
}

TEST_F(DownThreads, StopsEndRunningDownloadsAndFreeTheWorkers) {
  TRecordingHost host;
  auto one = std::make_unique<TDownOneFileThread>(host);
  one->AddTask(server.Url("/stall/9000?one"), dir + "/one");
  for (int i = 0; i < 3; ++i)
    TDownMultiFileThread::Create(host, {{server.Url("/stall/9000?multi" + std::to_string(i)), dir + "/m"},
                                        {server.Url("/bytes/10?after" + std::to_string(i)), dir + "/n"}});
  ASSERT_TRUE(PumpUntil([&] {
    return server.RequestsFor("/stall/9000?one").size() == 1 && server.RequestsFor("/stall/9000?multi0").size() == 1 &&
           server.RequestsFor("/stall/9000?multi1").size() == 1 && server.RequestsFor("/stall/9000?multi2").size() == 1;
  }));
  one->AddTask(server.Url("/bytes/10?queued"), dir + "/queued");
  one->Stop();
  TDownMultiFileThread::StopAll();
  one.reset();
  DispatchMainQueue();
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_TRUE(host.finished.empty());
  EXPECT_TRUE(server.RequestsFor("/bytes/10?queued").empty());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(server.RequestsFor("/bytes/10?after" + std::to_string(i)).empty());
}

TEST_F(DownThreads, BlockingDownloadWritesTheFileOrRaisesLeavingNone) {
  struct Case {
    std::string path;
    size_t size;  // 0: fails
  } cases[] = {{"/bytes/12345", 12345}, {"/redirect/bytes/77", 77}, {"/status/500", 0}, {"/cut/4000", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string file = dir + "/now";
    fs::remove(file);
    if (c.size) {
      DownloadFileNow(server.Url(c.path), file);
      EXPECT_EQ(fixture::FileContent(file), fixture::ServerPattern(c.size));
    } else {
      EXPECT_THROW(DownloadFileNow(server.Url(c.path), file), EDownloadError);
      EXPECT_FALSE(fs::exists(file));
    }
  }
  EXPECT_EQ(fs::directory_iterator(dir), fs::directory_iterator());  // no temporary left
}

}  // namespace
