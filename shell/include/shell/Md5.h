// MD5 message digest (RFC 1321) and its text form, for the request-signing
// key. Our own implementation: the signing key must not depend on which
// crypto library a machine happens to have.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using TMD5Digest = std::array<uint8_t, 16>;

// The running state of RFC 1321's reference code. Update may be called any
// number of times; Final gives the digest and clears the whole context.
class TMD5Context {
 public:
  TMD5Context() { Init(); }
  ~TMD5Context();
  TMD5Context(const TMD5Context&) = delete;
  TMD5Context& operator=(const TMD5Context&) = delete;

  void Init();
  void Update(const void* data, size_t len);
  TMD5Digest Final();

 private:
  void Transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint32_t count_[2];  // message length in bits, low word first
  uint8_t buffer_[64];
};

// The digest of a byte string (an "ANSI" text: already in the code page).
TMD5Digest MD5OfText(std::string_view bytes);
// 32 characters: each byte's high then low nibble, upper-case hexadecimal.
std::string DigestToHex(const TMD5Digest& digest);
// The digest text of a UTF-8 text: converted to the system ANSI code page
// (GBK, "?" for what it cannot hold), digested, written as 32 hex digits.
std::string MD5DigestText(std::string_view utf8Text);
