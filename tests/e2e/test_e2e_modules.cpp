// Modules in the web process: script objects from "lib" reach pages, those
// of modules that only the framework registry lists do not; the render log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "Client.h"

namespace e2e {
namespace {

TEST(Modules, ALibModulesScriptObjectReachesPagesARegistryOnlyOneDoesNot) {
  TClient c(TClientOptions().WithRegistryModule());
  c.Start("/jsmain.html");
  // The registry module did load, in the browser process.
  auto classes = c.Wait("JSCLASSES", [](const json&) { return true; });
  ASSERT_TRUE(classes);
  EXPECT_NE(std::find(classes->begin(), classes->end(), "JS_REGONLY"), classes->end()) << *classes;

  size_t mark = c.Mark();
  auto seen = c.AskJson("scriptObjects()", "OBJECTS");
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, json({{"JS_MAIN", "object"},
                                      {"JS_FIXTURE", "object"},
                                      {"JS_REGONLY", "undefined"},
                                      {"hello", "fixture:x"},
                                      {"post", "0"}}));
  // The module's own page message, through the same sender.
  auto msg = c.Wait("MODULE", [](const json& j) { return j["name"] == "fixture_msg"; }, 5000, mark);
  ASSERT_TRUE(msg);
  EXPECT_EQ((*msg)["args"], json({"from module", ""}));
}

TEST(Modules, TheRenderProcessWritesItsStartLineToTheRenderLog) {
  TClient c;
  c.Start("/jsmain.html");
  std::string log;
  ASSERT_TRUE(WaitFor([&] {
    log = c.folder.ReadFile("renderLog/log.log");
    return log.find("的消息") != std::string::npos;
  }));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("这是一条来自render进程\\[(\\d+)\\]的消息"))) << log;
  // The web process's id, not the browser's.
  EXPECT_NE(std::stoi(m[1]), c.browser->Pid());
  EXPECT_GT(std::stoi(m[1]), 0);
}

TEST(Modules, WithoutTheLogModulePagesStillGetTheirScriptObjects) {
  TClient c(TClientOptions().WithoutLogModule());
  c.Start("/jsmain.html");
  auto seen = c.AskJson("scriptObjects()", "OBJECTS");
  ASSERT_TRUE(seen);
  const json& j = *seen;
  EXPECT_EQ(j["JS_MAIN"], "object");
  EXPECT_EQ(j["JS_FIXTURE"], "object");
  EXPECT_FALSE(c.folder.Exists("renderLog"));
}

// Module handlers can tell windows apart: each message comes with the
// object that owns the receiving browser component as its Sender.
TEST(Modules, AHandlerSeesTheReceivingWindowAsSender) {
  TClient c;
  c.Start("/jsmain.html", 2);
  for (int w : {0, 1, 0}) {
    size_t mark = c.Mark();
    const std::string text = "WHO " + std::to_string(w);
    c.Js("JS_MAIN.WriteLog('" + text + "', 7)", w);
    auto m = c.Wait("MODULE", [&](const json& j) { return j["args"].size() > 0 && j["args"][0] == text; }, 20000,
                    mark);
    ASSERT_TRUE(m) << text;
    EXPECT_EQ((*m)["sender"], w) << m->dump();
  }
}

// Module objects of a web process are freed when it ends in order (their
// libraries stay loaded): the fixture module marks its destruction.
TEST(Modules, AWebProcessFreesItsModuleObjectsWhenItEnds) {
  TClient c;
  c.Start("/jsmain.html");
  const pid_t browserPid = c.browser->Pid();
  c.Command("quit");
  c.browser->Wait(20000);
  auto freedInAWebProcess = [&] {
    for (const auto& e : std::filesystem::directory_iterator(c.folder.Path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("JsFixture-freed-", 0) == 0 && name != "JsFixture-freed-" + std::to_string(browserPid))
        return true;
    }
    return false;
  };
  EXPECT_TRUE(WaitFor(freedInAWebProcess));
}

// A web process whose unit start fails (the framework registry cannot be
// opened) ends instead of serving pages without the system's objects, and
// the browser process hears of it.
TEST(Modules, AWebProcessWhoseRegistryCannotBeOpenedEndsAndTheBrowserSeesIt) {
  TClient c;
  c.Start("/jsmain.html");
  // Web processes started from now on read this registry.
  c.folder.WriteFile("Broken.xml", "<Doc><SYSTEM>");
  c.folder.WriteFile("Root.ini", "[Default]\nReg=Broken.xml\n");
  size_t mark = c.Mark();
  c.Command("new");
  auto ended = c.Wait("TERMINATED", [](const json& j) { return j["window"] == 1; }, 20000, mark);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(c.Wait("LOG", [](const json& j) { return j["text"].get<std::string>().rfind("[w1]页面进程已结束：", 0) == 0; },
                     5000, mark));
  // No page of that process reported a load end with its objects missing.
  for (const json& l : c.All("LOAD")) EXPECT_NE(l["window"], 1) << l.dump();
}

}  // namespace
}  // namespace e2e
