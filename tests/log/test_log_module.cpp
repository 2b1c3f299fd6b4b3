// Log.so as a module: it registers ILog, fills an empty log hook, writes
// whole lines (also with other threads and processes on the same file),
// and leaves nothing behind when it is unloaded.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <thread>

#include "ModuleTestEnv.h"
#include "base/BaseConsts.h"
#include "tessel/SysModuleMgr.h"
#include "tessel/SysSvc.h"
#include "tessel/SysUtils.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

class LogModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BaseUnitStart();
    fs::create_directories(folder.root + "System");
    fs::copy_file(std::string(CORVANE_OUT) + "/System/Log.so", folder.root + "System/Log.so");
  }
  void TearDown() override {
    _Log = nullptr;
    delete mgr;
    EXPECT_FALSE(MappedFrom(folder.root));
  }
  void Start() {
    mgr = new TModuleMgr();
    LoadProgramModuleFolders(mgr);
    ASSERT_EQ(mgr->Modules().size(), 1u);
  }
  IPtr<ILog> Service() { return as<ILog>(SysService()); }

  TProgramFolder folder;
  TModuleMgr* mgr = nullptr;
};

}  // namespace

TEST_F(LogModuleTest, WritesOneLineEachWithTimeAndLevel) {
  Start();
  IPtr<ILog> log = Service();
  ASSERT_TRUE(_Log);
  EXPECT_EQ(_Log.Get().get(), log.get());  // an empty hook gets the service
  log->WriteMsg("hello\nforged line", 7);
  log->WriteFmt("%s=%d", {"count", 5}, 5);
  log->WriteFmt("%d", {"not a number"}, 7);  // never raises at the caller

  std::string file = folder.root + "log/log.log";
  std::vector<std::string> lines = Lines(folder.Read("log/log.log"));
  ASSERT_EQ(lines.size(), 3u);
  std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
  for (const std::string& l : lines) EXPECT_TRUE(std::regex_search(l, stamp)) << l;
  EXPECT_NE(lines[0].find(" [7] hello\\nforged line"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" [5] count=5"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" [7] %d"), std::string::npos) << lines[2];
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogModuleTest, FileLogsCreateTheirFolder) {
  Start();
  IPtr<ILog> render = Service()->CreateFileLog("renderLog\\log.log");
  ASSERT_TRUE(render);
  render->WriteMsg("render line", 7);
  EXPECT_NE(folder.Read("renderLog/log.log").find("[7] render line"), std::string::npos);
  IPtr<ILog> deep = render->CreateFileLog(folder.root + "a/b/c.log");
  deep->WriteFmt("%s", {"deep"}, 7);
  EXPECT_NE(folder.Read("a/b/c.log").find("deep"), std::string::npos);
  // A file that cannot be created drops the line without raising.
  folder.Write("blocked", "a file where a folder should be");
  render->CreateFileLog("blocked/x.log")->WriteMsg("lost", 7);
}

TEST_F(LogModuleTest, ThreadsAndProcessesSharingTheFileWriteWholeLines) {
  Start();
  const std::string file = folder.root + "shared.log";
  const int kLines = 200;
  std::string payload(3000, 'x');
  std::vector<pid_t> children;
  for (int p = 0; p < 3; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      IPtr<ILog> own = Service()->CreateFileLog(file);
      for (int i = 0; i < kLines; ++i) own->WriteMsg("proc" + std::to_string(p) + " " + payload, 7);
      _exit(0);
    }
    children.push_back(pid);
  }
  IPtr<ILog> log = Service()->CreateFileLog(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log->WriteMsg("thread" + std::to_string(t) + " " + payload, 7);
    });
  for (auto& th : threads) th.join();
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> lines = Lines(folder.Read("shared.log"));
  EXPECT_EQ(lines.size(), static_cast<size_t>(7 * kLines));
  std::regex whole(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[7\] (proc|thread)\d x{3000}$)");
  for (const std::string& l : lines) ASSERT_TRUE(std::regex_match(l, whole)) << l.substr(0, 80);
}

TEST_F(LogModuleTest, FrameworkErrorsReachTheLogFile) {
  folder.Registry("<SYSTEM><LOADMODULE M=\"Module=($APP_PATH)lib\\Missing.so;load=True\"/></SYSTEM>");
  Start();
  mgr->LoadModules();
  EXPECT_NE(folder.Read("log/log.log").find("[7] 找不到包[" + folder.root + "lib/Missing.so]，无法加载！"),
            std::string::npos);
}

TEST_F(LogModuleTest, LeavesAHookThatIsAlreadySetAndClearsItsOwnAtUnload) {
  TRecordingLog other;
  _Log = IPtr<ILog>(&other);
  Start();
  EXPECT_EQ(_Log.Get().get(), static_cast<ILog*>(&other));
  _Log = nullptr;
  mgr->final();
  delete mgr;
  mgr = nullptr;

  // The hook still holds the module's log when the module goes: it is
  // cleared, so nothing calls into the unloaded library later.
  Start();
  _Log = Service()->CreateFileLog("renderLog\\log.log");
  delete mgr;
  mgr = nullptr;
  EXPECT_FALSE(_Log);
  EXPECT_FALSE(MappedFrom(folder.root));
}

// One call, one line, whatever the text holds: control characters and the
// Unicode line and paragraph separators are written escaped; only whole
// UTF-8 characters are judged, and bytes that are not UTF-8 stay as they
// are (none of them becomes a line break or a control).
TEST_F(LogModuleTest, EachCallWritesOneLineWithControlsAndSeparatorsEscaped) {
  Start();
  const struct {
    std::string text, written;
  } cases[] = {
      {"a\nb\rc\r\n", "a\\nb\\rc\\r\\n"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0!", 5), "nul\\x00!"},
      {"\x1b[31mred\x1b]0;t\x07", "\\x1b[31mred\\x1b]0;t\\x07"},
      {"vt\x0b" "ff\x0c" "fs\x1c" "gs\x1d" "rs\x1e" "us\x1f" "del\x7f",
       "vt\\x0bff\\x0cfs\\x1cgs\\x1drs\\x1eus\\x1fdel\\x7f"},
      {"nel\xC2\x85" "c1\xC2\x80\xC2\x9F" "nbsp\xC2\xA0", "nel\\u0085c1\\u0080\\u009fnbsp\xC2\xA0"},
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},
      {"中文 \xF0\x9F\x98\x80 \\n as typed", "中文 \xF0\x9F\x98\x80 \\n as typed"},
      // Not UTF-8: a stray continuation byte (NEL's second byte), a
      // sequence cut before a line feed, an overlong NEL, an encoded
      // surrogate, beyond U+10FFFF, a lead byte at the end.
      {"\x85|\xE2\x80\n|\xC1\x85|\xED\xA0\x80|\xF4\x90\x80\x80|\xE2",
       "\x85|\xE2\x80\\n|\xC1\x85|\xED\xA0\x80|\xF4\x90\x80\x80|\xE2"},
  };
  IPtr<ILog> log = Service();
  for (const auto& c : cases) log->WriteMsg(c.text, 7);
  const std::string file = folder.Read("log/log.log");
  std::vector<std::string> lines = Lines(file);
  ASSERT_EQ(lines.size(), std::size(cases)) << file;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t at = lines[i].find(" [7] ");
    ASSERT_NE(at, std::string::npos) << lines[i];
    EXPECT_TRUE(lines[i].substr(at + 5) == cases[i].written) << i << ": " << lines[i];
  }
}

// Each text a caller gives (WriteMsg's, WriteFmt's format and each of its
// text values) goes into the line with at most 4096 characters, cut after a
// whole character and followed by how many were left out; a shorter one
// goes in as it is, and the values after a long one keep their place.
TEST_F(LogModuleTest, EachGivenTextIsBoundedAndSaysHowMuchWasLeftOut) {
  Start();
  const std::string han = "中", smile = "\xF0\x9F\x98\x80";
  auto x = [](size_t n) { return std::string(n, 'x'); };
  auto mark = [](size_t n) { return "…（其余" + std::to_string(n) + "个字符未记录）"; };
  const struct {
    std::string text, written;
  } cases[] = {
      {"short", "short"},
      {x(4096), x(4096)},
      {x(4097), x(4096) + mark(1)},
      {x(20000000), x(4096) + mark(20000000 - 4096)},
      {x(4095) + han + han + smile, x(4095) + han + mark(2)},
      {x(4095) + smile + smile, x(4095) + smile + mark(1)},
      // Bytes that are not UTF-8 count one each.
      {std::string(5000, '\x85'), std::string(4096, '\x85') + mark(904)},
      // Counted before escaping: a line feed is one character.
      {std::string(4097, '\n'), [] { std::string s; for (int i = 0; i < 4096; ++i) s += "\\n"; return s; }() + mark(1)},
  };
  IPtr<ILog> log = Service();
  for (const auto& c : cases) log->WriteMsg(c.text, 7);
  log->WriteFmt("%s|%d|%s|%s", {x(5000), 42, "mid", han + x(4100)}, 7);
  log->WriteFmt(x(4095) + "%s", {"a"}, 7);  // the format too: cut inside "%s", it no longer fits
  const std::vector<std::string> lines = Lines(folder.Read("log/log.log"));
  ASSERT_EQ(lines.size(), std::size(cases) + 2);
  auto text = [&](size_t i) { return lines[i].substr(lines[i].find(" [7] ") + 5); };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_TRUE(text(i) == cases[i].written) << i << ": " << text(i).size() << " bytes: " << text(i).substr(0, 80);
  EXPECT_TRUE(text(std::size(cases)) == x(4096) + mark(904) + "|42|mid|" + han + x(4095) + mark(5))
      << text(std::size(cases)).substr(4000);
  EXPECT_TRUE(text(std::size(cases) + 1) == x(4095) + "%" + mark(1) + " (bad format for its 1 values)")
      << text(std::size(cases) + 1).substr(4000);
}
