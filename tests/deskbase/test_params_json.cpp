// The reader of parameter texts: objects only, and a nesting bound that
// refuses a hostile text without recursing through it (run under the
// sanitizers: a deep text overflowed the stack).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingLog.h"
#include "base/BaseConsts.h"
#include "deskbase/ParamsJson.h"

namespace {

// {"a":[[...]],"b":1} with `depth` containers in all.
std::string Nested(int depth) {
  return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + ",\"b\":1}";
}

class ParamsJson : public ::testing::Test {
 protected:
  void SetUp() override { log = RecordingLog::Install(); }
  void TearDown() override { RecordingLog::Uninstall(); }
  IPtr<RecordingLog> log;
};

TEST_F(ParamsJson, TakesObjectsUpToTheBoundAndRefusesTheRest) {
  struct {
    std::string text;
    bool taken;
    bool logged;
  } cases[] = {
      {"{\"caption\":\"c\",\"border_icons\":{\"sys\":1}}", true, false},
      {Nested(kParamsMaxDepth), true, false},
      {"", false, false},
      {"not json", false, false},
      {"[1,2]", false, false},
      {"\"text\"", false, false},
      {"{\"a\":1", false, false},
      // Past the bound: refused and logged, however deep.
      {Nested(kParamsMaxDepth + 1), false, true},
      {Nested(50000), false, true},
      {Nested(1000000), false, true},
      {"[" + Nested(50000) + "]", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    log->lines.clear();
    auto parsed = ParseParamsJson(c.text);
    EXPECT_EQ(parsed != nullptr, c.taken);
    if (parsed) {
      EXPECT_TRUE(parsed->is_object());
    }
    EXPECT_EQ(log->lines.size(), c.logged ? 1u : 0u);
    if (c.logged && !log->lines.empty()) {
      EXPECT_EQ(log->lines[0].text, "参数的嵌套超过" + std::to_string(kParamsMaxDepth) + "层，不予采用（" +
                                        std::to_string(c.text.size()) + "个字符）");
      EXPECT_EQ(log->lines[0].level, 7);
    }
  }
  // What was taken reads as its values.
  auto p = ParseParamsJson(Nested(3));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((*p)["b"], 1);
  EXPECT_EQ((*p)["a"].dump(), "[[]]");
}

}  // namespace
