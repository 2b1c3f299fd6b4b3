#include "cipherbase/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

int64_t TStream::Size() {
  int64_t pos = Position();
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count > 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

TMemoryStream::TMemoryStream(std::string_view Bytes) : fData(Bytes.begin(), Bytes.end()) {}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || fPos >= Size()) return 0;
  int64_t n = std::min(Count, Size() - fPos);
  std::memcpy(Buffer, fData.data() + fPos, static_cast<size_t>(n));
  fPos += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (fPos + Count > Size()) fData.resize(static_cast<size_t>(fPos + Count));
  std::memcpy(fData.data() + fPos, Buffer, static_cast<size_t>(Count));
  fPos += Count;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? fPos : Size();
  int64_t pos = base + Offset;
  if (pos < 0) throw EStreamError("Invalid stream position");
  fPos = pos;
  return fPos;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  fData.resize(static_cast<size_t>(NewSize));
}

void TMemoryStream::Clear() {
  fData.clear();
  fData.shrink_to_fit();
  fPos = 0;
}

namespace {

std::string Reason(int err) { return std::strerror(err); }

[[noreturn]] void RaiseOpen(const std::string& name, int err) {
  throw EFOpenError("Cannot open file \"%s\". %s", {name, Reason(err)});
}

[[noreturn]] void RaiseCreate(const std::string& name, int err) {
  throw EFCreateError("Cannot create file \"%s\". %s", {name, Reason(err)});
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string TempNameFor(const std::string& name) {
  static std::atomic<uint32_t> counter{0};
  thread_local std::mt19937 rng{std::random_device{}()};
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".tmp%d-%u-%08x", static_cast<int>(getpid()),
                counter.fetch_add(1), static_cast<unsigned>(rng()));
  return name + suffix;
}

}  // namespace

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseOpen(FileName, errno);
  std::vector<uint8_t> data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    data.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      RaiseOpen(FileName, err);
    }
    if (r == 0) break;
    data.insert(data.end(), buf, buf + r);
  }
  ::close(fd);
  fData = std::move(data);
  fPos = 0;
}

void TMemoryStream::SaveToFile(const std::string& FileName) const {
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = TempNameFor(FileName);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) RaiseCreate(FileName, errno);
  }
  if (fd < 0) RaiseCreate(FileName, EEXIST);

  int err = 0;
  struct stat st {};
  if (::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, st.st_mode & 07777) != 0)
    err = errno;
  if (!err && !WriteAll(fd, fData.data(), fData.size())) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), FileName.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    RaiseCreate(FileName, err);
  }
}
