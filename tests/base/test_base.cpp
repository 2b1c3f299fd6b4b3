/*
 * Checks the base unit's lifecycle, each test on a fresh temporary program folder with
 * BaseUnitStart in SetUp and BaseUnitEnd in TearDown. The tests cover ConfigIni as one shared,
 * lazily reopened object on Config.ini, the application date format set by start and cleared by
 * end, and the _Log hook: harmless when empty, released at the end, and swappable while other
 * threads write. TFakeLog reports into a LogStats owned by the test, so results stay readable
 * after the log is freed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/BaseConsts.h"
#include "tessel/ProgramFolder.h"

namespace fs = std::filesystem;

namespace {

// The counters are atomic; lock guards only the last text, which is not.
struct LogStats {
  std::atomic<int> lines{0};
  std::atomic<int> lastLevel{0};
  std::atomic<bool> freed{false};
  std::mutex lock;
  std::string last;
};

class TFakeLog : public Implements<TInterfacedObject, ILog> {
 public:
  explicit TFakeLog(LogStats& stats) : stats_(stats) {}
  ~TFakeLog() override { stats_.freed = true; }
  void WriteMsg(const std::string& text, uint8_t level) override {
    Note(text, level);
  }
  void WriteFmt(const std::string& fmt, const TValueList& args, uint8_t level) override {
    Note(Format(fmt, args), level);
  }
  IPtr<ILog> CreateFileLog(const std::string&) override { return nullptr; }

 private:
  void Note(const std::string& text, uint8_t level) {
    std::lock_guard<std::mutex> l(stats_.lock);
    ++stats_.lines;
    stats_.last = text;
    stats_.lastLevel = level;
  }
  LogStats& stats_;
};

class BaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the buffer must be writable; the trailing slash lets
    // file names be appended directly.
    char tmpl[] = "/tmp/base-XXXXXX";
    dir_ = std::string(mkdtemp(tmpl)) + "/";
    SetProgramFolder(dir_);
    BaseUnitStart();
  }
  void TearDown() override {
    BaseUnitEnd();
    fs::remove_all(dir_);
  }
  std::string dir_;
};

}  // namespace

TEST_F(BaseTest, ConfigIniIsOneSharedObjectOnConfigIni) {
  TCvIniFile* ini = ConfigIni();
  EXPECT_EQ(ConfigIni(), ini);
  EXPECT_EQ(ini->FileName(), dir_ + "Config.ini");
  EXPECT_EQ(ini->ReadString("CEF", "CefCache", "Cache"), "Cache");
  EXPECT_EQ(ini->ReadInteger("MeetingLink.so", "open_mode", 1), 1);
  // Reading alone creates no file; the first write below does.
  EXPECT_FALSE(fs::exists(dir_ + "Config.ini"));
  ini->WriteInteger("Application", "MainFormHandle", 12);
  EXPECT_TRUE(fs::exists(dir_ + "Config.ini"));

  // Another TCvIniFile going away leaves the shared one alone.
  { TCvIniFile other(dir_ + "Other.ini"); }
  EXPECT_EQ(ConfigIni(), ini);

  // Destroyed early: the next call opens a new object on the same file.
  delete ini;
  TCvIniFile* again = ConfigIni();
  EXPECT_EQ(again->FileName(), dir_ + "Config.ini");
  // Section and key match regardless of case: lower-case names find the value written as
  // Application/MainFormHandle.
  EXPECT_EQ(again->ReadInteger("application", "mainformhandle", 0), 12);
  // BaseUnitEnd (TearDown) frees it; the leak checker would see it otherwise.
}

TEST_F(BaseTest, DateFormatAfterBaseStart) {
  TDateTime t = EncodeDateTime(2021, 7, 5, 8, 3, 9, 0);
  EXPECT_EQ(DateTimeToStr(t), "2021-07-05 08:03:09");
  EXPECT_EQ(DateTimeToStr(t, AppDateTimeFormat), "2021-07-05 08:03:09");
  EXPECT_EQ(AppDateTimeFormat.DateSeparator, "-");
  EXPECT_EQ(AppDateTimeFormat.TimeSeparator, ":");
  EXPECT_EQ(AppDateTimeFormat.ShortDateFormat, "YYYY-MM-DD");
  EXPECT_EQ(AppDateTimeFormat.LongTimeFormat, "HH:NN:SS");
  EXPECT_EQ(AppDateTimeFormat.LongDateFormat, "");
  EXPECT_EQ(AppDateTimeFormat.ShortTimeFormat, "");
  // The process-wide record keeps its other fields.
  EXPECT_FALSE(GetFormatSettings().LongDateFormat.empty());
  // TearDown calls BaseUnitEnd again, so this test ends the unit twice.
  BaseUnitEnd();
  EXPECT_EQ(AppDateTimeFormat.ShortDateFormat, "");
}

TEST_F(BaseTest, WritesThroughAnEmptyLogDoNothing) {
  EXPECT_FALSE(_Log);
  EXPECT_NO_THROW(LogMsg("nobody listens"));
  EXPECT_NO_THROW(LogFmt("%s %d", {"nobody", 1}));
  EXPECT_NO_THROW(_Log.WriteMsg("nobody", 5));

  LogStats stats;
  _Log = IPtr<ILog>(new TFakeLog(stats));
  EXPECT_TRUE(_Log);
  LogFmt("下载 %s %d", {"a.txt", 3}, 5);
  EXPECT_EQ(stats.last, "下载 a.txt 3");
  EXPECT_EQ(stats.lastLevel, 5);
  LogMsg("plain");
  EXPECT_EQ(stats.last, "plain");
  // LogMsg without a level writes at level 7.
  EXPECT_EQ(stats.lastLevel, 7);
  EXPECT_EQ(stats.lines, 2);
  // Base's end lets the service go.
  BaseUnitEnd();
  EXPECT_TRUE(stats.freed);
  EXPECT_FALSE(_Log);
  LogMsg("after the end");
  EXPECT_EQ(stats.lines, 2);
}

TEST_F(BaseTest, LogHookIsSafeFromEveryThread) {
  LogStats stats;
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&] {
      while (!stop) LogFmt("%d", {1});
    });
  // Even passes install a new fake log and odd ones clear the hook, so the last pass (i = 1999)
  // leaves it empty, as checked below.
  for (int i = 0; i < 2000; ++i) _Log = (i % 2) ? nullptr : IPtr<ILog>(new TFakeLog(stats));
  stop = true;
  for (auto& t : writers) t.join();
  EXPECT_FALSE(_Log);
  EXPECT_TRUE(stats.freed);
}
