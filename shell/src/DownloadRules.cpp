/*
 * Turns a page's download request text into server addresses and local file names, and decides
 * where a print download may be written. Names arrive in Windows form, with lists split by ";",
 * folders by "\" and drive or scheme parts by ":". The helpers here take those apart, join them
 * onto a base address or turn them into local names. NumberedFileName supplies the free names
 * tried beside a taken one. ConfinePrintFolder, PrintFileNameAllowed and IsProgramOwnPath each
 * refuse a print target on their own.
 */
#include "shell/DownloadRules.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/Engine.h"

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "scheme://host[:port]" with nothing after it but an optional "/".
bool IsBaseAddress(const std::string& url) {
  size_t sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return false;
  for (size_t i = 0; i < sep; ++i)
    if (!std::isalnum(static_cast<unsigned char>(url[i])) && url[i] != '+' && url[i] != '-' && url[i] != '.')
      return false;
  std::string rest = url.substr(sep + 3);
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  return !rest.empty() && rest.find_first_of("/\\?#") == std::string::npos;
}

std::string JoinWithSlash(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  return base.back() == '/' ? base + name : base + "/" + name;
}

// The Windows device names, which no file of the program folder may take
// (with or without an extension).
bool IsReservedName(const std::string& name) {
  // The stem runs up to the first dot, so "con.txt" is reserved and "COM1" is too, but "COM0" and
  // "COM10" are not.
  std::string stem = Upper(name.substr(0, name.find('.')));
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* n : kNames)
    if (stem == n) return true;
  if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
      stem[3] <= '9')
    return true;
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::string> SplitDownloadNames(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  // "a;;b" gives "a", "", "b". A trailing ";" adds no empty last name, and empty text gives no
  // names.
  while (start < text.size()) {
    size_t at = text.find(';', start);
    if (at == std::string::npos) {
      names.push_back(text.substr(start));
      break;
    }
    names.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return names;
}

std::string DownFileNamePart(const std::string& name) {
  // Both "\" and ":" end a folder, so "d:\a\b.txt" gives "b.txt", while DownFolderPart keeps
  // "d:\a\" with its separator.
  size_t at = name.find_last_of("\\:");
  return at == std::string::npos ? name : name.substr(at + 1);
}

std::string DownFolderPart(const std::string& name) {
  size_t at = name.find_last_of("\\:");
  return at == std::string::npos ? std::string() : name.substr(0, at + 1);
}

std::string DownloadRequestAddress(const std::string& url, const std::string& name) {
  // A name without an address of its own, given with the page's base
  // address (what a request without an address gets), names a file on that
  // server, in a folder of it when the name has one: plain concatenation
  // would make "http://hostname" or leave the name out altogether.
  if (name.find(':') == std::string::npos && IsBaseAddress(url)) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    path.erase(0, path.find_first_not_of('/'));
    if (!path.empty()) return JoinWithSlash(url, path);
  }
  // Only an empty url, or one ending in "\" or ":", gets the name appended. Any other url is used
  // as given and the name is ignored.
  if (!DownFileNamePart(url).empty()) return url;
  return url + name;
}

std::string DownloadMultiAddress(const std::string& url, const std::string& name) {
  // A name containing ":" is taken as a complete address of its own.
  if (name.find(':') != std::string::npos) return name;
  return JoinWithSlash(url, name);
}

std::string DownloadLocalName(const std::string& name) {
  std::string s;
  s.reserve(name.size());
  const std::string lower = Lower(name);
  for (size_t i = 0; i < name.size();) {
    if (lower.compare(i, 7, "http://") == 0) {
      i += 7;
      continue;
    }
    s.push_back(name[i] == '/' ? '\\' : name[i]);
    ++i;
  }
  return DownFileNamePart(s);
}

std::string MultiDownloadLocalName(const std::string& name) {
  std::string local = DownloadLocalName(name);
  // Leading dots go, so ".bashrc" is saved as "bashrc", and a name of only dots becomes empty.
  local.erase(0, local.find_first_not_of('.'));
  return local;
}

std::string NumberedFileName(const std::string& name, int n, size_t shorterBy) {
  const size_t dot = name.rfind('.');
  // "report.pdf" with n 2 gives "report (2).pdf", and with shorterBy 1 "repor (2).pdf". A leading
  // dot belongs to the stem, so ".cfg" gives ".cfg (1)".
  const size_t stemEnd = dot == std::string::npos || dot == 0 ? name.size() : dot;
  size_t cut = stemEnd;
  for (size_t i = 0; i < shorterBy && cut > 0; ++i) {
    // Back to the first byte of the character before `cut`.
    do --cut;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80);
  }
  // Once the stem is used up, the empty result tells CommitKeeping that no shorter name exists.
  if (cut == 0) return "";
  return name.substr(0, cut) + " (" + std::to_string(n) + ")" + name.substr(stemEnd);
}

std::string DownloadSaveFilter(const std::string& localName) {
  size_t dot = localName.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : localName.substr(dot + 1);
  // "a.pdf" gives "PDF文件|*.pdf".
  return Upper(ext) + "文件|*." + ext;
}

std::string FormDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> ConfinePrintFolder(const std::string& dir) {
  if (dir.empty() || dir.find(':') != std::string::npos || dir[0] == '/' || dir[0] == '\\') return std::nullopt;
  if (dir.find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::string> steps;
  size_t start = 0;
  for (;;) {
    size_t at = dir.find_first_of("/\\", start);
    std::string step = dir.substr(start, at == std::string::npos ? std::string::npos : at - start);
    // Empty steps from doubled separators are dropped, so "a\\b//c" becomes "a/b/c".
    if (step == "." || step == ".." || (!step.empty() && IsReservedName(step))) return std::nullopt;
    if (!step.empty()) steps.push_back(step);
    if (at == std::string::npos) break;
    start = at + 1;
  }
  if (steps.empty()) return std::nullopt;
  // The module folders and the web extension's: a file placed there would
  // be loaded as code by the next start.
  const std::string first = Lower(steps.front());
  // Only the first step is compared, case-insensitively. "System\x" is refused; "x\System" passes.
  if (first == "system" || first == "lib" || first == Lower(kWebExtensionFolder)) return std::nullopt;
  std::string out;
  for (const auto& s : steps) out += (out.empty() ? "" : "/") + s;
  return out;
}

bool PrintFileNameAllowed(const std::string& localName) {
  if (localName.empty() || localName == "." || localName == ".." || IsReservedName(localName)) return false;
  if (localName.find('/') != std::string::npos || localName.find('\0') != std::string::npos) return false;
  const std::string lower = Lower(localName);
  return !EndsWith(lower, ".so") && !EndsWith(lower, ".bpl");
}

namespace {

// The path as the file system resolves it; the part that does not exist
// yet is kept as written, without "." and ".." steps.
std::filesystem::path Resolved(const std::string& path) {
  std::error_code ec;
  // weakly_canonical follows symbolic links through the existing leading part. On error the path
  // is only normalized lexically, without following links.
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::path(path).lexically_normal() : p;
}

bool Inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  // Compares whole steps, not string prefixes, so "/a/bc" is not inside "/a/b".
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty step after a final "/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

bool IsProgramOwnPath(const std::string& path, const TProgramOwnPaths& own) {
  const std::filesystem::path target = Resolved(path);
  for (const auto& f : own.files)
    if (!f.empty() && Resolved(f) == target) return true;
  for (const auto& d : own.folders)
    if (!d.empty() && Inside(target, Resolved(d))) return true;
  return false;
}
