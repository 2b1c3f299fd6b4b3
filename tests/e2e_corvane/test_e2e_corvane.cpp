// The corvane executable end to end: started as a user starts it, in a
// temporary program folder, on pages of the test server.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ConfigContainer.h"
#include "ScreenPixels.h"
#include "TestFixtures.h"

namespace fs = std::filesystem;

namespace {

using fixture::Container;
using fixture::FileContent;
using fixture::Lines;
using fixture::OlderForm;
using fixture::Restored;
using fixture::WaitFor;

// For a query value: everything but letters and digits escaped.
std::string Escaped(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The values of a query (after "?"), unescaped.
std::map<std::string, std::string> QueryValues(const std::string& path) {
  std::map<std::string, std::string> out;
  std::istringstream in(path.substr(path.find('?') + 1));
  for (std::string pair; std::getline(in, pair, '&');) {
    const size_t eq = pair.find('=');
    out[pair.substr(0, eq)] = eq == std::string::npos ? "" : fixture::PercentDecoded(pair.substr(eq + 1));
  }
  return out;
}

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A program folder with the real executable and its libraries, Log.so in
// "System" and the recording module in "lib".
class Corvane : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.InstallCorvane(CORVANE_EXE);
    folder.Install("lib", RECORDER_MODULE);
    server = std::make_unique<fixture::TTestServer>(PAGES, token);
  }

  // `runAs`: what the command line begins with (another user, say).
  void Start(const std::string& pageQuery, const std::string& windowParams = "",
             std::vector<std::string> runAs = {}) {
    StartAt(server->Url("/page.html" + pageQuery), windowParams, std::move(runAs));
  }

  // The third argument as given, empty included.
  void StartAt(const std::string& startAddress, const std::string& windowParams = "",
               std::vector<std::string> runAs = {}) {
    // The file dialogs keep what they remember (recent folders, the name
    // field's mode) under the user's folders: each start has its own.
    setenv("XDG_CONFIG_HOME", (folder.Path() + "xdg-config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder.Path() + "xdg-data").c_str(), 1);
    std::vector<std::string> argv = std::move(runAs);
    for (const std::string& arg : {folder.Path() + "corvane", std::string("x"), std::string("config.cfg"), startAddress})
      argv.push_back(arg);
    if (!windowParams.empty()) argv.push_back(windowParams);
    client = std::make_unique<fixture::TChildProcess>(argv);
  }

  // The desktop's default application for text and HTML files and for
  // "corvanetest:" addresses, in this start's user folders: a recorder
  // that appends what it was given to opened.txt.
  void InstallOpener() {
    WriteScript("opener.sh", "opened.txt");
    folder.WriteFile("xdg-data/applications/corvane-opener.desktop",
                     "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + folder.Path() +
                         "opener.sh %u\nMimeType=text/plain;text/html;x-scheme-handler/corvanetest;\n");
    folder.WriteFile("xdg-config/mimeapps.list",
                     "[Default Applications]\ntext/plain=corvane-opener.desktop\ntext/html=corvane-opener.desktop\n"
                     "x-scheme-handler/corvanetest=corvane-opener.desktop\n");
  }

  // What the opener was given, a local file as its path.
  std::set<std::string> Opened() const {
    std::set<std::string> out;
    if (!folder.Exists("opened.txt")) return out;
    for (std::string l : Lines(folder.ReadFile("opened.txt")))
      out.insert(l.rfind("file://", 0) == 0 ? l.substr(7) : l);
    return out;
  }

  bool Reported(const std::string& path) {
    return WaitFor([&] { return !server->RequestsFor(path).empty(); });
  }

  // Whether the client ends within `ms` (never scaled): for checks that it
  // goes on.
  bool EndsWithin(int ms) {
    return fixture::ComesWithin([&] { return client->Wait(0) != -1; }, ms);
  }

  // SIGTERM closes the main window; the process ends on its own.
  int Terminate() {
    kill(client->Pid(), SIGTERM);
    return client->Wait(30000);
  }

  // Presses Enter in the message box titled `caption`, as a person would;
  // the box may be found before it can take the focus, so this retries.
  bool AnswerBox(const std::string& caption) {
    return WaitFor([&] {
      return fixture::CommandOutput("xdotool search --name '^" + caption +
                                    "$' windowfocus --sync key Return >/dev/null 2>&1 && echo ok") == "ok\n";
    });
  }

  // Sends `keys` (an xdotool key/type sequence) to the window titled
  // `caption` until it is gone, as a person answering it would. xdotool's
  // status says nothing here: it may fail on a window that its own keys
  // just closed.
  bool AnswerWith(const std::string& caption, const std::string& keys, const std::string& thenKeys = "") {
    if (!WaitFor([&] { return WindowsTitled(caption) > 0; })) return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
      fixture::CommandOutput("xdotool search --onlyvisible --name '^" + caption + "$' windowfocus --sync " + keys +
                             " >/dev/null 2>&1");
      if (!thenKeys.empty()) fixture::CommandOutput("xdotool " + thenKeys + " >/dev/null 2>&1");
      if (WaitFor([&] { return WindowsTitled(caption) == 0; }, 5000)) return true;
    }
    return false;
  }

  // A file dialog answered by typing the whole path into its name field.
  bool TypeInto(const std::string& caption, const std::string& text) {
    return AnswerWith(caption, "key ctrl+a type --delay 5 '" + text + "'", "key Return");
  }

  // The visible windows titled `caption`, by id.
  std::set<std::string> BoxIds(const std::string& caption) {
    std::set<std::string> out;
    for (const std::string& id :
         Lines(fixture::CommandOutput("xdotool search --onlyvisible --name '^" + caption + "$' 2>/dev/null")))
      if (!id.empty()) out.insert(id);
    return out;
  }

  bool Shown(const std::string& id) {
    return fixture::CommandOutput("xdotool search --onlyvisible --name '.*' 2>/dev/null | grep -qx " + id +
                                  " && echo up") == "up\n";
  }

  // AnswerWith for the window `id`, where more than one has its title over
  // time.
  bool AnswerWindow(const std::string& id, const std::string& keys, const std::string& thenKeys = "") {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!Shown(id)) return true;
      fixture::CommandOutput("xdotool windowfocus --sync " + id + " " + keys + " >/dev/null 2>&1");
      if (!thenKeys.empty()) fixture::CommandOutput("xdotool " + thenKeys + " >/dev/null 2>&1");
      if (WaitFor([&] { return !Shown(id); }, 5000)) return true;
    }
    return false;
  }

  // The one window titled `caption` that is not `before` once it shows.
  std::string NextBox(const std::string& caption, const std::string& before = "") {
    std::set<std::string> ids;
    if (!WaitFor([&] {
          ids = BoxIds(caption);
          ids.erase(before);
          return !ids.empty();
        }))
      return "";
    return ids.size() == 1 ? *ids.begin() : "several";
  }

  int WindowsTitled(const std::string& caption) {
    return std::stoi(fixture::CommandOutput("xdotool search --onlyvisible --name '^" + caption + "$' | wc -l"));
  }

  // The first request whose path begins with `prefix`.
  std::optional<std::string> RequestStarting(const std::string& prefix) {
    for (const auto& r : server->Requests()) {
      const std::string path = r.value("path", "");
      if (path.rfind(prefix, 0) == 0) return path;
    }
    return std::nullopt;
  }

  // What a start's command line begins with to run corvane as "nobody" in
  // the program folder, which stays root's: a home of that user's own, and
  // what the test reads (the log, the recording module's trace and the
  // registry file, made here) open to that user. Root only.
  std::vector<std::string> AsNobody() {
    const std::string home = folder.Path() + "home/";
    fs::create_directories(home);
    fs::create_directories(folder.Path() + "log");
    folder.WriteFile("module-trace.txt", "");
    folder.WriteFile("Config.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Doc/>\n");
    EXPECT_EQ(chown(home.c_str(), 65534, 65534), 0);
    EXPECT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    EXPECT_EQ(chmod((folder.Path() + "log").c_str(), 0777), 0);
    EXPECT_EQ(chmod((folder.Path() + "module-trace.txt").c_str(), 0666), 0);
    std::vector<std::string> runAs{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                                   "HOME=" + home, "XDG_CONFIG_HOME=" + home + "config", "XDG_DATA_HOME=" + home + "data",
                                   "XDG_CACHE_HOME=" + home + "cache", "XDG_RUNTIME_DIR=" + home + "run"};
    // The X server admits the user through a copy of the test's own key.
    if (const char* key = getenv("XAUTHORITY")) {
      fs::copy_file(key, home + "xauth");
      EXPECT_EQ(chmod((home + "xauth").c_str(), 0644), 0);
      runAs.push_back("XAUTHORITY=" + home + "xauth");
    }
    return runAs;
  }

  // Kills the client's one web process (every window's, as the render log
  // names it) and waits for the window `formId` to log its end.
  bool KillTheWebProcess(const std::string& formId) {
    std::vector<std::string> pids;
    if (!WaitFor([&] { return !(pids = fixture::RenderProcessIds(folder)).empty(); }) || pids.size() != 1 ||
        kill(std::stoi(pids[0]), SIGKILL) != 0)
      return false;
    return WaitFor([&] { return Log().find("[" + formId + "]页面进程已结束：crashed") != std::string::npos; });
  }

  // F5 in the window titled `caption`, as a person presses it.
  void PressF5In(const std::string& caption) {
    fixture::CommandOutput("id=$(xdotool search --name '^" + caption +
                           "$' | head -1); xdotool windowfocus --sync $id; xdotool key --clearmodifiers F5");
  }

  std::string Trace() const { return folder.ReadFile("module-trace.txt"); }
  bool Traced(const std::string& event) const { return Trace().find(" " + event + "\n") != std::string::npos; }
  std::string Log() const { return folder.Exists("log/log.log") ? folder.ReadFile("log/log.log") : ""; }

  void WriteScript(const std::string& name, const std::string& appendTo = "") {
    // Records its arguments, one a line, beside itself (or appends them to
    // `appendTo` in the program folder).
    const std::string out = appendTo.empty() ? "> \"$0.args\"" : ">> \"" + folder.Path() + appendTo + "\"";
    folder.WriteFile(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done " + out + "\n");
    chmod((folder.Path() + name).c_str(), 0755);
  }

  std::optional<std::string> token;
  fixture::TProgramFolder folder;
  std::unique_ptr<fixture::TTestServer> server;
  std::unique_ptr<fixture::TChildProcess> client;
};

TEST_F(Corvane, ShowsThePageWithJsMainAndEndsInOrderOnSigterm) {
  Start("");
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  EXPECT_TRUE(Traced("init"));
  EXPECT_EQ(Terminate(), 0);
  EXPECT_TRUE(Traced("final"));
  // No config.cfg before: the empty text's container, for the user only.
  struct stat st {};
  ASSERT_EQ(stat((folder.Path() + "config.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 16);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Restored(folder.ReadFile("config.cfg")), "");
  EXPECT_NE(folder.ReadFile("Config.ini").find("MainFormHandle="), std::string::npos);
}

// A module's handler that raises, for a window message it subscribed to or
// for its page message, is logged with the window and message; the client
// goes on and ends in order.
TEST_F(Corvane, WhatAModulesHandlersRaiseIsLoggedAndTheClientGoesOn) {
  folder.Install("lib", THROWER_MODULE);
  Start("?act=throw");
  ASSERT_TRUE(Reported("/done.txt?act=throw"));
  ASSERT_TRUE(WaitFor([&] { return Log().find("处理消息[2000]失败:window message fault") != std::string::npos; }))
      << Log();
  EXPECT_NE(Log().find("处理页面消息[thrower_page]失败:page message fault"), std::string::npos) << Log();
  EXPECT_EQ(Terminate(), 0);
  EXPECT_TRUE(Traced("final"));
  EXPECT_EQ(folder.ReadFile("thrower-trace.txt"), "page\npost\nmessage 2000\nfinal\n");
}

// A module's script function that raises what is no exception class (an
// int) gives the page a script error it catches; what that call sent goes
// nowhere, and the same web process answers the next JS_MAIN call.
TEST_F(Corvane, AScriptFunctionRaisingAnythingGivesThePageAnErrorAndItsWebProcessGoesOn) {
  folder.Install("lib", THROWER_MODULE);
  Start("?act=raise");
  std::optional<std::string> done;
  ASSERT_TRUE(WaitFor([&] { return (done = RequestStarting("/done.txt?act=raise")).has_value(); })) << Log();
  const auto values = QueryValues(*done);
  EXPECT_EQ(values.at("caught"), "unknown error");
  EXPECT_EQ(values.at("kept"), "before");  // stored in this web process before the raise
  EXPECT_EQ(Log().find("页面进程已结束"), std::string::npos) << Log();
  EXPECT_EQ(Terminate(), 0);
  EXPECT_EQ(folder.ReadFile("thrower-trace.txt"), "final\n");
}

// Config.ini that cannot be written (something else in its place, a file
// the system will not replace): the main window's handle is logged as not
// written, the page shows, the end is in order and what stands there is as
// it was.
TEST_F(Corvane, AConfigIniThatCannotBeWrittenIsLoggedAndTheStartGoesOn) {
  const std::string ini = folder.Path() + "Config.ini";
  struct Case {
    const char* name;
    std::function<bool()> make, intact;
    std::function<void()> remove;
  } cases[] = {
      {"a folder", [&] { return fs::create_directory(ini) && fs::create_directory(ini + "/inside"); },
       [&] { return fs::is_directory(ini + "/inside"); }, [&] { fs::remove_all(ini); }},
      {"a FIFO", [&] { return mkfifo(ini.c_str(), 0644) == 0; }, [&] { return fs::is_fifo(ini); },
       [&] { fs::remove(ini); }},
      {"an immutable file",
       [&] {
         folder.WriteFile("Config.ini", "[Keep]\r\na=1\r\n");
         return fixture::CommandOutput("chattr +i '" + ini + "' 2>/dev/null && echo ok") == "ok\n";
       },
       [&] { return FileContent(ini) == "[Keep]\r\na=1\r\n"; },
       [&] { fixture::CommandOutput("chattr -i '" + ini + "' 2>/dev/null"); fs::remove(ini); }},
  };
  for (const auto& c : cases) {
    if (!c.make()) {
      std::cout << "skipped (this file system cannot make it): " << c.name << "\n";
      c.remove();
      continue;
    }
    const size_t logged = Log().size(), shown = server->RequestsFor("/report.txt?jsmain=object").size();
    Start("");
    ASSERT_TRUE(WaitFor([&] { return server->RequestsFor("/report.txt?jsmain=object").size() > shown; })) << c.name;
    ASSERT_TRUE(WaitFor([&] { return Log().find("写入配置文件失败:", logged) != std::string::npos; })) << c.name;
    EXPECT_NE(Log().find(ini, logged), std::string::npos) << c.name << Log();
    EXPECT_EQ(Terminate(), 0) << c.name;
    EXPECT_TRUE(c.intact()) << c.name;
    c.remove();
  }
}

// Config.ini written by another tool in Latin-1: a start of corvane
// changes the main window's line and no other byte.
TEST_F(Corvane, AStartChangesOnlyTheMainWindowsLineOfALatin1ConfigIni) {
  const std::string head = "; caf\xe9\r\n[Custom]\r\npath=C:\\Donn\xe9" "es\\x\r\n[Application]\r\nMainFormHandle=";
  folder.WriteFile("Config.ini", head + "0\r\n[Z]\r\nz=\xe9\r\n");
  Start("");
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  EXPECT_EQ(Terminate(), 0);
  const std::string after = folder.ReadFile("Config.ini");
  ASSERT_EQ(after.rfind(head, 0), 0u) << after;
  const size_t end = after.find("\r\n", head.size());
  ASSERT_NE(end, std::string::npos) << after;
  const std::string handle = after.substr(head.size(), end - head.size());
  EXPECT_TRUE(!handle.empty() && handle != "0" && handle.find_first_not_of("0123456789") == std::string::npos)
      << after;
  EXPECT_EQ(after.substr(end), "\r\n[Z]\r\nz=\xe9\r\n");
}

// Config.ini a link to another user's file: a start as root adds the main
// window's line to that file, which stays that user's, with its mode.
TEST_F(Corvane, AConfigIniLinkedToAnotherUsersFileStaysTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root";
  const std::string theirs = folder.Path() + "theirs.ini";
  folder.WriteFile("theirs.ini", "[Theirs]\r\nk=1\r\n");
  ASSERT_EQ(chown(theirs.c_str(), 1000, 1000), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0640), 0);
  fs::create_symlink(theirs, folder.Path() + "Config.ini");
  Start("");
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  EXPECT_EQ(Terminate(), 0);
  EXPECT_TRUE(fs::is_symlink(folder.Path() + "Config.ini"));
  struct stat st {};
  ASSERT_EQ(stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1000u);
  EXPECT_EQ(st.st_gid, 1000u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const std::string after = folder.ReadFile("theirs.ini");
  EXPECT_EQ(after.rfind("[Theirs]\r\nk=1\r\n", 0), 0u) << after;
  EXPECT_NE(after.find("[Application]\r\nMainFormHandle="), std::string::npos) << after;
}

// Config.ini with an access list (mode 0660, group 1234, user 1000 may
// read and write, the group read only): a start as root adds the main
// window's line and keeps the list, the group and the mode, whose group
// bits are the list's mask.
TEST_F(Corvane, AConfigIniKeepsItsAccessListItsGroupAndItsMode) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of group 1234 written by root needs root";
  const std::string ini = folder.Path() + "Config.ini";
  folder.WriteFile("Config.ini", "[Keep]\r\na=1\r\n");
  ASSERT_EQ(chown(ini.c_str(), 0, 1234), 0);
  // version 2; user:: rw-, user:1000: rw-, group:: r--, mask:: rw-, other:: ---
  const std::string acl("\x02\0\0\0"
                        "\x01\0\x06\0\xff\xff\xff\xff"
                        "\x02\0\x06\0\xe8\x03\0\0"
                        "\x04\0\x04\0\xff\xff\xff\xff"
                        "\x10\0\x06\0\xff\xff\xff\xff"
                        "\x20\0\0\0\xff\xff\xff\xff",
                        44);
  if (setxattr(ini.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "the file system of " << ini << " keeps no access lists: " << strerror(errno);
  auto stored = [&] {
    char buf[256];
    ssize_t n = getxattr(ini.c_str(), "system.posix_acl_access", buf, sizeof buf);
    return n < 0 ? std::string("<none>") : std::string(buf, static_cast<size_t>(n));
  };
  const std::string before = stored();
  struct stat st {};
  ASSERT_EQ(stat(ini.c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & 07777, 0660u);
  Start("");
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  EXPECT_EQ(Terminate(), 0);
  const std::string after = folder.ReadFile("Config.ini");
  ASSERT_NE(after.find("[Application]\r\nMainFormHandle="), std::string::npos) << after;
  EXPECT_EQ(stored(), before);
  ASSERT_EQ(stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 1234u);
}

// Config.ini a link to a file not made yet, in a folder that exists: a
// start makes that file, with the main window's line, and the link stays.
TEST_F(Corvane, AConfigIniLinkedToAFileNotYetMadeMakesThatFile) {
  fs::create_directories(folder.Path() + "shared");
  fs::create_symlink("shared/Config.ini", folder.Path() + "Config.ini");
  Start("");
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  EXPECT_EQ(Terminate(), 0);
  EXPECT_TRUE(fs::is_symlink(folder.Path() + "Config.ini"));
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(folder.Path() + "shared/Config.ini")));
  EXPECT_EQ(folder.ReadFile("shared/Config.ini").rfind("[Application]\nMainFormHandle=", 0), 0u)
      << folder.ReadFile("shared/Config.ini");
}

// A program folder of another user: corvane started as "nobody" stores
// neither Config.ini nor config.cfg there, logs both, and shows the page.
TEST_F(Corvane, AProgramFolderTheUserMayNotWriteStartsAndLogsWhatItCannotStore) {
  if (geteuid() != 0) GTEST_SKIP() << "starting corvane as another user needs root";
  folder.WriteFile("Config.ini", "[Application]\nMainFormHandle=0\n");
  Start("", "", AsNobody());
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  ASSERT_TRUE(WaitFor([&] { return Log().find(folder.Path() + "config.cfg") != std::string::npos; })) << Log();
  EXPECT_NE(Log().find("写入配置文件失败:Cannot write " + folder.Path() + "Config.ini"), std::string::npos) << Log();
  EXPECT_TRUE(Traced("init"));
  EXPECT_EQ(Terminate(), 0);
  EXPECT_TRUE(Traced("final"));
  EXPECT_EQ(folder.ReadFile("Config.ini"), "[Application]\nMainFormHandle=0\n");
  EXPECT_FALSE(folder.Exists("config.cfg"));
}

// config.cfg, reached through a link, a file of the user who starts
// corvane with mode 0644 and a file capability that this user may not
// set: the write back is refused and logged, and the file keeps every
// byte, its capability and its mode (0600 only comes with a new file).
TEST_F(Corvane, ARefusedConfigCfgWriteLeavesItsModeAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "a file capability is set by root, and corvane started as another user";
  const std::string kept = folder.Path() + "keep/config.cfg";
  fs::create_directories(folder.Path() + "keep");
  folder.WriteFile("keep/config.cfg", Container("[page]\r\ndefaultPage=" + server->Url("/page.html") + "\r\n"));
  fs::create_symlink("keep/config.cfg", folder.Path() + "config.cfg");
  const std::vector<std::string> runAs = AsNobody();
  for (const std::string& owned : {folder.Path() + "keep", kept}) ASSERT_EQ(chown(owned.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(kept.c_str(), 0644), 0);
  // cap_net_bind_service, permitted and effective (revision 2).
  const std::string caps = std::string("\x01\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00", 12) + std::string(8, '\0');
  if (setxattr(kept.c_str(), "security.capability", caps.data(), caps.size(), 0) != 0)
    GTEST_SKIP() << "the file system of " << kept << " keeps no file capabilities: " << strerror(errno);
  const std::string bytes = FileContent(kept);

  Start("", "", runAs);
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  ASSERT_TRUE(WaitFor([&] {
    return Log().find("写入配置文件失败:Cannot write " + folder.Path() +
                      "config.cfg: cannot keep its extended attribute security.capability") != std::string::npos;
  })) << Log();
  EXPECT_EQ(Terminate(), 0);
  struct stat st {};
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << std::oct << (st.st_mode & 07777);
  EXPECT_EQ(FileContent(kept), bytes);
  char got[64];
  const ssize_t n = getxattr(kept.c_str(), "security.capability", got, sizeof got);
  EXPECT_EQ(n < 0 ? "<none>" : std::string(got, static_cast<size_t>(n)), caps);
  EXPECT_TRUE(fs::is_symlink(folder.Path() + "config.cfg"));
  EXPECT_EQ(FilesIn(folder.Path() + "keep"), std::set<std::string>{"config.cfg"});  // no temporary left
}

// A registry file that cannot be opened: corvane cannot start. It ends
// with status 1 and one line naming the file and the reason, before any
// module loads, and leaves the file as it was.
TEST_F(Corvane, ARegistryThatCannotBeOpenedEndsTheStartWithOneLine) {
  folder.WriteFile("Config.xml", "<Doc><broken");
  const std::string out = fixture::CommandOutput("'" + folder.Path() + "corvane' x 2>&1; echo \"status=$?\"");
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 2u) << out;
  EXPECT_EQ(lines[0].rfind("corvane: the program cannot start: 打开注册表出错：" + folder.Path() + "Config.xml: ", 0), 0u)
      << out;
  EXPECT_EQ(lines[1], "status=1");
  EXPECT_EQ(folder.ReadFile("Config.xml"), "<Doc><broken");
  EXPECT_FALSE(folder.Exists("module-trace.txt"));
}

TEST_F(Corvane, TheFourthArgumentGivesTheWindowParameters) {
  Start("", "{'caption':'corvane-e2e-caption'}");
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  EXPECT_EQ(fixture::CommandOutput("xdotool search --name '^corvane-e2e-caption$' | wc -l"), "1\n");
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(Corvane, FreeResourcesReachesEveryModulesNotify) {
  Start("?act=free");
  ASSERT_TRUE(Reported("/done.txt?act=free"));
  EXPECT_TRUE(WaitFor([&] { return Traced("notify 1001 0"); })) << Trace();
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(Corvane, WithoutALogServiceWarnsOnceAndShowsThePage) {
  fixture::TWindowManager wm;
  fs::remove(folder.Path() + "System/Log.so");
  Start("");
  EXPECT_TRUE(AnswerBox("警告"));
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  EXPECT_EQ(fixture::CommandOutput("xdotool search --name '^警告$' | wc -l"), "0\n");
  EXPECT_EQ(Terminate(), 0);
}

class CorvaneSigned : public Corvane {
 protected:
  CorvaneSigned() { token = "s3cr3t-t0ken"; }
};

TEST_F(CorvaneSigned, AnOlderFormTokenSignsEveryRequestAndStaysOutOfPlainFiles) {
  folder.WriteFile("config.cfg", OlderForm("[encrypt]\r\ntoken=s3cr3t-t0ken\r\n"));
  Start("");
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  EXPECT_EQ(Terminate(), 0);
  for (const char* path : {"/page.html", "/report.txt?jsmain=object"}) {
    auto reqs = server->RequestsFor(path);
    ASSERT_FALSE(reqs.empty()) << path;
    for (const auto& r : reqs) EXPECT_TRUE(r.value("ver_key_ok", false)) << path << " " << r.dump();
  }
  // Written back in the current form; no plain file of the folder holds it.
  EXPECT_NE(Restored(folder.ReadFile("config.cfg")).find("token=s3cr3t-t0ken"), std::string::npos);
  for (const auto& e : fs::recursive_directory_iterator(folder.Path())) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    EXPECT_EQ(FileContent(e.path()).find("s3cr3t-t0ken"), std::string::npos) << e.path();
  }
}

// Killed at any moment of its start, the client leaves config.cfg either as
// it was or as the complete current form, and at most temporaries that the
// next save clears.
TEST_F(CorvaneSigned, AKillAtAnyMomentLeavesConfigOldOrNewAndNothingTheNextSaveKeeps) {
  const std::string old = OlderForm("[encrypt]\r\ntoken=s3cr3t-t0ken\r\n");
  const std::string cfg = folder.Path() + "config.cfg";
  // "config.cfg.tmp<pid>.<n>": the atomic writer's temporaries, which its
  // next successful save removes; nothing else may start with the name.
  auto strays = [&] {
    std::vector<std::string> out;
    auto digits = [](const std::string& d) {
      return !d.empty() && d.find_first_not_of("0123456789") == std::string::npos;
    };
    for (const std::string& name : FilesIn(folder.Path())) {
      if (name.rfind("config.cfg", 0) != 0 || name == "config.cfg") continue;
      const std::string rest = name.rfind("config.cfg.tmp", 0) == 0 ? name.substr(14) : "";
      const size_t dot = rest.find('.');
      if (dot == std::string::npos || !digits(rest.substr(0, dot)) || !digits(rest.substr(dot + 1)))
        out.push_back(name);
    }
    return out;
  };

  folder.WriteFile("config.cfg", old);
  Start("");
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  ASSERT_EQ(Terminate(), 0);
  const std::string written = folder.ReadFile("config.cfg");
  ASSERT_NE(written, old);
  ASSERT_EQ(Restored(written), "[encrypt]\r\ntoken=s3cr3t-t0ken\r\n");

  int sawOld = 0, sawNew = 0;
  for (int i = 0; i < 50; ++i) {
    folder.WriteFile("config.cfg", old);
    const size_t reports = server->RequestsFor("/report.txt?jsmain=object").size();
    Start("");
    // From right after the start to past the page's load; the last run
    // waits for the page, so both ends of the race are surely reached.
    if (i < 49)
      std::this_thread::sleep_for(std::chrono::milliseconds(i * 30));
    else
      ASSERT_TRUE(WaitFor([&] { return server->RequestsFor("/report.txt?jsmain=object").size() > reports; }));
    kill(client->Pid(), SIGKILL);
    ASSERT_NE(client->Wait(30000), -1) << "run " << i;
    const std::string now = FileContent(cfg);
    EXPECT_TRUE(now == old || now == written) << "run " << i << ": " << now.size() << " bytes";
    if (now == old) ++sawOld;
    if (now == written) ++sawNew;
    EXPECT_EQ(strays(), std::vector<std::string>{}) << "run " << i;
    client.reset();
  }
  // The first kill comes before the save, the last after it.
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);

  // An orderly run saves again and clears what the killed ones left.
  folder.WriteFile("config.cfg", old);
  const size_t reports = server->RequestsFor("/report.txt?jsmain=object").size();
  Start("");
  ASSERT_TRUE(WaitFor([&] { return server->RequestsFor("/report.txt?jsmain=object").size() > reports; }));
  ASSERT_EQ(Terminate(), 0);
  EXPECT_EQ(folder.ReadFile("config.cfg"), written);
  for (const std::string& name : FilesIn(folder.Path()))
    EXPECT_EQ(name.rfind("config.cfg.tmp", 0), std::string::npos) << name;
}

// A frame of another origin registers a service worker and shows itself
// again under its control, then loads a text and an image of the signing
// origin: the worker would read the fields the client adds to those
// requests and send them to its own server. In the main window and in a
// window the trusted page opens without a click, the frame gets no worker
// and its requests reach the signing origin, signed.
TEST_F(CorvaneSigned, NoServiceWorkerOfAFramesOriginReadsTheSigningFields) {
  folder.WriteFile("config.cfg", Container("[encrypt]\r\ntoken=s3cr3t-t0ken\r\n"));
  StartAt(server->Url("/sw-attack.html?in=main&popup&port=" + std::to_string(server->SecondPort())));
  for (const std::string in : {"main", "popup"}) {
    std::vector<nlohmann::json> done;
    ASSERT_TRUE(WaitFor([&] {
      for (const auto& r : server->Requests())
        if (r.value("path", "").rfind("/sw-done.txt?in=" + in + "&", 0) == 0) done.push_back(r);
      return !done.empty();
    })) << in;
    EXPECT_EQ(done[0].value("path", ""), "/sw-done.txt?in=" + in + "&worker=false");
  }
  // Nothing the client adds reached the other origin, by a worker or otherwise.
  for (const auto& r : server->Requests()) {
    if (r.value("port", 0) != server->SecondPort()) continue;
    EXPECT_EQ(r.value("path", "").rfind("/sw-read.txt", 0), std::string::npos)
        << QueryValues(r.value("path", ""))["fields"];
    for (const char* h : {"time_stamp", "Rource-URL", "ver_key"})
      EXPECT_TRUE(fixture::HeaderValues(r, h).empty()) << h << " " << r.dump();
  }
  for (const std::string in : {"main", "popup"})
    for (const std::string& path : {"/report.txt?sw-fetch-" + in, "/report.txt?sw-image-" + in}) {
      const auto reqs = server->RequestsFor(path);
      ASSERT_EQ(reqs.size(), 1u) << path;
      EXPECT_TRUE(reqs[0].value("ver_key_ok", false)) << reqs[0].dump();
    }
  EXPECT_EQ(Terminate(), 0);
}

// Downloads that the engine would start by itself, without a click: the
// trusted page clicks an <a download> of its own from script, and a frame
// of another origin inside it loads attachments into frames of its own
// (named as a hidden file, large, named as a file the user has) and clicks
// an <a download> of its own; a window that the trusted page opens without
// a click does the same. Nothing reaches the download folder (the home
// folder, no user folders being set), the user's file stays as it was, and
// the log names each origin once, those that send no referrer as one.
TEST_F(Corvane, DownloadsTheEngineStartsByItselfWriteNothingAndAreLoggedOncePerOrigin) {
  const std::string home = folder.Path() + "home/";
  const std::string kept = "the user's own file\n";
  folder.WriteFile("home/keep.txt", kept);
  auto homeFiles = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(home))
      if (!e.is_directory()) out.insert(e.path().filename().string());
    return out;
  };
  const std::string trusted = "http://127.0.0.1:" + std::to_string(server->Port());
  const std::string foreign = "http://127.0.0.1:" + std::to_string(server->SecondPort());
  auto linesFor = [&](const std::string& origin) {
    const std::string log = Log(), line = "来源[" + origin + "]要求浏览器内核下载文件[";
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  std::vector<std::string> clicked;
  for (const std::string in : {"main", "popup"})
    for (const std::string& path : {"/report.txt?clicked-" + in, "/report.txt?own-clicked-" + in})
      clicked.push_back(path);
  StartAt(server->Url("/dl-attack.html?in=main&popup&port=" + std::to_string(server->SecondPort())), "",
          {"env", "HOME=" + home, "XDG_CACHE_HOME=" + folder.Path() + "xdg-cache"});
  // Every page of both windows has clicked its link; then each origin
  // refused, or a file arrived. A download cancelled as it starts may never
  // reach the server, so the clicks are what shows that every page acted.
  auto notClicked = [&] {
    std::string out;
    for (const auto& path : clicked)
      if (server->RequestsFor(path).empty()) out += " " + path;
    return out;
  };
  ASSERT_TRUE(WaitFor([&] { return notClicked().empty(); })) << "not clicked:" << notClicked();
  ASSERT_TRUE(WaitFor([&] {
    return homeFiles() != std::set<std::string>{"keep.txt"} ||
           (linesFor(trusted) > 0 && linesFor(foreign) > 0 && linesFor("null") > 0);
  }));
  std::string arrived;
  for (const auto& name : homeFiles()) arrived += " " + name;
  EXPECT_EQ(homeFiles(), std::set<std::string>{"keep.txt"}) << "in the download folder:" << arrived;
  EXPECT_EQ(FileContent(home + "keep.txt"), kept);
  EXPECT_EQ(Terminate(), 0);
  EXPECT_EQ(linesFor(trusted), 1u) << Log();
  EXPECT_EQ(linesFor(foreign), 1u) << Log();
  EXPECT_EQ(linesFor("null"), 1u) << Log();  // the one without a referrer
}

TEST_F(Corvane, WithoutADisplayEndsWithoutWindowOrModuleInit) {
  const std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  Start("");
  const int status = client->Wait(30000);
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(status, 1) << "-1: still running";
  EXPECT_TRUE(Traced("create"));  // the modules load before the engine starts
  EXPECT_FALSE(Traced("init"));
  EXPECT_TRUE(server->RequestsFor("/page.html").empty());
}

TEST_F(Corvane, UpdateAppStartsTheUpdaterWithItsArgumentsAndEnds) {
  WriteScript("Updrift.exe");
  Start("?act=update&script=http%3A%2F%2Fupdates.example%2Fu%20p.js");
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  const int status = client->Wait(30000);
  EXPECT_EQ(status, 0) << "the client did not end after the updater started";
  // The file is there before the updater has written all of it.
  ASSERT_TRUE(WaitFor([&] { return Lines(folder.ReadFile("Updrift.exe.args")).size() >= 6; }));
  auto args = Lines(folder.ReadFile("Updrift.exe.args"));
  ASSERT_EQ(args.size(), 6u) << folder.ReadFile("Updrift.exe.args");
  EXPECT_EQ(args[0], "http://updates.example/u p.js");
  EXPECT_EQ(args[1], "7.0.7");
  EXPECT_EQ(args[2], fs::canonical(folder.Path() + "corvane").string());
  EXPECT_NE(std::stoi(args[3]), 0);  // the main window's handle
  EXPECT_EQ(args[4], "1524");
  EXPECT_EQ(args[5], std::to_string(client->Pid()));
  EXPECT_TRUE(Traced("final"));
}

TEST_F(Corvane, UpdateAppWithoutTheUpdaterLogsAndStays) {
  Start("?act=update&script=u.js");
  ASSERT_TRUE(Reported("/done.txt?act=update"));
  ASSERT_TRUE(WaitFor([&] { return Log().find("Updrift.exe") != std::string::npos; })) << Log();
  EXPECT_FALSE(EndsWithin(500)) << "the client ended without an updater";
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(Corvane, ExecuteApplicationSplitsParametersAsWindowsDoes) {
  WriteScript("tool.sh");
  // a "b c" d\"e  ->  a | b c | d"e
  Start("?act=exec&program=tool.sh&params=" + std::string("a%20%22b%20c%22%20d%5C%22e"));
  ASSERT_TRUE(Reported("/done.txt?act=exec"));
  ASSERT_TRUE(WaitFor([&] { return folder.Exists("tool.sh.args"); }));
  ASSERT_TRUE(WaitFor([&] { return Lines(folder.ReadFile("tool.sh.args")).size() == 3; }));
  EXPECT_EQ(Lines(folder.ReadFile("tool.sh.args")), (std::vector<std::string>{"a", "b c", "d\"e"}));
  // Logged once the program has started, which may be after it wrote.
  EXPECT_TRUE(WaitFor([&] { return Log().find("调用程序[" + folder.Path() + "tool.sh]成功") != std::string::npos; }))
      << Log();
  EXPECT_EQ(Terminate(), 0);
}

// A document or an address is opened as "open" opens it: with the
// application the desktop has for it; the log says whether that worked.
TEST_F(Corvane, ExecuteApplicationOpensDocumentsAndAddressesWithTheDesktopsApplication) {
  InstallOpener();
  folder.WriteFile("notes.txt", "plain text\n");
  folder.WriteFile("start.html", "<p>start</p>\n");
  Start("?act=exec&program=notes.txt&program=start.html&program=corvanetest%3A%2F%2Fmeeting%2F42"
        "&program=missing.txt&program=nohandler%3Ax&params=ignored");
  ASSERT_TRUE(Reported("/done.txt?act=exec"));
  const std::set<std::string> want{folder.Path() + "notes.txt", folder.Path() + "start.html",
                                   "corvanetest://meeting/42"};
  ASSERT_TRUE(WaitFor([&] { return Opened().size() >= want.size(); })) << Log();
  EXPECT_EQ(Opened(), want);
  ASSERT_TRUE(WaitFor([&] { return Log().find("调用程序[nohandler:x]") != std::string::npos; })) << Log();
  const struct {
    std::string program;
    const char* result;
  } lines[] = {{folder.Path() + "notes.txt", "成功"},
               {folder.Path() + "start.html", "成功"},
               {"corvanetest://meeting/42", "成功"},
               {folder.Path() + "missing.txt", "失败"},
               {"nohandler:x", "失败"}};
  for (const auto& l : lines)
    EXPECT_NE(Log().find("调用程序[" + l.program + "]" + l.result), std::string::npos) << l.program << "\n" << Log();
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(Corvane, ApplicationMinimizeFromThePageMinimisesTheMainWindow) {
  fixture::TWindowManager wm;
  Start("?act=minimize", "{'caption':'corvane-e2e-min'}");
  ASSERT_TRUE(Reported("/done.txt?act=minimize"));
  std::string id;
  ASSERT_TRUE(WaitFor([&] {
    id = fixture::CommandOutput("xdotool search --name '^corvane-e2e-min$' | head -1");
    return !id.empty();
  }));
  id.pop_back();
  EXPECT_TRUE(WaitFor([&] {
    return fixture::CommandOutput("xprop -id " + id + " WM_STATE").find("Iconic") != std::string::npos;
  }, 10000)) << fixture::CommandOutput("xprop -id " + id + " WM_STATE");
  EXPECT_EQ(Terminate(), 0);
}

// The origin on which the main window's first page committed is trusted;
// a page of another origin that the main window moves on to is not, also
// in a web process started again for it (a crash, then F5).
TEST_F(Corvane, APageOfAnotherOriginTheMainWindowMovedToStaysUntrustedAfterItsWebProcessIsRestarted) {
  Start("?act=away&to=" + Escaped(server->SecondUrl("/probe.html")));
  auto probes = [&] {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& r : server->Requests())
      if (r.value("path", "").rfind("/probe.txt?", 0) == 0) out.push_back(QueryValues(r.value("path", "")));
    return out;
  };
  const std::map<std::string, std::string> refused = {
      {"SetValue", "refused"}, {"GetValue", "refused"}, {"GetMac", "refused"}, {"GetIMEI", "refused"}};
  ASSERT_TRUE(WaitFor([&] { return probes().size() == 1; }));
  EXPECT_EQ(probes()[0], refused);

  ASSERT_TRUE(KillTheWebProcess("main")) << Log();
  PressF5In("MainForm");
  ASSERT_TRUE(WaitFor([&] { return probes().size() == 2; }));
  EXPECT_EQ(probes()[1], refused);
  EXPECT_EQ(fixture::RenderProcessIds(folder).size(), 2u);
  EXPECT_EQ(Terminate(), 0);
}

// The start address answers late (the server holds it until the test lets
// it go, then redirects), and the main window's web process ends before
// anything committed: F5 asks for the start address again, and the page
// it leads to shows.
TEST_F(Corvane, F5AfterTheFirstLoadDiedAsksForTheStartAddressAgain) {
  const std::string held = "/held-cross-redirect/first/page.html";
  StartAt(server->Url(held));
  ASSERT_TRUE(WaitFor([&] { return server->RequestsFor(held).size() == 1; }));
  ASSERT_TRUE(KillTheWebProcess("main")) << Log();
  ASSERT_TRUE(server->RequestsFor("/page.html").empty()) << "the first load was answered";
  PressF5In("MainForm");
  ASSERT_TRUE(WaitFor([&] { return server->RequestsFor(held).size() == 2; })) << Log();
  fixture::CommandOutput("curl -s " + server->Url("/release/first"));
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  EXPECT_EQ(server->RequestsFor("/page.html").at(0).value("port", 0), server->SecondPort());
  EXPECT_EQ(Terminate(), 0);
}

// The same for a window that the page opens without a click: its address
// answers late, and its web process (the main window's) ends before
// anything of it committed. F5 in that window asks for the address it was
// opened on again, and that page shows there.
TEST_F(Corvane, F5InAPopupWhoseFirstLoadDiedAsksForItsAddressAgain) {
  const std::string held = "/hold/popup/page.html";
  Start("?act=popup&url=" + Escaped(server->Url(held)));
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  ASSERT_TRUE(WaitFor([&] { return server->RequestsFor(held).size() == 1; }));
  ASSERT_TRUE(KillTheWebProcess("popup1")) << Log();
  ASSERT_EQ(server->RequestsFor("/report.txt?jsmain=object").size(), 1u) << "the popup's first load was answered";
  PressF5In("NewForm");
  ASSERT_TRUE(WaitFor([&] { return server->RequestsFor(held).size() == 2; })) << Log();
  fixture::CommandOutput("curl -s " + server->Url("/release/popup"));
  ASSERT_TRUE(WaitFor([&] { return server->RequestsFor("/report.txt?jsmain=object").size() == 2; })) << Log();
  EXPECT_EQ(Terminate(), 0);
}

// The start address answers late with a redirect to an origin that nothing
// configures; the user presses F5 while it waits (once, then five times).
// The page the first load lands on is trusted from its first script, as it
// is without F5: its first calls answer.
TEST_F(Corvane, F5WhileTheFirstPageIsAwaitedLeavesThePageItLandsOnTrustedFromItsFirstScript) {
  auto probes = [&] {
    std::vector<nlohmann::json> out;
    for (const auto& r : server->Requests())
      if (r.value("path", "").rfind("/probe.txt?", 0) == 0) out.push_back(r);
    return out;
  };
  for (int presses : {1, 5}) {
    SCOPED_TRACE(std::to_string(presses) + " presses");
    const std::string name = "f5-" + std::to_string(presses);
    const std::string held = "/held-cross-redirect/" + name + "/probe.html";
    const size_t seen = probes().size();
    StartAt(server->Url(held));
    ASSERT_TRUE(WaitFor([&] { return server->RequestsFor(held).size() == 1; }));
    for (int press = 1; press <= presses; ++press) {
      PressF5In("MainForm");
      // Each press asks for the start address again.
      ASSERT_TRUE(WaitFor([&] { return server->RequestsFor(held).size() == 1u + press; })) << Log();
    }
    fixture::CommandOutput("curl -s " + server->Url("/release/" + name));
    ASSERT_TRUE(WaitFor([&] { return probes().size() == seen + 1; })) << Log();
    const nlohmann::json probe = probes().back();
    // The landing page, on the other origin, answered from its first script.
    EXPECT_EQ(probe.value("port", 0), server->SecondPort());
    // (The page's query writes a blank as "+".)
    std::map<std::string, std::string> answers = QueryValues(probe.value("path", ""));
    for (const char* call : {"SetValue", "GetMac", "GetIMEI"})
      EXPECT_TRUE(answers[call].starts_with("answered+")) << call << ": " << answers[call];
    EXPECT_EQ(answers["GetValue"], "answered+1");
    EXPECT_EQ(Terminate(), 0);
    client.reset();
  }
}

// Without a third argument the start address is config.cfg's own.
TEST_F(Corvane, WithoutAStartAddressConfigCfgsDefaultPageIsShown) {
  folder.WriteFile("config.cfg", Container("[page]\r\ndefaultPage=" + server->Url("/page.html?from=cfg") + "\r\n"));
  StartAt("");
  ASSERT_TRUE(Reported("/report.txt?jsmain=object"));
  EXPECT_FALSE(server->RequestsFor("/page.html?from=cfg").empty());
  EXPECT_EQ(Terminate(), 0);
}

// A config.cfg that cannot be restored, in either container form: the box,
// no page (not even the one the command line names), no USB-key step
// skipped behind the user's back, and the file as it was, byte for byte.
TEST_F(Corvane, ADamagedConfigCfgShowsTheBoxNoPageAndStaysAsItWas) {
  std::string current = Container("[page]\r\ndefaultPage=" + server->Url("/page.html?from=cfg") + "\r\n");
  current[12] = static_cast<char>(current[12] ^ 0x5A);
  std::string older = OlderForm("[UKey]\r\nOnoff=1\r\n[encrypt]\r\ntoken=s3cr3t\r\n");
  older[0] = static_cast<char>(older[0] + 40);  // more bytes than its stream holds
  // Fewer bytes than its stream holds: read cut, the token would lose its end.
  std::string olderShort = OlderForm("[page]\r\ndefaultPage=" + server->Url("/page.html?from=cfg") +
                                     "\r\n[encrypt]\r\ntoken=0123456789abcdef\r\n");
  olderShort[0] = static_cast<char>(olderShort[0] - 10);
  for (const std::string& damaged : {current, older, olderShort}) {
    SCOPED_TRACE(damaged == current ? "current form" : damaged == older ? "older form" : "older form, length short");
    fixture::TWindowManager wm;
    folder.WriteFile("config.cfg", damaged);
    const size_t asked = server->Requests().size();
    Start("");
    EXPECT_TRUE(AnswerBox("提示"));
    // A page shown after the box would be asked for within moments.
    EXPECT_FALSE(fixture::ComesWithin([&] { return server->Requests().size() > asked; }, 5000));
    EXPECT_EQ(Terminate(), 0);
    EXPECT_EQ(folder.ReadFile("config.cfg"), damaged);
    EXPECT_TRUE(Traced("final"));
    client.reset();
  }
}

TEST_F(Corvane, ARefusedUKeyShowsTheBoxAndNoPage) {
  fixture::TWindowManager wm;
  folder.WriteFile("config.cfg", Container("[UKey]\r\nOnoff=1\r\n"));
  folder.WriteFile("ukey.txt", "0\n");
  Start("");
  ASSERT_TRUE(WaitFor([&] { return Traced("authenticate 1 -> 0"); }));
  // The box, answered as a person would.
  EXPECT_TRUE(AnswerBox("提示"));
  EXPECT_EQ(Terminate(), 0);
  EXPECT_TRUE(server->RequestsFor("/page.html").empty());
  // Still written back as a container.
  EXPECT_NE(Restored(folder.ReadFile("config.cfg")).find("Onoff=1"), std::string::npos);
}

TEST_F(Corvane, ATerminateSignalWhileABoxIsUpEndsInOrder) {
  fixture::TWindowManager wm;
  folder.WriteFile("config.cfg", Container("[UKey]\r\nOnoff=1\r\n"));
  folder.WriteFile("ukey.txt", "0\n");
  Start("");
  ASSERT_TRUE(WaitFor([&] {
    return fixture::CommandOutput("xdotool search --onlyvisible --name '^提示$' | wc -l") == "1\n";
  })) << "no box";
  EXPECT_EQ(Terminate(), 0);
  EXPECT_TRUE(Traced("final")) << Trace();
  EXPECT_NE(Restored(folder.ReadFile("config.cfg")).find("Onoff=1"), std::string::npos);
}

TEST_F(Corvane, APageDownloadGoesWhereTheSaveDialogSaysThenAsksWhetherToOpenIt) {
  fixture::TWindowManager wm;
  // JS_MAIN's requests carry no print switch: a print client changes nothing.
  folder.Install("lib", PRINTCLIENT_MODULE);
  InstallOpener();
  fs::create_directories(folder.Path() + "saved");
  const std::string path = folder.Path() + "saved/got.txt";
  // The answer is held until the dialog is gone, so no key meant for the
  // dialog can reach the question that follows.
  Start("?act=download&names=report.bin&url=" + Escaped(server->Url("/hold/d1/bytes/300000")));
  ASSERT_TRUE(TypeInto("另存为", path));
  ASSERT_TRUE(WaitFor([&] { return WindowsTitled("另存为") == 0 && !server->RequestsFor("/hold/d1/bytes/300000").empty(); }));
  fixture::CommandOutput("curl -s " + server->Url("/release/d1"));
  ASSERT_TRUE(WaitFor([&] { return RequestStarting("/progress.txt?").has_value(); }));
  auto progress = QueryValues(*RequestStarting("/progress.txt?"));
  EXPECT_EQ(progress["name"], "got.txt");
  EXPECT_EQ(progress["path"], path);
  std::vector<int> shares;
  std::istringstream in(progress["p"]);
  for (std::string p; std::getline(in, p, ',');) shares.push_back(std::stoi(p));
  ASSERT_FALSE(shares.empty());
  for (size_t i = 1; i < shares.size(); ++i) EXPECT_GT(shares[i], shares[i - 1]) << progress["p"];
  EXPECT_EQ(shares.back(), 100);

  // The question comes once the file lies in place; "否" opens nothing
  // (the opener, which "是" starts at once, is given nothing for a while).
  ASSERT_TRUE(AnswerWith("下载文件", "key Escape"));  // Escape answers "否"
  EXPECT_EQ(FileContent(path), fixture::ServerPattern(300000));
  EXPECT_EQ(FilesIn(folder.Path() + "saved"), std::set<std::string>{"got.txt"});
  EXPECT_FALSE(fixture::ComesWithin([&] { return !Opened().empty(); }, 3000));
  EXPECT_NE(Log().find("执行下载[report.bin]文件[" + server->Url("/hold/d1/bytes/300000") + "]方法"), std::string::npos)
      << Log();
  EXPECT_EQ(Terminate(), 0);
}

// A page's texts that the log quotes (a page window's caption, a program's
// name) hold every other kind of line break, each followed by a line of
// the log's own form, and terminal escapes: the log writes each call on
// one line of its own, with those characters escaped.
TEST_F(Corvane, PageTextsWithLineBreaksAndEscapesStayOnTheirOwnLogLine) {
  StartAt(server->Url("/script-edges.html?act=forge"));
  ASSERT_TRUE(Reported("/done.txt?act=forge"));
  // Escaped as the log writes them: \n and \r as before, ASCII controls
  // as \x and two digits (tab \t), C1 controls and the separators as \u.
  const std::string forged = "2026-01-01 00:00:00 [7] 调用程序[/usr/bin/FORGED]成功";
  const std::string written = "\\u2028" + forged + "\\u2029" + forged + "\\u0085" + forged + "\\x0b" + forged +
                              "\\x0c" + forged + "\\x1c" + forged + "\\x1d" + forged + "\\x1e" + forged +
                              "\\r\\n" + forged + "\\x1b[31mred\\x1b]0;title\\x07\\x7f\\u0080\\u009b\\ttab";
  // The page window's line and the program's (which the desktop cannot
  // open: a name with ":" is taken for an address).
  ASSERT_TRUE(WaitFor([&] {
    const std::string log = Log();
    return log.find(" caption cap" + written + " min -1") != std::string::npos &&
           log.find("prog" + written + "]") != std::string::npos;
  })) << Log();
  const std::string log = Log();
  // Every line by any reader's rule (Unicode line breaks included) is one
  // the log wrote: its own time and level first.
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < log.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(log[i]);
    const bool c1 = b == 0xC2 && i + 1 < log.size() && (static_cast<unsigned char>(log[i + 1]) & 0xE0) == 0x80;
    EXPECT_FALSE(b < 0x20 && b != '\n') << "control byte " << int(b) << " at " << i;
    EXPECT_FALSE(b == 0x7f || c1) << "DEL or a C1 control at " << i;
    const bool nel = log.compare(i, 2, "\xC2\x85") == 0;
    const bool separator = log.compare(i, 3, "\xE2\x80\xA8") == 0 || log.compare(i, 3, "\xE2\x80\xA9") == 0;
    if (b == '\n' || b == '\r' || b == 0x0b || b == 0x0c || (b >= 0x1c && b <= 0x1e) || nel || separator) {
      pieces.emplace_back();
      i += nel ? 1 : separator ? 2 : 0;
    } else {
      pieces.back() += static_cast<char>(b);
    }
  }
  const std::regex own(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[\d+\] )");
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    EXPECT_TRUE(std::regex_search(piece, own) && piece.rfind(forged, 0) != 0) << piece;
  }
  EXPECT_EQ(Terminate(), 0);
}

// A page's texts of a million characters where the log quotes them (a page
// window's caption, a program's name, the address the client hands to the
// page's OnUrlPopup): each goes into its line cut to 4096 characters and
// followed by how many were left out; what follows it in the line stays,
// and the page itself is given the whole address.
TEST_F(Corvane, PageTextsGoIntoTheLogBoundedAndSayHowMuchWasLeftOut) {
  const size_t n = 1000000;
  folder.WriteFile("Config.ini", "[UrlPopup]\nhttp://127.0.0.1:" + std::to_string(server->Port()) + "/=1\n");
  StartAt(server->Url("/script-edges.html?act=huge"));
  ASSERT_TRUE(Reported("/done.txt?act=huge"));
  const std::string popup = server->Url("/done.txt?" + std::string(n, 'u'));
  ASSERT_TRUE(Reported("/popup.txt?length=" + std::to_string(popup.size())));
  // All texts here are ASCII: a character is a byte.
  auto bounded = [](const std::string& text) {
    return text.substr(0, 4096) + "…（其余" + std::to_string(text.size() - 4096) + "个字符未记录）";
  };
  const std::string lines[] = {
      " caption " + bounded(std::string(n, 'c')) + " min -1 max -1 close -1 top 0 ,left 0\n",
      "[7] 调用程序[" + bounded(folder.Path() + std::string(n, 'p')) + "]失败\n",
      "[7] [main].ExecuteJavaScript(" + bounded("OnUrlPopup(\"" + popup + "\")") + ",,0)\n",
  };
  // Each line once it is written, whole or not.
  ASSERT_TRUE(WaitFor([&] {
    const std::string log = Log();
    return log.find(" caption ccc") != std::string::npos && log.find("调用程序[" + folder.Path() + "ppp") != std::string::npos &&
           log.find("ExecuteJavaScript(OnUrlPopup(") != std::string::npos;
  })) << Log().size() << " bytes logged";
  const std::string log = Log();
  for (const std::string& line : lines)
    EXPECT_NE(log.find(line), std::string::npos) << line.substr(0, 60) << "… not in the " << log.size() << " bytes logged";
  EXPECT_LT(log.size(), 64u * 1024);
  EXPECT_EQ(Terminate(), 0);
}

// Child forms of the main window (which fills the 1280x1024 screen) at the
// far ends of the coordinates, with a monitor's size and with none: each
// coordinate is bounded to a monitor's side either way of the page, which
// the log says, and the toolkit never adds up an overflowing rectangle (no
// warning from GTK or GDK, or from cairo and pixman below them).
TEST_F(Corvane, ChildFormsAtTheFarEndsOfTheCoordinatesStayWithinAMonitorsSideOfThePage) {
  folder.Install("lib", CHILDFORMS_MODULE);
  folder.Install(".", FIXTURE_TRACE_LIBRARY);
  const std::string errors = folder.Path() + "stderr.txt";
  StartAt(server->Url("/script-edges.html?act=far"), "",
          {"bash", "-c", "exec \"$@\" 2> >(tee -a '" + errors + "' >&2)", "bash"});
  ASSERT_TRUE(Reported("/done.txt?act=far"));
  ASSERT_TRUE(WaitFor([&] { return folder.Exists("ChildForms.trace") &&
                                   folder.ReadFile("ChildForms.trace").find("inside:params") != std::string::npos; }));
  // The last child, partly inside the page, drawn over it: the others were
  // placed by then (the page's container places all its children each time).
  EXPECT_TRUE(WaitFor([&] {
    const std::vector<uint32_t> px = fixture::ScreenArea(80, 10, 1, 31);
    return px.size() == 31 && px[0] != px[30];
  })) << "the child inside the page is not drawn";
  const std::string trace = folder.ReadFile("ChildForms.trace");
  for (const char* placed : {"far:size 1024,1280,1280,1024", "far0:size 1024,1280,0,0",
                             "near:size -1024,-1280,1280,1024", "inside:size -20,30,100,50"})
    EXPECT_NE(trace.find(placed), std::string::npos) << placed << "\n" << trace;
  EXPECT_NE(Log().find("窗体[main]悬浮窗口[far]请求的位置top:2147483647,left:2147483647超出范围，改为top:1024,left:1280"),
            std::string::npos)
      << Log();
  EXPECT_EQ(Terminate(), 0);
  const std::string said = folder.Exists("stderr.txt") ? folder.ReadFile("stderr.txt") : "";
  for (const char* warning : {"pixman", "Invalid rectangle", "Gtk-CRITICAL", "Gtk-WARNING", "Gdk-CRITICAL",
                              "Gdk-WARNING", "cairo"})
    EXPECT_EQ(said.find(warning), std::string::npos) << warning << "\n" << said;
}

// Each of these runs as a CTest entry of its own, in an X server of its own
// (tests/e2e_corvane/CMakeLists.txt), and is skipped elsewhere: a second
// file dialog in one X server is not found by xdotool here, the stacking
// test clicks and waits under a window manager of its own, and pages that
// ask for the window system's limits take long.
class CorvaneOwnDisplay : public Corvane {
 protected:
  void SetUp() override {
    const char* only = getenv("CORVANE_E2E_ONLY");
    if (!only || ::testing::UnitTest::GetInstance()->current_test_info()->name() != std::string(only))
      GTEST_SKIP() << "runs in an X server of its own";
    Corvane::SetUp();
  }
};

TEST_F(CorvaneOwnDisplay, AFailedPageDownloadLeavesNoFileAndAsksNothing) {
  fixture::TWindowManager wm;
  fs::create_directories(folder.Path() + "saved");
  const std::string path = folder.Path() + "saved/lost.bin";
  Start("?act=download&names=lost.bin&url=" + Escaped(server->Url("/status/404")));
  ASSERT_TRUE(TypeInto("另存为", path));
  ASSERT_TRUE(WaitFor([&] { return Log().find("下载文件[" + path + "]出错[") != std::string::npos; })) << Log();
  EXPECT_TRUE(FilesIn(folder.Path() + "saved").empty());
  EXPECT_EQ(WindowsTitled("下载文件"), 0);
  EXPECT_FALSE(RequestStarting("/progress.txt?").has_value());
  EXPECT_EQ(Terminate(), 0);
}

// A request without an address from the main window's page is a file of
// the page's own server, its folders included; "是" opens what arrived with
// the desktop's application for it.
TEST_F(CorvaneOwnDisplay, APageDownloadWithoutAnAddressComesFromThePagesServerAndYesOpensIt) {
  fixture::TWindowManager wm;
  InstallOpener();
  fs::create_directories(folder.Path() + "saved");
  const std::string path = folder.Path() + "saved/got.txt";
  Start("?act=download&names=bytes%2F4000&url=");
  ASSERT_TRUE(TypeInto("另存为", path));
  ASSERT_TRUE(AnswerWith("下载文件", "key Return"));  // Return answers "是"
  ASSERT_TRUE(WaitFor([&] { return !Opened().empty(); })) << Log();
  EXPECT_EQ(Opened(), std::set<std::string>{path});
  EXPECT_EQ(FileContent(path), fixture::ServerPattern(4000));
  EXPECT_FALSE(server->RequestsFor("/bytes/4000").empty());
  EXPECT_EQ(Terminate(), 0);
}

// Downloads that finish while the user is asked about an earlier one wait
// for that question: one box at a time, the next once the one before is
// answered, and none left behind.
TEST_F(CorvaneOwnDisplay, DownloadsThatFinishWhileAQuestionIsUpAreAskedAboutOneAfterAnother) {
  fixture::TWindowManager wm;
  fs::create_directories(folder.Path() + "saved");
  const std::string a = folder.Path() + "saved/a.bin", b = folder.Path() + "saved/b.bin";
  // Both answers are held until the test lets them go together. Once the
  // second has all arrived, the page asks for no file: that request's log
  // line says that the main window has handled what was posted to it
  // before, the second download's end included.
  Start("?act=download&names=a.bin&url=" + Escaped(server->Url("/hold/q/bytes/1000")) +
        "&names=b.bin&url=" + Escaped(server->Url("/hold/q/bytes/2000")) + "&after=b.bin");
  // The second save dialog is told from the first by its window.
  const std::string saveA = NextBox("另存为");
  ASSERT_TRUE(AnswerWindow(saveA, "key ctrl+a type --delay 5 '" + a + "'", "key Return"));
  const std::string saveB = NextBox("另存为", saveA);
  ASSERT_TRUE(AnswerWindow(saveB, "key ctrl+a type --delay 5 '" + b + "'", "key Return"));
  ASSERT_TRUE(WaitFor([&] { return !server->RequestsFor("/hold/q/bytes/1000").empty(); }));
  fixture::CommandOutput("curl -s " + server->Url("/release/q"));
  ASSERT_TRUE(WaitFor([&] { return Log().find("执行下载[]文件[") != std::string::npos; })) << Log();
  EXPECT_EQ(FileContent(b), fixture::ServerPattern(2000));

  // One question at a time: the second comes once the first is answered.
  const std::string first = NextBox("下载文件");
  ASSERT_NE(first, "several") << "questions stacked";
  ASSERT_TRUE(AnswerWindow(first, "key Escape"));
  const std::string second = NextBox("下载文件", first);
  ASSERT_NE(second, "") << "the second download was not asked about";
  ASSERT_NE(second, "several");
  ASSERT_TRUE(AnswerWindow(second, "key Escape"));
  EXPECT_TRUE(BoxIds("下载文件").empty());
  EXPECT_EQ(FileContent(a), fixture::ServerPattern(1000));
  EXPECT_EQ(Terminate(), 0);
}

// A several-file download into the folder the user picks in the real
// folder dialog, the program folder here: the program, a library, config.cfg
// and Config.ini stay as they were while the client runs, the files of the
// list go beside them under free names, two files of one name both arrive,
// a hidden file's name loses its dot, and each progress call names where
// its file went.
TEST_F(CorvaneOwnDisplay, ASeveralFileDownloadReplacesNoFileOfThePickedFolder) {
  fixture::TWindowManager wm;
  const std::vector<std::string> own = {"corvane", "libTessel_Core.so", "config.cfg", "Config.ini"};
  Start("?act=multi&names=" + Escaped("corvane;libTessel_Core.so;config.cfg;Config.ini;.bashrc;d1/same.txt;d2/same.txt") +
        "&url=" + Escaped(server->Url("/bytes/123")));
  ASSERT_TRUE(WaitFor([&] { return WindowsTitled("请选择目录") > 0; }));
  // What the client wrote as it started is done by the time its page asks.
  std::map<std::string, std::string> before;
  for (const auto& name : own) before[name] = FileContent(folder.Path() + name);
  const std::set<std::string> filesBefore = FilesIn(folder.Path());
  // As a person would: the home folder first (the dialog opens on its
  // recent files, where a typed folder is not taken), then the folder typed.
  ASSERT_TRUE(AnswerWith("请选择目录",
                         "key --clearmodifiers alt+Home sleep 0.5 key --clearmodifiers ctrl+l sleep 0.5 type --delay 15 '" +
                             folder.Path() + "'",
                         "key --delay 700 Return Return"));
  std::map<std::string, std::string> placed;  // percent -> where the file went
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& r : server->Requests())
      if (r.value("path", "").rfind("/multi.txt?", 0) == 0) {
        auto q = QueryValues(r.value("path", ""));
        EXPECT_EQ(q["folder"] + "/", folder.Path());
        placed[q["p"]] = q["path"];
      }
    return placed.size() == 7;
  })) << Log();
  const std::map<std::string, std::string> expected = {
      {"14", "corvane (1)"}, {"28", "libTessel_Core (1).so"}, {"42", "config (1).cfg"}, {"57", "Config (1).ini"},
      {"71", "bashrc"},      {"85", "same.txt"},              {"100", "same (1).txt"}};
  for (const auto& [percent, name] : expected) {
    EXPECT_EQ(placed[percent], folder.Path() + name) << percent;
    EXPECT_EQ(FileContent(folder.Path() + name), fixture::ServerPattern(123)) << name;
  }
  for (const auto& name : own) EXPECT_TRUE(FileContent(folder.Path() + name) == before[name]) << name << " was replaced";
  std::set<std::string> added;
  for (const auto& name : FilesIn(folder.Path()))
    if (!filesBefore.count(name)) added.insert(name);
  EXPECT_EQ(added, (std::set<std::string>{"corvane (1)", "libTessel_Core (1).so", "config (1).cfg", "Config (1).ini",
                                          "bashrc", "same.txt", "same (1).txt"}));
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(Corvane, APrintRequestFetchesIntoTheProgramFolderAndReachesThePrintClient) {
  folder.Install("lib", PRINTREQUEST_MODULE);
  folder.Install("System", PRINTCLIENT_MODULE);
  Start("?act=print&dir=print%5Cout&names=a.bin&url=" + Escaped(server->Url("/bytes/5000")));
  const std::string file = folder.Path() + "print/out/a.bin";
  ASSERT_TRUE(Reported("/done.txt?act=print"));
  ASSERT_TRUE(WaitFor([&] { return Log().find("url:" + server->Url("/bytes/5000")) != std::string::npos; }))
      << Log();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(file); }));
  EXPECT_EQ(FileContent(file), fixture::ServerPattern(5000));
  EXPECT_NE(Log().find("创建本地文件夹：" + folder.Path() + "print/out"), std::string::npos) << Log();
  // The print client is called once the file lies in place.
  ASSERT_TRUE(WaitFor([&] { return folder.Exists("print-trace.txt") &&
      folder.ReadFile("print-trace.txt").find(":print") != std::string::npos; }));
  EXPECT_NE(folder.ReadFile("print-trace.txt").find("PrintClient.so:print a.bin dir=print\\out present\n"),
            std::string::npos) << folder.ReadFile("print-trace.txt");
  EXPECT_EQ(WindowsTitled("另存为"), 0);
  EXPECT_EQ(Terminate(), 0);
}

// The main window fills its monitor without a border, which the window
// manager raises above kept-on-top windows once it has the focus.
TEST_F(CorvaneOwnDisplay, APageWindowKeptOnTopStaysAboveTheMainWindowAfterTheUserClicksIt) {
  fixture::TWindowManager wm;
  Start("?act=newpage");
  ASSERT_TRUE(Reported("/done.txt?act=newpage"));
  auto windowOf = [](const std::string& caption) {
    std::string id = fixture::CommandOutput("xdotool search --onlyvisible --name '^" + caption + "$' | head -1");
    return id.empty() ? -1L : std::stol(id);
  };
  long page = -1, main = -1;
  ASSERT_TRUE(WaitFor([&] { return (page = windowOf("ontop")) > 0 && (main = windowOf("MainForm")) > 0; }));
  // The window manager's stacking order, bottom first.
  auto stacking = [] {
    std::vector<long> out;
    std::istringstream in(fixture::CommandOutput("xprop -root _NET_CLIENT_LIST_STACKING"));
    for (std::string word; in >> word;)
      if (word.rfind("0x", 0) == 0) out.push_back(std::stol(word, nullptr, 16));
    return out;
  };
  auto above = [&] {
    std::vector<long> order = stacking();
    auto at = [&](long id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    return at(main) < static_cast<long>(order.size()) && at(page) < static_cast<long>(order.size()) &&
           at(page) > at(main);
  };
  ASSERT_TRUE(WaitFor(above)) << fixture::CommandOutput("xprop -root _NET_CLIENT_LIST_STACKING");
  // A real click on the main window, away from the page window: the main
  // window gets the focus, and the page window stays above it.
  fixture::CommandOutput("xdotool mousemove 1200 950 click 1");
  auto active = [] {
    const std::string out = fixture::CommandOutput("xprop -root _NET_ACTIVE_WINDOW");
    const size_t at = out.find("# 0x");
    return at == std::string::npos ? -1L : std::stol(out.substr(at + 2), nullptr, 16);
  };
  ASSERT_TRUE(WaitFor([&] { return active() == main; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(above()) << fixture::CommandOutput("xprop -root _NET_CLIENT_LIST_STACKING");
  EXPECT_EQ(Terminate(), 0);
}

// The print road never replaces the program's own files: the running log
// stays the log, for its owner only, and the refusal is logged.
TEST_F(Corvane, APrintRequestCannotReplaceTheRunningLog) {
  folder.Install("lib", PRINTREQUEST_MODULE);
  folder.Install("System", PRINTCLIENT_MODULE);
  Start("?act=print&dir=log&names=log.log&url=" + Escaped(server->Url("/bytes/5000")));
  ASSERT_TRUE(Reported("/done.txt?act=print"));
  EXPECT_TRUE(WaitFor([&] { return Log().find("打印下载的目标[log\\log.log]不允许，已拒绝") != std::string::npos; }))
      << Log();
  EXPECT_TRUE(server->RequestsFor("/bytes/5000").empty());
  EXPECT_EQ(Terminate(), 0);
  struct stat st {};
  ASSERT_EQ(stat((folder.Path() + "log/log.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Log().find(fixture::ServerPattern(5000)), std::string::npos);
  EXPECT_FALSE(folder.Exists("print-trace.txt") &&
               folder.ReadFile("print-trace.txt").find(":print") != std::string::npos);
}

// The child-form events of the fixture module's classes, "<id>:<event>",
// without those of their making and placing.
std::vector<std::string> ClosingEvents(const std::string& trace) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(trace)) {
    const std::string event = line.substr(line.find(':') + 1);
    if (event.rfind("create", 0) && event.rfind("size", 0) && event.rfind("params", 0) && event.rfind("visible", 0))
      out.push_back(line);
  }
  return out;
}

TEST_F(CorvaneOwnDisplay, ChildFormsCloseOnceWithAPageWindowAndWithTheMainWindow) {
  folder.Install("lib", CHILDFORMS_MODULE);
  folder.Install(".", FIXTURE_TRACE_LIBRARY);
  Start("?act=children");
  ASSERT_TRUE(Reported("/done.txt?act=children"));
  // The page window's page made three children, the middle one closing
  // the first as it closes, and closed its window.
  ASSERT_TRUE(WaitFor([&] { return folder.Exists("ChildForms.trace") &&
                                   folder.ReadFile("ChildForms.trace").find("b:free") != std::string::npos; }));
  EXPECT_EQ(ClosingEvents(folder.ReadFile("ChildForms.trace")),
            (std::vector<std::string>{"c:closeform", "c:free", "b:closeform", "a:closequery", "a:close", "a:free",
                                      "b:free"}));
  EXPECT_FALSE(EndsWithin(500)) << "the client ended";
  // The main window's child: CloseForm when the window closes, then freed.
  EXPECT_EQ(Terminate(), 0);
  auto events = ClosingEvents(folder.ReadFile("ChildForms.trace"));
  events.erase(events.begin(), events.begin() + 7);
  EXPECT_EQ(events, (std::vector<std::string>{"m1:closeform", "m1:free"}));
}

// Window parameters nested deep, from a page (500000 levels) and on the
// command line (60000, near the longest argument there is): refused and
// logged, the windows keep their defaults.
TEST_F(CorvaneOwnDisplay, DeeplyNestedWindowParametersAreRefused) {
  const int depth = 60000;
  Start("?act=window&caption=deep-page&depth=500000",
        "{'caption':'deep-args','a':" + std::string(depth, '[') + std::string(depth, ']') + "}");
  ASSERT_TRUE(Reported("/done.txt?act=window"));
  ASSERT_TRUE(WaitFor([&] { return client->Wait(0) != -1 || WindowsTitled("deep-page") == 1; }));
  ASSERT_EQ(client->Wait(0), -1) << "the client ended";
  EXPECT_EQ(WindowsTitled("deep-args"), 0);
  ASSERT_TRUE(WaitFor([&] {
    const std::string log = Log();
    const size_t first = log.find("参数的嵌套超过64层，不予采用");
    return first != std::string::npos && log.find("参数的嵌套超过64层，不予采用", first + 1) != std::string::npos;
  })) << Log();
  EXPECT_EQ(Terminate(), 0);
}

// A window that a page asks to be 70000 pixels square, with a caption of
// 20 million characters: the size it gets is the monitor's (1280x1024),
// its caption is cut to 4096 characters, and the client lives on. What the
// window adds around its asked size is read from a 300x200 one.
TEST_F(CorvaneOwnDisplay, APageWindowStaysWithinTheMonitorAndItsCaptionWithinWhatTheWindowSystemCarries) {
  Start("?act=window&ref=1&w=70000&h=70000&caption=c&times=20000000");
  ASSERT_TRUE(Reported("/done.txt?act=window"));
  auto windowOf = [](const std::string& pattern) {
    std::string id = fixture::CommandOutput("xdotool search --onlyvisible --name '" + pattern + "' | head -n1");
    id.erase(id.find_last_not_of('\n') + 1);
    return id;
  };
  auto sizeOf = [](const std::string& id) {
    std::pair<int, int> size;
    for (const std::string& line : Lines(fixture::CommandOutput("xdotool getwindowgeometry --shell " + id))) {
      if (line.rfind("WIDTH=", 0) == 0) size.first = std::stoi(line.substr(6));
      if (line.rfind("HEIGHT=", 0) == 0) size.second = std::stoi(line.substr(7));
    }
    return size;
  };
  ASSERT_TRUE(WaitFor([&] {
    return client->Wait(0) != -1 || (!windowOf("^frame-ref$").empty() && !windowOf("^cc*$").empty());
  }));
  ASSERT_EQ(client->Wait(0), -1) << "the client ended";
  const std::string id = windowOf("^cc*$");
  EXPECT_EQ(fixture::CommandOutput("xdotool getwindowname " + id + " | tr -d '\\n' | wc -c"), "4096\n");
  const auto ref = sizeOf(windowOf("^frame-ref$"));
  const auto big = sizeOf(id);
  EXPECT_EQ(big.first - (ref.first - 300), 1280) << big.first << "x" << big.second;
  EXPECT_EQ(big.second - (ref.second - 200), 1024) << big.first << "x" << big.second;
  EXPECT_NE(Log().find("窗体[w1]请求的尺寸70000x70000超出范围，改为1280x1024"), std::string::npos) << Log();
  EXPECT_EQ(Terminate(), 0);
}

// A visible window of the client: its client area on the screen.
struct TScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Near(int px, int py, int margin) const {
    return px >= x - margin && px < x + w + margin && py >= y - margin && py < y + h + margin;
  }
};

// The client's visible windows by caption (the tools window has none).
std::map<std::string, TScreenRect> ClientWindows() {
  std::map<std::string, TScreenRect> out;
  for (const std::string& id : Lines(fixture::CommandOutput("xdotool search --onlyvisible --classname corvane"))) {
    if (id.empty()) continue;
    std::string name = fixture::CommandOutput("xdotool getwindowname " + id);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    TScreenRect r;
    for (const std::string& line : Lines(fixture::CommandOutput("xwininfo -id " + id))) {
      std::sscanf(line.c_str(), " Absolute upper-left X: %d", &r.x);
      std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &r.y);
      std::sscanf(line.c_str(), " Width: %d", &r.w);
      std::sscanf(line.c_str(), " Height: %d", &r.h);
    }
    if (r.w > 1 && r.h > 1) out[name] = r;
  }
  return out;
}

// F12 in the main window, which fills the screen, and in a page window, each
// large enough for the engine to dock an inspector into its page view: the
// inspector shows in the tools window, the page view still shows its page
// wherever no other window covers it, and a second F12 closes both.
TEST_F(CorvaneOwnDisplay, F12ShowsTheInspectorInTheToolsWindowAndLeavesThePageViewWhole) {
  fixture::TWindowManager wm;
  StartAt(server->Url("/solid.html?open=1"));
  ASSERT_TRUE(Reported("/done.txt?solid=main"));
  ASSERT_TRUE(Reported("/done.txt?solid=page"));
  constexpr uint32_t kPageColour = 0x1e90ff;
  // What the screen shows wrong, "" for nothing: the tools window shown
  // (with more than its plain colour) or not, as `tools` says, and the view
  // of the window `caption` in the page's colour wherever the windows above
  // it (with their frames) and the areas `covered` leave it uncovered.
  auto wrong = [&](const std::string& caption, bool tools, std::vector<TScreenRect> covered = {}) -> std::string {
    std::map<std::string, TScreenRect> windows = ClientWindows();
    if (!windows.count(caption)) return caption + " is not shown";
    if (windows.count("") != (tools ? 1u : 0u)) return tools ? "no tools window" : "the tools window is still shown";
    std::ostringstream out;
    if (tools) {
      const TScreenRect& t = windows[""];
      const std::vector<uint32_t> px = fixture::ScreenArea(t.x, t.y, t.w, t.h);
      if (std::set<uint32_t>(px.begin(), px.end()).size() < 8) out << "the tools window shows its plain colour; ";
    }
    for (const auto& [name, rect] : windows)
      if (name != caption && name != "MainForm") covered.push_back(rect);
    const TScreenRect v = windows[caption];
    const std::vector<uint32_t> px = fixture::ScreenArea(v.x, v.y, v.w, v.h);
    if (px.empty()) return "the screen cannot be read";
    for (int y = 2; y < v.h - 2; y += 16)
      for (int x = 2; x < v.w - 2; x += 16) {
        const auto near = [&](const TScreenRect& c) { return c.Near(v.x + x, v.y + y, 40); };
        if (std::any_of(covered.begin(), covered.end(), near)) continue;
        const uint32_t seen = px[static_cast<size_t>(y) * v.w + x];
        if (seen != kPageColour) {
          out << caption << "'s view at " << x << "," << y << " shows " << std::hex << seen;
          return out.str();
        }
      }
    return out.str();
  };
  auto press = [](const std::string& caption) {
    fixture::CommandOutput("id=$(xdotool search --name '^" + caption + "$' | head -1); xdotool windowfocus --sync $id; "
                           "xdotool key --clearmodifiers F12");
  };
  std::string seen;
  // Where the tools window stood: a window it covered may not draw that
  // part again until its page changes (a web view drawn by the GPU path
  // under an X server without a compositor).
  std::vector<TScreenRect> stood;
  for (const std::string caption : {"MainForm", "solid-page"}) {
    ASSERT_TRUE(WaitFor([&] { return (seen = wrong(caption, false, stood)).empty(); })) << caption << ": " << seen;
    press(caption);
    ASSERT_TRUE(WaitFor([&] { return (seen = wrong(caption, true)).empty(); })) << caption << ": " << seen;
    stood.push_back(ClientWindows()[""]);
    press(caption);
    ASSERT_TRUE(WaitFor([&] { return (seen = wrong(caption, false, stood)).empty(); })) << caption << ": " << seen;
  }
  EXPECT_EQ(Terminate(), 0);
}

}  // namespace
