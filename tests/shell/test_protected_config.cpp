// config.cfg: restored in memory, read with the INI rules, written back as a
// current-form container with mode 0600, never after a failed restore.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "ConfigContainer.h"
#include "cipherbase/Streams.h"
#include "shell/ProtectedConfig.h"
#include "tessel/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

using fixture::Container;
using fixture::OlderForm;
using fixture::Restored;

// An INI text in memory, to work out what a write gives.
class TMemIni : public TIniFile {
 public:
  explicit TMemIni(std::string bytes) : TIniFile("mem.ini"), bytes_(std::move(bytes)) {}
  const std::string& Bytes() const { return bytes_; }

 protected:
  bool LoadBytes(std::string& bytes) const override {
    bytes = bytes_;
    return true;
  }
  void SaveBytes(const std::string& bytes) override { bytes_ = bytes; }
  FileUpdateLock LockForUpdate() override { return FileUpdateLock(); }

 private:
  std::string bytes_;
};

class ProtectedConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/cvcfgXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // A temporary folder of our own shows any plain copy left behind.
    tmp_ = dir_ + "/tmp";
    fs::create_directory(tmp_);
    if (const char* t = getenv("TMPDIR")) oldTmp_ = t, hadTmp_ = true;
    setenv("TMPDIR", tmp_.c_str(), 1);
    file_ = dir_ + "/config.cfg";
  }
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(tmp_)) << "something was left in the temporary folder";
    if (hadTmp_)
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }
  void Store(const std::string& bytes, mode_t mode = 0600) const {
    WriteFileAtomic(file_, bytes, mode);
    ::chmod(file_.c_str(), mode);
  }
  std::string Stored() const {
    std::string b;
    ReadFileBytes(file_, b);
    return b;
  }
  unsigned Mode() const {
    struct stat st {};
    return ::stat(file_.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  std::string dir_, tmp_, file_, oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(ProtectedConfig, MissingFileReadsDefaultsAndBecomesEmptyContainer) {
  {
    TProtectedIniFile ini(file_);
    EXPECT_EQ(ini.ReadString("page", "defaultPage", kDefaultStartPage), kDefaultStartPage);
    EXPECT_EQ(ini.ReadString("encrypt", "token", ""), "");
    EXPECT_FALSE(ini.ReadBool("UKey", "Onoff", false));
    EXPECT_FALSE(fs::exists(file_)) << "opening alone writes nothing";
  }
  const std::string stored = Stored();
  EXPECT_EQ(stored.size(), 16u);
  EXPECT_EQ(stored, Container(""));
  EXPECT_EQ(Stored().substr(0, 8), std::string("\x19\xFC\xFF\xFF\x4D\x00\x00\x00", 8));
  EXPECT_EQ(Mode(), 0600u);
}

TEST_F(ProtectedConfig, ReadsKeysWithIniRules) {
  Store(Container("[PAGE]\r\n  DefaultPage = \"http://10.1.2.3:8080/app\" \r\n[encrypt]\r\nTOKEN=s3cr=t\r\n"));
  TProtectedIniFile ini(file_);
  EXPECT_EQ(ini.ReadString("page", "defaultPage", kDefaultStartPage), "http://10.1.2.3:8080/app");
  EXPECT_EQ(ini.ReadString("encrypt", "token", ""), "s3cr=t");
  EXPECT_EQ(ini.ReadString("encrypt", "missing", "dflt"), "dflt");
}

TEST_F(ProtectedConfig, OnoffIsAnInteger) {
  struct Case {
    const char* value;
    bool def;
    bool on;
  } cases[] = {
      {"1", false, true},   {"0x10", false, true}, {"-3", false, true},  {"0", false, false},
      {"true", false, false}, {"", false, false},  {"0", true, false},   {"true", true, true},
      {"abc", true, true},
  };
  for (const Case& c : cases) {
    Store(Container(std::string("[ukey]\nONOFF=") + c.value + "\n"));
    TProtectedIniFile ini(file_);
    EXPECT_EQ(ini.ReadBool("UKey", "Onoff", c.def), c.on) << "Onoff=" << c.value << " default " << c.def;
  }
}

// The text inside the container in each encoding the INI reader knows; the
// bytes go back as they were stored.
TEST_F(ProtectedConfig, ReadsEncodingsAndKeepsTheirBytes) {
  const std::string utf16 = std::string("\xFF\xFE", 2) +
                            std::string("[\0e\0n\0c\0r\0y\0p\0t\0]\0\r\0\n\0t\0o\0k\0e\0n\0=\0\x2D\x4E\x87\x65\r\0\n\0", 40);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"UTF-16LE with BOM", utf16},
      {"GBK", "[encrypt]\r\ntoken=\xD6\xD0\xCE\xC4\r\n"},
      {"UTF-8", "[encrypt]\r\ntoken=\xE4\xB8\xAD\xE6\x96\x87\r\n"},
  };
  for (const auto& c : cases) {
    Store(Container(c.text));
    {
      TProtectedIniFile ini(file_);
      EXPECT_EQ(ini.ReadString("encrypt", "token", ""), "\xE4\xB8\xAD\xE6\x96\x87") << c.name;
    }
    EXPECT_EQ(Restored(Stored()), c.text) << c.name;
  }
}

TEST_F(ProtectedConfig, OlderFormComesBackInCurrentForm) {
  const std::string text = "[encrypt]\r\ntoken=old-tool\r\n";
  Store(OlderForm(text), 0644);
  {
    TProtectedIniFile ini(file_);
    EXPECT_EQ(ini.ReadString("encrypt", "token", ""), "old-tool");
  }
  EXPECT_EQ(Stored(), Container(text));
  EXPECT_EQ(Mode(), 0600u) << "the token is the owner's alone";
}

// An older form that does not restore fails the opening as a damaged
// current form does: nothing is read from it and the file stays as it was.
TEST_F(ProtectedConfig, FailedOlderFormRaisesAndStaysAsItWas) {
  const std::string good = OlderForm("[encrypt]\r\ntoken=abcdefghij\r\n");
  std::string lengthShort = good;
  lengthShort[0] = static_cast<char>(lengthShort[0] - 10);  // the stream holds the whole text
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"length beyond the data", std::string("\xFF\x00\x00\x00", 4) + good.substr(4)},
      {"length short of the data", lengthShort},
      {"negative length", std::string("\x05\x00\x00\x80", 4) + good.substr(4)},
      {"cut short", good.substr(0, good.size() - 6)},
      {"no zlib stream", std::string("\x10\x00\x00\x00", 4) + "plain text, no zlib"},
  };
  for (const auto& c : cases) {
    Store(c.bytes, 0644);
    EXPECT_THROW(TProtectedIniFile ini(file_), EConfigRestoreError) << c.name;
    EXPECT_EQ(Stored(), c.bytes) << c.name;
    EXPECT_EQ(Mode(), 0644u) << c.name;
  }
}

// A damaged current form or a file shorter than 4 bytes fails the opening
// and the file stays byte for byte as it was.
TEST_F(ProtectedConfig, DamagedCurrentFormRaisesAndStaysAsItWas) {
  const std::string good = Container("[encrypt]\r\ntoken=abcdefghijklmnop\r\n");
  std::string flipped = good;
  flipped[12] = static_cast<char>(flipped[12] ^ 0x5A);
  std::string badCheck = good;
  badCheck.back() = static_cast<char>(badCheck.back() ^ 0x01);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut short", good.substr(0, good.size() - 5)},
      {"header only", good.substr(0, 8)},
      {"damaged data", flipped},
      {"bad checksum", badCheck},
      {"three bytes", "\x19\xFC\xFF"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    Store(c.bytes, 0644);
    EXPECT_THROW(TProtectedIniFile ini(file_), Exception) << c.name;
    EXPECT_EQ(Stored(), c.bytes) << c.name;
    EXPECT_EQ(Mode(), 0644u) << c.name;
  }
}

TEST_F(ProtectedConfig, UnreadableFileRaisesAndIsLeftAlone) {
  fs::create_directory(file_);
  EXPECT_THROW(TProtectedIniFile ini(file_), EFOpenError);
  EXPECT_TRUE(fs::is_directory(file_));
}

// Killed at any moment while it opens and releases the file, a process
// leaves config.cfg as one whole container: the old content or the new.
TEST_F(ProtectedConfig, KilledWriterLeavesOldOrNewContent) {
  const std::string initial = "[k]\r\nn=init\r\n";
  Store(Container(initial));
  for (int round = 0; round < 50; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      for (int i = 0; i < 1000000; ++i) {
        {
          TProtectedIniFile ini(file_);
          ini.WriteString("k", "n", std::to_string(round * 1000000 + i));
        }
        if (i == 0) {
          // One release has replaced the content: the kill falls after it.
          (void)!write(ready[1], "x", 1);
          close(ready[1]);
        }
      }
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    const bool wrote = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    usleep(static_cast<useconds_t>((round * 397) % 4000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    const std::string stored = Stored();
    const std::string text = Restored(stored);
    ASSERT_NE(text, "<failed>") << "round " << round;
    ASSERT_EQ(stored, Container(text)) << "round " << round;
    ASSERT_TRUE(wrote) << "round " << round;
    // Byte for byte the text of one whole write of this round.
    const std::string n = TMemIni(text).ReadString("k", "n", "");
    ASSERT_FALSE(n.empty()) << "round " << round;
    ASSERT_EQ(n.find_first_not_of("0123456789"), std::string::npos) << n;
    ASSERT_GE(std::stoll(n), round * 1000000LL) << "round " << round;
    TMemIni expected(initial);
    expected.WriteString("k", "n", n);
    EXPECT_EQ(text, expected.Bytes()) << "round " << round;
  }
}

}  // namespace
