// The INI reader on any bytes (any encoding, any line structure): reads
// never crash; a value written into the file reads back as written and
// every other section reads as before; a refused write leaves the bytes
// as they were.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tessel/IniFile.h"
#include "tessel/TextCodec.h"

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

 public:
  const std::string& Bytes() const { return bytes_; }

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
  // Every other section as it reads now.
  auto others = [&] {
    std::vector<std::vector<std::string>> out;
    for (size_t i = 0; i < sections.size() && i < kMaxNames; ++i) {
      out.emplace_back();
      if (!SameText(sections[i], section)) ini.ReadSectionValues(sections[i], out.back());
    }
    return out;
  };
  const auto before = others();
  // A name the file could not hold, or a change its encoding could not:
  // refused, not mangled.
  auto write = [&](const std::string& key, const std::string& value) {
    const std::string bytes = ini.Bytes();
    try {
      ini.WriteString(section, key, value);
    } catch (const EIniFileException&) {
      if (ini.Bytes() != bytes) std::abort();
      return false;
    }
    if (ini.ReadString(section, UpperCase(key), "<none>") != value) std::abort();
    return true;
  };
  if (!write("FuzzKey", "value=1;\"x\" y")) return 0;
  if (others() != before) std::abort();
  // One that reading would trim and unquote, were it written bare.
  write("FuzzQuoted", " \"padded\"\t");
  write("FuzzNumber", "-42");
  if (others() != before) std::abort();
  return 0;
}
