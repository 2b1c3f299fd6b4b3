/*
 * Computes MD5 digests and formats them as 32 upper-case hex characters. TMD5Context keeps the
 * running state, a 64-bit bit count split into two words, and a 64-byte block buffer. Update feeds
 * bytes and runs Transform on each full block, while Final pads, appends the length, returns the
 * digest and wipes the context. MD5DigestText first converts UTF-8 text to GBK, so its digest is
 * of the GBK bytes. Intermediate words and the converted text are wiped with explicit_bzero after
 * use.
 */
#include "shell/Md5.h"

#include <cstring>

#include "tessel/TextCodec.h"

namespace {

// The four bitwise mixing functions, one per group of 16 steps in Transform.
constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
// Rotates left by n. n comes only from kShift, whose values lie in 4..23, so the shift by 32 - n
// is never 32.
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The round constants T[i] = floor(2^32 * |sin(i + 1)|), in the RFC's order.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation amounts: the row is the round, the column is the step index mod 4.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Writes words as little-endian bytes: 0x11223344 becomes 44 33 22 11. out needs 4 * words bytes.
void Encode(uint8_t* out, const uint32_t* in, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    out[4 * i] = static_cast<uint8_t>(in[i]);
    out[4 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
    out[4 * i + 2] = static_cast<uint8_t>(in[i] >> 16);
    out[4 * i + 3] = static_cast<uint8_t>(in[i] >> 24);
  }
}

}  // namespace

// Clears the whole object, buffered input included, when the context is destroyed.
TMD5Context::~TMD5Context() { explicit_bzero(this, sizeof(*this)); }

void TMD5Context::Init() {
  count_[0] = count_[1] = 0;
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  std::memset(buffer_, 0, sizeof(buffer_));
}

// Mixes one 64-byte block into state_. The block is read as sixteen little-endian words. Each of
// the 64 steps shifts a, b, c, d one place and computes a new b. The four results are added to the
// state at the end.
void TMD5Context::Transform(const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) |
           (uint32_t(block[4 * i + 2]) << 16) | (uint32_t(block[4 * i + 3]) << 24);

  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    switch (round) {
      case 0: f = F(b, c, d); k = i; break;
      // Message word order per round: round 1 uses i, and round 2 uses (5i+1) mod 16, so i=17
      // gives 86 mod 16 = 6. Round 3 uses (3i+5) mod 16 and round 4 uses 7i mod 16.
      case 1: f = G(b, c, d); k = (5 * i + 1) % 16; break;
      case 2: f = H(b, c, d); k = (3 * i + 5) % 16; break;
      default: f = I(b, c, d); k = (7 * i) % 16; break;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + x[k] + kT[i], kShift[round][i % 4]);
    a = t;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  explicit_bzero(x, sizeof(x));
}

// index is how many bytes already wait in buffer_, taken from the bit count. Example: 100 bytes so
// far is 800 bits, 800>>3 = 100, and 100 & 63 = 36.
void TMD5Context::Update(const void* data, size_t len) {
  const uint8_t* input = static_cast<const uint8_t*>(data);
  size_t index = (count_[0] >> 3) & 0x3F;

  const uint64_t bits = uint64_t(len) << 3;
  const uint32_t low = static_cast<uint32_t>(bits);
  // The 64-bit bit count is kept as two 32-bit words. A low word that wraps below what was added
  // carries one into the high word.
  count_[0] += low;
  if (count_[0] < low) ++count_[1];
  count_[1] += static_cast<uint32_t>(bits >> 32);

  const size_t partLen = 64 - index;
  size_t i = 0;
  // With enough input, the buffer is completed with partLen bytes and transformed, then whole
  // blocks are transformed straight from the input. Example: with index 36 and len 100, 28 bytes
  // fill the buffer, input[28..91] is one block, and 8 bytes stay buffered at index 0.
  if (len >= partLen) {
    std::memcpy(&buffer_[index], input, partLen);
    Transform(buffer_);
    for (i = partLen; i + 63 < len; i += 64) Transform(&input[i]);
    index = 0;
  }
  if (len > i) std::memcpy(&buffer_[index], &input[i], len - i);
}

// Pads with 0x80 then zeros so the length lands at 56 mod 64, then appends the bit count. Example:
// index 60 pads 120 - 60 = 60 bytes, and 120 mod 64 = 56; index 10 pads 46. The context holds
// zeros afterwards.
TMD5Digest TMD5Context::Final() {
  static const uint8_t kPadding[64] = {0x80};
  uint8_t bits[8];
  // The length is encoded before padding because the Update calls below also add to count_.
  Encode(bits, count_, 2);
  const size_t index = (count_[0] >> 3) & 0x3F;
  const size_t padLen = index < 56 ? 56 - index : 120 - index;
  Update(kPadding, padLen);
  Update(bits, 8);

  TMD5Digest digest;
  Encode(digest.data(), state_, 4);
  explicit_bzero(state_, sizeof(state_));
  explicit_bzero(count_, sizeof(count_));
  explicit_bzero(buffer_, sizeof(buffer_));
  return digest;
}

TMD5Digest MD5OfText(std::string_view bytes) {
  TMD5Context ctx;
  ctx.Update(bytes.data(), bytes.size());
  return ctx.Final();
}

// Writes two upper-case hex digits per byte, high nibble first, so 0xA5 becomes "A5".
std::string DigestToHex(const TMD5Digest& digest) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(32);
  for (uint8_t b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::string MD5DigestText(std::string_view utf8Text) {
  // The digest is of the GBK bytes, so for non-ASCII text it can differ from a digest of the UTF-8
  // bytes. The converted copy is wiped before returning.
  std::string ansi = Utf8ToGbk(utf8Text);
  const TMD5Digest digest = MD5OfText(ansi);
  explicit_bzero(ansi.data(), ansi.size());
  return DigestToHex(digest);
}
