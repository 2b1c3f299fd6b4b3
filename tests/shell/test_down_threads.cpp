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
#include "platform/HttpClient.h"
#include "platform/Messages.h"
#include "shell/DownThreads.h"
#include "shell/RequestSigning.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the download host. Both dialogs answer as if cancelled, page function calls are
// recorded under a lock, and the window handle it owns is where workers post their finished
// messages, which arrive here only while the test pumps the main queue.
class TRecordingHost : public TDownloadHost, public IMessageTarget {
 public:
  // The handle is allocated with this object as its message target and released in the destructor,
  // so it lives exactly as long as the host.
  TRecordingHost() { handle_ = AllocateWindowHandle(this); }
  ~TRecordingHost() override { ReleaseWindowHandle(handle_); }

  // Returning false from both dialogs means no path in these tests waits on a user answer.
  bool ExecuteSaveDialog(const std::string&, const std::string&, std::string&) override { return false; }
  bool SelectFolder(const std::string&, std::string&) override { return false; }
  // The lock pairs with the one in Calls(); the test reads the calls only through that copy, never
  // through calls_ directly.
  void CallPageFunction(const std::string& name, const TValueList& values) override {
    std::lock_guard l(lock_);
    calls_.push_back({name, values});
  }
  HWND MainHandle() const override { return handle_; }
  std::string ProgramFolder() const override { return ""; }
  // Only WM_DOWNFILE_DONE is handled; its WParam carries a TDownFileTask, which the unique_ptr
  // takes over and frees once its FileName is recorded. finished has no lock because it is filled
  // here, during DispatchMainQueue on the test's thread, and read by that same thread.
  void DispatchMessage(TMessage& msg) override {
    if (msg.Msg != WM_DOWNFILE_DONE) return;
    std::unique_ptr<TDownFileTask> task(reinterpret_cast<TDownFileTask*>(msg.WParam));
    finished.push_back(task->FileName);
  }
  // Returns a copy, so a caller can loop over it without holding the lock.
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

// Delivers the main queue until `done` holds (false after the limit).
bool PumpUntil(const std::function<bool()>& done) {
  // The condition is checked before the deadline, so one that already holds returns true at once
  // without delivering anything. Otherwise each pass delivers the main queue and then sleeps 5 ms.
  const auto deadline = std::chrono::steady_clock::now() + fixture::Limit(20000);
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
    // The main queue is drained by polling in PumpUntil and DispatchMainQueue, so the waker need
    // do nothing. The unary plus turns the captureless lambda into a plain function pointer.
    SetMainQueueWaker(+[] {});
  }
  // Each test gets a fresh, empty "out" folder, which the file counts below rely on.
  void SetUp() override {
    dir = folder.Path() + "out";
    fs::create_directories(dir);
  }
  // Several-file workers are started through a static Create and stopped through a static StopAll,
  // so a leftover one is stopped here. Timeouts, signing token and signing origins are set through
  // free functions, so they are reset here to keep one test's settings from reaching the next.
  void TearDown() override {
    TDownMultiFileThread::StopAll();
    SetDownloadTimeouts({});
    SetSigningToken("");
    SetSigningOrigins({});
  }

  // folder is declared before server because server is built from folder.Path(); swapping the two
  // would hand server an unbuilt folder.
  fixture::TProgramFolder folder;
  fixture::TTestServer server{folder.Path()};
  std::string dir;
};

// The single-file worker takes its three tasks in order and skips the 404. The several-file worker
// gets a body cut short for m2, which leaves no file.
TEST_F(DownThreads, SingleAndSeveralFileWorkersFetchInOrderAndSkipFailures) {
  TRecordingHost host;
  TDownOneFileThread one(host);
  one.AddTask(server.Url("/bytes/70000"), dir + "/a");
  one.AddTask(server.Url("/status/404"), dir + "/missing");
  one.AddTask(server.Url("/chunked/30000"), dir + "/b");
  TDownMultiFileThread::Create(host, {{server.Url("/bytes/100"), dir + "/m1"},
                                      {server.Url("/cut/5000"), dir + "/m2"},
                                      {server.Url("/bytes/300"), dir + "/m3"}});
  // Two done messages (a and b; the 404 sends none) and two several-file progress calls (m1 and
  // m3; the failed m2 makes none) mark the end.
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
  // The third value is the share of the list done: after file 1 of 3 it is 100*1/3 = 33 in integer
  // division, after file 3 of 3 it is 100.
  EXPECT_EQ(multi, (std::vector<TValueList>{{dir, dir + "/m1", int64_t{33}}, {dir, dir + "/m3", int64_t{100}}}));
  one.Stop();
}

// A several-file download puts nothing over a file: not over one already
// in the folder (a link to a file elsewhere included), not over one the
// same request wrote, not over one that appeared while its body arrived.
// Each goes beside it under a free name, which its progress call reports.
TEST_F(DownThreads, SeveralFilesReplaceNothingAndReportWhereEachFileWent) {
  // keep.txt and "keep (1).txt" are both taken, so the first free name for keep.txt is "keep
  // (2).txt". link.txt is a symlink to a file outside the folder.
  const std::string outside = folder.Path() + "outside.txt";
  folder.WriteFile("out/keep.txt", "kept");
  folder.WriteFile("out/keep (1).txt", "kept too");
  folder.WriteFile("outside.txt", "elsewhere");
  fs::create_symlink(outside, dir + "/link.txt");
  TRecordingHost host;
  TDownMultiFileThread::Create(host, {{server.Url("/bytes/100"), dir + "/keep.txt"},
                                      {server.Url("/bytes/110"), dir + "/link.txt"},
                                      {server.Url("/bytes/120"), dir + "/same.txt"},
                                      {server.Url("/bytes/130"), dir + "/same.txt"},
                                      {server.Url("/hold/late/bytes/140"), dir + "/late.txt"}});
  // late.txt is written only once its held request has reached the server. The request to
  // /release/late then lets that body finish, so the name becomes taken while its body is in
  // flight.
  ASSERT_TRUE(PumpUntil([&] { return !server.RequestsFor("/hold/late/bytes/140").empty(); }));
  folder.WriteFile("out/late.txt", "appeared meanwhile");
  THttpClient release;
  ASSERT_TRUE(release.Get(server.Url("/release/late"), [](const char*, size_t) { return true; }).Ok());
  ASSERT_TRUE(PumpUntil([&] { return host.Calls().size() == 5; }));
  // Placements in request order. Progress for five files is (i+1)*20: 20, 40, 60, 80, 100.
  const struct {
    std::string name;
    size_t size;
  } placed[] = {{"keep (2).txt", 100}, {"link (1).txt", 110}, {"same.txt", 120}, {"same (1).txt", 130},
                {"late (1).txt", 140}};
  const auto calls = host.Calls();
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(placed[i].name);
    ASSERT_EQ(calls[i].second.size(), 3u);
    EXPECT_EQ(calls[i].second[0].AsText(), dir);
    EXPECT_EQ(calls[i].second[1].AsText(), dir + "/" + placed[i].name);
    EXPECT_EQ(calls[i].second[2].AsInt64(), int64_t(i + 1) * 20);
    EXPECT_EQ(fixture::FileContent(dir + "/" + placed[i].name), fixture::ServerPattern(placed[i].size));
  }
  EXPECT_EQ(fixture::FileContent(dir + "/keep.txt"), "kept");
  EXPECT_EQ(fixture::FileContent(dir + "/keep (1).txt"), "kept too");
  EXPECT_EQ(fixture::FileContent(outside), "elsewhere");
  EXPECT_TRUE(fs::is_symlink(dir + "/link.txt"));
  EXPECT_EQ(fixture::FileContent(dir + "/late.txt"), "appeared meanwhile");
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  // Four entries were there before (keep.txt, "keep (1).txt", link.txt and the late.txt written
  // meanwhile; outside.txt is in the parent folder), plus five downloads.
  EXPECT_EQ(files, 9u);  // the four that were there, five new, no temporary
}

// Names as long as the file system takes (255 bytes here; 81 Chinese
// characters and an extension are 247) download through every worker; the
// temporary beside them is left nowhere.
TEST_F(DownThreads, NamesAsLongAsTheFileSystemTakesDownload) {
  // Each of these characters is three bytes in UTF-8, so 81 of them are 243 bytes, and with ".txt"
  // the name is 247.
  std::string chinese;
  for (int i = 0; i < 81; ++i) chinese += "报";
  // The four names are 242, 243, 247 and 255 bytes long; 251 + ".pdf" reaches the 255-byte limit
  // exactly.
  const std::vector<std::string> names = {std::string(242, 'a'), std::string(243, 'b'), chinese + ".txt",
                                          std::string(251, 'c') + ".pdf"};
  TRecordingHost host;
  TDownOneFileThread one(host);
  std::vector<std::pair<std::string, std::string>> several;
  for (const char* sub : {"/one", "/several", "/now"}) fs::create_directories(dir + sub);
  for (size_t i = 0; i < names.size(); ++i) {
    one.AddTask(server.Url("/bytes/" + std::to_string(100 + i)), dir + "/one/" + names[i]);
    several.emplace_back(server.Url("/bytes/" + std::to_string(200 + i)), dir + "/several/" + names[i]);
  }
  // The longest name twice: the second one's number takes room from its name.
  several.emplace_back(server.Url("/bytes/250"), dir + "/several/" + names.back());
  // The several-file list has five entries, and its last name is taken by the fourth.
  TDownMultiFileThread::Create(host, several);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(std::to_string(names[i].size()) + " bytes");
    // DownloadFileNow blocks and throws on failure, so each name is checked on its own here.
    ASSERT_NO_THROW(DownloadFileNow(server.Url("/bytes/" + std::to_string(300 + i)), dir + "/now/" + names[i]));
  }
  auto placed = [&] {
    std::vector<std::string> out;
    for (const auto& [name, values] : host.Calls())
      if (name == "OnDownMultiFileProgressEvent") out.push_back(values.at(1).AsText());
    return out;
  };
  // Four done messages come from the single-file worker, and five progress calls from the
  // several-file one.
  ASSERT_TRUE(PumpUntil([&] { return host.finished.size() == names.size() && placed().size() == names.size() + 1; }));
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(std::to_string(names[i].size()) + " bytes");
    EXPECT_EQ(fixture::FileContent(dir + "/one/" + names[i]), fixture::ServerPattern(100 + i));
    EXPECT_EQ(fixture::FileContent(dir + "/several/" + names[i]), fixture::ServerPattern(200 + i));
    EXPECT_EQ(fixture::FileContent(dir + "/now/" + names[i]), fixture::ServerPattern(300 + i));
  }
  // " (1)" adds four bytes to a 255-byte name, so the name part drops from 251 to 247 bytes: 247 +
  // " (1).pdf" (8 bytes) = 255.
  const std::string shortened = std::string(247, 'c') + " (1).pdf";
  EXPECT_EQ(placed().back(), dir + "/several/" + shortened);
  EXPECT_EQ(fixture::FileContent(dir + "/several/" + shortened), fixture::ServerPattern(250));
  for (const char* sub : {"/one", "/several", "/now"}) {
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir + sub)) ++files;
    // The comparison adds one for /several, for its numbered fifth file.
    EXPECT_EQ(files, names.size() + (sub == std::string("/several"))) << sub;
  }
  one.Stop();
}

// Starts four requests that stall on the server, then stops everything while they run. After the
// stops, nothing is written, no task finishes, and no later or queued request is ever sent.
TEST_F(DownThreads, StopsEndRunningDownloadsAndFreeTheWorkers) {
  TRecordingHost host;
  auto one = std::make_unique<TDownOneFileThread>(host);
  one->AddTask(server.Url("/stall/9000?one"), dir + "/one");
  for (int i = 0; i < 3; ++i)
    TDownMultiFileThread::Create(host, {{server.Url("/stall/9000?multi" + std::to_string(i)), dir + "/m"},
                                        {server.Url("/bytes/10?after" + std::to_string(i)), dir + "/n"}});
  // Waiting until all four stalled requests reached the server makes sure the stops land
  // mid-download, not before.
  ASSERT_TRUE(PumpUntil([&] {
    return server.RequestsFor("/stall/9000?one").size() == 1 && server.RequestsFor("/stall/9000?multi0").size() == 1 &&
           server.RequestsFor("/stall/9000?multi1").size() == 1 && server.RequestsFor("/stall/9000?multi2").size() == 1;
  }));
  one->AddTask(server.Url("/bytes/10?queued"), dir + "/queued");
  one->Stop();
  TDownMultiFileThread::StopAll();
  // The worker is destroyed, and then the main queue is delivered once, so any done message posted
  // during the stop would reach host.finished before the checks.
  one.reset();
  DispatchMainQueue();
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_TRUE(host.finished.empty());
  EXPECT_TRUE(server.RequestsFor("/bytes/10?queued").empty());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(server.RequestsFor("/bytes/10?after" + std::to_string(i)).empty());
}

// A size of 0 marks a case that must throw EDownloadError and leave no file behind. The redirect
// case shows a redirect is followed.
TEST_F(DownThreads, BlockingDownloadWritesTheFileOrRaisesLeavingNone) {
  struct Case {
    std::string path;
    size_t size;  // 0: fails
  } cases[] = {{"/bytes/12345", 12345}, {"/redirect/bytes/77", 77}, {"/status/500", 0}, {"/cut/4000", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string file = dir + "/now";
    // Removing the file first keeps one case's result from satisfying the next case's check.
    fs::remove(file);
    if (c.size) {
      DownloadFileNow(server.Url(c.path), file);
      EXPECT_EQ(fixture::FileContent(file), fixture::ServerPattern(c.size));
    } else {
      EXPECT_THROW(DownloadFileNow(server.Url(c.path), file), EDownloadError);
      EXPECT_FALSE(fs::exists(file));
    }
  }
  // A directory_iterator equal to the end iterator means the folder is empty.
  EXPECT_EQ(fs::directory_iterator(dir), fs::directory_iterator());  // no temporary left
}

// A redirected download, by the worker and by the blocking download: every
// hop to the signing origin carries one time stamp and one key, made for that
// hop's own address (the server recomputes it); a hop to another origin
// carries neither, and a hop back to the signing origin is signed again.
TEST_F(DownThreads, EachHopOfARedirectedDownloadIsSignedForItsOwnAddressOrNotAtAll) {
  // This server takes the token "tok", and only its first port is made a signing origin, so its
  // second port counts as another origin.
  fixture::TTestServer signing{folder.Path(), std::string("tok")};
  SetSigningOrigins({signing.Url("/")});
  SetSigningToken("tok");
  struct Hop {
    bool second;  // on the second port: another origin, not signed to
    std::string path;
  };
  struct Case {
    std::string name;
    std::string start;  // on the first port; "<q>" stands for the run's query
    size_t size;
    std::vector<Hop> hops;
  } cases[] = {
      {"same origin", "/redirect/bytes/10?<q>", 10, {{false, "/redirect/bytes/10?<q>"}, {false, "/bytes/10?<q>"}}},
      {"another origin", "/cross-redirect/bytes/11?<q>", 11, {{false, "/cross-redirect/bytes/11?<q>"}, {true, "/bytes/11?<q>"}}},
      {"there and back",
       "/cross-redirect/cross-redirect/bytes/12?<q>",
       12,
       {{false, "/cross-redirect/cross-redirect/bytes/12?<q>"}, {true, "/cross-redirect/bytes/12?<q>"}, {false, "/bytes/12?<q>"}}},
  };
  // Replaces "<q>" with the run's query, so each run's hops are distinct addresses and RequestsFor
  // finds exactly one request per hop.
  auto with = [](std::string path, const std::string& query) { return path.replace(path.find("<q>"), 3, query); };
  TRecordingHost host;
  TDownOneFileThread one(host);
  int n = 0;
  for (const auto& c : cases) {
    for (bool worker : {true, false}) {
      // n keeps counting across both kinds of download, giving worker1, now2, worker3 and so on.
      const std::string query = std::string(worker ? "worker" : "now") + std::to_string(++n);
      SCOPED_TRACE(c.name + (worker ? ", worker" : ", blocking download"));
      const std::string file = dir + "/" + query;
      if (worker) {
        one.AddTask(signing.Url(with(c.start, query)), file);
        // The worker's run ends when its own file is the latest done message.
        ASSERT_TRUE(PumpUntil([&] { return !host.finished.empty() && host.finished.back() == file; }));
      } else {
        DownloadFileNow(signing.Url(with(c.start, query)), file);
      }
      EXPECT_EQ(fixture::FileContent(file), fixture::ServerPattern(c.size));
      for (const auto& hop : c.hops) {
        SCOPED_TRACE(with(hop.path, query));
        auto seen = signing.RequestsFor(with(hop.path, query));
        ASSERT_EQ(seen.size(), 1u);
        // The port a hop reached tells which origin it went to.
        EXPECT_EQ(seen[0]["port"], hop.second ? signing.SecondPort() : signing.Port());
        auto stamps = fixture::HeaderValues(seen[0], "time_stamp");
        auto keys = fixture::HeaderValues(seen[0], "ver_key");
        if (hop.second) {
          EXPECT_TRUE(stamps.empty() && keys.empty()) << seen[0].dump();
        } else {
          EXPECT_EQ(stamps.size(), 1u) << seen[0].dump();
          EXPECT_EQ(keys.size(), 1u) << seen[0].dump();
          // ver_key_ok is the server's own check that the key fits this hop's address.
          EXPECT_EQ(seen[0].value("ver_key_ok", false), true) << seen[0].dump();
        }
      }
    }
  }
  one.Stop();
}

}  // namespace
