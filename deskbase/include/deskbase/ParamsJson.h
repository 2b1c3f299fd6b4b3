// The reader of window and child-form parameter texts (JSON objects that
// pages and the command line give). Any thread; no shared state but the
// log hook.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

// How deep a parameter text may nest its objects and arrays. Window
// parameters need two levels; the bound keeps a hostile text from
// exhausting the stack in the recursive copies and comparisons of the
// parsed value.
inline constexpr int kParamsMaxDepth = 64;

// The JSON object that `text` holds; null when it holds anything else (no
// JSON, an array, a scalar) or nests deeper than kParamsMaxDepth. A text
// refused for its depth is logged (level 7): it is no accident.
std::unique_ptr<nlohmann::ordered_json> ParseParamsJson(const std::string& text);
