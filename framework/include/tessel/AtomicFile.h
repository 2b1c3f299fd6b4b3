// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <string>
#include <string_view>

// Reads the whole file. False when it cannot be opened or read (missing
// file, folder, no access); `out` is then empty.
bool ReadFileBytes(const std::string& path, std::string& out);

// Replaces `path` with `data` so that readers see either the old or the new
// contents, never a part: a temporary file beside it, flushed to disk, then
// renamed over it. An existing file keeps its permissions (a symbolic link
// keeps pointing where it did and its target is replaced); a new one gets
// `newMode` (less the umask). Raises Exception with the file name and the
// system's reason on failure, leaving the old file untouched.
void WriteFileAtomic(const std::string& path, std::string_view data, unsigned newMode = 0666);
