/*
 * The memory stream keeps a byte string and a separate position that may run past the end: reads
 * there give nothing, and writes grow the string and zero-fill the gap. File loading and saving go
 * through ReadFileBytes and WriteFileAtomic, and their failures become EFOpenError and
 * EFCreateError.
 */
#include "cipherbase/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tessel/AtomicFile.h"

// Streams without their own Size seek to the end and back to the old position.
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

TMemoryStream::TMemoryStream(std::string_view Bytes) : fData(Bytes) {}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  // fPos may lie past the end after a Seek or a shrinking SetSize.
  if (Count <= 0 || fPos >= Size()) return 0;
  int64_t n = std::min(Count, Size() - fPos);
  std::memcpy(Buffer, fData.data() + fPos, static_cast<size_t>(n));
  fPos += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // resize zero-fills any gap: size 4, fPos 10, Count 2 gives size 12 with bytes 4 to 9 zero.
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

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  std::string data;
  // errno is cleared first so that a failure that sets none reads as "Not a regular file".
  errno = 0;
  if (!ReadFileBytes(FileName, data)) {
    const int err = errno;
    throw EFOpenError("Cannot open file \"%s\". %s",
                      {FileName, std::string(err ? std::strerror(err) : "Not a regular file")});
  }
  fData = std::move(data);
  fPos = 0;
}

void TMemoryStream::SaveToFile(const std::string& FileName) const {
  try {
    WriteFileAtomic(FileName, fData);
  } catch (const Exception& e) {
    throw EFCreateError(e.Message());
  }
}
