/*
 * These tests check that CreateCEFApplication builds the global engine application from the
 * program folder's Config.ini. They cover the ordered list of settings and switches, the
 * framework, resource and locale folders, the cache folder and the message-sender hook. The suite
 * fixture points the program folder at a temporary folder once, and each test may write Config.ini
 * before creating the application. TearDown deletes the application, clears the hook and removes
 * Config.ini and Cache, so every test starts from the defaults. GetLibCefDir is tested on its own,
 * against libraries the test process has or has not loaded.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "deskbase/PublicTypes.h"
#include "platform/EngineApp.h"
#include "shell/EngineConfig.h"
#include "shell/PageScript.h"
#include "tessel/ProgramFolder.h"

namespace fs = std::filesystem;

namespace {

using Kind = TEngineApplication::Entry::Kind;

class EngineConfig : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps concurrent runs of the suite out of each other's folder.
    folder = fs::temp_directory_path() / ("corvane-engine-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // Set before any test runs, so that ProgramFolder(), which feeds the expected LogFile and
    // Cache values, resolves into this temporary folder.
    SetProgramFolder(folder.string());
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the suite teardown.
    fs::remove_all(folder, ec);
  }
  void TearDown() override {
    // Every test creates GlobalCEFApp, so it is deleted and nulled here to give the next test a
    // fresh one.
    delete GlobalCEFApp;
    GlobalCEFApp = nullptr;
    // DefaultsInOrder expects CreateCEFApplication itself to install PostCefMessage, so the hook
    // is cleared here; otherwise a value left by an earlier test could satisfy that check.
    _OnPostCefMessage = nullptr;
    // Removing Cache matters because DefaultsInOrder asserts it is absent before creation, and
    // ExistingCacheFolderIsKept makes its own.
    fs::remove(folder / "Config.ini");
    fs::remove_all(folder / "Cache");
  }
  // The temporary stream is flushed and closed at the end of the statement, so the whole file
  // exists before CreateCEFApplication reads it; each call replaces the previous contents.
  static void WriteConfig(const std::string& text) { std::ofstream(folder / "Config.ini") << text; }

  static fs::path folder;
};
fs::path EngineConfig::folder;

// No Config.ini: every setting and switch in order, with the defaults; web
// security stays on and certificate errors are not ignored; no engine
// library beside us, so the folders fall back as for a missing libcef.
TEST_F(EngineConfig, DefaultsInOrder) {
  // The cache folder must not exist yet, so the is_directory check at the end proves that creation
  // made it.
  ASSERT_FALSE(fs::exists(folder / "Cache"));
  CreateCEFApplication();
  ASSERT_NE(GlobalCEFApp, nullptr);
  // The expected LogFile and Cache values join pf directly with a name, so they only match if
  // ProgramFolder() ends with a separator.
  const std::string pf = ProgramFolder();
  const std::vector<TEngineApplication::Entry> expected{
      {Kind::Setting, "EnableGPU", "True"},
      {Kind::Setting, "NoSandbox", "True"},
      {Kind::Setting, "MultiThreadedMessageLoop", "True"},
      {Kind::Setting, "WindowlessRenderingEnabled", "True"},
      {Kind::Setting, "EnableHighDPISupport", "True"},
      {Kind::Switch, "--unsafely-treat-insecure-origin-as-secure", ""},
      {Kind::Switch, "--enable-media-stream", ""},
      {Kind::Switch, "--disable-pinch", ""},
      {Kind::Setting, "DisableWebSecurity", "False"},
      {Kind::Switch, "--user-data-dir", ""},
      {Kind::Switch, "--enable-system-flash", ""},
      {Kind::Switch, "ppapi-flash-path", "plugins\\pepflashplayer32.dll"},
      {Kind::Switch, "ppapi-flash-version", "32.0.0.114"},
      {Kind::Switch, "--disable-same-site-by-default-cookies", ""},
      {Kind::Switch, "--disable-cookies-without-same-site-must-be-secure", ""},
      {Kind::Switch, "--flag-switches-begin", ""},
      {Kind::Switch, "--flag-switches-end", ""},
      {Kind::Setting, "CheckCEFFiles", "False"},
      {Kind::Setting, "LogFile", pf + "cef.log"},
      {Kind::Setting, "LogSeverity", "0"},
      {Kind::Setting, "IgnoreCertificateErrors", "False"},
      {Kind::Setting, "AcceptLanguageList", "zh-cn"},
      {Kind::Setting, "Locale", "zh-cn"},
      {Kind::Setting, "FrameworkDirPath", ""},
      {Kind::Setting, "ResourcesDirPath", ""},
      {Kind::Setting, "LocalesDirPath", "locales"},
      {Kind::Setting, "Cache", pf + "Cache"},
  };
  const auto& got = GlobalCEFApp->Entries();
  // Sizes are asserted first so that indexing both vectors in the loop stays in range.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(got[i].kind, expected[i].kind) << i;
    EXPECT_EQ(got[i].name, expected[i].name) << i;
    EXPECT_EQ(got[i].value, expected[i].value) << expected[i].name;
  }
  EXPECT_TRUE(fs::is_directory(folder / "Cache"));
  EXPECT_EQ(_OnPostCefMessage, &PostCefMessage);
}

TEST_F(EngineConfig, ConfiguredFoldersAndFlashPath) {
  const fs::path cache = folder / "elsewhere" / "cache";
  WriteConfig("[Application]\nCEF3_Path=/opt/cef/\nppapi-flash-path=C:\\flash\\f.dll\n[CEF]\nCefCache=" +
              cache.string() + "\n");
  CreateCEFApplication();
  // CEF3_Path is taken as given, trailing slash included, for both the framework and the resource
  // folders.
  EXPECT_EQ(GlobalCEFApp->Setting("FrameworkDirPath"), "/opt/cef/");
  EXPECT_EQ(GlobalCEFApp->Setting("ResourcesDirPath"), "/opt/cef/");
  EXPECT_EQ(GlobalCEFApp->Setting("LocalesDirPath"), "locales");  // never below CEF3_Path
  EXPECT_EQ(GlobalCEFApp->Setting("Cache"), cache.string());
  // A configured cache is used as it stands: neither it nor "Cache" is made.
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_FALSE(fs::exists(folder / "Cache"));
  bool found = false;
  // The flash path is found by name, so this test does not depend on the entry's position in the
  // list.
  for (const auto& e : GlobalCEFApp->Entries())
    if (e.name == "ppapi-flash-path") {
      found = true;
      EXPECT_EQ(e.value, "C:\\flash\\f.dll");
    }
  EXPECT_TRUE(found);
}

// A path read from the configuration takes "\\" as a folder separator.
TEST_F(EngineConfig, ConfiguredCacheFolderSeparators) {
  const std::string base = folder.string();
  // Each case pairs a configured CefCache with the Cache setting it yields: every backslash
  // becomes '/', and a trailing separator is kept.
  const struct {
    std::string configured;
    std::string cache;
  } cases[] = {
      {base + "\\web\\cache", base + "/web/cache"},
      {base + "/web\\cache\\", base + "/web/cache/"},
      {base + "/web/cache", base + "/web/cache"},
  };
  for (const auto& c : cases) {
    WriteConfig("[CEF]\nCefCache=" + c.configured + "\n");
    CreateCEFApplication();
    EXPECT_EQ(GlobalCEFApp->Setting("Cache"), c.cache) << c.configured;
    // The application is deleted after each case, because TearDown only runs once for the whole
    // loop.
    delete GlobalCEFApp;
    GlobalCEFApp = nullptr;
  }
}

TEST_F(EngineConfig, ExistingCacheFolderIsKept) {
  // A file inside a cache folder that already exists shows that creation neither clears nor
  // recreates that folder.
  fs::create_directories(folder / "Cache");
  std::ofstream(folder / "Cache" / "keep") << "x";
  CreateCEFApplication();
  EXPECT_TRUE(fs::exists(folder / "Cache" / "keep"));
}

// Only a library loaded into this process yields its folder, ending in '/'. A name that is not
// loaded, such as libcef.dll here, yields "". libc.so.6 is expected to be loaded in the test
// process.
TEST(LibCefDir, FolderOfALoadedLibraryOnly) {
  EXPECT_EQ(GetLibCefDir("libcef.dll"), "");
  EXPECT_EQ(GetLibCefDir("libcorvane-no-such-library.so"), "");
  const std::string libc = GetLibCefDir("libc.so.6");
  ASSERT_FALSE(libc.empty());
  EXPECT_EQ(libc.back(), '/');
  EXPECT_TRUE(fs::exists(libc + "libc.so.6")) << libc;
}

}  // namespace
