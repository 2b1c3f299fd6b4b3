/*
 * Splits a command line the Windows way: blanks end an argument outside quotes, a quote toggles
 * quoting, and backslashes stay literal except before a quote.
 */
#include "platform/CommandLine.h"

std::vector<std::string> SplitWindowsCommandLine(const std::string& params) {
  std::vector<std::string> args;
  const size_t n = params.size();
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (;;) {
    while (i < n && blank(params[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(params[i]))) {
      if (params[i] == '\\') {
        size_t slashes = 0;
        while (i < n && params[i] == '\\') ++slashes, ++i;
        if (i < n && params[i] == '"') {
          // Before a quote, each pair of backslashes gives one, and an odd one left over escapes
          // the quote: three backslashes and a quote give one backslash and a literal quote.
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even count leaves the quote to the case below.
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (params[i] == '"') {
        if (quoted && i + 1 < n && params[i + 1] == '"') {
          arg += '"';  // "" inside a quoted part; the part goes on
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      arg += params[i++];
    }
    args.push_back(std::move(arg));
  }
  return args;
}
