#include "deskbase/ParamsJson.h"

#include "base/BaseConsts.h"

std::unique_ptr<nlohmann::ordered_json> ParseParamsJson(const std::string& text) {
  using json = nlohmann::ordered_json;
  // The parser itself keeps its nesting on the heap; a container opened
  // past the bound is discarded as it starts, so nothing deep is ever
  // built, and the whole text is refused after.
  bool tooDeep = false;
  auto bound = [&tooDeep](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kParamsMaxDepth)
      tooDeep = true;
    return !tooDeep;
  };
  json parsed = json::parse(text, bound, false);
  if (tooDeep) {
    _Log.WriteFmt("参数的嵌套超过%d层，不予采用（%d个字符）", {int32_t(kParamsMaxDepth), int64_t(text.size())}, 7);
    return nullptr;
  }
  if (!parsed.is_object()) return nullptr;
  return std::make_unique<json>(std::move(parsed));
}
