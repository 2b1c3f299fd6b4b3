#include "cipherbase/WriteFileUnit.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int32_t kCurrentForm = -999;
constexpr int32_t kFormVersion = 77;
constexpr size_t kChunk = 64 * 1024;

void PutInt32(uint8_t* p, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetInt32(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Inflates `in` into `out`, taking at most `limit` bytes (or all when
// limit < 0). The output grows only with what the stream really yields, so
// no buffer is ever sized from a length read from the file. Returns the zlib
// status that ended the loop: Z_STREAM_END, the error, or Z_OK when the
// limit was reached before the stream ended.
int Inflate(const uint8_t* in, size_t inLen, std::vector<uint8_t>& out, int64_t limit, std::string& message) {
  z_stream zs{};
  int rc = inflateInit(&zs);
  if (rc != Z_OK) {
    message = zError(rc);
    return rc;
  }
  zs.next_in = const_cast<Bytef*>(in);
  size_t inLeft = inLen;
  for (;;) {
    if (limit >= 0 && static_cast<int64_t>(out.size()) >= limit) {
      rc = Z_OK;
      break;
    }
    if (zs.avail_in == 0 && inLeft > 0) {
      zs.avail_in = static_cast<uInt>(std::min<size_t>(inLeft, UINT_MAX));
      inLeft -= zs.avail_in;
    }
    size_t room = kChunk;
    if (limit >= 0) room = std::min<size_t>(room, static_cast<size_t>(limit - static_cast<int64_t>(out.size())));
    size_t before = out.size();
    out.resize(before + room);
    zs.next_out = out.data() + before;
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(before + (room - zs.avail_out));
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && zs.avail_out != 0 && zs.avail_in == 0 && inLeft == 0) {
      message = "unexpected end of compressed data";
      break;
    }
    if (rc == Z_BUF_ERROR) continue;
    message = zs.msg ? zs.msg : zError(rc);
    break;
  }
  inflateEnd(&zs);
  return rc;
}

}  // namespace

bool Compress(TMemoryStream& AStream) {
  try {
    AStream.SetPosition(0);
    const auto srcLen = static_cast<uLong>(AStream.Size());
    std::vector<uint8_t> buf(8 + compressBound(srcLen));
    uLongf destLen = static_cast<uLongf>(buf.size() - 8);
    int rc = compress2(buf.data() + 8, &destLen, AStream.Memory(), srcLen, Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) return false;
    PutInt32(buf.data(), kCurrentForm);
    PutInt32(buf.data() + 4, kFormVersion);
    buf.resize(8 + destLen);
    // Built aside first, so a failure up to here leaves the stream as it was.
    AStream.Clear();
    AStream.WriteBuffer(buf.data(), static_cast<int64_t>(buf.size()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool UnCompress(TMemoryStream& AInStream, TMemoryStream& AOutStream) {
  uint8_t head[4];
  AInStream.ReadBuffer(head, 4);
  const int32_t marker = GetInt32(head);
  const uint8_t* data = AInStream.Memory();
  const auto size = static_cast<size_t>(AInStream.Size());

  std::vector<uint8_t> out;
  std::string message;
  if (marker == kCurrentForm) {
    const size_t start = std::min<size_t>(8, size);
    // One byte past the limit is enough to know the container is too big.
    int rc = Inflate(data + start, size - start, out, kContainerRestoreLimit + 1, message);
    if (static_cast<int64_t>(out.size()) > kContainerRestoreLimit)
      throw EZDecompressionError("Decompression error: more than %d bytes",
                                 {static_cast<int32_t>(kContainerRestoreLimit)});
    if (rc != Z_STREAM_END) throw EZDecompressionError("Decompression error: %s", {message});
  } else {
    const int32_t n = marker;
    if (n < 0 || n > kContainerRestoreLimit) return false;
    // The older writer stated the exact length of what it compressed. A
    // stream that ends elsewhere is not such a file, and taking only its
    // first N bytes would lose the rest for good once it is written back.
    // One byte past N is enough to know the stream holds more.
    int rc = Z_OK;
    try {
      rc = Inflate(data + 4, size - 4, out, int64_t{n} + 1, message);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (rc != Z_STREAM_END || static_cast<int64_t>(out.size()) != n) return false;
  }
  AOutStream.Clear();
  AOutStream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  AOutStream.SetPosition(0);
  return true;
}
