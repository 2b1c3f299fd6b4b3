// A file to and from the compressed container (see WriteFileUnit.h). The
// destination is replaced atomically and only on success: a failed call
// leaves it exactly as it was.
#pragma once

#include <string>

#include "cipherbase/WriteFileUnit.h"

// Writes ADestFile as the container of ASourceFile. False when compression
// failed (the destination is then not written); EFOpenError for a missing or
// unreadable source, EFCreateError when the destination cannot be written.
bool FileEncryption(const std::string& ASourceFile, const std::string& ADestFile);

// Writes ADestFile as the file restored from the container ASourceFile; the
// result and the errors are those of UnCompress, plus EFOpenError and
// EFCreateError as above.
bool FileUnEncryption(const std::string& ASourceFile, const std::string& ADestFile);
