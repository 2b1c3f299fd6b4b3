#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "RecordingLog.h"
#include "base/BaseConsts.h"
#include "deskbase/PublicTypes.h"
#include "deskbase/Utils.h"
#include "platform/EngineApp.h"
#include "platform/RenderHost.h"
#include "shell/PageScript.h"
#include "shell/RequestSigning.h"
#include "tessel/ProgramFolder.h"

namespace fs = std::filesystem;

namespace {

// The render role starts once per web process: each case runs in a child
// process of its own.
void InChild(const std::function<void()>& body) {
  fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child reported failures (above)";
}

class RenderRole : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("corvane-render-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  void AddModule(const std::string& sub) {
    fs::create_directories(folder / sub);
    fs::copy_file(fs::path(JSMODULES) / "JsFixture.so", folder / sub / "JsFixture.so");
  }
  std::string ProgramFolderText() const { return folder.string() + "/"; }

  fs::path folder;
};

// A module in "lib" that adds a script object, and a log service: JS_MAIN
// first, then the module's object; the process switches to its file log.
TEST_F(RenderRole, StartsUnitsLoadsModulesAndOpensTheRenderLog) {
  AddModule("lib");
  const std::string pf = ProgramFolderText();
  InChild([&] {
    auto log = RecordingLog::Install();
    const std::vector<TJsClass> classes = RenderProcessStart({pf, "tok"});

    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].JSName, "JS_MAIN");
    EXPECT_EQ(classes[0].JsClass, &MainExtensionClass());
    EXPECT_EQ(classes[1].JSName, "JS_FIXTURE");
    ASSERT_NE(classes[1].JsClass, nullptr);
    EXPECT_EQ(classes[1].JsClass->methods.at(1).func({std::string("x")}), "fixture:x");

    EXPECT_EQ(SigningToken(), "tok");
    EXPECT_EQ(_AppPath.Get(), pf);
    EXPECT_TRUE(fs::exists(pf + "Config.xml")) << "the framework registry is opened";
    ASSERT_NE(GlobalCEFApp, nullptr);
    EXPECT_EQ(GlobalCEFApp->Setting("Locale"), "zh-cn");
    EXPECT_EQ(_OnPostCefMessage, &PostCefMessage);

    ASSERT_EQ(log->fileLogs.size(), 1u);
    const auto& fileLog = log->fileLogs[0];
    EXPECT_EQ(fileLog->fileName, pf + "renderLog/log.log");
    EXPECT_EQ(_Log.Get().get(), static_cast<ILog*>(fileLog.get()));
    ASSERT_EQ(fileLog->lines.size(), 1u);
    EXPECT_EQ(fileLog->lines[0].text, "这是一条来自render进程[" + std::to_string(getpid()) + "]的消息");
    EXPECT_EQ(fileLog->lines[0].level, 7);
    EXPECT_TRUE(log->lines.empty());
  });
}

// No log service: the script objects are there all the same, no log.
TEST_F(RenderRole, WithoutLogServiceNoRenderLog) {
  AddModule("System");
  const std::string pf = ProgramFolderText();
  InChild([&] {
    _Log = nullptr;
    const std::vector<TJsClass> classes = RenderProcessStart({pf, ""});
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].JSName, "JS_MAIN");
    EXPECT_EQ(classes[1].JSName, "JS_FIXTURE");
    EXPECT_FALSE(_Log);
    EXPECT_FALSE(fs::exists(pf + "renderLog"));
    EXPECT_EQ(SigningToken(), "");
  });
}

// No module folders at all: JS_MAIN alone.
TEST_F(RenderRole, NoModuleFolders) {
  const std::string pf = ProgramFolderText();
  InChild([&] {
    const std::vector<TJsClass> classes = RenderProcessStart({pf, ""});
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].JSName, "JS_MAIN");
    EXPECT_TRUE(_JSClassArray.empty());
  });
}

// The orderly end of a web process frees the module objects but keeps
// their libraries: script objects the pages still hold point into them.
TEST_F(RenderRole, TheEndFreesModuleObjectsAndKeepsTheirLibraries) {
  AddModule("lib");
  const std::string pf = ProgramFolderText();
  InChild([&] {
    const std::vector<TJsClass> classes = RenderProcessStart({pf, ""});
    ASSERT_EQ(classes.size(), 2u);
    const std::string mark = pf + "JsFixture-freed-" + std::to_string(getpid());
    EXPECT_FALSE(fs::exists(mark));
    RenderProcessEnd();
    EXPECT_TRUE(fs::exists(mark)) << "the module object was freed";
    EXPECT_NE(dlopen((pf + "lib/JsFixture.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    EXPECT_EQ(classes[1].JsClass->methods.at(1).func({std::string("y")}), "fixture:y");
    RenderProcessEnd();  // once only
  });
}

// A failed start is written to the render log where a log service exists.
TEST_F(RenderRole, AFailedStartGoesToTheRenderLog) {
  const std::string pf = ProgramFolderText();
  InChild([&] {
    SetProgramFolder(pf);
    auto log = RecordingLog::Install();
    RenderProcessStartFailed("the registry cannot be opened");
    ASSERT_EQ(log->fileLogs.size(), 1u);
    EXPECT_EQ(log->fileLogs[0]->fileName, pf + "renderLog/log.log");
    ASSERT_EQ(log->fileLogs[0]->lines.size(), 1u);
    EXPECT_NE(log->fileLogs[0]->lines[0].text.find("the registry cannot be opened"), std::string::npos);
  });
}

}  // namespace
