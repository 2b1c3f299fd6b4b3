// Outside programs: argument vectors that arrive exactly, failed starts that
// leave nothing behind, exits reported on the main loop, cancelled watches
// and detached starts that still reap; the Windows parameter split; opening
// with the desktop's default application through a fake one.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Waits.h"
#include "platform/CommandLine.h"
#include "platform/OpenDefault.h"
#include "platform/Process.h"

namespace fs = std::filesystem;

namespace {

struct TTempDir {
  fs::path path;
  TTempDir() {
    std::string t = (fs::temp_directory_path() / "corvane-programs-XXXXXX").string();
    path = fs::canonical(mkdtemp(t.data()));
  }
  ~TTempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A program that writes its arguments and working folder as JSON into
// <its folder>/record.json.
std::string WriteRecorder(const fs::path& dir) {
  auto script = dir / "record.py";
  std::ofstream(script) << "#!/usr/bin/env python3\n"
                           "import json, os, sys\n"
                           "out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'record.json')\n"
                           "with open(out + '.tmp', 'w') as f:\n"
                           "    json.dump({'argv': sys.argv[1:], 'cwd': os.getcwd()}, f)\n"
                           "os.rename(out + '.tmp', out)\n";
  fs::permissions(script, fs::perms::owner_all);
  return script.string();
}

// Runs the main loop until `done` holds; false when it never did within a
// generous bound (a fault, not a slow machine).
template <class F>
bool LoopUntil(F done) {
  const auto deadline = std::chrono::steady_clock::now() + fixture::Limit(30000);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    usleep(10000);
  }
  return true;
}

// The state letter of a process of ours, 0 when it no longer exists
// (reaped); 'Z' is a zombie nobody reaped.
char ProcessState(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Children of this process, zombies included.
std::vector<int> Children() {
  std::vector<int> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
      out.push_back(std::stoi(e.path().filename().string()));
  }
  return out;
}

nlohmann::json ReadJson(const fs::path& p) {
  std::ifstream in(p);
  return nlohmann::json::parse(in);
}

TEST(Program, ArgumentsArriveExactlyWithoutAShell) {
  TTempDir dir;
  auto recorder = WriteRecorder(dir.path);
  const std::vector<std::string> args = {recorder, "plain", "two words", "", "\"quoted\"", "back\\slash\\",
                                         "$HOME", "*", "a;b|c&d", "`id`", "中文 参数", "--opt=x y"};
  std::string error;
  int exitCode = -100;
  auto program = TProgram::Start(args, dir.path.string() + "/", [&](int code) { exitCode = code; }, &error);
  ASSERT_TRUE(program) << error;
  EXPECT_GT(program->Pid(), 0);
  ASSERT_TRUE(LoopUntil([&] { return program->Exited(); }));
  EXPECT_EQ(exitCode, 0);
  auto record = ReadJson(dir.path / "record.json");
  EXPECT_EQ(record["argv"].get<std::vector<std::string>>(), std::vector<std::string>(args.begin() + 1, args.end()));
  EXPECT_EQ(fs::path(record["cwd"].get<std::string>()), dir.path);
}

TEST(Program, AFailedStartIsReportedAndLeavesNoChild) {
  TTempDir dir;
  auto notExecutable = dir.path / "plain.txt";
  std::ofstream(notExecutable) << "text";
  auto recorder = WriteRecorder(dir.path);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{(dir.path / "missing.exe").string()}, ""},
      {{"corvane-no-such-program-anywhere"}, ""},  // looked up in PATH
      {{notExecutable.string()}, ""},
      {{recorder}, (dir.path / "no-such-folder").string()},
      {{}, ""},
  };
  for (const auto& [argv, folder] : cases) {
    SCOPED_TRACE(argv.empty() ? "(no program)" : argv[0] + " in " + folder);
    std::string error;
    bool called = false;
    EXPECT_EQ(TProgram::Start(argv, folder, [&](int) { called = true; }, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(StartDetached(argv, folder, &error), -1);
    EXPECT_TRUE(LoopUntil([] { return Children().empty(); })) << "a child was left behind";
    EXPECT_FALSE(called);
  }
  EXPECT_FALSE(fs::exists(dir.path / "record.json"));
}

TEST(Program, TheWatchReportsHowTheProgramEnded) {
  struct Case {
    std::vector<std::string> argv;
    int expected;
    bool terminate;
  };
  const Case cases[] = {
      {{"true"}, 0, false},
      {{"sh", "-c", "exit 7"}, 7, false},
      {{"sh", "-c", "kill -KILL $$"}, -9, false},
      {{"sleep", "60"}, -15, true},  // ended on request
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    int calls = 0, code = -100;
    auto program = TProgram::Start(c.argv, "", [&](int exit) {
      ++calls;
      code = exit;
    });
    ASSERT_TRUE(program);
    if (c.terminate) {
      EXPECT_TRUE(program->Terminate());
    }
    ASSERT_TRUE(LoopUntil([&] { return calls > 0; }));
    EXPECT_EQ(code, c.expected);
    EXPECT_EQ(program->ExitCode(), c.expected);
    EXPECT_FALSE(program->Terminate()) << "the id is no longer ours to signal";
    EXPECT_EQ(ProcessState(program->Pid()), 0) << "not reaped";
    EXPECT_TRUE(LoopUntil([&] { return calls == 1; }));
  }
}

TEST(Program, ACancelledWatchKeepsTheChildRunningAndStillReapsIt) {
  TTempDir dir;
  auto flag = dir.path / "go";
  // The child ends once the test allows it, so it surely outlives the cancel.
  std::string script = "while [ ! -e '" + flag.string() + "' ]; do sleep 0.05; done";
  bool called = false;
  auto program = TProgram::Start({"sh", "-c", script}, "", [&](int) { called = true; });
  ASSERT_TRUE(program);
  int pid = program->Pid();
  program->CancelWatch();
  program.reset();  // as a module's library is unloaded after its final
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_NE(ProcessState(pid), 0) << "the child was ended by the cancel";
  EXPECT_NE(ProcessState(pid), 'Z');
  std::ofstream(flag) << "";
  EXPECT_TRUE(LoopUntil([&] { return ProcessState(pid) == 0; })) << "state " << ProcessState(pid);
  EXPECT_FALSE(called);
}

TEST(Program, ADetachedStartIsReapedWithoutAMainLoop) {
  TTempDir dir;
  auto recorder = WriteRecorder(dir.path);
  std::string error;
  int pid = StartDetached({recorder, "\"C:\\x\\Updrift.exe\"", "7.0.7"}, "", &error);
  ASSERT_GT(pid, 0) << error;
  // No main loop runs here.
  EXPECT_TRUE(fixture::WaitFor([&] { return ProcessState(pid) == 0; }, 30000)) << "state " << ProcessState(pid);
  EXPECT_EQ(ReadJson(dir.path / "record.json")["argv"],
            nlohmann::json::array({"\"C:\\x\\Updrift.exe\"", "7.0.7"}));
}

TEST(WindowsCommandLine, SplitsAsTheMicrosoftRuntimeDoes) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b  c", {"a", "b", "c"}},
      {" a\tb ", {"a", "b"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"\"\" a \"\"", {"", "a", ""}},
      {"\"unterminated a", {"unterminated a"}},
      {R"(a\\b c\)", {R"(a\\b)", R"(c\)"}},           // backslashes before no quote
      {R"(a\"b)", {R"(a"b)"}},                        // 1 backslash: literal quote
      {R"(a\\"b c")", {R"(a\b c)"}},                  // 2: one backslash, the quote groups
      {R"(a\\\"b)", {R"(a\"b)"}},                     // 3: one backslash and a literal quote
      {R"("a\\\\" b)", {R"(a\\)", "b"}},              // 4 then a closing quote
      {R"("C:\Program Files\" x)", {R"(C:\Program Files" x)"}},  // \" does not close
      {R"(C:\Program Files\x.exe)", {R"(C:\Program)", R"(Files\x.exe)"}},
      {R"("a""b")", {R"(a"b)"}},                      // "" inside quotes: a quote, still quoted
      {R"("a""" b)", {R"(a")", "b"}},
      {R"("""a""")", {R"("a")"}},
      {"\"\"\"\"", {"\""}},
      {"中文 \"参 数\"", {"中文", "参 数"}},
      {"/meeting \"room 1\" /pwd:x\\\"y", {"/meeting", "room 1", "/pwd:x\"y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitWindowsCommandLine(c.text), c.args) << "text: " << c.text;
}

// Opening goes to whatever the desktop registered; here a fake application
// that records what it was given, found through the XDG folders of a
// temporary home. Each test of this binary runs in its own process, so GIO
// reads these folders first here.
TEST(OpenDefault, LaunchesTheRegisteredApplicationOrFails) {
  TTempDir home;
  auto recorder = WriteRecorder(home.path);
  fs::create_directories(home.path / "data/applications");
  fs::create_directories(home.path / "config");
  std::ofstream(home.path / "data/applications/corvane-test-open.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder
      << " %u\nMimeType=x-scheme-handler/corvanetest;text/plain;\n";
  std::ofstream(home.path / "config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/corvanetest=corvane-test-open.desktop\n"
         "text/plain=corvane-test-open.desktop\n";
  setenv("XDG_DATA_HOME", (home.path / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", "/usr/share", 1);  // the type database
  setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (home.path / "config").c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);  // no bus to start
  unsetenv("DISPLAY");

  auto record = home.path / "record.json";
  auto opened = [&](const std::string& target) -> std::string {
    fs::remove(record);
    std::string error;
    if (!OpenWithDefaultApplication(target, &error)) return "failed: " + error;
    if (!fixture::WaitFor([&] { return fs::exists(record); }, 30000)) return "launched but never ran";
    auto argv = ReadJson(record)["argv"];
    return argv.size() == 1 ? argv[0].get<std::string>() : argv.dump();
  };
  EXPECT_EQ(opened("corvanetest://meeting/42"), "corvanetest://meeting/42");
  auto document = home.path / "notes.txt";
  std::ofstream(document) << "plain text\n";
  std::string got = opened(document.string());
  EXPECT_TRUE(got == document.string() || got == "file://" + document.string()) << got;

  std::string error;
  EXPECT_FALSE(OpenWithDefaultApplication("corvane-unhandled://x", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(OpenWithDefaultApplication("", &error));
}

}  // namespace
