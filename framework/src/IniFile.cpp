#include "tessel/IniFile.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string_view>

#include "tessel/AtomicFile.h"
#include "tessel/SysUtils.h"
#include "tessel/TextCodec.h"

namespace {

// Writes are read-modify-write of the whole file; within the process they
// take turns so that two objects on one file never drop each other's keys
// (the file lock does the same between processes).
std::mutex g_writeLock;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

enum class Kind { Other, Section, Key };

struct Entry {
  Kind kind = Kind::Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // raw value, trimmed
};

Entry Classify(std::string_view line) {
  Entry e;
  std::string_view t = Trim(line);
  if (t.empty() || t[0] == ';') return e;
  if (t[0] == '[') {
    size_t close = t.find(']');
    e.kind = Kind::Section;
    e.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return e;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return e;
  e.kind = Kind::Key;
  e.name = Trim(t.substr(0, eq));
  e.value = Trim(t.substr(eq + 1));
  return e;
}

std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// The file's lines as UTF-8, without their line ends.
struct Text {
  std::vector<std::string> lines;
  std::string eol = "\n";

  static Text Parse(const std::string& utf8) {
    Text t;
    size_t crlf = utf8.find("\r\n");
    size_t lf = utf8.find('\n');
    if (crlf != std::string::npos && crlf + 1 == lf) t.eol = "\r\n";
    size_t start = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
      if (utf8[i] != '\n' && utf8[i] != '\r') continue;
      t.lines.emplace_back(utf8, start, i - start);
      if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
      start = i + 1;
    }
    if (start < utf8.size()) t.lines.emplace_back(utf8, start);
    return t;
  }

  // Index of the first header of `section`, or npos.
  size_t FindSection(std::string_view section) const {
    section = Trim(section);
    for (size_t i = 0; i < lines.size(); ++i) {
      Entry e = Classify(lines[i]);
      if (e.kind == Kind::Section && SameText(e.name, section)) return i;
    }
    return std::string::npos;
  }
  // One past the last line of the section whose header is at `header`.
  size_t SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines.size() && Classify(lines[i]).kind != Kind::Section) ++i;
    return i;
  }
  // The key lines of the first section of that name.
  std::vector<size_t> KeyLines(std::string_view section) const {
    std::vector<size_t> keys;
    size_t h = FindSection(section);
    if (h == std::string::npos) return keys;
    for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i)
      if (Classify(lines[i]).kind == Kind::Key) keys.push_back(i);
    return keys;
  }
  size_t FindKey(size_t header, std::string_view ident) const {
    ident = Trim(ident);
    size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
      Entry e = Classify(lines[i]);
      if (e.kind == Kind::Key && SameText(e.name, ident)) return i;
    }
    return std::string::npos;
  }
};

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The value as it goes into its line: enclosed in double quotes when the
// reader's trimming or unquoting would change it, since the reader takes one
// enclosing pair off again.
std::string StoredValue(const std::string& value) {
  bool enclosed = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
  if (!enclosed && Trim(value).size() == value.size()) return value;
  return "\"" + value + "\"";
}

// The file as bytes, split into the same lines as its text (the reader's
// decoding), so that a write replaces, adds or removes just the bytes of
// its lines and keeps every other byte as it was, in the file's encoding.
enum class Encoding { Utf8, Utf8Bom, Utf16Le, Gbk };

const char* EncodingName(Encoding e) {
  switch (e) {
    case Encoding::Utf16Le: return "UTF-16LE";
    case Encoding::Gbk: return "GBK";
    default: return "UTF-8";
  }
}

struct Doc {
  std::string bytes;
  Encoding enc = Encoding::Utf8;
  // Each line's text [begin, end) and line break [end, next). The lines
  // end at `linesEnd`: after it only the odd last byte of a UTF-16 file,
  // which the reader drops.
  struct Span {
    size_t begin, end, next;
  };
  std::vector<Span> spans;
  size_t linesEnd = 0;
  Text text;

  static Doc Parse(std::string bytes) {
    Doc d;
    d.bytes = std::move(bytes);
    std::string_view b = d.bytes;
    size_t body = 0, unit = 1;
    if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xFE)
      d.enc = Encoding::Utf16Le, body = 2, unit = 2;
    else if (b.substr(0, 3) == "\xEF\xBB\xBF")
      d.enc = Encoding::Utf8Bom, body = 3;
    else
      d.enc = IsValidUtf8(b) ? Encoding::Utf8 : Encoding::Gbk;
    d.linesEnd = body + (b.size() - body) / unit * unit;
    auto at = [&](size_t i) {
      return unit == 1 ? static_cast<unsigned char>(b[i])
                       : static_cast<unsigned>(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8);
    };
    size_t start = body;
    for (size_t i = body; i < d.linesEnd; i += unit) {
      unsigned c = at(i);
      if (c != '\n' && c != '\r') continue;
      size_t next = i + unit;
      if (c == '\r' && next < d.linesEnd && at(next) == '\n') next += unit;
      d.spans.push_back({start, i, next});
      start = next;
      i = next - unit;
    }
    if (start < d.linesEnd) d.spans.push_back({start, d.linesEnd, d.linesEnd});
    d.text = Text::Parse(DecodeIniText(b));
    return d;
  }

  std::string Encode(const std::string& utf8) const {
    switch (enc) {
      case Encoding::Utf16Le: {
        std::string out;
        for (char16_t u : Utf8ToUtf16(utf8)) {
          out += static_cast<char>(u & 0xFF);
          out += static_cast<char>(u >> 8);
        }
        return out;
      }
      case Encoding::Gbk: return Utf8ToGbk(utf8);
      default: return utf8;
    }
  }

  // The file with lines [first, first + count) replaced by `lines`. A line
  // replaced by one line keeps its own line break (or its lack of one);
  // new lines get the file's. What reading the result gives is checked
  // against what was meant: a change the file's encoding cannot hold, or
  // after which the rest of the file would read differently, is refused.
  std::string Splice(const std::string& file, size_t first, size_t count, const std::vector<std::string>& lines) const {
    if (spans.size() != text.lines.size())
      throw EIniFileException("Cannot write to " + file + ": its lines cannot be told apart");
    const size_t start = first < spans.size() ? spans[first].begin : linesEnd;
    const size_t stop = count ? spans[first + count - 1].next : start;
    std::string with;
    if (count == 1 && lines.size() == 1) {
      with = Encode(lines[0]) + bytes.substr(spans[first].end, spans[first].next - spans[first].end);
    } else {
      const std::string eol = Encode(text.eol);
      // A new line after a last line that has no line break gives it one.
      if (!lines.empty() && first == spans.size() && first > 0 && spans[first - 1].end == spans[first - 1].next)
        with = eol;
      for (const auto& l : lines) with += Encode(l) + eol;
    }
    const std::string out = bytes.substr(0, start) + with + bytes.substr(stop);

    std::vector<std::string> meant(text.lines.begin(), text.lines.begin() + static_cast<std::ptrdiff_t>(first));
    meant.insert(meant.end(), lines.begin(), lines.end());
    meant.insert(meant.end(), text.lines.begin() + static_cast<std::ptrdiff_t>(first + count), text.lines.end());
    if (Text::Parse(DecodeIniText(out)).lines != meant)
      throw EIniFileException("Cannot write to " + file + ": the file's encoding (" + EncodingName(enc) +
                              ") cannot hold the change");
    return out;
  }
};

}  // namespace

std::string DecodeIniText(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return Utf16LeToUtf8(bytes.substr(2));
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;  // malformed bytes become U+FFFD
    for (size_t pos = 0; pos < bytes.size();) {
      int32_t cp = NextCodePoint(bytes, pos);
      AppendUtf8(out, cp < 0 ? 0xFFFD : static_cast<char32_t>(cp));
    }
    return out;
  }
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return GbkToUtf8(bytes);
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
TIniFile::~TIniFile() = default;

bool TIniFile::LoadBytes(std::string& bytes) const {
  int err = 0;
  if (ReadFileBytes(fileName_, bytes, &err)) return true;
  if (err == ENOENT) return false;
  throw EIniFileException("Cannot write to " + fileName_ + ": the file cannot be read (" +
                          (err < 0 ? std::string("not a regular file") : std::string(std::strerror(err))) + ")");
}

FileUpdateLock TIniFile::LockForUpdate() { return FileUpdateLock(fileName_); }

void TIniFile::SaveBytes(const std::string& bytes) {
  try {
    WriteFileAtomic(fileName_, bytes);
  } catch (const EIniFileException&) {
    throw;
  } catch (const std::exception& e) {
    throw EIniFileException(e.what());
  }
}

namespace {

// What a write leaves behind must read back as written.
void CheckWritable(const std::string& file, std::string_view section, std::string_view ident,
                   std::string_view value) {
  auto bad = [&](const std::string& why) { throw EIniFileException("Cannot write to " + file + ": " + why); };
  if (!IsValidUtf8(section) || !IsValidUtf8(ident) || !IsValidUtf8(value)) bad("text is not UTF-8");
  if (HasLineBreak(section) || HasLineBreak(ident) || HasLineBreak(value)) bad("line break in a name or value");
  if (section.find(']') != std::string_view::npos) bad("section name holds \"]\"");
  std::string_view key = Trim(ident);
  if (key.find('=') != std::string_view::npos || (!key.empty() && (key[0] == '[' || key[0] == ';')))
    bad("key name \"" + std::string(key) + "\" cannot be stored");
}

}  // namespace

std::string TIniFile::LoadText() const {
  std::string bytes;
  try {
    return LoadBytes(bytes) ? DecodeIniText(bytes) : std::string();
  } catch (const EIniFileException&) {
    return std::string();
  }
}

std::string TIniFile::LoadBytesForWrite() const {
  std::string bytes;
  if (!LoadBytes(bytes)) bytes.clear();
  return bytes;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) const {
  Text text = Text::Parse(LoadText());
  size_t h = text.FindSection(section);
  if (h == std::string::npos) return def;
  size_t k = text.FindKey(h, ident);
  if (k == std::string::npos) return def;
  return Unquote(Classify(text.lines[k]).value);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t def) const {
  int32_t v;
  return TryStrToInt(ReadString(section, ident, ""), v) ? v : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  CheckWritable(fileName_, section, ident, value);
  std::lock_guard<std::mutex> l(g_writeLock);
  FileUpdateLock fileLock = LockForUpdate();
  const Doc doc = Doc::Parse(LoadBytesForWrite());
  const Text& text = doc.text;
  const std::string key(Trim(ident)), stored = StoredValue(value);
  size_t h = text.FindSection(section);
  std::string out;
  if (h == std::string::npos) {
    out = doc.Splice(fileName_, text.lines.size(), 0, {"[" + std::string(Trim(section)) + "]", key + "=" + stored});
  } else if (size_t k = text.FindKey(h, ident); k != std::string::npos) {
    // The line keeps the spelling its key already had.
    out = doc.Splice(fileName_, k, 1, {std::string(Classify(text.lines[k]).name) + "=" + stored});
  } else {
    // After the section's last non-blank line, so blank lines that part
    // it from the next section stay where they are.
    size_t at = text.SectionEnd(h);
    while (at > h + 1 && Trim(text.lines[at - 1]).empty()) --at;
    out = doc.Splice(fileName_, at, 0, {key + "=" + stored});
  }
  SaveBytes(out);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::ReadSection(const std::string& section, std::vector<std::string>& strings) const {
  Text text = Text::Parse(LoadText());
  std::vector<size_t> keys = text.KeyLines(section);
  strings.clear();
  for (size_t k : keys) strings.emplace_back(Classify(text.lines[k]).name);
}

void TIniFile::ReadSections(std::vector<std::string>& strings) const {
  Text text = Text::Parse(LoadText());
  strings.clear();
  for (const auto& line : text.lines) {
    Entry e = Classify(line);
    if (e.kind != Kind::Section) continue;
    bool seen = false;
    for (const auto& s : strings) seen = seen || SameText(s, e.name);
    if (!seen) strings.emplace_back(e.name);
  }
}

void TIniFile::ReadSectionValues(const std::string& section, std::vector<std::string>& strings) const {
  Text text = Text::Parse(LoadText());
  size_t h = text.FindSection(section);
  std::vector<size_t> keys = text.KeyLines(section);
  strings.clear();
  for (size_t k : keys) {
    std::string_view name = Classify(text.lines[k]).name;
    // A key listed twice shows the value that reads give for it.
    strings.push_back(std::string(name) + "=" + Unquote(Classify(text.lines[text.FindKey(h, name)]).value));
  }
}

bool TIniFile::SectionExists(const std::string& section) const {
  Text text = Text::Parse(LoadText());
  return text.FindSection(section) != std::string::npos;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  Text text = Text::Parse(LoadText());
  size_t h = text.FindSection(section);
  return h != std::string::npos && text.FindKey(h, ident) != std::string::npos;
}

void TIniFile::EraseSection(const std::string& section) {
  std::lock_guard<std::mutex> l(g_writeLock);
  FileUpdateLock fileLock = LockForUpdate();
  const Doc doc = Doc::Parse(LoadBytesForWrite());
  size_t h = doc.text.FindSection(section);
  if (h == std::string::npos) return;
  SaveBytes(doc.Splice(fileName_, h, doc.text.SectionEnd(h) - h, {}));
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  std::lock_guard<std::mutex> l(g_writeLock);
  FileUpdateLock fileLock = LockForUpdate();
  const Doc doc = Doc::Parse(LoadBytesForWrite());
  size_t h = doc.text.FindSection(section);
  if (h == std::string::npos) return;
  size_t k = doc.text.FindKey(h, ident);
  if (k == std::string::npos) return;
  SaveBytes(doc.Splice(fileName_, k, 1, {}));
}
