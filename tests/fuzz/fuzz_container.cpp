// The container reader on any bytes: it answers, returns false or raises one
// of the library's exceptions, never crashes; and whatever is put into a
// container comes back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cipherbase/WriteFileUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  TMemoryStream in(bytes), out;
  try {
    if (UnCompress(in, out) && size >= 4) {
      // The older form never yields more than its stated length.
      int32_t n = static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                                       static_cast<uint32_t>(data[2]) << 16 |
                                       static_cast<uint32_t>(data[3]) << 24);
      if (n != -999 && out.Size() != n) std::abort();
    }
  } catch (const Exception&) {
  }

  TMemoryStream plain(bytes);
  if (!Compress(plain)) std::abort();
  plain.SetPosition(0);
  TMemoryStream back;
  if (!UnCompress(plain, back) || back.Bytes() != bytes) std::abort();
  return 0;
}
