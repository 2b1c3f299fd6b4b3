// INI files with the semantics of Windows profile files: section and key
// names ignore letter case; values are trimmed and lose one pair of
// enclosing quotes; a missing file, section or key gives the caller's
// default. Nothing is cached: every read sees the file as it is now, so
// objects on one file (in this or another process) see each other's
// writes, and every write rewrites the file at once, atomically.
// Files are read as UTF-16LE when they start with its BOM, as UTF-8 with or
// without BOM, otherwise as GBK (CP936); they are written as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tessel/Intf.h"

// A write that cannot reach the file, or a name or value that the file
// could not hold (a line break, a key holding "=", a section holding "]").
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
  // (in a container, in memory) overrides both; the parsing stays here.
  // LoadBytes answers false when there is nothing to read.
  virtual bool LoadBytes(std::string& bytes) const;
  virtual void SaveBytes(const std::string& bytes);

 private:
  std::string LoadText() const;  // the text as it is now, UTF-8
  std::string fileName_;
};

// The text of an INI file as UTF-8: UTF-16LE after its BOM, UTF-8 after its
// BOM or when well-formed, otherwise GBK.
std::string DecodeIniText(std::string_view bytes);
