// The current user's registry store: where its file lives and what a key
// read finds in it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/UserRegistry.h"

namespace fs = std::filesystem;

namespace {

// A temporary configuration home, with HOME and XDG_CONFIG_HOME put back
// afterwards.
class UserRegistry : public ::testing::Test {
 protected:
  // Only variables that are set are saved, so TearDown leaves an unset one unset. mkdtemp fills
  // the X's in place, so tmpl names the created directory. HOME is not touched here.
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* v = getenv(name)) saved_.emplace_back(name, v);
    std::string tmpl = (fs::temp_directory_path() / "hkcu-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  // Both are cleared before the saved values are put back, so whatever a test set is gone even
  // where nothing was saved.
  void TearDown() override {
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(dir_);
  }
  // Binary mode keeps the "\r\n" line ends byte for byte.
  void WriteStore(const std::string& text) {
    fs::create_directories(dir_ + "/Corvane");
    std::ofstream(dir_ + "/Corvane/HKEY_CURRENT_USER.ini", std::ios::binary) << text;
  }
  // "<no key>" marks a key that would not open. This keeps it apart from nullopt (the key opens
  // but the value is absent) and "" (an empty value).
  std::optional<std::string> Read(const std::string& key, const std::string& name) {
    auto k = TUserRegistryKey::Open(key);
    if (!k) return std::string("<no key>");
    return k->ReadString(name);
  }

  std::string dir_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// First with XDG_CONFIG_HOME at the temporary directory; then with HOME set, nullptr in the list
// means unset.
TEST_F(UserRegistry, TheFileFollowsXdgConfigHomeElseHome) {
  EXPECT_EQ(UserRegistryFileName(), dir_ + "/Corvane/HKEY_CURRENT_USER.ini");
  setenv("HOME", "/home/someone", 1);
  // Unset, empty or relative: the default under HOME.
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/conf"}) {
    if (xdg)
      setenv("XDG_CONFIG_HOME", xdg, 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserRegistryFileName(), "/home/someone/.config/Corvane/HKEY_CURRENT_USER.ini") << (xdg ? xdg : "unset");
  }
}

// The cases show that letter case and leading or trailing backslashes are ignored. A parent or
// child of a stored section does not open, and an empty key does not open.
TEST_F(UserRegistry, KeysAndValuesAsTheRegistryFindsThem) {
  WriteStore(
      "[Software\\Fastonz\\FMDesktop]\r\n"
      "FilePath=C:\\Program Files\\FM\\fm.exe\r\n"
      "Empty=\r\n"
      "[Software\\Other]\r\n"
      "Name=x\r\n");
  struct Case {
    const char* key;
    const char* name;
    std::optional<std::string> expected;
  } cases[] = {
      {"Software\\Fastonz\\FMDesktop", "FilePath", "C:\\Program Files\\FM\\fm.exe"},
      {"software\\FASTONZ\\fmdesktop", "filepath", "C:\\Program Files\\FM\\fm.exe"},  // letter case ignored
      {"\\Software\\Fastonz\\FMDesktop\\", "FilePath", "C:\\Program Files\\FM\\fm.exe"},
      {"Software\\Fastonz\\FMDesktop", "Empty", ""},
      {"Software\\Fastonz\\FMDesktop", "Missing", std::nullopt},  // the key opens, the value is not there
      {"Software\\Fastonz", "FilePath", "<no key>"},              // a parent is not a key of its own
      {"Software\\Fastonz\\FMDesktop\\Sub", "FilePath", "<no key>"},
      {"Software\\Other", "FilePath", std::nullopt},
      {"", "FilePath", "<no key>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.key, c.name), c.expected) << c.key << " " << c.name;
}

// Nothing is written here, so the key cannot open; the failed open must not create the store's
// directory either.
TEST_F(UserRegistry, NoStoreHasNoKeysAndOpeningCreatesNothing) {
  EXPECT_EQ(Read("Software\\Fastonz\\FMDesktop", "FilePath"), "<no key>");
  EXPECT_FALSE(fs::exists(dir_ + "/Corvane"));
}

}  // namespace
