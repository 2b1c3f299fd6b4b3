// The current user's hive of the Windows registry (HKEY_CURRENT_USER), read
// only: a file-backed store, $XDG_CONFIG_HOME/Corvane/HKEY_CURRENT_USER.ini
// (~/.config/... when XDG_CONFIG_HOME is unset, empty or relative), one
// section per key named by its path, e.g. [Software\Fastonz\FMDesktop]
// with FilePath=... Outside installers write it; nothing here writes it.
// Key and value names ignore letter case, as the registry's do. Any thread;
// every read sees the file as it is now.
#pragma once

#include <optional>
#include <string>

// The store file's full name.
std::string UserRegistryFileName();

class TUserRegistryKey {
 public:
  // The key at `path` ("A\B\C"; a leading or trailing "\" is ignored), or
  // none when the store has no such key. Never creates anything.
  static std::optional<TUserRegistryKey> Open(const std::string& path);

  // The text value `name`; none when the key has no such value.
  std::optional<std::string> ReadString(const std::string& name) const;

 private:
  TUserRegistryKey(std::string file, std::string section);
  std::string file_;
  std::string section_;
};
