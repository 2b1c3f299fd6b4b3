/*
 * Implements a registry kept in an XML file: keys are nested elements below the root element,
 * values are attributes on them, and key paths are separated by backslashes. Loading refuses any
 * file that is not well-formed XML, including cases pugixml itself would let through. Saving
 * writes UTF-8 and re-parses the exact text first, so a file that would not read back is never
 * written. TRegObj keeps one current key, FCurrNode, which OpenKey sets; the value readers and
 * writers act on it under FLock, and FChanged tells SaveData whether there is anything to write.
 */
#include "tessel/RegObj.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <pugixml.hpp>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "tessel/AtomicFile.h"
#include "tessel/IniFile.h"
#include "tessel/ProgramFolder.h"
#include "tessel/SvcInfoObj.h"
#include "tessel/TextCodec.h"

namespace {

using pugi::xml_node;

// Format string for ERegistryException in LoadRegistryFile, filled with the text of the underlying
// error.
constexpr const char* kOpenError = "打开注册表出错：%s";

// Key paths and key names are upper-cased for the letters a to z only
// (value names are upper-cased more widely).
std::string UpperKeyName(std::string name) {
  // Only ASCII letters change, so the bytes of multibyte UTF-8 pass through untouched; subtracting
  // 32 turns 'a' (97) into 'A' (65).
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return name;
}

// ---- What XML 1.0 allows ----------------------------------------------------

bool IsXmlChar(int32_t c) {
  // The XML 1.0 Char production: surrogates, U+FFFE, U+FFFF and every control character other than
  // tab, LF and CR are refused.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsNameStartChar(int32_t c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(int32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// An empty name or malformed UTF-8 fails, and the first code point uses the stricter start rule:
// "A1" passes, "1A" fails.
bool IsXmlName(std::string_view s) {
  if (s.empty()) return false;
  for (size_t pos = 0; pos < s.size();) {
    bool first = pos == 0;
    int32_t c = NextCodePoint(s, pos);
    if (c < 0 || !(first ? IsNameStartChar(c) : IsNameChar(c))) return false;
  }
  return true;
}

// Offset of the first character XML cannot hold (or of a malformed UTF-8
// byte), or npos.
size_t FindBadChar(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    // The offset is saved before NextCodePoint advances pos, so the result points at the start of
    // the bad character.
    size_t at = pos;
    int32_t c = NextCodePoint(s, pos);
    if (c < 0 || !IsXmlChar(c)) return at;
  }
  return std::string_view::npos;
}

// Every "&" must start one of the five predefined entities or a character
// reference to a character XML allows; the parser would keep anything else
// as plain text, silently.
bool ReferencesAreValid(std::string_view raw) {
  for (size_t amp = raw.find('&'); amp != std::string_view::npos; amp = raw.find('&', amp + 1)) {
    // Each "&" needs a later ";". For example "&#x41;" gives ref "#x41", the hex digits "41" and v
    // = 65, which is allowed; "&#0;", "&#x;" and "&nbsp;" all fail.
    size_t semi = raw.find(';', amp);
    if (semi == std::string_view::npos) return false;
    std::string_view ref = raw.substr(amp + 1, semi - amp - 1);
    if (ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos") continue;
    if (ref.size() < 2 || ref[0] != '#') return false;
    bool hex = ref[1] == 'x';
    std::string_view digits = ref.substr(hex ? 2 : 1);
    // At most 8 digits keeps v well inside int64_t before the range check.
    if (digits.empty() || digits.size() > 8) return false;
    int64_t v = 0;
    for (char ch : digits) {
      int d = (ch >= '0' && ch <= '9') ? ch - '0'
              : hex && (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
              : hex && (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                                 : -1;
      if (d < 0) return false;
      v = v * (hex ? 16 : 10) + d;
    }
    if (v > 0x10FFFF || !IsXmlChar(static_cast<int32_t>(v))) return false;
  }
  return true;
}

// Always throws; the byte offset is appended only when one is known.
[[noreturn]] void NotWellFormed(const std::string& file, const std::string& why, size_t offset = std::string::npos) {
  std::string msg = file + ": not a well-formed XML file: " + why;
  if (offset != std::string::npos) msg += " (at byte " + std::to_string(offset) + ")";
  throw Exception(msg);
}

// An XML declaration at the start of `text`: "<?xml", version, optional
// encoding and standalone, in that order. `present` tells whether the text
// starts with one at all; false when it does but is not well-formed.
bool ReadDeclaration(std::string_view text, bool& present, std::string& encoding) {
  encoding.clear();
  // Whitespace must follow "<?xml", so "<?xml-stylesheet" counts as a processing instruction
  // rather than a declaration.
  present = text.size() > 5 && text.substr(0, 5) == "<?xml" && std::string_view(" \t\r\n").find(text[5]) != std::string_view::npos;
  if (!present) return true;
  size_t pos = 5;
  auto space = [&] {
    size_t start = pos;
    while (pos < text.size() && std::string_view(" \t\r\n").find(text[pos]) != std::string_view::npos) ++pos;
    return pos > start;
  };
  // One pseudo-attribute: name, "=", quoted value.
  auto attr = [&](std::string_view name, std::string& value) {
    // Any failure restores pos, so each optional pseudo-attribute can be tried in turn from the
    // same place.
    size_t save = pos;
    if (!space() || text.substr(pos, name.size()) != name) {
      pos = save;
      return false;
    }
    pos += name.size();
    space();
    if (pos >= text.size() || text[pos] != '=') return pos = save, false;
    ++pos;
    space();
    if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\'')) return pos = save, false;
    // The closing quote must be the same character as the opening one.
    size_t close = text.find(text[pos], pos + 1);
    if (close == std::string_view::npos) return pos = save, false;
    value = std::string(text.substr(pos + 1, close - pos - 1));
    pos = close + 1;
    return true;
  };
  auto isAlpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  std::string version, standalone;
  // The version must be "1." followed by at least one digit: "1.0" passes, while "1." and "2.0"
  // fail.
  if (!attr("version", version) || version.size() < 3 || version.compare(0, 2, "1.") != 0 ||
      version.find_first_not_of("0123456789", 2) != std::string::npos)
    return false;
  if (attr("encoding", encoding)) {
    // An encoding name is a letter followed by letters, digits, '.', '_' or '-'.
    if (encoding.empty() || !isAlpha(encoding[0])) return false;
    for (char c : encoding)
      if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  }
  if (attr("standalone", standalone) && standalone != "yes" && standalone != "no") return false;
  space();
  // After optional whitespace only "?>" may follow; any other pseudo-attribute, or one out of
  // order, fails.
  return text.substr(pos, 2) == "?>";
}

// The file as UTF-8 text: a BOM names the encoding, else the declaration
// does (UTF-8 when it names none).
std::string DecodeXml(const std::string& file, std::string_view bytes) {
  auto starts = [&](std::string_view p) { return bytes.substr(0, p.size()) == p; };
  std::string text;
  // A UTF-8 BOM settles the encoding: the rest is returned as it is, without consulting the
  // declaration.
  if (starts("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    if (!CharsetToUtf8(bytes.substr(2), starts("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE", text))
      NotWellFormed(file, "broken UTF-16 text");
    return text;
  }
  bool present;
  std::string enc;
  // Without a BOM, the bytes are read as ASCII-compatible text to find the declaration.
  if (!ReadDeclaration(bytes, present, enc)) NotWellFormed(file, "broken XML declaration");
  if (!enc.empty() && !SameText(enc, "UTF-8") && !SameText(enc, "UTF8")) {
    // A declared encoding other than UTF-8 converts the whole byte string, declaration included.
    if (!CharsetToUtf8(bytes, enc.c_str(), text))
      NotWellFormed(file, "text is not in its declared encoding \"" + enc + "\"");
    return text;
  }
  return std::string(bytes);
}

void CheckComment(const std::string& file, std::string_view text) {
  // XML forbids "--" inside a comment and a trailing "-", which would form "--->".
  if (text.find("--") != std::string_view::npos || (!text.empty() && text.back() == '-'))
    NotWellFormed(file, "\"--\" inside a comment");
}

// Parses `text` (UTF-8) into `doc`, refusing everything that is not
// well-formed XML: pugixml alone accepts several root elements, text after
// the root, undefined entities, duplicate attributes and control characters.
void ParseXml(const std::string& file, const std::string& text, pugi::xml_document& doc) {
  // The whole text is checked before pugixml sees it, so the offset is a byte position in that
  // UTF-8 text.
  if (size_t bad = FindBadChar(text); bad != std::string::npos)
    NotWellFormed(file, "character not allowed in XML", bad);
  bool hasDecl;
  std::string enc;
  if (!ReadDeclaration(text, hasDecl, enc)) NotWellFormed(file, "broken XML declaration");

  // A raw pass (references left as written) to check what pugixml lets by.
  const unsigned raw = pugi::parse_fragment | pugi::parse_declaration | pugi::parse_doctype | pugi::parse_pi |
                       pugi::parse_comments | pugi::parse_cdata | pugi::parse_eol;
  pugi::xml_document check;
  pugi::xml_parse_result r = check.load_buffer(text.data(), text.size(), raw, pugi::encoding_utf8);
  if (!r) NotWellFormed(file, r.description(), static_cast<size_t>(r.offset));
  int elements = 0;
  bool first = true;
  // Top-level pass: counts elements, allows a declaration only as the first node and only when it
  // starts the text, allows a doctype only before the root, and allows only whitespace text.
  for (xml_node n : check.children()) {
    switch (n.type()) {
      case pugi::node_element:
        ++elements;
        break;
      case pugi::node_declaration:
        if (!first || !hasDecl) NotWellFormed(file, "XML declaration not at the start");
        break;
      case pugi::node_comment:
        CheckComment(file, n.value());
        break;
      case pugi::node_doctype:
        if (elements > 0) NotWellFormed(file, "document type after the root element");
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        if (std::string_view(n.value()).find_first_not_of(" \t\r\n") != std::string_view::npos)
          NotWellFormed(file, "text outside the root element");
        break;
      default:
        break;
    }
    first = false;
  }
  if (elements != 1)
    NotWellFormed(file, elements == 0 ? "no root element" : "more than one root element");

  // Every node below, without recursion: a deeply nested file must not
  // exhaust the stack.
  std::unordered_set<std::string_view> names;
  // Preorder walk: descend to the first child, otherwise climb until a node has a next sibling;
  // climbing past the document node ends the loop.
  for (xml_node n = check.document_element(); n;) {
    if (n.type() == pugi::node_element) {
      if (!IsXmlName(n.name())) NotWellFormed(file, std::string("invalid element name \"") + n.name() + "\"");
      // The set is cleared per element, because duplicates only matter among one element's
      // attributes; its views point into check's buffer.
      names.clear();
      for (pugi::xml_attribute a : n.attributes()) {
        if (!IsXmlName(a.name())) NotWellFormed(file, std::string("invalid attribute name \"") + a.name() + "\"");
        if (!names.insert(a.name()).second)
          NotWellFormed(file, std::string("attribute \"") + a.name() + "\" given twice");
        std::string_view v = a.value();
        // XML forbids a raw "<" in an attribute value.
        if (v.find('<') != std::string_view::npos || !ReferencesAreValid(v))
          NotWellFormed(file, std::string("bad text in attribute \"") + a.name() + "\"");
      }
    } else if (n.type() == pugi::node_pcdata) {
      if (!ReferencesAreValid(n.value())) NotWellFormed(file, "undefined entity or bad character reference");
      if (std::string_view(n.value()).find("]]>") != std::string_view::npos) NotWellFormed(file, "\"]]>\" in text");
    } else if (n.type() == pugi::node_comment) {
      CheckComment(file, n.value());
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }

  const unsigned full = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype | pugi::parse_pi |
                        pugi::parse_comments;
  // A second, full parse expands the references into the caller's doc, which is the tree that is
  // kept.
  r = doc.load_buffer(text.data(), text.size(), full, pugi::encoding_utf8);
  if (!r) NotWellFormed(file, r.description(), static_cast<size_t>(r.offset));
}

void ParseXmlFile(const std::string& file, pugi::xml_document& doc) {
  std::string bytes;
  // Any read failure, whatever its cause, is reported the same way.
  if (!ReadFileBytes(file, bytes)) throw Exception(file + ": the file cannot be read");
  ParseXml(file, DecodeXml(file, bytes), doc);
}

// The document as it goes to disk: UTF-8, declared so.
std::string Serialize(pugi::xml_document& doc) {
  xml_node decl = doc.first_child();
  // The first child is reused when it is a declaration, otherwise one is added; version and
  // standalone are kept, while encoding is always set to UTF-8 because save writes UTF-8.
  if (decl.type() != pugi::node_declaration) decl = doc.prepend_child(pugi::node_declaration);
  // Rebuilt in the order XML wants: version, encoding, standalone.
  std::string version = decl.attribute("version").value(), standalone = decl.attribute("standalone").value();
  while (decl.first_attribute()) decl.remove_attribute(decl.first_attribute());
  decl.append_attribute("version") = version.empty() ? "1.0" : version.c_str();
  decl.append_attribute("encoding") = "UTF-8";
  if (!standalone.empty()) decl.append_attribute("standalone") = standalone.c_str();
  // Indented for people to read, unless the nesting is so deep that the
  // indentation alone would grow with its square.
  size_t depth = 0, deepest = 0;
  for (xml_node n = doc.first_child(); n;) {
    deepest = std::max(deepest, depth);
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    while (n && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    if (n) n = n.next_sibling();
  }
  std::ostringstream out;
  doc.save(out, "  ", deepest < 64 ? pugi::format_default : pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

void SaveXml(const std::string& file, pugi::xml_document& doc) {
  std::string text = Serialize(doc);
  // Never put a file on disk that this reader would refuse.
  pugi::xml_document probe;
  try {
    // The same decode and parse a load uses, run on the exact text about to be written.
    ParseXml(file, DecodeXml(file, text), probe);
  } catch (const Exception& e) {
    throw EXMLDocError("Registry not saved, it would not read back: " + e.Message());
  }
  try {
    // Both failure paths surface as EXMLDocError, the type that RefreshPathVariables tolerates.
    WriteFileAtomic(file, text);
  } catch (const Exception& e) {
    throw EXMLDocError(e.Message());
  }
}

// Drops every byte up to and including space (0x20) from both ends.
std::string TrimCtl(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return std::string(s);
}

xml_node FirstChildElement(xml_node parent, const std::string& name) {
  // Exact, case-sensitive name match; the first match wins, so later siblings with the same name
  // cannot be reached by a path.
  for (xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && name == c.name()) return c;
  return {};
}

// After trimming, "true" or "false" in any case, or an integer where nonzero means true: " 2 "
// gives true; anything else throws EConvertError.
bool StrToBoolText(const std::string& text) {
  std::string t = TrimCtl(text);
  if (SameText(t, "true")) return true;
  if (SameText(t, "false")) return false;
  int32_t v;
  if (TryStrToInt(t, v)) return v != 0;
  throw EConvertError("'" + text + "' is not a valid boolean value");
}

}  // namespace

// ---- TRegObj ------------------------------------------------------------------

TRegObj::TRegObj(const std::string& fileName) : FXMLDoc(std::make_unique<pugi::xml_document>()) {
  LoadRegistryFile(fileName);
  // Must run after the load, since it opens and writes a key in the loaded document; it leaves
  // CONFIG\EnvironmentVariable as the current key.
  RefreshPathVariables();
}

TRegObj::~TRegObj() = default;

void TRegObj::LoadRegistryFile(const std::string& fileName) {
  FRegFile = fileName;
  try {
    struct stat st {};
    // Only a missing path gets a fresh document with a "Doc" root, saved at once; any existing
    // path is parsed.
    if (::lstat(FRegFile.c_str(), &st) == 0) {
      ParseXmlFile(FRegFile, *FXMLDoc);
    } else {
      FXMLDoc->reset();
      FXMLDoc->append_child("Doc");
      SaveXml(FRegFile, *FXMLDoc);
    }
  } catch (const std::exception& e) {
    // Any failure, from parsing or from the first save, becomes ERegistryException built with
    // kOpenError.
    throw ERegistryException(kOpenError, {e.what()});
  }
  // Cleared even after a fresh file was saved, since the document matches the disk.
  FChanged = false;
}

void TRegObj::RefreshPathVariables() {
  const std::string appPath = ProgramFolder();
  OpenKey("CONFIG\\EnvironmentVariable", true);
  std::vector<std::string> names;
  GetValueNames(&names);
  // A text the file cannot hold (a control character in the environment)
  // leaves the stored one in place rather than stopping the framework.
  auto refresh = [&](const std::string& name, const std::string& value) {
    try {
      // Writes only when the stored text differs, so an unchanged environment leaves FChanged as
      // it was.
      if (ReadStringDef(name, "") != value) WriteString(name, value);
    } catch (const EXMLDocError&) {
    }
  };
  // An empty key is seeded with APP_PATH alone.
  if (names.empty()) {
    refresh("APP_PATH", appPath);
    return;
  }
  for (const auto& name : names) {
    if (name == "APP_PATH") {
      refresh(name, appPath);
    } else if (const char* env = std::getenv(name.c_str()); env && *env) {
      refresh(name, env);
    }
  }
}

pugi::xml_node_struct* TRegObj::GetNode(const std::string& keyPath, bool create) {
  // Trimmed and ASCII-upper-cased: "CONFIG\EnvironmentVariable" becomes
  // "CONFIG\ENVIRONMENTVARIABLE"; an empty path means the root element.
  const std::string path = UpperKeyName(TrimCtl(keyPath));
  xml_node node = FXMLDoc->document_element();
  if (path.empty()) return node.internal_object();

  std::vector<std::string> segments;
  // Using "<=" lets the last segment be read. Empty segments from doubled, leading or trailing
  // backslashes are skipped: "\A\\B\" yields A and B.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  // A path made only of separators finds nothing; it does not mean the root.
  if (segments.empty()) return nullptr;  // separators only
  if (create) {
    // Refuse a name the file cannot hold before anything is added.
    for (const auto& seg : segments) {
      // The walk below stops at a blank segment before creating anything past it, so validation
      // stops there too.
      if (TrimCtl(seg).empty()) break;
      // All segments are checked before any append_child, so a bad later segment leaves no partial
      // keys behind.
      if (!IsXmlName(seg))
        throw EXMLDocError("Invalid key name \"" + seg + "\" for the registry file " + FRegFile);
    }
  }
  for (const auto& seg : segments) {
    if (TrimCtl(seg).empty()) return nullptr;
    xml_node child = FirstChildElement(node, seg);
    if (!child) {
      if (!create) return nullptr;
      child = node.append_child(seg.c_str());
      FChanged = true;
    }
    node = child;
  }
  return node.internal_object();
}

bool TRegObj::ReadValue(const std::string& name, std::string& text) {
  text.clear();
  if (!FCurrNode) return false;
  // Value names go through UpperCase, which is broader than UpperKeyName, so reads, writes and
  // deletes agree on the same spelling.
  pugi::xml_attribute a = xml_node(FCurrNode).attribute(UpperCase(name).c_str());
  if (!a) return false;
  text = a.value();
  return true;
}

void TRegObj::WriteValue(const std::string& name, const std::string& text) {
  // With no current key, for example after OpenKey failed, the write is silently dropped.
  if (!FCurrNode) return;
  const std::string attr = UpperCase(name);
  if (!IsXmlName(attr))
    throw EXMLDocError("Invalid value name \"" + name + "\" for the registry file " + FRegFile);
  // Text is checked against what XML can hold here, so SaveXml will not refuse it later.
  if (FindBadChar(text) != std::string::npos)
    throw EXMLDocError("The value \"" + name + "\" holds a character that the registry file " + FRegFile +
                       " cannot store");
  xml_node node(FCurrNode);
  pugi::xml_attribute a = node.attribute(attr.c_str());
  // An existing attribute is overwritten in place; a new one goes at the end of the element.
  if (!a) a = node.append_attribute(attr.c_str());
  a.set_value(text.c_str());
  FChanged = true;
}

std::vector<std::string> TRegObj::ValuesBelow(const std::string& key) {
  // Collects the value texts of the key and of every subkey reachable by path, in preorder.
  std::lock_guard<std::recursive_mutex> l(FLock);
  std::vector<std::string> texts;
  std::vector<xml_node> stack;
  if (xml_node start{GetNode(key, false)}) stack.push_back(start);
  while (!stack.empty()) {
    xml_node node = stack.back();
    stack.pop_back();
    // A value is read by its upper-cased name, as ReadString does.
    for (pugi::xml_attribute a : node.attributes())
      if (pugi::xml_attribute v = node.attribute(UpperCase(a.name()).c_str())) texts.emplace_back(v.value());
    // A subkey opened by its path is the first child element of that
    // upper-cased name: an element no path reaches is passed over, and one
    // reached twice by name is walked once.
    std::unordered_map<std::string, xml_node> first;
    for (xml_node c = node.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) first.emplace(c.name(), c);
    size_t mark = stack.size();
    for (xml_node c = node.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      // Only the element GetNode would reach counts. With children "a", "A", "A", the key "a" maps
      // to the first "A", so only that one is walked.
      auto it = first.find(UpperKeyName(c.name()));
      if (it != first.end() && it->second == c) stack.push_back(c);
    }
    // Reversed so that popping visits the children in document order.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
  return texts;
}

bool TRegObj::OpenKey(const std::string& key, bool canCreate) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  FCurrNode = GetNode(key, canCreate);
  // Opening any key drops the detached copies left by DeleteKey, which frees them.
  FDetached.reset();
  return FCurrNode != nullptr;
}

bool TRegObj::DeleteKey(const std::string& key) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  // A blank path would mean the root element, so it is refused, as the root itself is below.
  if (TrimCtl(key).empty()) return false;
  xml_node node(GetNode(key, false));
  if (!node || node == FXMLDoc->document_element()) return false;

  // The current key may lie inside what goes: it lives on in a detached
  // copy, where later operations change nothing that is ever saved.
  bool inside = false;
  std::vector<size_t> route;  // child positions from `node` down to the current key
  // Climbs from the current key toward the node being deleted, recording at each level how many
  // siblings of any type come before it.
  for (xml_node n(FCurrNode); n && !inside; n = n.parent()) {
    if (n == node) {
      inside = true;
      break;
    }
    size_t pos = 0;
    for (xml_node s = n.previous_sibling(); s; s = s.previous_sibling()) ++pos;
    route.push_back(pos);
  }
  if (inside) {
    if (!FDetached) FDetached = std::make_unique<pugi::xml_document>();
    xml_node copy = FDetached->append_copy(node);
    // Replays the route from the top down, stepping through siblings of any type as they were
    // counted, to land on the copy of the current key.
    for (auto it = route.rbegin(); it != route.rend(); ++it) {
      copy = copy.first_child();
      for (size_t i = 0; i < *it; ++i) copy = copy.next_sibling();
    }
    // From here on the current key reads and writes the detached copy, which SaveData never saves.
    FCurrNode = copy.internal_object();
  }
  node.parent().remove_child(node);
  FChanged = true;
  return true;
}

bool TRegObj::KeyExists(const std::string& key) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  return GetNode(key, false) != nullptr;
}

void TRegObj::GetKeyNames(std::vector<std::string>* names) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  if (!names || !FCurrNode) return;
  for (xml_node c = xml_node(FCurrNode).first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) names->emplace_back(c.name());
}

void TRegObj::GetValueNames(std::vector<std::string>* names) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  if (!names || !FCurrNode) return;
  // Attribute names as stored, appended without clearing names.
  for (pugi::xml_attribute a : xml_node(FCurrNode).attributes()) names->emplace_back(a.name());
}

bool TRegObj::DeleteValue(const std::string& name) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  if (TrimCtl(name).empty() || !FCurrNode) return false;
  // remove_attribute reports false when no such value exists, and FChanged then stays as it was.
  if (!xml_node(FCurrNode).remove_attribute(UpperCase(name).c_str())) return false;
  FChanged = true;
  return true;
}

bool TRegObj::ValueExists(const std::string& name) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  std::string text;
  return ReadValue(name, text);
}

bool TRegObj::ReadBool(const std::string& name, bool& value) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  std::string text;
  // The output is reset first, so it is defined even when the value is missing.
  value = false;
  if (!ReadValue(name, text)) return false;
  // Text that is not a boolean throws EConvertError from StrToBoolText, even through ReadBoolDef.
  value = StrToBoolText(text);
  return true;
}

// A date-time is stored and read as its floating-point value.
bool TRegObj::ReadDateTime(const std::string& name, TDateTime& value) { return ReadFloat(name, value); }

bool TRegObj::ReadFloat(const std::string& name, double& value) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  std::string text;
  value = 0.0;
  if (!ReadValue(name, text)) return false;
  value = StrToFloat(text);
  return true;
}

bool TRegObj::ReadInteger(const std::string& name, int32_t& value) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  std::string text;
  value = 0;
  if (!ReadValue(name, text)) return false;
  value = StrToInt(text);
  return true;
}

bool TRegObj::ReadString(const std::string& name, std::string& value) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  return ReadValue(name, value);
}

bool TRegObj::ReadBoolDef(const std::string& name, bool def) {
  bool v;
  // def is used only when the value is missing.
  return ReadBool(name, v) ? v : def;
}

TDateTime TRegObj::ReadDateTimeDef(const std::string& name, TDateTime def) {
  TDateTime v;
  return ReadDateTime(name, v) ? v : def;
}

double TRegObj::ReadFloatDef(const std::string& name, double def) {
  double v;
  return ReadFloat(name, v) ? v : def;
}

int32_t TRegObj::ReadIntegerDef(const std::string& name, int32_t def) {
  int32_t v;
  return ReadInteger(name, v) ? v : def;
}

std::string TRegObj::ReadStringDef(const std::string& name, const std::string& def) {
  std::string v;
  return ReadString(name, v) ? v : def;
}

// "True" and "False" are what StrToBoolText reads back.
void TRegObj::WriteBool(const std::string& name, bool value) { WriteString(name, value ? "True" : "False"); }
void TRegObj::WriteDateTime(const std::string& name, TDateTime value) { WriteFloat(name, value); }
void TRegObj::WriteFloat(const std::string& name, double value) { WriteString(name, FloatToStr(value)); }
void TRegObj::WriteInteger(const std::string& name, int32_t value) { WriteString(name, std::to_string(value)); }

void TRegObj::WriteString(const std::string& name, const std::string& value) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  WriteValue(name, value);
}

void TRegObj::SaveData() {
  std::lock_guard<std::recursive_mutex> l(FLock);
  // A no-op when nothing has changed since the load or the last save.
  if (!FChanged) return;
  // The save renames a new file into place, which the folder alone allows;
  // a file that this user may not write is refused as writing it would be.
  try {
    CheckMayOverwrite(FRegFile);
  } catch (const Exception& e) {
    throw EXMLDocError(e.Message());
  }
  SaveXml(FRegFile, *FXMLDoc);
  // Cleared only once SaveXml returns, so a failed save leaves it set and a later call tries
  // again.
  FChanged = false;
}

void TRegObj::RegMenu(const std::string& key, const std::string& path) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  if (key.empty()) return;
  // The current key stays at SYSTEM\MENU after the call; an empty key returns before changing it.
  OpenKey("SYSTEM\\MENU", true);
  WriteString(key, path);
}

void TRegObj::UnRegMenu(const std::string& key) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  if (key.empty()) return;
  // Either way the current key changes: to SYSTEM\MENU, or to none when that key is missing.
  if (OpenKey("SYSTEM\\MENU", false)) DeleteValue(key);
}

void TRegObj::RegToolItem(const std::string& key, const std::string& caption, const std::string& hint) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  if (key.empty()) return;
  OpenKey("SYSTEM\\TOOL", true);
  // Stored as one text: caption "Save" with hint "Save file" gives "Caption=Save,Hint=Save file".
  WriteString(key, "Caption=" + caption + ",Hint=" + hint);
}

void TRegObj::UnRegToolItem(const std::string& key) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  if (key.empty()) return;
  if (OpenKey("SYSTEM\\TOOL", false)) DeleteValue(key);
}

std::string TRegObj::GetModuleName() { return FrameworkLibraryName(); }
std::string TRegObj::GetTitle() { return "注册表接口(IRegistry)"; }
std::string TRegObj::GetVersion() { return "20100421.001"; }
std::string TRegObj::GetComments() { return "框架注册表服务接口，用于操作框架注册表。"; }

// ---- Where the registry lives ---------------------------------------------------

std::string RegistryFileName() {
  const std::string folder = ProgramFolder();
  // Root.ini in the program folder, section Default, key Reg, with "Config.xml" as the default;
  // backslashes become slashes, so "cfg\Reg.xml" gives folder + "cfg/Reg.xml".
  std::string name = TIniFile(folder + "Root.ini").ReadString("Default", "Reg", "Config.xml");
  for (char& c : name)
    if (c == '\\') c = '/';
  return folder + name;
}

// The argument is ignored; each call builds a new TRegObj, which loads the file and creates it
// when it is missing.
TObject* CreateRegObj(int32_t) { return new TRegObj(RegistryFileName()); }
