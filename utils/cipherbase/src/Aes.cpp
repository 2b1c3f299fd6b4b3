/*
 * Enciphering writes the int64 length prefix, then the source in zero-filled ECB blocks;
 * deciphering reads the prefix, deciphers whole blocks and keeps at most the clamped length. Both
 * stream through 64 KiB buffers with a TAesCipher, an OpenSSL EVP context made per call with
 * padding off. The string functions run them on memory streams through hexadecimal text, the
 * stream functions turn any std::exception into EAESError, and the file functions work in memory
 * and save atomically.
 */
#include "cipherbase/Aes.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// kChunk must stay a multiple of kBlock so that every chunk but the last is whole blocks.
constexpr int64_t kBlock = 16;
// Blocks are processed this many bytes at a time (a whole number of blocks).
constexpr int64_t kChunk = 64 * 1024;

// One AES block cipher in ECB mode, no padding: the wrapper fills the last
// block itself.
class TAesCipher {
 public:
  TAesCipher(const std::string& key, TKeyBit bits, bool encrypt) : ctx_(EVP_CIPHER_CTX_new()) {
    if (!ctx_) throw EAESError("AES cipher unavailable");
    // Key length in bytes: longer key text is cut there, and shorter text leaves the rest of the
    // zeroed k as fill.
    size_t len = bits == TKeyBit::kb128 ? 16 : bits == TKeyBit::kb192 ? 24 : 32;
    const EVP_CIPHER* cipher = bits == TKeyBit::kb128   ? EVP_aes_128_ecb()
                               : bits == TKeyBit::kb192 ? EVP_aes_192_ecb()
                                                        : EVP_aes_256_ecb();
    unsigned char k[32] = {};
    std::memcpy(k, key.data(), std::min(key.size(), len));
    int ok = EVP_CipherInit_ex(ctx_.get(), cipher, nullptr, k, nullptr, encrypt ? 1 : 0);
    // The key copy is wiped whether or not the setup succeeded.
    OPENSSL_cleanse(k, sizeof k);
    // With padding on, decryption would hold back the last block for a final call, and the outLen
    // check in Blocks would fail.
    if (ok != 1 || EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) != 1) throw EAESError("AES cipher unavailable");
  }

  // `len` is a whole number of blocks.
  void Blocks(const uint8_t* in, uint8_t* out, int64_t len) {
    int outLen = 0;
    // len never exceeds kChunk, so the int cast keeps its value.
    if (EVP_CipherUpdate(ctx_.get(), out, &outLen, in, static_cast<int>(len)) != 1 || outLen != len)
      throw EAESError("AES cipher failure");
  }

 private:
  struct Free {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  std::unique_ptr<EVP_CIPHER_CTX, Free> ctx_;
};

// Little-endian: 300 gives the bytes 2C 01 00 00 00 00 00 00.
void PutInt64(uint8_t* p, int64_t v) {
  auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int64_t GetInt64(const uint8_t* p) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
  return static_cast<int64_t>(u);
}

// Source from its start into Dest at Dest's position.
void Encipher(TStream& source, TStream& dest, const std::string& key, TKeyBit bits) {
  TAesCipher aes(key, bits, true);
  source.SetPosition(0);
  const int64_t total = source.Size();
  uint8_t prefix[8];
  PutInt64(prefix, total);
  dest.WriteBuffer(prefix, 8);
  std::vector<uint8_t> in(static_cast<size_t>(kChunk)), out(static_cast<size_t>(kChunk));
  for (int64_t done = 0; done < total;) {
    const int64_t n = std::min(kChunk, total - done);
    source.ReadBuffer(in.data(), n);
    // Only the last chunk can be short; n = 20 gives padded = 32, and bytes 20 to 31 are zeroed.
    const int64_t padded = (n + kBlock - 1) / kBlock * kBlock;
    std::fill(in.begin() + n, in.begin() + padded, 0);
    aes.Blocks(in.data(), out.data(), padded);
    dest.WriteBuffer(out.data(), padded);
    done += n;
  }
}

// Reads the container from Source's start and writes at most L plain bytes
// at Dest's position; returns how many were written.
int64_t Decipher(TStream& source, TStream& dest, const std::string& key, TKeyBit bits) {
  source.SetPosition(0);
  uint8_t prefix[8];
  source.ReadBuffer(prefix, 8);
  const int64_t plainLen = GetInt64(prefix);
  // A source under 8 bytes has already failed in ReadBuffer with EReadError.
  const int64_t cipherLen = source.Size() - 8;
  if (cipherLen % kBlock != 0) throw EAESError("Invalid buffer size for decryption");
  TAesCipher aes(key, bits, false);
  // A negative L keeps nothing, and an L beyond the cipher data keeps all of it; L = 5 with 16
  // cipher bytes keeps 5.
  int64_t want = std::clamp<int64_t>(plainLen, 0, cipherLen);
  const int64_t written = want;
  std::vector<uint8_t> in(static_cast<size_t>(kChunk)), out(static_cast<size_t>(kChunk));
  // The loop stops once want is spent, so chunks after the plain data are not deciphered.
  for (int64_t done = 0; done < cipherLen && want > 0;) {
    const int64_t n = std::min(kChunk, cipherLen - done);
    source.ReadBuffer(in.data(), n);
    aes.Blocks(in.data(), out.data(), n);
    const int64_t keep = std::min(n, want);
    dest.WriteBuffer(out.data(), keep);
    want -= keep;
    done += n;
  }
  return written;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string StrToHex(const std::string& Value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Value.size() * 2);
  for (unsigned char c : Value) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string HexToStr(const std::string& Value) {
  std::string out;
  out.reserve(Value.size() / 2);
  // A last unpaired digit is never read: "4A7" gives the single byte 0x4A.
  for (size_t i = 0; i + 1 < Value.size(); i += 2) {
    int hi = HexDigit(Value[i]);
    int lo = HexDigit(Value[i + 1]);
    if (hi < 0 || lo < 0) break;
    out += static_cast<char>((hi << 4) | lo);
  }
  return out;
}

std::string EncryptString(const std::string& Value, const std::string& Key, TKeyBit KeyBit) {
  TMemoryStream source(Value);
  TMemoryStream dest;
  Encipher(source, dest, Key, KeyBit);
  return StrToHex(dest.Bytes());
}

std::string DecryptString(const std::string& Value, const std::string& Key, TKeyBit KeyBit) {
  // A bad pair shortens the decoded text, so Decipher may then reject it as not whole blocks.
  TMemoryStream source(HexToStr(Value));
  TMemoryStream dest;
  Decipher(source, dest, Key, KeyBit);
  return dest.Bytes();
}

bool EncryptStream(TStream& Source, const std::string& Key, TStream* Dest, TKeyBit KeyBit) {
  if (!Dest) throw EAESError("Dest stream not created.");
  try {
    Encipher(Source, *Dest, Key, KeyBit);
  } catch (const std::exception&) {
    throw EAESError("Encrypt stream error.");
  }
  return true;
}

bool DecryptStream(TStream& Source, const std::string& Key, TStream* Dest, TKeyBit KeyBit) {
  if (!Dest) throw EAESError("Dest stream not created.");
  try {
    // Decipher writes at Dest's current position; the start is kept to trim Dest to start + n and
    // rewind there.
    const int64_t start = Dest->Position();
    const int64_t n = Decipher(Source, *Dest, Key, KeyBit);
    Dest->SetSize(start + n);
    Dest->SetPosition(start);
  } catch (const std::exception&) {
    throw EAESError("Decrypt stream error.");
  }
  return true;
}

void EncryptFile(const std::string& SourceFile, const std::string& DestFile, const std::string& Key,
                 TKeyBit KeyBit) {
  TMemoryStream source;
  source.LoadFromFile(SourceFile);
  TMemoryStream dest;
  Encipher(source, dest, Key, KeyBit);
  dest.SaveToFile(DestFile);
}

void DecryptFile(const std::string& SourceFile, const std::string& DestFile, const std::string& Key,
                 TKeyBit KeyBit) {
  TMemoryStream source;
  source.LoadFromFile(SourceFile);
  TMemoryStream dest;
  Decipher(source, dest, Key, KeyBit);
  dest.SaveToFile(DestFile);
}
