// The text of a JSON string literal as the engine's JSON writer gives it,
// which is how the web extension reads a script string whole (unpaired
// surrogates included). Engine-neutral; any thread.
#pragma once

#include <string>
#include <string_view>

// `json` must be one whole string literal: a quote, characters and the
// escapes the writer uses (\" \\ \/ \b \f \n \r \t \uXXXX), a closing
// quote and nothing after it. Its text goes to `out` as UTF-8, each
// unpaired surrogate as U+FFFD, as the engine's own encoders (TextEncoder)
// write it. False for anything else, a literal the writer cut short
// included; `out` is then unspecified.
bool JsonStringText(std::string_view json, std::string& out);
