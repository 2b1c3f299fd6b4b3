// Splitting a Windows parameter text into an argument vector, the way the
// program it is meant for would have split it. Pure text work: any thread.
#pragma once

#include <string>
#include <vector>

// The rules of the Microsoft C runtime (Visual C++ 2008 and later) for the
// arguments after the program name:
// - blanks (space, tab) outside double quotes separate arguments;
// - a double quote starts or ends a quoted part, which may hold blanks;
//   "" inside a quoted part is one literal quote, and the part goes on;
// - 2n backslashes before a quote give n backslashes, and the quote starts
//   or ends a quoted part; 2n+1 backslashes before a quote give n
//   backslashes and a literal quote;
// - backslashes before anything else are literal;
// - "" on its own is an empty argument.
std::vector<std::string> SplitWindowsCommandLine(const std::string& params);
