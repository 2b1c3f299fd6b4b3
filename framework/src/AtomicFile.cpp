#include "tessel/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tessel/Exception.h"

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw Exception("Cannot write " + path + ": " + why);
}

[[noreturn]] void Fail(const std::string& path, int err) { Fail(path, std::strerror(err)); }

std::atomic<unsigned> g_tempCounter{0};

// Never waits on a FIFO's other end or becomes a terminal's owner.
int OpenForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool LockWait(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a write of `path` lands: the end of its chain of symbolic links,
// which may name a file not made yet (the write then makes it, like an
// open of the link would). A relative link is read from its own folder.
std::string LinkTarget(const std::string& path) {
  std::string target = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    if (hops == 40) Fail(path, ELOOP);
    char to[PATH_MAX];
    ssize_t n = ::readlink(target.c_str(), to, sizeof to);
    if (n < 0) Fail(path, errno);
    if (static_cast<size_t>(n) == sizeof to) Fail(path, ENAMETOOLONG);
    std::string next(to, static_cast<size_t>(n));
    target = !next.empty() && next[0] == '/' ? next : FolderOf(target) + "/" + next;
  }
}

const char* KindOf(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "something";
}

// A file's extended attributes, name and value, as far as this process
// sees them: "trusted." ones only when it is privileged. A file system
// without extended attributes gives none.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Calls `get(buffer, size)` as the *xattr calls take them, asking the size
// first; a value that grew in between is asked for again.
template <class Get>
bool ReadSized(Get get, std::string& out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t n = get(nullptr, 0);
    if (n < 0) return false;
    out.resize(static_cast<size_t>(n) + 1);
    n = get(out.data(), out.size());
    if (n >= 0) {
      out.resize(static_cast<size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  errno = ERANGE;
  return false;
}

std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find('\0', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) names.emplace_back(list, at, end - at);
    at = end + 1;
  }
  return names;
}

// False (errno set) when the list or a value cannot be read.
bool ReadAttributes(const std::string& file, Attributes& out) {
  std::string list;
  if (!ReadSized([&](char* b, size_t n) { return ::llistxattr(file.c_str(), b, n); }, list)) return errno == ENOTSUP;
  for (const std::string& name : SplitNames(list)) {
    std::string value;
    if (!ReadSized([&](char* b, size_t n) { return ::lgetxattr(file.c_str(), name.c_str(), b, n); }, value)) {
      if (errno == ENODATA) continue;  // removed in between
      return false;
    }
    out.emplace_back(name, std::move(value));
  }
  return true;
}

// Gives the open temporary exactly `wanted`: what it got by itself (a
// folder's default access list) is removed first, since on a file system
// that keeps a file's attributes in one small block (ext4) it takes room
// the old file's own may need; then what it lacks is set. Answers the name
// it could not make match, with the system's reason in `err`, or "".
std::string MatchAttributes(int fd, const Attributes& wanted, int& err) {
  std::string list;
  if (!ReadSized([&](char* b, size_t n) { return ::flistxattr(fd, b, n); }, list)) {
    err = errno;
    if (err != ENOTSUP) return "list";
    list.clear();  // a file system without attributes: nothing to remove
  }
  for (const std::string& name : SplitNames(list)) {
    bool kept = false;
    for (const auto& w : wanted) kept = kept || w.first == name;
    if (!kept && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) {
      err = errno;
      return name;
    }
  }
  for (const auto& attribute : wanted) {
    // Named, not bound: a lambda may not capture a structured binding in
    // C++17 compilers (the fuzz build's clang).
    const std::string& name = attribute.first;
    const std::string& value = attribute.second;
    std::string has;
    if (ReadSized([&](char* b, size_t n) { return ::fgetxattr(fd, name.c_str(), b, n); }, has) && has == value)
      continue;
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
      err = errno;
      return name;
    }
  }
  return "";
}

// "<prefix><digits>.<digits>" and nothing more: the names WriteFileAtomic
// gives its temporaries.
bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return false;
  name.remove_prefix(prefix.size());
  auto digits = [&] {
    size_t n = 0;
    while (n < name.size() && name[n] >= '0' && name[n] <= '9') ++n;
    name.remove_prefix(n);
    return n > 0;
  };
  if (!digits() || name.empty() || name[0] != '.') return false;
  name.remove_prefix(1);
  return digits() && name.empty();
}

// A killed save leaves its temporary behind, and nothing else ever removes
// it. Live writers hold theirs locked, so whatever can be locked is stale.
// Best effort: the save itself has already succeeded.
void RemoveStaleTemporaries(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string prefix = target.substr(target.rfind('/') + 1) + ".tmp";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (!IsTemporaryName(e->d_name, prefix)) continue;
    int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, named {};
    // The name must still be the file that was locked: a writer that just
    // finished has renamed its temporary into the file itself.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named))
      ::unlinkat(dfd, e->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::string& out, int* error) {
  int dummy;
  int& err = error ? *error : dummy;
  err = 0;
  out.clear();
  int fd = OpenForReading(path);
  if (fd < 0) {
    err = errno;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    err = errno;
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    err = -1;
    ::close(fd);
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      ::close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

namespace {

std::string Octal(unsigned mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%#o", mode);
  return text;
}

// `keepMode`: an existing file keeps its mode, else it gets `newMode`.
void Write(const std::string& path, std::string_view data, unsigned newMode, bool keepMode) {
  // Through a link, the file it names is replaced and the link stays.
  const std::string target = LinkTarget(path);
  struct stat st {};
  bool exists = false;
  Attributes attributes;
  if (::lstat(target.c_str(), &st) == 0) {
    // A device, FIFO or socket is never replaced by a file, not even through
    // a link (root writing over /dev/null).
    if (S_ISDIR(st.st_mode)) Fail(path, EISDIR);
    if (!S_ISREG(st.st_mode)) {
      const std::string what = target == path ? std::string("it") : target;
      Fail(path, what + " is " + KindOf(st.st_mode) + ", not a regular file");
    }
    if (!ReadAttributes(target, attributes)) {
      const int err = errno;
      Fail(path, std::string("cannot read its extended attributes: ") + std::strerror(err));
    }
    exists = true;
  } else if (errno != ENOENT) {
    Fail(path, errno);
  }

  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = target + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(g_tempCounter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : newMode);
    if (fd < 0) {
      if (errno != EEXIST || attempt > 100) Fail(path, errno);
      continue;
    }
    // Locked until renamed, so that no other save takes it for stale. One
    // that another save removed before the lock was ours is taken again.
    struct stat own {};
    if (LockWait(fd) && ::fstat(fd, &own) == 0 && own.st_nlink == 0) {
      ::close(fd);
      fd = -1;
    }
  }
  auto abandon = [&](const std::string& why) {
    ::unlink(temp.c_str());
    ::close(fd);
    Fail(path, why);
  };
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) abandon(std::strerror(errno));
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The new file takes the old one's place: it keeps its owner and group
  // (a file of another user, reached through a link, must not become this
  // user's), then its extended attributes (its access list among them),
  // then its mode. Each comes after what would undo it: a change of owner
  // clears set-id bits and file capabilities, and a write clears file
  // capabilities too; the mode given last leaves the access list's mask as
  // it was, since the old mode's group bits are that mask. What this
  // process cannot give (another owner, an attribute it may not set, a
  // set-group-id bit that the kernel drops for a writer outside the file's
  // group) refuses the write. Only the new file is changed before the
  // rename, so a refusal leaves the old one exactly as it was.
  if (exists) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) abandon(std::strerror(errno));
    if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && ::fchown(fd, st.st_uid, st.st_gid) != 0)
      abandon(std::strerror(errno));
    int err = 0;
    const std::string unkept = MatchAttributes(fd, attributes, err);
    if (!unkept.empty()) abandon("cannot keep its extended attribute " + unkept + ": " + std::strerror(err));
    const unsigned mode = keepMode ? st.st_mode & 07777 : newMode;
    if (::fchmod(fd, mode) != 0 || ::fstat(fd, &made) != 0) abandon(std::strerror(errno));
    if ((made.st_mode & 07777) != mode)
      abandon((keepMode ? "cannot keep its mode " : "cannot give it mode ") + Octal(mode) + " (it would be " +
              Octal(made.st_mode & 07777) + ")");
  }
  if (::fsync(fd) != 0) abandon(std::strerror(errno));
  // Renamed while still open and locked; once fsync has succeeded the
  // closing has nothing left to report.
  if (::rename(temp.c_str(), target.c_str()) != 0) abandon(std::strerror(errno));
  ::close(fd);
  RemoveStaleTemporaries(target);
}

}  // namespace

void WriteFileAtomic(const std::string& path, std::string_view data, unsigned newMode) {
  Write(path, data, newMode, true);
}

void WriteFileAtomicWithMode(const std::string& path, std::string_view data, unsigned mode) {
  Write(path, data, mode, false);
}

void CheckMayOverwrite(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) Fail(path, errno);
}

FileUpdateLock::FileUpdateLock(const std::string& path) {
  for (;;) {
    int fd = OpenForReading(path);
    if (fd < 0) {
      if (errno != ENOENT) return;
      // Not there yet: the folder stands in until the first save creates it.
      int dfd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dfd < 0) return;
      LockWait(dfd);
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        fd_ = dfd;
        return;
      }
      ::close(dfd);  // created while this one waited
      continue;
    }
    struct stat held {}, now {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      return;
    }
    LockWait(fd);
    // A save that finished while this one waited has put a new file in the
    // old one's place; the lock belongs on the file that is there now.
    if (::stat(path.c_str(), &now) == 0 && SameFile(held, now)) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

FileUpdateLock& FileUpdateLock::operator=(FileUpdateLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileUpdateLock::~FileUpdateLock() {
  if (fd_ >= 0) ::close(fd_);
}
