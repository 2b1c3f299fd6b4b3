// The meeting module end to end: the real corvane executable with
// MeetingLink.so in its program folder's "lib", a page of the test server
// calling JS_HST, the current user's registry store naming a stand-in
// meeting client that records its arguments and runs until told to quit,
// and openbox, so minimising and restoring really happen (the page sees
// them as its visibility).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestFixtures.h"

namespace fs = std::filesystem;

namespace {

const char* const kPassword = "pw;123 x";

using fixture::Lines;
using fixture::WaitFor;

bool Alive(int pid) { return kill(pid, 0) == 0; }

class Meeting : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.InstallCorvane(CORVANE_EXE);
    // The server's folder: the page, and the commands the test writes.
    fs::copy_file(PAGES "/meeting.html", site.Path() + "meeting.html");
    fs::create_directories(site.Path() + "cmd");
    // The stand-in client, outside the program folder.
    client.WriteFile("fmclient.sh",
                     "#!/bin/sh\n"
                     "d=$(dirname \"$0\")\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args.$$\"\n"
                     "echo $$ >> \"$d/starts\"\n"
                     "while [ ! -e \"$d/quit\" ]; do sleep 0.1; done\n"
                     "echo $$ >> \"$d/quits\"\n");
    chmod((client.Path() + "fmclient.sh").c_str(), 0755);
    if (const char* xdg = getenv("XDG_CONFIG_HOME")) savedXdg_ = xdg;
    setenv("XDG_CONFIG_HOME", (home.Path() + "config").c_str(), 1);
    server = std::make_unique<fixture::TTestServer>(site.Path());
  }

  void TearDown() override {
    client.WriteFile("quit", "");  // no stand-in outlives the test
    if (corvane && corvane->Wait(0) == -1) Terminate();
    if (savedXdg_)
      setenv("XDG_CONFIG_HOME", savedXdg_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  // The client as its installer records it: a Windows-style path.
  void InstallClient(const std::string& program = "fmclient.sh") {
    std::string path = client.Path() + program;
    std::replace(path.begin(), path.end(), '/', '\\');
    home.WriteFile("config/Corvane/HKEY_CURRENT_USER.ini",
                   "[Software\\Fastonz\\FMDesktop]\r\nFilePath=" + path + "\r\n");
  }

  void Start() {
    corvane = std::make_unique<fixture::TChildProcess>(std::vector<std::string>{
        folder.Path() + "corvane", "x", "config.cfg", server->Url("/meeting.html")});
  }

  // The page's reports in the page's order, each as its query text.
  std::vector<std::string> Reports() const {
    std::map<int, std::string> bySeq;
    for (const auto& r : server->Requests()) {
      const std::string path = r["path"];
      if (path.rfind("/report/", 0) != 0) continue;
      const size_t q = path.find('?');
      bySeq[std::stoi(path.substr(8, q - 8))] = q == std::string::npos ? "" : path.substr(q + 1);
    }
    std::vector<std::string> out;
    for (auto& [seq, what] : bySeq) out.push_back(what);
    return out;
  }
  bool Reported(const std::string& what) const {
    auto r = Reports();
    return std::find(r.begin(), r.end(), what) != r.end();
  }
  size_t IndexOf(const std::string& what) const {
    auto r = Reports();
    return static_cast<size_t>(std::find(r.begin(), r.end(), what) - r.begin());
  }
  bool WaitReport(const std::string& what) { return WaitFor([&] { return Reported(what); }); }
  // Waits until every report the page numbered below the highest one that
  // arrived has arrived too: what the page did before it is all there.
  bool NoReportMissing() const {
    return WaitFor([&] {
      int count = 0, highest = -1;
      for (const auto& r : server->Requests()) {
        const std::string path = r["path"];
        if (path.rfind("/report/", 0) != 0) continue;
        ++count;
        highest = std::max(highest, std::stoi(path.substr(8)));
      }
      return count == highest + 1;
    });
  }

  // Runs script in the page; its result as the page reported it.
  std::string Command(const std::string& script) {
    const std::string n = std::to_string(commands_++);
    const std::string tmp = site.Path() + "cmd/." + n;
    std::ofstream(tmp) << script;
    fs::rename(tmp, site.Path() + "cmd/" + n + ".js");
    std::string result = "<no answer>";
    WaitFor([&] {
      for (const std::string& r : Reports())
        if (r.rfind("cmd=" + n + "&r=", 0) == 0)
          return result = fixture::PercentDecoded(r.substr(r.find("&r=") + 3)), true;
      return false;
    });
    return result;
  }

  std::string OpenMeeting() {
    return Command("JS_HST.hstMeetingOpen('127.0.0.1', '9000', 'user name', 'pw;123 x', '12')");
  }

  std::vector<std::string> Starts() const {
    return client.Exists("starts") ? Lines(client.ReadFile("starts")) : std::vector<std::string>{};
  }
  int ClientPid() {
    EXPECT_TRUE(WaitFor([&] { return !Starts().empty(); })) << "the client did not start";
    return Starts().empty() ? -1 : std::stoi(Starts()[0]);
  }

  int Terminate() {
    kill(corvane->Pid(), SIGTERM);
    return corvane->Wait(30000);
  }

  static std::string BoxWindow() {
    std::string id = fixture::CommandOutput("xdotool search --onlyvisible --name '^温馨提示$' 2>/dev/null | head -1");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
  }

  // Every log the program folder holds.
  std::string Logs() const {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(folder.Path()))
      if (e.is_regular_file() && !e.is_symlink() && e.path().extension() == ".log")
        all += fixture::FileContent(e.path());
    return all;
  }

  fixture::TWindowManager wm;
  fixture::TProgramFolder folder, site, client, home;
  std::unique_ptr<fixture::TTestServer> server;
  std::unique_ptr<fixture::TChildProcess> corvane;
  int commands_ = 0;
  std::optional<std::string> savedXdg_;
};

TEST_F(Meeting, PagesSeeJsHstOnlyWhenTheModuleIsInLib) {
  struct Case {
    bool inLib;
    const char* seen;
  } cases[] = {{true, "jshst=object"}, {false, "jshst=undefined"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inLib ? "lib" : "registry only");
    fixture::TProgramFolder other;
    other.InstallCorvane(CORVANE_EXE);
    if (c.inLib) {
      other.Install("lib", MEETINGLINK_MODULE);
    } else {
      // Listed only in the framework registry: the browser process alone loads it.
      other.Install("extra", MEETINGLINK_MODULE);
      other.WriteFile("Config.xml",
                      "<Doc><SYSTEM><LOADMODULE><USER R=\"Module=($APP_PATH)extra\\MeetingLink.so;load=True\"/>"
                      "</LOADMODULE></SYSTEM></Doc>");
    }
    fixture::TChildProcess run(
        {other.Path() + "corvane", "x", "config.cfg", server->Url("/meeting.html")});
    EXPECT_TRUE(WaitReport(c.seen)) << testing::PrintToString(Reports());
    kill(run.Pid(), SIGTERM);
    EXPECT_EQ(run.Wait(30000), 0);
  }
}

TEST_F(Meeting, WatchedMeetingStartsTheClientOnceClosesItAndTellsThePageBeforeTheRestore) {
  folder.Install("lib", MEETINGLINK_MODULE);
  folder.WriteFile("Config.ini", "[MeetingLink.so]\r\nopen_mode=0\r\n");
  InstallClient();
  Start();
  ASSERT_TRUE(WaitReport("jshst=object"));
  EXPECT_EQ(OpenMeeting(), "0");
  const int pid = ClientPid();
  ASSERT_TRUE(WaitFor([&] { return client.Exists("args." + std::to_string(pid)); }));
  // One argument per value: the blank and the semicolon stay inside theirs.
  EXPECT_EQ(Lines(client.ReadFile("args." + std::to_string(pid))),
            (std::vector<std::string>{"-link", "TCP:127.0.0.1:9000", "-uname", "user name", "-upwd", kPassword,
                                      "-rid", "12", "-utype", "1", "-run", "RV"}));
  ASSERT_TRUE(WaitReport("vis=hidden")) << "not minimised";

  // A second open while the meeting runs starts nothing.
  EXPECT_EQ(OpenMeeting(), "0");
  // Closing ends the client (terminated: it never saw "quit").
  EXPECT_EQ(Command("JS_HST.hstMeetingClose()"), "0");
  ASSERT_TRUE(WaitFor([&] { return !Alive(pid); })) << "the client still runs, or was never reaped";
  ASSERT_TRUE(WaitReport("vis=visible")) << testing::PrintToString(Reports());
  // The page is told while still minimised, and the restore follows (the
  // server may get the page's reports in another order).
  ASSERT_TRUE(WaitReport("closed=hidden&args=0")) << testing::PrintToString(Reports());
  EXPECT_LT(IndexOf("vis=hidden"), IndexOf("closed=hidden&args=0"));
  EXPECT_LT(IndexOf("closed=hidden&args=0"), IndexOf("vis=visible"));
  EXPECT_EQ(Starts().size(), 1u);
  EXPECT_FALSE(client.Exists("quits"));

  // A new meeting after the end starts the client again. The page learns
  // of the minimise a moment after the window manager carried it out: the
  // client ends only once it has, as the first one did.
  EXPECT_EQ(OpenMeeting(), "0");
  ASSERT_TRUE(WaitFor([&] { return Starts().size() == 2; }));
  ASSERT_TRUE(WaitFor([&] {
    auto r = Reports();
    return std::count(r.begin(), r.end(), "vis=hidden") == 2;
  })) << "not minimised again " << testing::PrintToString(Reports());
  client.WriteFile("quit", "");
  ASSERT_TRUE(WaitFor([&] {
    auto r = Reports();
    return std::count(r.begin(), r.end(), "closed=hidden&args=0") == 2;
  })) << testing::PrintToString(Reports());
  EXPECT_EQ(Terminate(), 0);
  EXPECT_EQ(Logs().find(kPassword), std::string::npos) << "the password was logged";
}

TEST_F(Meeting, InPlaceMeetingKeepsThePageWorkingAndRestoresWhenTheClientEnds) {
  folder.Install("lib", MEETINGLINK_MODULE);
  folder.WriteFile("tool.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
  chmod((folder.Path() + "tool.sh").c_str(), 0755);
  InstallClient();  // no open_mode: "1"
  Start();
  ASSERT_TRUE(WaitReport("jshst=object"));
  EXPECT_EQ(OpenMeeting(), "0");
  const int pid = ClientPid();
  ASSERT_TRUE(WaitReport("vis=hidden")) << "not minimised";

  // The browser process still answers the page while the client runs.
  EXPECT_EQ(Command("JS_MAIN.ExecuteApplication('tool.sh', 'during meeting'); 'sent'"), "sent");
  EXPECT_TRUE(WaitFor([&] { return folder.Exists("tool.sh.args"); })) << "the browser process is held";
  // Neither closing nor a second open reach an in-place meeting.
  EXPECT_EQ(Command("JS_HST.hstMeetingClose()"), "0");
  EXPECT_EQ(OpenMeeting(), "0");
  EXPECT_EQ(Command("'after'"), "after");
  EXPECT_TRUE(Alive(pid));

  client.WriteFile("quit", "");
  ASSERT_TRUE(WaitReport("vis=visible")) << "not restored";
  EXPECT_LT(IndexOf("vis=hidden"), IndexOf("vis=visible"));
  EXPECT_TRUE(WaitFor([&] { return !Alive(pid); })) << "not reaped";
  EXPECT_EQ(Starts().size(), 1u);
  ASSERT_TRUE(NoReportMissing()) << testing::PrintToString(Reports());
  for (const std::string& r : Reports()) EXPECT_EQ(r.rfind("closed=", 0), std::string::npos) << r;
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(Meeting, WithoutTheClientsKeyTheUserIsToldAndNothingStarts) {
  folder.Install("lib", MEETINGLINK_MODULE);
  // The store exists but lacks the client's key.
  home.WriteFile("config/Corvane/HKEY_CURRENT_USER.ini", "[Software\\Other]\r\nFilePath=/bin/true\r\n");
  Start();
  ASSERT_TRUE(WaitReport("jshst=object"));
  EXPECT_EQ(OpenMeeting(), "0");
  // The box, answered as a person would: Enter on its focused OK button.
  ASSERT_TRUE(WaitFor([&] { return !BoxWindow().empty(); })) << "no box";
  EXPECT_TRUE(WaitFor([&] {
    const std::string id = BoxWindow();
    if (id.empty()) return true;
    fixture::CommandOutput("xdotool windowactivate --sync " + id + " 2>&1; xdotool key --clearmodifiers Return");
    return false;
  })) << "the box stayed";
  EXPECT_TRUE(WaitFor([&] { return Logs().find("没有找到注册表信息") != std::string::npos; })) << Logs();
  EXPECT_EQ(Command("'still here'"), "still here");
  EXPECT_TRUE(Starts().empty());
  ASSERT_TRUE(NoReportMissing()) << testing::PrintToString(Reports());
  EXPECT_FALSE(Reported("vis=hidden"));
  EXPECT_EQ(Terminate(), 0);
}

// Without the client, a page asks for a meeting 3000 times in one script
// turn. The user is told once: each further request is handled (and logged)
// while the box is up, and closing it leaves no other behind. The program
// lives, and a request after that tells the user again.
TEST_F(Meeting, ABurstOfRequestsWithoutTheClientShowsOneBox) {
  folder.Install("lib", MEETINGLINK_MODULE);
  Start();  // no registry store at all
  ASSERT_TRUE(WaitReport("jshst=object"));
  EXPECT_EQ(Command("for (var i = 0; i < 3000; ++i) JS_HST.hstMeetingOpen('h', '9000', 'u', 'p', '12'); 'sent'"),
            "sent");
  auto count = [&](const std::string& line) {
    const std::string logs = Logs();
    size_t n = 0;
    for (size_t at = logs.find(line); at != std::string::npos; at = logs.find(line, at + 1)) ++n;
    return n;
  };
  auto handled = [&] { return count("没有找到注册表信息"); };
  auto boxes = [] {
    return std::stoi(fixture::CommandOutput("xdotool search --onlyvisible --name '^温馨提示$' 2>/dev/null | wc -l"));
  };
  ASSERT_TRUE(WaitFor([&] { return handled() == 3000; }, 120000)) << handled() << " requests handled";
  EXPECT_EQ(boxes(), 1);
  EXPECT_EQ(count("对话框[温馨提示]已在显示，未再弹出"), 2999u);
  const std::string box = BoxWindow();
  EXPECT_TRUE(WaitFor([&] {
    if (fixture::CommandOutput("xdotool search --onlyvisible --name '.*' | grep -qx '" + box + "' && echo up") != "up\n")
      return true;
    fixture::CommandOutput("xdotool windowactivate --sync " + box + " 2>&1; xdotool key --clearmodifiers Return");
    return false;
  })) << "the box stayed";
  EXPECT_EQ(boxes(), 0);
  EXPECT_EQ(Command("'still here'"), "still here");
  EXPECT_EQ(boxes(), 0);

  EXPECT_EQ(OpenMeeting(), "0");
  EXPECT_TRUE(WaitFor([&] { return boxes() == 1; })) << "no box for a later request";
  EXPECT_EQ(Terminate(), 0);
}

// A client that cannot start (the registry names a program that is not
// there) ends at once, before the window manager has carried out the
// minimise: the window still comes back.
TEST_F(Meeting, AClientThatCannotStartLeavesTheWindowRestored) {
  folder.Install("lib", MEETINGLINK_MODULE);
  InstallClient("missing.exe");
  Start();
  ASSERT_TRUE(WaitReport("jshst=object"));
  EXPECT_EQ(OpenMeeting(), "0");
  // Long enough for the window manager to carry out the minimise; one it
  // carried out is undone by the restore, which may still be on its way.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(WaitFor([&] { return Command("document.visibilityState") == "visible"; }))
      << testing::PrintToString(Reports());
  EXPECT_TRUE(Starts().empty());
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(Meeting, ClosingTheProgramDuringAWatchedMeetingEndsCleanlyAndLeavesTheClient) {
  folder.Install("lib", MEETINGLINK_MODULE);
  folder.WriteFile("Config.ini", "[MeetingLink.so]\r\nopen_mode=2\r\n");
  InstallClient();
  Start();
  ASSERT_TRUE(WaitReport("jshst=object"));
  EXPECT_EQ(OpenMeeting(), "0");
  const int pid = ClientPid();
  ASSERT_TRUE(WaitReport("vis=hidden"));
  EXPECT_EQ(Terminate(), 0) << "the program did not end cleanly";
  EXPECT_TRUE(Alive(pid)) << "the client was ended with the program";
  client.WriteFile("quit", "");
  EXPECT_TRUE(WaitFor([&] { return client.Exists("quits"); }));
  EXPECT_FALSE(Reported("closed=hidden&args=0"));
  EXPECT_EQ(Logs().find(kPassword), std::string::npos) << "the password was logged";
}

}  // namespace
