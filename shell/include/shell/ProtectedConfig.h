// The main program's own configuration file config.cfg (start address,
// request-signing token, USB-key switch), kept on disk in the compressed
// container. The container is restored into memory and read with the INI
// rules of TIniFile; the token never stands in a plain file. Releasing the
// object (or UpdateFile) writes the text back as a current-form container,
// atomically, with mode 0600.
// Main thread only, one object at a time.
#pragma once

#include <string>

#include "tessel/IniFile.h"

// An older-form container that does not restore (wrong length, damaged or
// cut-short data): as a damaged current form, the configuration is not
// there to be read.
TESSEL_DECLARE_EXCEPTION(EConfigRestoreError, Exception);

// The start address when config.cfg names none: a host on the local network.
inline constexpr const char* kDefaultStartPage = "http://192.168.1.1:8080/";

// The configuration file this process opened last ("" before the first):
// one of the program's own files. Main thread.
const std::string& ProtectedConfigFileInUse();

// Named apart from Base's TCvIniFile (Config.ini, stored plain), which is
// unrelated and lives in the same global namespace.
class TProtectedIniFile : public TIniFile {
 public:
  // Restores `fileName`. A missing file is an empty text. A current-form
  // container that is damaged or cut short, or a file shorter than 4 bytes,
  // raises the container's exception (EZDecompressionError, EReadError); an
  // older-form container that does not restore raises EConfigRestoreError:
  // running on defaults would skip the USB-key step and lose the token
  // without a word. A file that is there but cannot be read raises
  // EFOpenError. In each case nothing is written, ever.
  explicit TProtectedIniFile(const std::string& fileName);
  // Writes back as UpdateFile does, unless that has been done and nothing
  // changed since; a failure here is swallowed (the file stays as it was).
  ~TProtectedIniFile() override;

  // Writes the text back into the file as a current-form container. Raises
  // Exception when the file cannot be written (it is then as it was).
  void UpdateFile();

 protected:
  bool LoadBytes(std::string& bytes) const override;
  void SaveBytes(const std::string& bytes) override;
  FileUpdateLock LockForUpdate() override { return FileUpdateLock(); }  // memory only

 private:
  std::string bytes_;  // the restored text as it was stored (any encoding)
  bool written_ = false;
};
