#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "tessel/AtomicFile.h"
#include "tessel/IniFile.h"

namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/inifile-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/Config.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Get() {
    std::string s;
    ReadFileBytes(path_, s);
    return s;
  }
  size_t FilesInDir() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  std::string dir_, path_;
};

// Runs `body` in a forked child, as an unprivileged user when `asNobody`
// (root is never refused access), and answers its exit code, or -1 when it
// did not exit. A child that has not ended after a minute (a write that
// never ends) is killed: -2.
int InChild(const std::function<int()>& body, bool asNobody) {
  pid_t pid = fork();
  if (pid == 0) {
    if (asNobody && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(100);
    int code = 101;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  if (pid < 0) return -1;
  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; (ended = waitpid(pid, &status, WNOHANG)) == 0; ++waited) {
    if (waited == 6000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    usleep(10000);
  }
  return ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int AsNobody(const std::function<int()>& body) { return InChild(body, true); }

// 0 when the write was refused with EIniFileException, 1 when it went through.
int TryWrite(const std::string& path) {
  try {
    TIniFile(path).WriteString("New", "k", "v");
    return 1;
  } catch (const EIniFileException&) {
    return 0;
  }
}

// A POSIX access list as the kernel keeps it in the attribute
// "system.posix_acl_access" (or "..._default" of a folder): version 2, then
// (tag, permissions, id) entries in tag order.
enum AclTag : uint16_t { kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20 };
std::string Acl(std::initializer_list<std::array<uint32_t, 3>> entries) {
  std::string out;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& [tag, perm, id] : entries) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return out;
}
constexpr uint32_t kNoId = 0xFFFFFFFF;

// Every extended attribute of the file that this process sees, by name.
std::map<std::string, std::string> AttributesOf(const std::string& file) {
  std::map<std::string, std::string> out;
  char names[4096];
  ssize_t n = llistxattr(file.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
    char value[4096];
    ssize_t len = lgetxattr(file.c_str(), names + at, value, sizeof value);
    out[names + at] = len < 0 ? "<unreadable>" : std::string(value, static_cast<size_t>(len));
  }
  return out;
}

bool SetAttribute(const std::string& file, const std::string& name, const std::string& value) {
  return setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// A small ext4 file system of the test's own, made in an image file and
// mounted through a loop device (root only), whatever file system holds
// the temporary folder: there a file's extended attributes share what is
// left of its inode and one block of 1 KiB. `Why()` says what stood in
// the way when it is not mounted.
class TExt4Mount {
 public:
  explicit TExt4Mount(const std::string& folder) : image_(folder + "/ext4.img"), path_(folder + "/ext4") {
    if (geteuid() != 0) {
      why_ = "mounting a file system needs root";
      return;
    }
    fs::create_directory(path_);
    std::ofstream(image_, std::ios::binary).close();
    fs::resize_file(image_, 8 << 20);
    if (Run("mkfs.ext4 -q -F -b 1024 -I 256 " + image_) && Run("mount -o loop " + image_ + " " + path_))
      mounted_ = true;
  }
  ~TExt4Mount() {
    // The loop device lets go of the image with the last unmount.
    if (mounted_ && umount2(path_.c_str(), 0) != 0) std::cerr << "cannot unmount " << path_ << "\n";
  }
  bool Mounted() const { return mounted_; }
  const std::string& Path() const { return path_; }
  const std::string& Why() const { return why_; }

 private:
  bool Run(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
      why_ = command + ": " + strerror(errno);
      return false;
    }
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = pclose(p);
    if (status == 0) return true;
    why_ = command + " failed (status " + std::to_string(status) + "): " + out;
    return false;
  }

  std::string image_, path_, why_;
  bool mounted_ = false;
};

}  // namespace

TEST_F(IniFileTest, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("A", "k", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("A", "k", 42), 42);
  EXPECT_TRUE(ini.ReadBool("A", "k", true));
  EXPECT_FALSE(ini.SectionExists("A"));
  std::vector<std::string> list{"stale"};
  ini.ReadSections(list);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(fs::exists(path_));
  ini.EraseSection("A");  // nothing to erase, nothing written
  ini.DeleteKey("A", "k");
  EXPECT_FALSE(fs::exists(path_));

  ini.WriteInteger("Application", "MainFormHandle", -17);
  EXPECT_EQ(Get(), "[Application]\nMainFormHandle=-17\n");
  EXPECT_EQ(ini.ReadInteger("application", "MAINFORMHANDLE", 0), -17);
}

TEST_F(IniFileTest, ProfileFileReadingRules) {
  Put("top=outside any section\n"
      "; comment=not a key\n"
      "[ Section One ]\n"
      "  Key A  =  spaced value  \n"
      "quoted=\"  inner  \"\n"
      "single='x'\n"
      "lonequote=\"abc\n"
      "empty=\n"
      "dup=first\n"
      "dup=second\n"
      "noequals\n"
      "hex=0x10\n"
      "notint=12abc\n"
      "[Second]\n"
      "k=2\n"
      "[section one]\n"
      "late=hidden by the first section of that name\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("section one", "key a", "d"), "spaced value");
  EXPECT_EQ(ini.ReadString("SECTION ONE", "quoted", "d"), "  inner  ");
  EXPECT_EQ(ini.ReadString("Section One", "single", "d"), "x");
  EXPECT_EQ(ini.ReadString("Section One", "lonequote", "d"), "\"abc");
  EXPECT_EQ(ini.ReadString("Section One", "empty", "d"), "");  // present but empty is not the default
  EXPECT_EQ(ini.ReadString("Section One", "dup", "d"), "first");
  EXPECT_EQ(ini.ReadString("Section One", "noequals", "d"), "d");
  EXPECT_EQ(ini.ReadString("Section One", "late", "d"), "d");
  EXPECT_EQ(ini.ReadString("", "top", "d"), "d");
  EXPECT_EQ(ini.ReadString("Section One", "; comment", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("Section One", "hex", 0), 16);
  EXPECT_EQ(ini.ReadInteger("Section One", "notint", 5), 5);
  EXPECT_EQ(ini.ReadInteger("Section One", "empty", 5), 5);
  EXPECT_TRUE(ini.ReadBool("Second", "k", false));
  EXPECT_FALSE(ini.ReadBool("Section One", "notint", false));

  EXPECT_TRUE(ini.ValueExists("second", "K"));
  EXPECT_TRUE(ini.ValueExists("Section One", "empty"));
  EXPECT_FALSE(ini.ValueExists("Second", "missing"));
  EXPECT_TRUE(ini.SectionExists("SECOND"));

  std::vector<std::string> list;
  ini.ReadSections(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Section One", "Second"}));
  ini.ReadSection("second", list);
  EXPECT_EQ(list, (std::vector<std::string>{"k"}));
  ini.ReadSectionValues("Section One", list);
  EXPECT_EQ(list, (std::vector<std::string>{"Key A=spaced value", "quoted=  inner  ", "single=x", "lonequote=\"abc",
                                            "empty=", "dup=first", "dup=first", "hex=0x10", "notint=12abc"}));
}

TEST_F(IniFileTest, WritesKeepTheRestOfTheFile) {
  Put("; settings\r\n[A]\r\nKey=old\r\nother=1\r\n\r\n[B]\r\nb=2\r\n");
  TIniFile ini(path_);
  ini.WriteString("a", "KEY", "new");   // the line keeps its key's spelling
  ini.WriteString("A", "added", "3");   // after the last key, before the blank line
  ini.WriteString("C", "c", "x y");     // a new section at the end
  EXPECT_EQ(Get(), "; settings\r\n[A]\r\nKey=new\r\nother=1\r\nadded=3\r\n\r\n[B]\r\nb=2\r\n[C]\r\nc=x y\r\n");
  ini.DeleteKey("A", "OTHER");
  ini.EraseSection("b");
  EXPECT_EQ(Get(), "; settings\r\n[A]\r\nKey=new\r\nadded=3\r\n\r\n[C]\r\nc=x y\r\n");
  EXPECT_EQ(FilesInDir(), 1u);  // no temporary file left behind
}

TEST_F(IniFileTest, TwoObjectsOnOneFileSeeEachOthersWrites) {
  TIniFile a(path_), b(path_);
  a.WriteString("S", "one", "1");
  EXPECT_EQ(b.ReadString("S", "one", ""), "1");
  b.WriteString("S", "two", "2");
  EXPECT_EQ(a.ReadString("S", "two", ""), "2");
  EXPECT_EQ(a.ReadString("S", "one", ""), "1");
  // A change made behind both objects' backs is seen at once too.
  Put("[S]\none=changed\n");
  EXPECT_EQ(a.ReadString("S", "one", ""), "changed");

  // Writers on two threads lose nothing of each other's.
  auto writer = [&](TIniFile& ini, const std::string& prefix) {
    for (int i = 0; i < 40; ++i) ini.WriteInteger("T", prefix + std::to_string(i), i);
  };
  std::thread t1(writer, std::ref(a), "a"), t2(writer, std::ref(b), "b");
  t1.join();
  t2.join();
  std::vector<std::string> keys;
  a.ReadSection("T", keys);
  EXPECT_EQ(keys.size(), 80u);
}

TEST_F(IniFileTest, Encodings) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-16LE with BOM", std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0\x2D\x4E\x87\x65\n\0", 20)},
      {"UTF-8 with BOM", "\xEF\xBB\xBF[S]\nk=中文\n"},
      {"UTF-8", "[S]\nk=中文\n"},
      {"GBK", "[S]\nk=\xD6\xD0\xCE\xC4\n"},
  };
  // A write adds its line in the file's own encoding, mark included.
  const std::string added[] = {std::string("n\0=\0\xB0\x65\n\0", 8), "n=新\n", "n=新\n", "n=\xD0\xC2\n"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    Put(c.bytes);
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadString("s", "K", ""), "中文") << c.name;
    ini.WriteString("S", "n", "新");
    EXPECT_EQ(Get(), c.bytes + added[i]) << c.name;
    EXPECT_EQ(ini.ReadString("S", "n", ""), "新") << c.name;
  }
  // Text that itself begins with U+FEFF (a file with two marks) keeps that
  // character through a write: the first line stays a non-section line and
  // the key lands in the section that reads it back.
  Put("\xEF\xBB\xBF\xEF\xBB\xBF[S]\n[S]\nk=1\n");
  {
    TIniFile ini(path_);
    ini.WriteString("S", "n", "2");
    EXPECT_EQ(ini.ReadString("S", "n", ""), "2");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
  }
  // GBK is the fallback only for text that is not UTF-8: a GBK section name.
  Put("[\xD6\xD0]\nk=1\n");
  EXPECT_EQ(TIniFile(path_).ReadInteger("中", "k", 0), 1);
}

// A write changes the line of its key (or adds one, or removes what it
// erases) and keeps every other byte: comments and values in encodings
// the reader does not know, each line's own line break, a last line
// without one.
TEST_F(IniFileTest, WritesChangeOnlyTheirOwnLinesByteForByte) {
  const std::string latin1 = "; caf\xe9 au lait\r\n[Custom]\r\npath=C:\\Donn\xe9" "es\\x\r\n"
                             "\r\n[Application]\nMainFormHandle = 17 ; old\r\nother=\xff\xfe\n\n[Tail]\nlast=1";
  struct Step {
    const char* name;
    std::function<void(TIniFile&)> write;
    std::string before, after;  // the part of the file that changes
  } steps[] = {
      {"a key's line", [](TIniFile& f) { f.WriteInteger("application", "mainformhandle", 2); },
       "MainFormHandle = 17 ; old\r\n", "MainFormHandle=2\r\n"},
      {"a new key after the last one of its section", [](TIniFile& f) { f.WriteString("Custom", "k", "v"); },
       "es\\x\r\n\r\n", "es\\x\r\nk=v\r\n\r\n"},  // new lines break as the file's first line does
      {"the last line, which has no line break", [](TIniFile& f) { f.WriteString("Tail", "LAST", "2"); },
       "last=1", "last=2"},
      {"a new section after it", [](TIniFile& f) { f.WriteString("New", "n", "1"); }, "last=2",
       "last=2\r\n[New]\r\nn=1\r\n"},
      {"a key removed", [](TIniFile& f) { f.DeleteKey("Application", "other"); }, "other=\xff\xfe\n", ""},
      {"a section erased", [](TIniFile& f) { f.EraseSection("tail"); }, "[Tail]\nlast=2\r\n[New]\r\n", "[New]\r\n"},
  };
  Put(latin1);
  std::string expected = latin1;
  TIniFile ini(path_);
  const std::string path = ini.ReadString("Custom", "path", "");
  for (const auto& st : steps) {
    st.write(ini);
    size_t at = expected.find(st.before);
    ASSERT_NE(at, std::string::npos) << st.name;
    expected.replace(at, st.before.size(), st.after);
    EXPECT_EQ(Get(), expected) << st.name;
  }
  // What was there reads as it did.
  EXPECT_EQ(ini.ReadString("Custom", "path", ""), path);
  EXPECT_EQ(ini.ReadInteger("Application", "MainFormHandle", 0), 2);

  // UTF-16 stays UTF-16, its mark kept and its own line breaks too.
  auto u16 = [](const std::u16string& t) {
    std::string out("\xFF\xFE", 2);
    for (char16_t c : t) out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out;
  };
  Put(u16(u"; 注释\r\n[S]\r\nk=旧\r\n[T]\r\nt=1\r\n"));
  ini.WriteString("s", "K", "新 😀");
  ini.WriteString("T", "u", "2");
  EXPECT_EQ(Get(), u16(u"; 注释\r\n[S]\r\nk=新 😀\r\n[T]\r\nt=1\r\nu=2\r\n"));
  EXPECT_EQ(ini.ReadString("S", "k", ""), "新 😀");
}

// In a GBK file the new line is GBK. What GBK cannot hold, and a change
// after which the file would no longer read as GBK (its other lines would
// read as something else), are refused: the file stays as it was.
TEST_F(IniFileTest, WhatTheFilesEncodingCannotHoldIsRefused) {
  const std::string gbk = "[S]\na=\xD0\xA1\nk=\xD6\xD0\n";  // a=小, k=中
  Put(gbk);
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("S", "a", ""), "小");
  ini.WriteString("S", "n", "新");
  EXPECT_EQ(Get(), gbk + "n=\xD0\xC2\n");
  Put(gbk);
  for (auto op : {+[](TIniFile& f) { f.WriteString("S", "n", "😀"); },
                  // Without k's bytes the rest is well-formed UTF-8: a=小 would read a=С.
                  +[](TIniFile& f) { f.WriteString("S", "k", "1"); }, +[](TIniFile& f) { f.DeleteKey("S", "k"); }}) {
    EXPECT_THROW(op(ini), EIniFileException);
    EXPECT_EQ(Get(), gbk);
  }
  EXPECT_EQ(ini.ReadString("S", "a", ""), "小");
}

TEST_F(IniFileTest, GarbageAndEmptyFilesGiveDefaults) {
  std::mt19937 rng(7);
  std::vector<std::string> inputs = {"", "\n\n\n", "[", "[[[]]]", "=====", "[a\n=\n[]=x", std::string(64, '\0'),
                                     "\xFF\xFE", "\xFF\xFE\x00", "\xEF\xBB\xBF", "\xEF\xBB\xBF\xFF\xFF[S]\nk=v"};
  for (int i = 0; i < 20; ++i) {
    std::string junk(static_cast<size_t>(rng() % 512), '\0');
    for (auto& ch : junk) ch = static_cast<char>(rng());
    inputs.push_back(junk);
  }
  for (const auto& in : inputs) {
    Put(in);
    TIniFile ini(path_);
    EXPECT_EQ(ini.ReadString("Missing", "k", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("Missing", "k", 9), 9);
    std::vector<std::string> list, values;
    ini.ReadSections(list);
    for (const auto& s : list) ini.ReadSectionValues(s, values);
    // A write still lands and reads back, whatever was in the file.
    ini.WriteString("Fresh", "k", "v");
    EXPECT_EQ(ini.ReadString("FRESH", "K", ""), "v");
  }
  // A bad UTF-8 byte after the UTF-8 BOM does not hide the rest.
  Put("\xEF\xBB\xBF\xFF\n[S]\nk=v\n");
  EXPECT_EQ(TIniFile(path_).ReadString("S", "k", ""), "v");
}

TEST_F(IniFileTest, RefusedWritesLeaveTheFileAlone) {
  TIniFile ini(path_);
  ini.WriteString("S", "k", "v");
  const std::string before = Get();
  struct Case {
    const char *section, *ident, *value;
  } cases[] = {
      {"S", "k", "line\nbreak"}, {"S", "k", "cr\rhere"}, {"S\n", "k", "v"}, {"S]", "k", "v"},
      {"S", "a=b", "v"},         {"S", "[k", "v"},       {"S", ";k", "v"},  {"S", "k", "\xFF"},
  };
  for (const auto& c : cases)
    EXPECT_THROW(ini.WriteString(c.section, c.ident, c.value), EIniFileException) << c.ident << c.value;
  EXPECT_EQ(Get(), before);

  TIniFile nowhere(dir_ + "/no/such/folder/x.ini");
  EXPECT_THROW(nowhere.WriteString("S", "k", "v"), EIniFileException);
  EXPECT_EQ(nowhere.ReadString("S", "k", "d"), "d");
}

TEST_F(IniFileTest, RewriteKeepsPermissionsAndLinks) {
  TIniFile ini(path_);
  ini.WriteString("S", "k", "1");
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  ini.WriteString("S", "k", "2");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  const std::string link = dir_ + "/link.ini";
  fs::create_symlink(path_, link);
  TIniFile(link).WriteString("S", "k", "3");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ini.ReadString("S", "k", ""), "3");
}

// A file replaced through a link stays its owner's, also when root writes
// it: the owner, group and mode of the file that was there, the link left
// a link. Set-id bits show that the mode is given after the owner; a file
// of root's whose group alone is another keeps that group.
TEST_F(IniFileTest, ARewriteKeepsTheFilesOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string target = dir_ + "/theirs.ini";
  struct Row {
    uid_t uid;
    gid_t gid;
    unsigned mode;
  } rows[] = {{1000, 1000, 0640}, {1000, 1000, 06750}, {0, 1000, 0660}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.uid << ":" << row.gid << " " << std::oct << row.mode);
    std::ofstream(target, std::ios::binary) << "[Theirs]\nk=1\n";
    ASSERT_EQ(chown(target.c_str(), row.uid, row.gid), 0);
    ASSERT_EQ(chmod(target.c_str(), row.mode), 0);
    fs::remove(path_);
    fs::create_symlink(target, path_);
    TIniFile(path_).WriteString("Application", "MainFormHandle", "42");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, row.uid);
    EXPECT_EQ(st.st_gid, row.gid);
    EXPECT_EQ(st.st_mode & 07777, row.mode);
    EXPECT_TRUE(fs::is_symlink(path_));
    TIniFile ini(target);
    EXPECT_EQ(ini.ReadString("Theirs", "k", ""), "1");
    EXPECT_EQ(ini.ReadString("Application", "MainFormHandle", ""), "42");
  }
}

// Renaming over another user's file needs only the folder's permission; a
// writer that cannot give the new file that user is refused, and the file
// keeps every byte, its owner and its mode.
TEST_F(IniFileTest, AFileWhoseOwnerCannotBeKeptIsNeverReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user than the writer";
  const std::string settings = "[Keep]\na=1\n";
  Put(settings);
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  EXPECT_EQ(AsNobody([&] { return TryWrite(path_); }), 0);
  EXPECT_EQ(Get(), settings);
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(FilesInDir(), 1u);  // no temporary left beside it
}

// A rewritten file keeps its extended attributes, its access list among
// them, and the mode whose group bits hold that list's mask: the list's
// named user keeps reading it and the file's group gains no write. An
// access list that the folder gives new files is not one the file had.
TEST_F(IniFileTest, ARewriteKeepsTheFilesAccessListAndExtendedAttributes) {
  if (!SetAttribute(dir_, "user.probe", "1"))
    GTEST_SKIP() << "the file system of " << dir_ << " keeps no extended attributes: " << strerror(errno);
  const bool root = geteuid() == 0;
  struct Row {
    const char* name;
    unsigned mode;
    std::string folderDefaultAcl;
    std::map<std::string, std::string> attributes;
    bool rootOnly;  // attributes only root may set
  } rows[] = {
      {"a list with a named user, and a user attribute", 0660, "",
       {{"system.posix_acl_access",
         Acl({{kUserObj, 6, kNoId}, {kUser, 6, 1000}, {kGroupObj, 4, kNoId}, {kMask, 6, kNoId}, {kOther, 0, kNoId}})},
        {"user.origin", "set by the administrator"}},
       false},
      {"no list, in a folder that gives new files one", 0644,
       Acl({{kUserObj, 7, kNoId}, {kUser, 7, 1000}, {kGroupObj, 5, kNoId}, {kMask, 7, kNoId}, {kOther, 5, kNoId}}),
       {},
       false},
      {"root's attributes: trusted, and file capabilities that a write clears", 0755, "",
       {{"trusted.origin", "root's"},
        // cap_net_bind_service, permitted and effective (revision 2).
        {"security.capability", std::string("\x01\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00", 12) +
                                    std::string(8, '\0')}},
       true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.rootOnly && !root) {
      std::cout << "skipped (setting them needs root): " << row.name << "\n";
      continue;
    }
    const std::string folder = dir_ + "/" + std::to_string(n++), file = folder + "/Config.ini";
    fs::create_directory(folder);
    std::ofstream(file, std::ios::binary) << "[Keep]\na=1\n";
    if (root) {
      ASSERT_EQ(chown(file.c_str(), 0, 1234), 0);
    }
    ASSERT_EQ(chmod(file.c_str(), row.mode), 0);
    for (const auto& [name, value] : row.attributes)
      ASSERT_TRUE(SetAttribute(file, name, value)) << name << ": " << strerror(errno);
    // Given after the file was made, which therefore has no list of its own.
    if (!row.folderDefaultAcl.empty()) {
      ASSERT_TRUE(SetAttribute(folder, "system.posix_acl_default", row.folderDefaultAcl)) << strerror(errno);
    }
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const auto attributes = AttributesOf(file);
    ASSERT_EQ(attributes.size(), row.attributes.size());

    TIniFile(file).WriteString("Application", "MainFormHandle", "42");
    EXPECT_EQ(AttributesOf(file), attributes);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
    EXPECT_EQ(after.st_mode & 07777, row.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(TIniFile(file).ReadString("Keep", "a", ""), "1");
    EXPECT_EQ(TIniFile(file).ReadString("Application", "MainFormHandle", ""), "42");
  }
}

// An attribute the writer may not give the new file refuses the write, as
// an owner it cannot give does: an ordinary user's own file that carries
// file capabilities, which only a privileged writer may set, keeps every
// byte and its capabilities.
TEST_F(IniFileTest, AFileWhoseAttributesCannotBeKeptIsNeverReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "file capabilities are set by root only";
  const std::string settings = "[Keep]\na=1\n";
  Put(settings);
  ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  const std::string caps = std::string("\x01\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00", 12) + std::string(8, '\0');
  if (!SetAttribute(path_, "security.capability", caps))
    GTEST_SKIP() << "the file system of " << dir_ << " keeps no file capabilities: " << strerror(errno);
  const auto attributes = AttributesOf(path_);
  EXPECT_EQ(AsNobody([&] {
              try {
                TIniFile(path_).WriteString("New", "k", "v");
                return 1;
              } catch (const EIniFileException& e) {
                return std::string(e.what()).find("security.capability") != std::string::npos ? 0 : 2;
              }
            }),
            0);
  EXPECT_EQ(Get(), settings);
  EXPECT_EQ(AttributesOf(path_), attributes);
  EXPECT_EQ(FilesInDir(), 1u);  // no temporary left beside it
}

// On ext4 a file's extended attributes share what is left of its inode and
// one block. A file without an access list of its own, whose room is
// nearly full, in a folder whose default list every new file inherits: the
// inherited list leaves the new file before the old attributes are given,
// so they fit there as they fit in the old file.
TEST_F(IniFileTest, AFilesAttributesFitAgainInAFolderThatGivesNewFilesAnAccessList) {
  TExt4Mount ext4(dir_);
  if (!ext4.Mounted()) GTEST_SKIP() << "no ext4 file system of the test's own: " << ext4.Why();
  const std::string folder = ext4.Path() + "/program", file = folder + "/Config.ini";
  fs::create_directory(folder);
  std::ofstream(file, std::ios::binary) << "[Keep]\na=1\n";
  ASSERT_TRUE(SetAttribute(
      folder, "system.posix_acl_default",
      Acl({{kUserObj, 7, kNoId}, {kUser, 7, 1000}, {kGroupObj, 5, kNoId}, {kMask, 7, kNoId}, {kOther, 5, kNoId}})))
      << strerror(errno);
  // Large values first, then the smallest, until no more fit.
  int n = 0;
  for (size_t size : {64, 1}) {
    while (SetAttribute(file, "user.f" + std::to_string(n), std::string(size, 'v'))) ++n;
    ASSERT_EQ(errno, ENOSPC) << strerror(errno);
  }
  const auto attributes = AttributesOf(file);
  ASSERT_EQ(attributes.size(), static_cast<size_t>(n));
  ASSERT_EQ(attributes.count("system.posix_acl_access"), 0u);
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  TIniFile(file).WriteString("Application", "MainFormHandle", "42");
  EXPECT_EQ(AttributesOf(file), attributes);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(TIniFile(file).ReadString("Keep", "a", ""), "1");
  EXPECT_EQ(TIniFile(file).ReadString("Application", "MainFormHandle", ""), "42");
}

// The kernel drops the set-group-id bit that a user outside a file's group
// sets. Such a user's own file of that group (made so in a set-group-id
// folder): with that bit its rewrite would lose it, so the write is
// refused and the file keeps every byte and its mode; without it the
// rewrite goes through.
TEST_F(IniFileTest, AModeTheWriterCannotGiveTheNewFileRefusesTheWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a file of a group that its owner is not in";
  const std::string settings = "[Keep]\na=1\n";
  ASSERT_EQ(chown(dir_.c_str(), 0, 1234), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 02777), 0);
  struct Row {
    unsigned mode;
    int written;  // as TryWrite answers
  } rows[] = {{02770, 0}, {0770, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::oct << row.mode);
    Put(settings);
    ASSERT_EQ(chown(path_.c_str(), 65534, 1234), 0);
    ASSERT_EQ(chmod(path_.c_str(), row.mode), 0);
    EXPECT_EQ(AsNobody([&] {
                try {
                  TIniFile(path_).WriteString("New", "k", "v");
                  return 1;
                } catch (const EIniFileException& e) {
                  std::cout << "refused: " << e.what() << std::endl;
                  return std::string(e.what()).find("cannot keep its mode 02770") != std::string::npos ? 0 : 2;
                }
              }),
              row.written);
    EXPECT_EQ(Get() == settings, !row.written);
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, row.mode);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 1234u);
    EXPECT_EQ(FilesInDir(), 1u);  // no temporary left beside it
  }
}

// The writer follows links 40 deep, as the kernel does, and no deeper: a
// chain of 40 is written through; a chain of 41 and loops handed to it
// directly are refused, never followed without end, and left as they were.
TEST_F(IniFileTest, TheWriterFollowsFortyLinksAndNoMore) {
  struct Row {
    const char* name;
    int links;
    bool loop;  // the last link names the first, else a file not made yet
  } rows[] = {{"a loop of two", 2, true}, {"a chain of 40", 40, false}, {"a chain of 41", 41, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = dir_ + "/" + std::to_string(row.links) + (row.loop ? "loop" : "chain");
    fs::create_directory(folder);
    for (int i = 0; i < row.links; ++i) {
      const bool last = i + 1 == row.links;
      fs::create_symlink(last ? (row.loop ? "l0" : "end.ini") : "l" + std::to_string(i + 1),
                         folder + "/l" + std::to_string(i));
    }
    const bool written = !row.loop && row.links <= 40;
    EXPECT_EQ(InChild(
                  [&] {
                    try {
                      WriteFileAtomic(folder + "/l0", "[S]\nk=v\n");
                      return 1;
                    } catch (const Exception& e) {
                      return e.Message() == "Cannot write " + folder + "/l0: " + strerror(ELOOP) ? 0 : 2;
                    }
                  },
                  false),
              written ? 1 : 0)
        << "1: written, 0: refused as a loop, 2: refused for another reason, -2: the write never ended";
    for (int i = 0; i < row.links; ++i) EXPECT_TRUE(fs::is_symlink(folder + "/l" + std::to_string(i))) << i;
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(folder), {})), row.links + (written ? 1u : 0u));
  }
}

// A link whose file is not made yet: the write makes that file where the
// link says, as opening the link would, and the link stays. A link into a
// folder that does not exist, or a loop of links, is refused and left as
// it was.
TEST_F(IniFileTest, AWriteThroughALinkToAFileNotYetMadeMakesThatFile) {
  fs::create_directory(dir_ + "/shared");
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name in dir_, what it points to
    std::string made;                                       // "": refused
  } rows[] = {
      {"relative", {{"Config.ini", "shared/Config.ini"}}, "shared/Config.ini"},
      {"a chain ending absolute", {{"Config.ini", "hop"}, {"hop", dir_ + "/shared/chained.ini"}}, "shared/chained.ini"},
      {"into a folder not there", {{"Config.ini", "nowhere/Config.ini"}}, ""},
      {"a loop", {{"Config.ini", "hop"}, {"hop", "Config.ini"}}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& [name, to] : row.links) fs::create_symlink(to, dir_ + "/" + name);
    if (row.made.empty()) {
      EXPECT_THROW(TIniFile(path_).WriteString("Application", "MainFormHandle", "42"), EIniFileException);
      EXPECT_FALSE(fs::exists(dir_ + "/nowhere"));
    } else {
      TIniFile(path_).WriteString("Application", "MainFormHandle", "42");
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ + "/" + row.made)));
      EXPECT_EQ(TIniFile(dir_ + "/" + row.made).ReadString("Application", "MainFormHandle", ""), "42");
    }
    for (const auto& [name, to] : row.links) {
      EXPECT_TRUE(fs::is_symlink(dir_ + "/" + name)) << name;
      std::error_code ec;
      EXPECT_EQ(fs::read_symlink(dir_ + "/" + name, ec), to) << name;
      fs::remove(dir_ + "/" + name);
    }
    EXPECT_EQ(FilesInDir(), 1u);  // "shared" alone, no temporary
  }
}

// Something in the file's place that is no regular file, there or at the
// end of a link, is refused with that reason and never replaced by a file
// (root writing through a link to /dev/null would replace the device).
TEST_F(IniFileTest, TheWriterReplacesNothingButARegularFile) {
  struct Row {
    const char* name;
    std::function<bool(const std::string&)> make;
    std::function<bool(const std::string&)> still;
    const char* reason;
  } rows[] = {
      {"a folder", [](const std::string& p) { return fs::create_directory(p); },
       [](const std::string& p) { return fs::is_directory(fs::symlink_status(p)); }, "Is a directory"},
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0; },
       [](const std::string& p) { return fs::is_fifo(fs::symlink_status(p)); }, "a FIFO, not a regular file"},
      {"a socket",
       [](const std::string& p) {
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         if (p.size() >= sizeof addr.sun_path) return false;
         std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
         int s = socket(AF_UNIX, SOCK_STREAM, 0);
         bool ok = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
         if (s >= 0) close(s);
         return ok;
       },
       [](const std::string& p) { return fs::is_socket(fs::symlink_status(p)); }, "a socket, not a regular file"},
      {"a character device (root only)",
       [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       [](const std::string& p) { return fs::is_character_file(fs::symlink_status(p)); },
       "a character device, not a regular file"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string thing = dir_ + "/thing" + std::to_string(n), link = dir_ + "/link" + std::to_string(n++);
    if (!row.make(thing)) {
      std::cout << "skipped (cannot be made here: " << strerror(errno) << "): " << row.name << "\n";
      continue;
    }
    fs::create_symlink(thing, link);
    const size_t files = FilesInDir();
    for (const std::string& p : {thing, link}) {
      try {
        WriteFileAtomic(p, "[S]\nk=v\n");
        ADD_FAILURE() << p << " was written";
      } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(row.reason), std::string::npos) << e.Message();
        EXPECT_EQ(e.Message().rfind("Cannot write " + p + ": ", 0), 0u) << e.Message();
      }
    }
    EXPECT_TRUE(row.still(thing));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(FilesInDir(), files);  // no temporary left
  }
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverReplaced) {
  // Another user's settings that this user may write over but not read.
  const std::string settings = "[Keep]\na=1\nb=2\n";
  Put(settings);
  ASSERT_EQ(chmod(path_.c_str(), 0222), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  EXPECT_EQ(AsNobody([&] {
              TIniFile ini(path_);
              if (ini.ReadString("Keep", "a", "def") != "def") return 2;  // reads still give defaults
              return TryWrite(path_);
            }),
            0);
  EXPECT_EQ(Get(), settings);
  // Erasing and deleting go through the same reading.
  EXPECT_EQ(AsNobody([&] {
              TIniFile ini(path_);
              int refused = 0;
              for (auto op : {+[](TIniFile& f) { f.EraseSection("Keep"); }, +[](TIniFile& f) { f.DeleteKey("Keep", "a"); }}) {
                try {
                  op(ini);
                } catch (const EIniFileException&) {
                  ++refused;
                }
              }
              return refused == 2 ? 0 : 1;
            }),
            0);
  EXPECT_EQ(Get(), settings);

  // Things in the file's place that are no regular file: each refused and
  // left standing.
  const std::string folder = dir_ + "/folder.ini", fifo = dir_ + "/fifo.ini";
  fs::create_directory(folder);
  std::ofstream(folder + "/inside") << "x";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const auto& p : {folder, fifo}) {
    TIniFile ini(p);
    EXPECT_EQ(ini.ReadString("New", "k", "def"), "def") << p;
    EXPECT_THROW(ini.WriteString("New", "k", "v"), EIniFileException) << p;
  }
  EXPECT_TRUE(fs::exists(folder + "/inside"));
  EXPECT_TRUE(fs::is_fifo(fifo));

  // Only a file that is not there counts as empty.
  EXPECT_EQ(TryWrite(dir_ + "/fresh.ini"), 1);
}

TEST_F(IniFileTest, ValuesReadBackExactlyAsWritten) {
  TIniFile ini(path_);
  const std::string values[] = {
      " leading",  "trailing ", "\ttab",      "tab\t",        " both ",   "\"quoted\"", "'single'", "\"",
      "'",         "\"\"",      "\" padded \"", " \"x\" ",   "\"half",   "half'",      "a \"mid\" b", "x=y;z",
      "\x01" "ctl", "",         "  ",         "中 ",          "\"'mixed\"'",
  };
  for (const auto& v : values) {
    ini.WriteString("S", "k", v);
    EXPECT_EQ(ini.ReadString("S", "k", "<default>"), v) << "[" << v << "]";
    std::vector<std::string> lines;
    ini.ReadSectionValues("S", lines);
    EXPECT_EQ(lines, std::vector<std::string>{"k=" + v}) << "[" << v << "]";
  }
  // Values that read back anyway are written as they are.
  ini.WriteString("S", "k", "a \"mid\" b");
  EXPECT_EQ(Get(), "[S]\nk=a \"mid\" b\n");
}

TEST_F(IniFileTest, WritersInSeveralProcessesKeepEveryKey) {
  constexpr int kWriters = 4, kKeys = 60;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      int code = 0;
      try {
        TIniFile ini(path_);
        for (int i = 0; i < kKeys; ++i) ini.WriteInteger("T", "w" + std::to_string(w) + "_" + std::to_string(i), i);
      } catch (...) {
        code = 1;
      }
      _exit(code);
    }
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TIniFile ini(path_);
  std::vector<std::string> keys;
  ini.ReadSection("T", keys);
  EXPECT_EQ(keys.size(), static_cast<size_t>(kWriters * kKeys));
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kKeys; i += 17)
      EXPECT_EQ(ini.ReadInteger("T", "w" + std::to_string(w) + "_" + std::to_string(i), -1), i);
  EXPECT_EQ(FilesInDir(), 1u);  // no lock file or temporary left beside it
}

TEST_F(IniFileTest, ASaveClearsTheStaleTemporariesOfItsFile) {
  TIniFile ini(path_);
  ini.WriteString("S", "k", "0");
  // Saves killed half-way, with real contents in their temporaries.
  for (int tries = 0; tries < 200 && FilesInDir() < 2; ++tries) {
    pid_t pid = fork();
    if (pid == 0) {
      TIniFile child(path_);
      for (int i = 0;; ++i) child.WriteString("S", "big", std::string(1 << 16, 'x') + std::to_string(i));
    }
    ASSERT_GT(pid, 0);
    // Killed as soon as its temporary shows.
    const std::string mine = "Config.ini.tmp" + std::to_string(pid) + ".";
    bool seen = false;
    while (!seen && waitpid(pid, nullptr, WNOHANG) == 0) {
      for (const auto& e : fs::directory_iterator(dir_))
        seen = seen || e.path().filename().string().rfind(mine, 0) == 0;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_GE(FilesInDir(), 2u) << "no save was caught half-way";
  // Left by crashes long ago, and files that are not this file's temporaries.
  const std::vector<std::string> stale = {"Config.ini.tmp1.0", "Config.ini.tmp4194304.17", "Config.ini.tmp99.123456"};
  const std::vector<std::string> kept = {"Other.ini.tmp1.0",  "Config.ini.bak", "Config.ini.tmp",
                                         "Config.ini.tmpx.1", "Config.ini.tmp1.", "xConfig.ini.tmp1.0",
                                         "Config.ini.tmp1.0.old"};
  for (const auto& n : stale) std::ofstream(dir_ + "/" + n) << "partial";
  for (const auto& n : kept) std::ofstream(dir_ + "/" + n) << "unrelated";
  // A temporary that a live save is writing right now: its writer holds it locked.
  const std::string live = dir_ + "/Config.ini.tmp" + std::to_string(getpid()) + ".999999";
  int liveFd = ::open(live.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(liveFd, 0);
  ASSERT_EQ(flock(liveFd, LOCK_EX), 0);

  ini.WriteString("S", "k", "1");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  expected.push_back("Config.ini");
  expected.push_back(fs::path(live).filename().string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
  ::close(liveFd);
}
