// The program folder: one process-wide value, set before the unit start
// (by main() from /proc/self/exe, by the web extension from its data, by a
// test to a temporary folder). Tessel_Core, Base and DeskBase read it
// instead of looking at the running executable.
#pragma once

#include <string>

// Always ends with "/". Empty until set.
std::string ProgramFolder();
// Adds the trailing "/" when missing.
void SetProgramFolder(const std::string& folder);
// The folder of /proc/self/exe with a trailing "/".
std::string ExecutableFolder();
