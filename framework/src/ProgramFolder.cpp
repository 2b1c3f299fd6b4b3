/*
 * Holds the program folder behind a mutex, stored with a trailing slash unless it is empty, and
 * finds the executable's own folder through /proc/self/exe, falling back to "./".
 */
#include "tessel/ProgramFolder.h"

#include <unistd.h>

#include <mutex>

namespace {
std::mutex g_lock;
std::string g_folder;
}  // namespace

std::string ProgramFolder() {
  std::lock_guard<std::mutex> l(g_lock);
  return g_folder;
}

void SetProgramFolder(const std::string& folder) {
  std::lock_guard<std::mutex> l(g_lock);
  g_folder = folder;
  if (!g_folder.empty() && g_folder.back() != '/') g_folder += '/';
}

std::string ExecutableFolder() {
  char buf[4096];
  // readlink does not NUL-terminate, so its return count gives the length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}
