// Byte streams for the container and the AES wrapper: an abstract stream
// with a position and a size, and a memory stream that loads and saves
// whole files. Saving replaces the file atomically (a temporary file beside
// it, then a rename), so a failure never leaves a half-written file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tessel/Exception.h"

TESSEL_DECLARE_EXCEPTION(EStreamError, Exception);
// "Stream read error": fewer bytes than asked for.
TESSEL_DECLARE_EXCEPTION(EReadError, EStreamError);
// "Stream write error": fewer bytes written than asked for.
TESSEL_DECLARE_EXCEPTION(EWriteError, EStreamError);
// "Cannot open file "<name>". <reason>"
TESSEL_DECLARE_EXCEPTION(EFOpenError, EStreamError);
// The file name and the system's reason.
TESSEL_DECLARE_EXCEPTION(EFCreateError, EStreamError);

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Return the number of bytes actually read or written.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Returns the new position; a position before the start raises EStreamError.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual void SetSize(int64_t NewSize) = 0;
  virtual int64_t Size();

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }

  // Exactly Count bytes or EReadError / EWriteError.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view Bytes);

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Growing fills with zero bytes; the position stays where it is.
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return static_cast<int64_t>(fData.size()); }

  const uint8_t* Memory() const { return reinterpret_cast<const uint8_t*>(fData.data()); }
  // The whole contents as a byte string.
  const std::string& Bytes() const { return fData; }
  void Clear();

  // Replaces the contents by the file's bytes, position 0. EFOpenError when
  // the file cannot be opened or read.
  void LoadFromFile(const std::string& FileName);
  // Writes the whole contents to the file, replacing it atomically; an
  // existing file keeps its permissions. EFCreateError on failure, and the
  // file is then as it was.
  void SaveToFile(const std::string& FileName) const;

 private:
  std::string fData;
  int64_t fPos = 0;
};
