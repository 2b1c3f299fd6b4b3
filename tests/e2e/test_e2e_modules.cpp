// Modules in the web process: script objects from "lib" reach pages, those
// of modules that only the framework registry lists do not; the render log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "Client.h"
#include "RunWait.h"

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

}  // namespace
}  // namespace e2e
