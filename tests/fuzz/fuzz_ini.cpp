// The INI reader on any bytes (any encoding, any line structure): reads
// never crash, and a value written into the file reads back as written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tessel/IniFile.h"

namespace {

// The file's bytes live in memory, so each input costs no disk work.
class TMemIniFile : public TIniFile {
 public:
  explicit TMemIniFile(std::string bytes) : TIniFile("fuzz.ini"), bytes_(std::move(bytes)) {}

 protected:
  bool LoadBytes(std::string& bytes) const override {
    bytes = bytes_;
    return true;
  }
  void SaveBytes(const std::string& bytes) override { bytes_ = bytes; }
  FileUpdateLock LockForUpdate() override { return FileUpdateLock(); }  // no file to share

 private:
  std::string bytes_;
};

constexpr size_t kMaxNames = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemIniFile ini(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> sections, keys, values;
  ini.ReadSections(sections);
  for (size_t i = 0; i < sections.size() && i < kMaxNames; ++i) {
    const std::string& s = sections[i];
    if (!ini.SectionExists(s)) std::abort();
    ini.ReadSection(s, keys);
    ini.ReadSectionValues(s, values);
    if (values.size() != keys.size()) std::abort();
    for (size_t k = 0; k < keys.size() && k < kMaxNames; ++k) {
      (void)ini.ReadString(s, keys[k], "");
      (void)ini.ReadInteger(s, keys[k], 0);
      if (!ini.ValueExists(s, keys[k])) std::abort();
    }
  }

  const std::string section = sections.empty() ? "fuzz" : sections.front();
  try {
    ini.WriteString(section, "FuzzKey", "value=1;\"x\" y");
  } catch (const EIniFileException&) {
    return 0;  // a name the file could not hold is refused, not mangled
  }
  if (ini.ReadString(section, "fuzzkey", "<none>") != "value=1;\"x\" y") std::abort();
  // One that reading would trim and unquote, were it written bare.
  ini.WriteString(section, "FuzzQuoted", " \"padded\"\t");
  if (ini.ReadString(section, "FUZZQUOTED", "<none>") != " \"padded\"\t") std::abort();
  ini.WriteInteger(section, "FuzzNumber", -42);
  if (ini.ReadInteger(section, "FUZZNUMBER", 0) != -42) std::abort();
  return 0;
}
