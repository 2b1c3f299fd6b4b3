// Downloads as the main window runs them: requests through the real save
// dialog and folder picker (answered through the layer's test seams), the
// workers against the test HTTP server on 127.0.0.1, the print road with a
// print client from a fixture module library loaded from disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "FixtureTrace.h"
#include "RunLoop.h"
#include "TestFixtures.h"
#include "base/BaseConsts.h"
#include "platform/FolderDialog.h"
#include "platform/HttpClient.h"
#include "platform/Timer.h"
#include "platform/Window.h"
#include "shell/DownloadHost.h"
#include "shell/DownloadsUnit.h"
#include "shell/RequestSigning.h"
#include "tessel/ProgramFolder.h"
#include "tessel/SysModuleMgr.h"

namespace fs = std::filesystem;
using fixture::RunUntil;

namespace {

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Workers log from their threads.
class TLockedLog : public Implements<TInterfacedObject, ILog> {
 public:
  void WriteMsg(const std::string& text, uint8_t level) override {
    std::lock_guard l(lock_);
    lines_.emplace_back(text, level);
  }
  void WriteFmt(const std::string& fmt, const TValueList& args, uint8_t level) override {
    WriteMsg(Format(fmt, args), level);
  }
  IPtr<ILog> CreateFileLog(const std::string&) override { return nullptr; }
  std::vector<std::pair<std::string, uint8_t>> Lines() {
    std::lock_guard l(lock_);
    return lines_;
  }
  bool Has(const std::string& prefix, uint8_t level) {
    for (const auto& [text, lv] : Lines())
      if (text.rfind(prefix, 0) == 0 && lv == level) return true;
    return false;
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<std::string, uint8_t>> lines_;
};

struct TPageCall {
  std::string name;
  TValueList values;
};

class Downloads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(fixture::StartApplication("test_downloads")); }

  void SetUp() override {
    SetProgramFolder(folder.Path());
    target = folder.Path() + "saved";
    fs::create_directories(target);
    log = IPtr<TLockedLog>(new TLockedLog);
    _Log = IPtr<ILog>(log.get());
    owner.OnMessage = [this](TWindow&, TMessage& m, bool& handled) {
      if (m.Msg != WM_DOWNFILE_DONE) return;
      std::unique_ptr<TDownFileTask> task(reinterpret_cast<TDownFileTask*>(m.WParam));
      finished.push_back(task->FileName);
      handled = true;
    };
    SetSaveDialogShownHook([](TSaveDialogShown& d) {
      ADD_FAILURE() << "unexpected save dialog";
      d.Cancel();
    });
    SetFolderDialogShownHook([](TFolderDialogShown& d) {
      ADD_FAILURE() << "unexpected folder picker";
      d.Cancel();
    });
  }
  void TearDown() override {
    worker.reset();
    StopDownloadWorkers();
    SetSaveDialogShownHook(nullptr);
    SetFolderDialogShownHook(nullptr);
    SetSigningToken("");
    SetSigningOrigins({});
    SetDownloadTimeouts({});
    _Log = nullptr;
    delete mgr;
    SetProgramFolder("");
  }

  TDownOneFileThread& Worker() {
    if (!worker) worker = std::make_unique<TDownOneFileThread>(host);
    return *worker;
  }
  void Request(const std::string& url, const std::string& names, const std::string& print = "",
               const std::string& dir = "") {
    WMDownFile(new TDownFileMessageRecord{url, dir, names, print}, host, Worker());
  }
  std::vector<TPageCall> Calls() {
    std::lock_guard l(callsLock);
    return calls;
  }
  bool Finished(const std::string& path) {
    return std::find(finished.begin(), finished.end(), path) != finished.end();
  }

  fixture::TProgramFolder folder;
  fixture::TTestServer server{folder.Path(), std::string("tok")};
  std::string target;
  IPtr<TLockedLog> log;
  TWindow owner;
  std::mutex callsLock;
  std::vector<TPageCall> calls;
  TFormDownloadHost host{owner, [this](const std::string& name, const TValueList& values) {
                           std::lock_guard l(callsLock);
                           calls.push_back({name, values});
                         }};
  std::unique_ptr<TDownOneFileThread> worker;
  std::vector<std::string> finished;  // the tasks that WM_DOWNFILE_DONE brought
  TModuleMgr* mgr = nullptr;
};

TEST_F(Downloads, OneFileGoesWhereTheSaveDialogSaysWithRisingProgress) {
  const std::string path = target + "/chosen.bin";
  std::vector<TFileFilterPair> filters;
  std::string proposed;
  SetSaveDialogShownHook([&](TSaveDialogShown& d) {
    filters = d.filters;
    proposed = d.fileName;
    EXPECT_EQ(d.owner, owner.NativeWindow());
    d.Choose(path);
  });
  Request(server.Url("/bytes/300000"), "report.bin");
  ASSERT_TRUE(RunUntil([&] { return !finished.empty(); }));

  EXPECT_EQ(proposed, "report.bin");
  EXPECT_EQ(filters, (std::vector<TFileFilterPair>{{"BIN文件", {"*.bin"}}}));
  EXPECT_EQ(finished, std::vector<std::string>{path});
  EXPECT_EQ(fixture::FileContent(path), fixture::ServerPattern(300000));
  EXPECT_EQ(FilesIn(target), std::set<std::string>{"chosen.bin"});  // no temporary left
  EXPECT_TRUE(log->Has("执行下载[report.bin]文件[" + server.Url("/bytes/300000") + "]方法", 5));

  std::vector<TPageCall> progress = Calls();
  ASSERT_FALSE(progress.empty());
  int64_t last = -1;
  for (const auto& c : progress) {
    EXPECT_EQ(c.name, "OnDownFileProgressEvent");
    ASSERT_EQ(c.values.size(), 3u);
    EXPECT_EQ(c.values[0], TValue("chosen.bin"));
    EXPECT_EQ(c.values[1], TValue(path));
    ASSERT_TRUE(c.values[2].IsInt64());
    EXPECT_GT(c.values[2].AsInt64(), last);
    last = c.values[2].AsInt64();
  }
  EXPECT_EQ(last, 100);
}

// A request that arrives while the save dialog is up (its nested loop
// delivers the window message) gets a dialog of its own after it, and
// requests are asked for in the order they came.
TEST_F(Downloads, RequestsAskedWhileTheDialogIsUpEachGetTheirDialogInOrder) {
  std::vector<std::string> proposed;
  SetSaveDialogShownHook([&](TSaveDialogShown& d) {
    proposed.push_back(d.fileName);
    if (proposed.size() == 1) {
      Request(server.Url("/bytes/200?second"), "second.bin");
      Request(server.Url("/bytes/300?third"), "third.bin");
    }
    d.Choose(target + "/" + d.fileName);
  });
  Request(server.Url("/bytes/100?first"), "first.bin");
  ASSERT_TRUE(RunUntil([&] { return finished.size() == 3; }));
  EXPECT_EQ(proposed, (std::vector<std::string>{"first.bin", "second.bin", "third.bin"}));
  EXPECT_EQ(fixture::FileContent(target + "/first.bin"), fixture::ServerPattern(100));
  EXPECT_EQ(fixture::FileContent(target + "/second.bin"), fixture::ServerPattern(200));
  EXPECT_EQ(fixture::FileContent(target + "/third.bin"), fixture::ServerPattern(300));
}

// A name with folders and no address of its own is a file on the page's
// server, as a bare name is; an address that names its file is fetched as
// it is, the name naming only the local file.
TEST_F(Downloads, ANameWithFoldersIsFetchedFromThePagesServer) {
  SetSaveDialogShownHook([&](TSaveDialogShown& d) { d.Choose(target + "/" + d.fileName); });
  Request(server.Url(""), "bytes/700");
  Request(server.Url("/bytes/900"), "sub/given.bin");
  ASSERT_TRUE(RunUntil([&] { return finished.size() == 2; }));
  EXPECT_EQ(fixture::FileContent(target + "/700"), fixture::ServerPattern(700));
  EXPECT_EQ(fixture::FileContent(target + "/given.bin"), fixture::ServerPattern(900));
}

TEST_F(Downloads, SaveDialogAnsweredByRealKeys) {
  // The user types the whole path into the dialog's name field and presses
  // Enter (XTest keys to the dialog, once it has the input focus).
  const std::string path = target + "/typed.bin";
  TTimer typing;
  typing.SetInterval(200);
  typing.OnTimer = [&](TTimer& t) {
    t.SetEnabled(false);
    fixture::CommandOutput("xdotool search --name '^另存为$' windowfocus --sync key ctrl+a type --delay 5 '" + path +
                           "'");
    fixture::CommandOutput("xdotool key Return");
  };
  SetSaveDialogShownHook([&](TSaveDialogShown&) { typing.SetEnabled(true); });
  Request(server.Url("/bytes/4000"), "proposed.bin");
  ASSERT_TRUE(RunUntil([&] { return !finished.empty(); }));
  EXPECT_EQ(finished, std::vector<std::string>{path});
  EXPECT_EQ(fixture::FileContent(path), fixture::ServerPattern(4000));
}

TEST_F(Downloads, CancelledSaveDialogFetchesNothingAndPrintWithoutClientAsksWhereToSave) {
  int shown = 0;
  SetSaveDialogShownHook([&](TSaveDialogShown& d) {
    if (++shown == 1) return d.Cancel();
    d.Choose(target + "/second.bin");
  });
  Request(server.Url("/bytes/10?first"), "first.bin");
  // A print request without a print client goes through the save dialog.
  Request(server.Url("/bytes/20?second"), "second.bin", "1", "print");
  ASSERT_TRUE(RunUntil([&] { return !finished.empty(); }));
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(server.RequestsFor("/bytes/10?first").empty());
  EXPECT_EQ(fixture::FileContent(target + "/second.bin"), fixture::ServerPattern(20));
  EXPECT_FALSE(fs::exists(folder.Path() + "print"));
}

TEST_F(Downloads, FilesOneAfterAnotherEachHoldOnlyTheirOwnBody) {
  Worker().AddTask(server.Url("/bytes/200000"), target + "/big.bin");
  Worker().AddTask(server.Url("/bytes/1000"), target + "/small.bin");
  Worker().AddTask(server.Url("/bytes/200000"), target + "/small.bin");  // replaces it
  Worker().AddTask(server.Url("/bytes/1000"), target + "/small.bin");
  ASSERT_TRUE(RunUntil([&] { return finished.size() == 4; }));
  EXPECT_EQ(fixture::FileContent(target + "/big.bin"), fixture::ServerPattern(200000));
  EXPECT_EQ(fixture::FileContent(target + "/small.bin"), fixture::ServerPattern(1000));
  EXPECT_EQ(FilesIn(target), (std::set<std::string>{"big.bin", "small.bin"}));
}

TEST_F(Downloads, FailedDownloadLeavesNoFileIsLoggedAndTheWorkerGoesOn) {
  const char* failing[] = {"/status/404", "/cut/100000", "/stall/100000", "/nothing-here.bin"};
  for (const char* path : failing) {
    SCOPED_TRACE(path);
    const std::string n = std::to_string(finished.size());
    const std::string bad = target + "/bad" + n, good = target + "/good" + n;
    // Each download has its own limits: the stalled body fails after a
    // second; the good one has the usual ones, so its answer, held back
    // longer than that, still arrives.
    SetDownloadTimeouts({5, 1});
    Worker().AddTask(server.Url(path), bad);
    ASSERT_TRUE(RunUntil([&] { return log->Has("下载文件[" + bad + "]出错[", 7); }));
    SetDownloadTimeouts({});
    const size_t before = finished.size();
    const std::string held = "/hold/good" + n + "/bytes/3000";
    Worker().AddTask(server.Url(held), good);
    ASSERT_TRUE(RunUntil([&] { return !server.RequestsFor(held).empty(); }));
    fixture::RunFor(1500);
    THttpClient().Get(server.Url("/release/good" + n), [](const char*, size_t) { return true; });
    ASSERT_TRUE(RunUntil([&] { return finished.size() == before + 1; }));
    EXPECT_EQ(finished.back(), good);
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_EQ(fixture::FileContent(good), fixture::ServerPattern(3000));
  }
  // Only the good files: no temporary and no partial body stayed behind.
  EXPECT_EQ(FilesIn(target), (std::set<std::string>{"good0", "good1", "good2", "good3"}));
  // A body cut short may have reported its share so far, never the whole.
  for (const auto& c : Calls()) {
    if (c.values[1].IsText() && c.values[1].AsText().rfind(target + "/bad", 0) == 0) {
      EXPECT_LT(c.values[2].AsInt64(), 100);
    }
  }
}

TEST_F(Downloads, BodiesWithoutAnnouncedLengthArriveWithoutProgressShares) {
  Worker().AddTask(server.Url("/bytes/0"), target + "/empty.bin");
  Worker().AddTask(server.Url("/chunked/50000"), target + "/chunked.bin");
  ASSERT_TRUE(RunUntil([&] { return finished.size() == 2; }));
  EXPECT_TRUE(fs::exists(target + "/empty.bin"));
  EXPECT_EQ(fs::file_size(target + "/empty.bin"), 0u);
  EXPECT_EQ(fixture::FileContent(target + "/chunked.bin"), fixture::ServerPattern(50000));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(Downloads, SeveralFilesGoIntoThePickedFolderWithTheirShareOfTheRequest) {
  std::string caption;
  bool offersNewFolder = true;
  SetFolderDialogShownHook([&](TFolderDialogShown& d) {
    caption = d.caption;
    offersNewFolder = d.createFolders;
    d.Choose(target);
  });
  Request(server.Url("/bytes"), "1000;2000;3000;4000");
  ASSERT_TRUE(RunUntil([&] { return Calls().size() == 4; }));
  EXPECT_EQ(caption, "请选择目录");
  EXPECT_FALSE(offersNewFolder);
  int64_t percent[] = {25, 50, 75, 100};
  std::vector<TPageCall> progress = Calls();
  for (size_t i = 0; i < 4; ++i) {
    std::string path = target + "/" + std::to_string((i + 1) * 1000);
    EXPECT_EQ(progress[i].name, "OnDownMultiFileProgressEvent");
    EXPECT_EQ(progress[i].values, (TValueList{target, path, percent[i]}));
    EXPECT_EQ(fixture::FileContent(path), fixture::ServerPattern((i + 1) * 1000));
  }
  EXPECT_TRUE(finished.empty());  // the user is asked about single files only
}

TEST_F(Downloads, SeveralFilesCountFailedOnesButReportOnlyThoseThatArrived) {
  SetFolderDialogShownHook([&](TFolderDialogShown& d) { d.Choose(target); });
  Request(server.Url("/bytes"), "http://127.0.0.1:1/x.bin;100;" + server.Url("/status/500") + ";200");
  ASSERT_TRUE(RunUntil([&] { return log->Has("下载文件[" + target + "/500]出错[", 7) && Calls().size() == 2; }));
  std::vector<TPageCall> progress = Calls();
  EXPECT_EQ(progress[0].values, (TValueList{target, target + "/100", int64_t{50}}));
  EXPECT_EQ(progress[1].values, (TValueList{target, target + "/200", int64_t{100}}));
  EXPECT_EQ(FilesIn(target), (std::set<std::string>{"100", "200"}));
}

// The folder the user picks keeps every file it holds, hidden ones
// included: a name of the list that is taken there, or that the request
// itself wrote already, goes beside it under a free name, which the
// progress call reports; a name beginning with a dot loses it, so no page
// makes a hidden file.
TEST_F(Downloads, SeveralFilesReplaceNothingInThePickedFolderAndMakeNoHiddenFile) {
  folder.WriteFile("saved/keep.txt", "the user's");
  folder.WriteFile("saved/.bashrc", "the user's shell");
  SetFolderDialogShownHook([&](TFolderDialogShown& d) { d.Choose(target); });
  Request(server.Url("/bytes/100"), "keep.txt;.bashrc;d1/same.txt;d2\\same.txt;..x");
  ASSERT_TRUE(RunUntil([&] { return Calls().size() == 5; })) << Calls().size();
  std::vector<std::string> placed;
  for (const auto& c : Calls()) placed.push_back(c.values.at(1).AsText());
  EXPECT_EQ(placed, (std::vector<std::string>{target + "/keep (1).txt", target + "/bashrc", target + "/same.txt",
                                              target + "/same (1).txt", target + "/x"}));
  EXPECT_EQ(FilesIn(target),
            (std::set<std::string>{"keep.txt", ".bashrc", "keep (1).txt", "bashrc", "same.txt", "same (1).txt", "x"}));
  EXPECT_EQ(fixture::FileContent(target + "/keep.txt"), "the user's");
  EXPECT_EQ(fixture::FileContent(target + "/.bashrc"), "the user's shell");
  for (const auto& p : placed) EXPECT_EQ(fixture::FileContent(p), fixture::ServerPattern(100)) << p;
}

// Names as long as the folder's file system takes (81 Chinese characters
// and an extension are 247 bytes; 255 is the most) download through the
// save dialog and in a several-file list.
TEST_F(Downloads, NamesAsLongAsTheFileSystemTakesDownloadThroughTheDialogAndInAList) {
  std::string chinese;
  for (int i = 0; i < 81; ++i) chinese += "报";
  const std::vector<std::string> names = {chinese + ".txt", std::string(251, 'n') + ".bin"};
  SetSaveDialogShownHook([&](TSaveDialogShown& d) { d.Choose(target + "/one/" + d.fileName); });
  SetFolderDialogShownHook([&](TFolderDialogShown& d) { d.Choose(target + "/list"); });
  fs::create_directories(target + "/one");
  fs::create_directories(target + "/list");
  for (const auto& name : names) Request(server.Url("/bytes/300"), name);
  Request(server.Url("/bytes/400"), names[0] + ";" + names[1]);
  ASSERT_TRUE(RunUntil([&] {
    size_t several = 0;
    for (const auto& c : Calls()) several += c.name == "OnDownMultiFileProgressEvent";
    return finished.size() == 2 && several == 2;
  })) << "logged: " << (log->Lines().empty() ? "" : log->Lines().back().first);
  for (const auto& name : names) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes");
    EXPECT_EQ(fixture::FileContent(target + "/one/" + name), fixture::ServerPattern(300));
    EXPECT_EQ(fixture::FileContent(target + "/list/" + name), fixture::ServerPattern(400));
  }
  EXPECT_EQ(FilesIn(target + "/one"), (std::set<std::string>{names[0], names[1]}));
  EXPECT_EQ(FilesIn(target + "/list"), (std::set<std::string>{names[0], names[1]}));
}

TEST_F(Downloads, PrintRoadFetchesOffTheMainLoopThenCallsThePrintClient) {
  folder.Install("lib", PRINTCLIENT_FIXTURE);
  mgr = new TModuleMgr();
  mgr->LoadModulesFromDir(folder.Path() + "lib");
  FixtureClearEvents();

  // The server holds the answer until the test releases it: the request
  // handler has returned and the main loop runs meanwhile.
  Request(server.Url("/hold/p1/bytes/5000"), "a.bin", "1", "print\\out");
  const std::string file = folder.Path() + "print/out/a.bin";
  EXPECT_TRUE(fs::is_directory(folder.Path() + "print/out"));
  EXPECT_TRUE(log->Has("创建本地文件夹：" + folder.Path() + "print/out", 7));
  bool ticked = false;
  QueueOnMainThread([&] { ticked = true; });
  ASSERT_TRUE(RunUntil([&] { return ticked; }));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(FixtureEvents().empty());

  THttpClient release;
  ASSERT_TRUE(release.Get(server.Url("/release/p1"), [](const char*, size_t) { return true; }).Ok());
  std::string want = "PrintClient.so:print a.bin dir=print\\out present";
  ASSERT_TRUE(RunUntil([&] { return !FixtureEvents().empty(); }));
  EXPECT_EQ(FixtureEvents(), std::vector<std::string>{want});
  EXPECT_EQ(fixture::FileContent(file), fixture::ServerPattern(5000));
  EXPECT_TRUE(log->Has("url:" + server.Url("/hold/p1/bytes/5000"), 7));
  EXPECT_TRUE(finished.empty());
}

// Only the print switch "1" prints; any other goes where the save dialog
// says, print client or not.
TEST_F(Downloads, APrintSwitchOtherThanOneTakesTheSaveDialogWithAPrintClientPresent) {
  folder.Install("lib", PRINTCLIENT_FIXTURE);
  mgr = new TModuleMgr();
  mgr->LoadModulesFromDir(folder.Path() + "lib");
  FixtureClearEvents();
  std::vector<std::string> proposed;
  SetSaveDialogShownHook([&](TSaveDialogShown& d) {
    proposed.push_back(d.fileName);
    d.Choose(target + "/" + d.fileName);
  });
  const std::vector<std::string> switches = {"", "0", "2", "true", " 1"};
  for (size_t i = 0; i < switches.size(); ++i)
    Request(server.Url("/bytes/10"), "p" + std::to_string(i) + ".bin", switches[i], "print");
  ASSERT_TRUE(RunUntil([&] { return finished.size() == switches.size(); }));
  EXPECT_EQ(proposed, (std::vector<std::string>{"p0.bin", "p1.bin", "p2.bin", "p3.bin", "p4.bin"}));
  EXPECT_TRUE(FixtureEvents().empty());
  EXPECT_FALSE(fs::exists(folder.Path() + "print"));
}

TEST_F(Downloads, PrintFolderOutsideThePlaceForPrintsIsRefused) {
  folder.Install("lib", PRINTCLIENT_FIXTURE);
  mgr = new TModuleMgr();
  mgr->LoadModulesFromDir(folder.Path() + "lib");
  FixtureClearEvents();
  // The program's own files, some reached through a folder linked to the
  // program folder or to the executable's.
  folder.WriteFile("Root.ini", "[Default]\r\nReg=conf\\Reg.xml\r\n");
  fs::create_directory_symlink(folder.Path(), folder.Path() + "top");
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  const fs::path self(std::string(exe, static_cast<size_t>(n)));
  fs::create_directory_symlink(self.parent_path(), folder.Path() + "bin");
  struct Case {
    std::string dir, name;
  } cases[] = {{"..\\outside", "a.bin"}, {"System", "a.bin"},     {"lib", "a.bin"},        {"webext", "a.bin"},
               {"/tmp", "a.bin"},         {"", "a.bin"},           {"print", "x.so"},       {"print", "m.bpl"},
               {"log", "log.log"},        {"renderLog", "log.log"}, {"Cache\\sub", "c.bin"}, {"conf", "Reg.xml"},
               {"top", "config.cfg"},     {"top", "Config.ini"},   {"top", "Root.ini"},
               {"bin", self.filename().string()}};
  for (const auto& c : cases) Request(server.Url("/bytes/10?refused"), c.name, "1", c.dir);
  // A good request after them: when it has printed, the refused ones are long done.
  Request(server.Url("/bytes/10?good"), "ok.bin", "1", "print");
  ASSERT_TRUE(RunUntil([&] { return !FixtureEvents().empty(); }));
  EXPECT_EQ(FixtureEvents(), std::vector<std::string>{"PrintClient.so:print ok.bin dir=print present"});
  EXPECT_TRUE(server.RequestsFor("/bytes/10?refused").empty());
  EXPECT_FALSE(fs::exists(fs::path(folder.Path()).parent_path().parent_path() / "outside"));
  EXPECT_EQ(FilesIn(folder.Path() + "print"), std::set<std::string>{"ok.bin"});
  for (const char* made : {"log", "renderLog", "Cache", "conf", "config.cfg", "Config.ini"})
    EXPECT_FALSE(fs::exists(folder.Path() + made)) << made;
  // One line for each refusal, whatever refused it.
  for (const auto& c : cases)
    EXPECT_TRUE(log->Has("打印下载的目标[" + c.dir + "\\" + c.name + "]不允许，已拒绝", 7)) << c.dir << " " << c.name;
}

// Signed while a token is set, and only to the deployment's own servers:
// another origin never sees the key.
TEST_F(Downloads, SignedRequestsCarryTimeStampAndKeyOnlyWhileATokenIsSetAndOnlyToSigningOrigins) {
  SetSigningOrigins({server.Url("/")});
  SetSigningToken("tok");
  Worker().AddTask(server.Url("/bytes/10?signed=1"), target + "/signed.bin");
  Worker().AddTask(server.SecondUrl("/bytes/10?elsewhere=1"), target + "/elsewhere.bin");
  ASSERT_TRUE(RunUntil([&] { return finished.size() == 2; }));
  SetSigningToken("");
  Worker().AddTask(server.Url("/bytes/10?plain=1"), target + "/plain.bin");
  ASSERT_TRUE(RunUntil([&] { return finished.size() == 3; }));

  auto names = [](const nlohmann::json& request) {
    std::set<std::string> out;
    for (const auto& h : request["headers"]) out.insert(h[0].get<std::string>());
    return out;
  };
  auto signedReq = server.RequestsFor("/bytes/10?signed=1");
  ASSERT_EQ(signedReq.size(), 1u);
  EXPECT_EQ(signedReq[0].value("ver_key_ok", false), true);
  EXPECT_TRUE(names(signedReq[0]).count("time_stamp"));
  EXPECT_FALSE(names(signedReq[0]).count("Rource-URL"));
  for (const char* path : {"/bytes/10?plain=1", "/bytes/10?elsewhere=1"}) {
    auto plainReq = server.RequestsFor(path);
    ASSERT_EQ(plainReq.size(), 1u) << path;
    EXPECT_FALSE(names(plainReq[0]).count("time_stamp")) << path;
    EXPECT_FALSE(names(plainReq[0]).count("ver_key")) << path;
  }

  // The key covers the address as the page gave it; the decoded one is
  // what is requested.
  SetSigningToken("tok");
  const std::string given = server.Url("/bytes/1%30?escaped=1");
  Worker().AddTask(given, target + "/escaped.bin");
  ASSERT_TRUE(RunUntil([&] { return finished.size() == 4; }));
  auto escaped = server.RequestsFor("/bytes/10?escaped=1");
  ASSERT_EQ(escaped.size(), 1u);
  auto stamp = fixture::HeaderValues(escaped[0], "time_stamp");
  ASSERT_EQ(stamp.size(), 1u);
  EXPECT_EQ(fixture::HeaderValues(escaped[0], "ver_key"),
            std::vector<std::string>{SigningKey(std::stoull(stamp[0]), "tok", server.Url("/bytes/1%30"))});
}

// Whether a download is signed is read from the address the HTTP client
// requests, the way it reads it: a page-named address that reads as the
// signing server to a plain reading but goes to another one ("\" before
// "@", or "%2F@" that form decoding turns into a path), or that carries
// user information, gets no key, through the save dialog's worker and
// through the print road. The signing server's own address still does.
TEST_F(Downloads, AnAddressTheHttpClientReadsAsAnotherServerIsNotSigned) {
  folder.Install("lib", PRINTCLIENT_FIXTURE);
  mgr = new TModuleMgr();
  mgr->LoadModulesFromDir(folder.Path() + "lib");
  FixtureClearEvents();
  SetSaveDialogShownHook([&](TSaveDialogShown& d) { d.Choose(target + "/" + d.fileName); });
  SetSigningOrigins({server.Url("/")});
  SetSigningToken("tok");
  const std::string a = "127.0.0.1:" + std::to_string(server.Port());
  const std::string b = "127.0.0.1:" + std::to_string(server.SecondPort());
  const struct {
    std::string url;
    bool print;
    bool toB;          // where the request arrives
    std::string path;  // as it arrives there
    bool signs;
    std::string keyOver = "";  // when the key covers another address than the one the server reads
  } cases[] = {
      {"http://" + a + "\\@" + b + "/bytes/10?save-backslash", false, true, "/bytes/10?save-backslash", false},
      {"http://" + a + "\\@" + b + "/bytes/10?print-backslash", true, true, "/bytes/10?print-backslash", false},
      {"http://" + b + "%2F@" + a + "/bytes/10?save-slash", false, true, "/@" + a + "/bytes/10?save-slash", false},
      {"http://" + b + "%2F@" + a + "/bytes/10?print-slash", true, false, "/bytes/10?print-slash", false},
      {"http://user@" + a + "/bytes/10?save-user", false, false, "/bytes/10?save-user", false},
      {"http://" + a + "/bytes/10?save-plain", false, false, "/bytes/10?save-plain", true},
      {"http://" + a + "/bytes/10?print-plain", true, false, "/bytes/10?print-plain", true},
      // A host written percent-encoded: the worker requests the decoded
      // address, which goes to the signing server, and that decides; the
      // key still covers the address as given.
      {"http://%31%32%37.0.0.1:" + std::to_string(server.Port()) + "/bytes/10?save-encoded-host", false, false,
       "/bytes/10?save-encoded-host", true, "http://%31%32%37.0.0.1:" + std::to_string(server.Port()) + "/bytes/10"},
  };
  int n = 0;
  for (const auto& c : cases) Request(c.url, "f" + std::to_string(++n) + ".bin", c.print ? "1" : "", "print");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_TRUE(RunUntil([&] { return !server.RequestsFor(c.path).empty(); }));
    const auto seen = server.RequestsFor(c.path);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value("port", 0), c.toB ? server.SecondPort() : server.Port());
    if (c.signs && !c.keyOver.empty()) {
      const auto stamp = fixture::HeaderValues(seen[0], "time_stamp");
      ASSERT_EQ(stamp.size(), 1u) << seen[0].dump();
      EXPECT_EQ(fixture::HeaderValues(seen[0], "ver_key"),
                std::vector<std::string>{SigningKey(std::stoull(stamp[0]), "tok", c.keyOver)});
    } else if (c.signs) {
      EXPECT_EQ(seen[0].value("ver_key_ok", false), true) << seen[0].dump();
    } else {
      EXPECT_TRUE(fixture::HeaderValues(seen[0], "time_stamp").empty()) << seen[0].dump();
      EXPECT_TRUE(fixture::HeaderValues(seen[0], "ver_key").empty()) << seen[0].dump();
    }
  }
  // Every download whose server had the file is done (the "%2F@" one asked
  // the other server for a path it does not have).
  ASSERT_TRUE(RunUntil([&] { return finished.size() == 4 && FixtureEvents().size() == 3; }));
}

TEST_F(Downloads, ShutDownEndsRunningDownloadsAndLeavesNoFile) {
  SetFolderDialogShownHook([&](TFolderDialogShown& d) { d.Choose(target); });
  Worker().AddTask(server.Url("/stall/100000?one"), target + "/one.bin");
  Worker().AddTask(server.Url("/bytes/10?never"), target + "/never.bin");
  Request(server.Url("/stall"), "100000?multi;100000?multi2");
  ASSERT_TRUE(RunUntil([&] {
    return !server.RequestsFor("/stall/100000?one").empty() && !server.RequestsFor("/stall/100000?multi").empty();
  }));
  worker->Stop();
  StopDownloadWorkers();
  EXPECT_TRUE(FilesIn(target).empty());
  EXPECT_TRUE(server.RequestsFor("/stall/100000?multi2").empty());
  EXPECT_TRUE(server.RequestsFor("/bytes/10?never").empty());
  EXPECT_FALSE(log->Has("下载文件[", 7));  // stopping is no failure
  Worker().AddTask(server.Url("/bytes/10?after"), target + "/after.bin");  // released unrun
}

}  // namespace
