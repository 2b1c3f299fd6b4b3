/*
 * Reads string values from a per-user INI file that stands in for a registry hive. Open turns a
 * backslash path into a section name and checks that the section exists. Each ReadString opens and
 * rereads the file, and any read failure gives no value.
 */
#include "platform/UserRegistry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "tessel/IniFile.h"

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string KeySection(std::string path) {
  while (!path.empty() && path.front() == '\\') path.erase(0, 1);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

}  // namespace

std::string UserRegistryFileName() {
  // The XDG rule: only an absolute XDG_CONFIG_HOME counts.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = xdg && xdg[0] == '/' ? xdg : HomeFolder() + "/.config";
  if (base.back() != '/') base += '/';
  return base + "Corvane/HKEY_CURRENT_USER.ini";
}

TUserRegistryKey::TUserRegistryKey(std::string file, std::string section)
    : file_(std::move(file)), section_(std::move(section)) {}

std::optional<TUserRegistryKey> TUserRegistryKey::Open(const std::string& path) {
  const std::string section = KeySection(path);
  // A path that is empty or only backslashes names no section and opens nothing.
  if (section.empty()) return std::nullopt;
  std::string file = UserRegistryFileName();
  // A store that cannot be read holds no key.
  try {
    if (!TIniFile(file).SectionExists(section)) return std::nullopt;
  } catch (const Exception&) {
    return std::nullopt;
  }
  return TUserRegistryKey(std::move(file), section);
}

std::optional<std::string> TUserRegistryKey::ReadString(const std::string& name) const {
  try {
    TIniFile ini(file_);
    // Checked first so that a missing value is told apart from an empty one.
    if (!ini.ValueExists(section_, name)) return std::nullopt;
    return ini.ReadString(section_, name, "");
  } catch (const Exception&) {
    return std::nullopt;
  }
}
