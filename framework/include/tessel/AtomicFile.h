// Whole-file reads, crash-safe whole-file writes, and the lock that writers
// in every process take around a read-modify-write of one file.
// Any thread may call these; nothing here keeps state between calls.
#pragma once

#include <string>
#include <string_view>

// Reads the whole file. False when it cannot be opened or read (missing
// file, folder or other non-regular file, no access); `out` is then empty.
// `error`, when given, gets 0 on success, the system's error number on
// failure (ENOENT: nothing is there), or -1 for something that is there but
// is no regular file. A FIFO or device in the file's place is never waited on.
bool ReadFileBytes(const std::string& path, std::string& out, int* error = nullptr);

// Replaces `path` with `data` so that readers see either the old or the new
// contents, never a part: a temporary file beside it, flushed to disk, then
// renamed over it. A symbolic link keeps pointing where it did and the file
// it names is written, made when it does not exist yet (in a folder that
// does). An existing file keeps its owner, group, mode and extended
// attributes (its access list among them; "trusted." ones only when this
// process may see them); where this process cannot give the new file one
// of these (an ordinary user replacing another's file, an attribute it may
// not set, a set-group-id bit of a group it is not in), the write is
// refused. Something in the file's place that is no regular file (a
// folder, device, FIFO, socket) is refused, never replaced. A new file
// gets `newMode` (less the umask). Raises Exception with the file name and
// the reason on failure, leaving the old file untouched, its mode included.
// The temporary ("<name>.tmp<pid>.<n>") is locked (flock) by its writer
// until it has been renamed; a save that succeeds removes the temporaries of
// the same file that nobody holds, which only a killed save leaves behind.
void WriteFileAtomic(const std::string& path, std::string_view data, unsigned newMode = 0666);

// As WriteFileAtomic, but an existing file gets `mode` in place of its own
// (a file that must stay its owner's alone, whatever it was before); owner,
// group and extended attributes are kept as there.
void WriteFileAtomicWithMode(const std::string& path, std::string_view data, unsigned mode);

// Raises Exception ("Cannot write <path>: <reason>") when `path` exists and
// this process may not write to it (its permissions, a read-only file
// system). WriteFileAtomic alone would replace such a file, since renaming
// over it needs only its folder's permission. A missing file passes.
void CheckMayOverwrite(const std::string& path);

// Held across a read-modify-write of `path` so that writers in other
// processes (and on other threads) take turns: an exclusive flock on the
// file itself, taken again when a save replaced the file while this one
// waited, or on its folder while the file does not exist yet. No lock file
// is left behind. Blocks until the lock is free. Something that cannot be
// opened (no access, not a regular file) is not locked: the read that
// follows reports it. A default-constructed lock holds nothing.
class FileUpdateLock {
 public:
  FileUpdateLock() = default;
  explicit FileUpdateLock(const std::string& path);
  FileUpdateLock(FileUpdateLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileUpdateLock& operator=(FileUpdateLock&& other) noexcept;
  FileUpdateLock(const FileUpdateLock&) = delete;
  FileUpdateLock& operator=(const FileUpdateLock&) = delete;
  ~FileUpdateLock();

 private:
  int fd_ = -1;
};
