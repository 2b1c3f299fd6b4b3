// INI files with the semantics of Windows profile files: section and key
// names ignore letter case; values are trimmed and lose one pair of
// enclosing quotes; a missing file, section or key gives the caller's
// default. Nothing is cached: every read sees the file as it is now, so
// objects on one file (in this or another process) see each other's
// writes, and every write rewrites the file at once, atomically.
// Files are read as UTF-16LE when they start with its BOM, as UTF-8 with or
// without BOM, otherwise as GBK (CP936). A write changes only the lines it
// writes (the key's line, added lines, the lines it removes), in the file's
// own encoding; every other byte stays as it was. A change that the file's
// encoding cannot hold (a character GBK lacks), or after which the rest of
// the file would read differently, is refused and the file left alone.
// A value that reading would change (blanks at either end, a pair of
// enclosing quotes) is written inside double quotes, so that it reads back
// as written. Each write holds a lock that writers in other processes take
// too, from its reading of the file to its save.
// Any thread may call any operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tessel/AtomicFile.h"
#include "tessel/Intf.h"

// A write that cannot reach the file, a write over a file that is there but
// cannot be read (it is left as it was), or a name or value that the file
// could not hold (a line break, a key holding "=", a section holding "]",
// a character its encoding lacks).
TESSEL_DECLARE_EXCEPTION(EIniFileException, Exception);

class TIniFile : public TObject {
 public:
  explicit TIniFile(std::string fileName);
  ~TIniFile() override;

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
  // Decimal, or hexadecimal after "0x"; text that is no integer gives `def`.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) const;
  // An integer other than 0 is true; no integer gives `def`.
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;

  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);  // decimal text
  void WriteBool(const std::string& section, const std::string& ident, bool value);        // "1" or "0"

  // Each fills `strings` (cleared first): the key names of a section, the
  // section names, or the section's "key=value" lines.
  void ReadSection(const std::string& section, std::vector<std::string>& strings) const;
  void ReadSections(std::vector<std::string>& strings) const;
  void ReadSectionValues(const std::string& section, std::vector<std::string>& strings) const;

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& ident);

 protected:
  // Where the text lives. A descendant that keeps the file somewhere else
  // (in a container, in memory) overrides all three; the parsing stays here.
  // LoadBytes answers false when there is nothing to read (no file) and
  // raises EIniFileException when something is there that cannot be read.
  // LockForUpdate is held from a write's reading to its saving.
  virtual bool LoadBytes(std::string& bytes) const;
  virtual void SaveBytes(const std::string& bytes);
  virtual FileUpdateLock LockForUpdate();

 private:
  // The text as it is now, UTF-8; what cannot be read reads as empty.
  std::string LoadText() const;
  // The bytes as they are now, for a write: what cannot be read raises,
  // rather than be replaced by a write that missed it.
  std::string LoadBytesForWrite() const;
  std::string fileName_;
};

// The text of an INI file as UTF-8: UTF-16LE after its BOM, UTF-8 after its
// BOM or when well-formed, otherwise GBK.
std::string DecodeIniText(std::string_view bytes);
