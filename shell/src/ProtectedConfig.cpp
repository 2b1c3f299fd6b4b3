#include "shell/ProtectedConfig.h"

#include <cerrno>

#include "cipherbase/WriteFileUnit.h"
#include "tessel/AtomicFile.h"

namespace {
std::string fileInUse;
}

const std::string& ProtectedConfigFileInUse() { return fileInUse; }

TProtectedIniFile::TProtectedIniFile(const std::string& fileName) : TIniFile(fileName) {
  fileInUse = fileName;
  TMemoryStream in;
  int err = 0;
  std::string stored;
  if (!ReadFileBytes(fileName, stored, &err)) {
    if (err == ENOENT) return;  // no file: every key has its default
    in.LoadFromFile(fileName);  // raises the file error with its reason
  }
  in.WriteBuffer(stored.data(), static_cast<int64_t>(stored.size()));
  in.SetPosition(0);
  TMemoryStream out;
  // A damaged current form raises here, before anything could be written;
  // an older one that fails says so by its result.
  if (!UnCompress(in, out)) throw EConfigRestoreError("%s: the stored configuration does not restore", {fileName});
  bytes_ = out.Bytes();
}

TProtectedIniFile::~TProtectedIniFile() {
  if (written_) return;
  try {
    UpdateFile();
  } catch (...) {
    // The file on disk is as it was; a release has nobody to tell.
  }
}

void TProtectedIniFile::UpdateFile() {
  TMemoryStream container(bytes_);
  // Never store the plain text in place of the container.
  if (!Compress(container)) throw Exception("Cannot compress %s", {FileName()});
  // The file holds the signing token: readable by its owner only, also when
  // it was created looser. The mode goes with the new file, so a refused
  // write leaves the old one as it was.
  WriteFileAtomicWithMode(FileName(), container.Bytes(), 0600);
  written_ = true;
}

bool TProtectedIniFile::LoadBytes(std::string& bytes) const {
  bytes = bytes_;
  return true;
}

void TProtectedIniFile::SaveBytes(const std::string& bytes) {
  bytes_ = bytes;
  written_ = false;
}
