/*
 * Checks the AES layer of cipherbase through its string, stream and file entry points. Each
 * encryption produces a container: an 8-byte length prefix followed by the cipher bytes, padded to
 * whole 16-byte blocks. The string forms carry that container as upper-case hex, so the prefix is
 * 16 hex digits and each cipher byte is 2. The tests pin exact sizes and known answers, key
 * cutting and zero filling, malformed prefixes, and the error classes and messages. They also
 * check that stream and file outputs keep their earlier content or position when an error occurs.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "cipherbase/Aes.h"

namespace {

// Bytes 0, 1, …, n-1, which gives the FIPS key 000102… for n = 16, 24 or 32.
std::string Seq(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(i);
  return s;
}

const TKeyBit kAllSizes[] = {TKeyBit::kb128, TKeyBit::kb192, TKeyBit::kb256};

// FIPS-197 appendix C: plaintext 00112233445566778899AABBCCDDEEFF under the
// keys 000102... of each size, inside the container (prefix L = 16).
TEST(Aes, KnownAnswersInsideTheContainer) {
  const std::string plain = HexToStr("00112233445566778899AABBCCDDEEFF");
  struct Case {
    TKeyBit bits;
    int keyLen;
    const char* cipher;
  } cases[] = {{TKeyBit::kb128, 16, "69C4E0D86A7B0430D8CDB78070B4C55A"},
               {TKeyBit::kb192, 24, "DDA97CA4864CDFE06EAF70A0EC0D7191"},
               {TKeyBit::kb256, 32, "8EA2B7CA516745BFEAFC49904B496089"}};
  for (const auto& c : cases) {
    // Encryption runs inside the container, so the expected hex is the prefix for L = 16 (its
    // first byte 0x10, then zeros) followed by the one-block answer.
    const std::string hex = EncryptString(plain, Seq(c.keyLen), c.bits);
    EXPECT_EQ(hex, std::string("1000000000000000") + c.cipher);
    EXPECT_EQ(DecryptString(hex, Seq(c.keyLen), c.bits), plain);
  }
}

// Hex length is 16 for the prefix plus 2 per padded byte. For example, 70004 bytes pad to 4376
// blocks × 16 = 70016 bytes, giving 16 + 140032 digits. An exact 16-byte input gets no extra
// block, and trailing zero bytes survive because the prefix gives the length.
TEST(Aes, ContainerSizesAndRoundTrips) {
  struct Case {
    std::string plain;
    size_t hexLen;
  } cases[] = {{"", 16},
               {"a", 48},
               {std::string(16, 'b'), 48},
               {std::string(17, 'c'), 80},
               {std::string("ends in zeros\0\0\0", 16), 48},
               {std::string(70000, 'd') + "tail", 16 + 2 * 70016}};
  for (TKeyBit bits : kAllSizes)
    for (const auto& c : cases) {
      const std::string hex = EncryptString(c.plain, "key", bits);
      EXPECT_EQ(hex.size(), c.hexLen);
      EXPECT_EQ(DecryptString(hex, "key", bits), c.plain);
    }
  // Empty input has no cipher blocks, so the output is the bare prefix for L = 0 under any key and
  // size, and it decrypts to empty under any other key.
  EXPECT_EQ(EncryptString("", "any", TKeyBit::kb256), "0000000000000000");
  EXPECT_EQ(DecryptString("0000000000000000", "other", TKeyBit::kb192), "");
}

// Key text is cut to the key size in bytes or filled with zeros up to it. For example, "short" is
// 5 bytes and becomes 24 bytes under kb192.
TEST(Aes, KeyTextIsCutOrFilledWithZeros) {
  const std::string plain = "some plain text";
  EXPECT_EQ(EncryptString(plain, Seq(16) + "ignored", TKeyBit::kb128), EncryptString(plain, Seq(16), TKeyBit::kb128));
  EXPECT_EQ(EncryptString(plain, "short", TKeyBit::kb192),
            EncryptString(plain, std::string("short") + std::string(19, '\0'), TKeyBit::kb192));
  EXPECT_NE(EncryptString(plain, "short", TKeyBit::kb128), EncryptString(plain, "short", TKeyBit::kb256));
  // A wrong key is not detected: other bytes of the same length.
  const std::string hex = EncryptString(plain, "right", TKeyBit::kb128);
  // Decryption has no integrity check, so a wrong key still yields L bytes, only different ones.
  const std::string wrong = DecryptString(hex, "wrong", TKeyBit::kb128);
  EXPECT_EQ(wrong.size(), plain.size());
  EXPECT_NE(wrong, plain);
}

TEST(Aes, MalformedContainersInTextForm) {
  // A prefix with L = 1 followed by 30 hex digits gives 15 cipher bytes, which is not a whole
  // block, so decryption fails with an EAESError.
  const std::string prefix = "0100000000000000";
  try {
    DecryptString(prefix + std::string(30, '0'), "k", TKeyBit::kb128);
    ADD_FAILURE() << "no error for 15 cipher bytes";
  } catch (const EAESError& e) {
    EXPECT_EQ(e.Message(), "Invalid buffer size for decryption");
  }
  // Fewer than 8 bytes cannot hold the prefix, so this fails with an EReadError rather than an
  // EAESError.
  EXPECT_THROW(DecryptString("01000000", "k", TKeyBit::kb128), EReadError);
  EXPECT_THROW(DecryptString("", "k", TKeyBit::kb128), EReadError);
  // A damaged length never sizes anything.
  const std::string one = EncryptString(std::string(16, 'x'), "k", TKeyBit::kb128).substr(16);
  EXPECT_EQ(DecryptString("FFFFFFFFFFFFFFFF" + one, "k", TKeyBit::kb128), "");   // L = -1
  // A positive length far beyond the data yields only the 16 bytes actually decrypted.
  EXPECT_EQ(DecryptString("FFFFFFFFFFFFFF7F" + one, "k", TKeyBit::kb128), std::string(16, 'x'));
}

TEST(Aes, HexForms) {
  // StrToHex writes upper-case digits, while HexToStr accepts either case.
  EXPECT_EQ(StrToHex(std::string("\x00\xAB", 2)), "00AB");
  EXPECT_EQ(HexToStr("00ab"), std::string("\x00\xAB", 2));
  EXPECT_EQ(StrToHex(""), "");
  EXPECT_EQ(HexToStr(""), "");
  EXPECT_EQ(HexToStr("4a4B4"), "JK");     // the unpaired digit goes
  EXPECT_EQ(HexToStr("414G4243"), "A");   // decoding stops at a non-digit
}

// The 12-byte plaintext pads to one block, so 8 prefix bytes and 16 cipher bytes land after the 4
// existing bytes, leaving the position at the new end.
TEST(Aes, StreamsWriteAtTheDestinationsPosition) {
  TMemoryStream plain("hello, world");
  TMemoryStream box("HEAD");
  box.SetPosition(4);
  EXPECT_TRUE(EncryptStream(plain, "k", &box, TKeyBit::kb192));
  EXPECT_EQ(box.Size(), 4 + 8 + 16);
  EXPECT_EQ(box.Position(), box.Size());
  EXPECT_EQ(box.Bytes().substr(0, 4), "HEAD");

  TMemoryStream cipher(box.Bytes().substr(4));
  TMemoryStream dest(std::string("0123456789") + std::string(40, '#'));
  dest.SetPosition(3);
  // Decryption writes from position 3 and cuts the destination off after the 12 plain bytes, then
  // moves the position back to where writing began.
  EXPECT_TRUE(DecryptStream(cipher, "k", &dest, TKeyBit::kb192));
  EXPECT_EQ(dest.Bytes(), "012hello, world");
  EXPECT_EQ(dest.Position(), 3);
}

TEST(Aes, StreamErrors) {
  TMemoryStream src("abc");
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const EAESError& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { EncryptStream(src, "k", nullptr, TKeyBit::kb128); }), "Dest stream not created.");
  EXPECT_EQ(message([&] { DecryptStream(src, "k", nullptr, TKeyBit::kb128); }), "Dest stream not created.");
  TMemoryStream out;
  // A 3-byte source is too short to hold a prefix; the next source is a prefix plus 1 byte, which
  // is not a whole block.
  EXPECT_EQ(message([&] { DecryptStream(src, "k", &out, TKeyBit::kb128); }), "Decrypt stream error.");
  TMemoryStream ragged(std::string(8, '\0') + "x");
  EXPECT_EQ(message([&] { DecryptStream(ragged, "k", &out, TKeyBit::kb128); }), "Decrypt stream error.");

  // A destination that refuses writes.
  struct FullStream : TMemoryStream {
    int64_t Write(const void*, int64_t) override { return 0; }
  } full;
  // A destination whose Write returns 0 is treated as a failed write.
  EXPECT_EQ(message([&] { EncryptStream(src, "k", &full, TKeyBit::kb128); }), "Encrypt stream error.");
}

using AesFiles = TempDirTest;

TEST_F(AesFiles, RoundTripAndErrorsLeaveTheDestination) {
  const std::string plain = std::string(1000, 'p') + "end";
  Write("plain", plain);
  EncryptFile(Path("plain"), Path("box"), "secret", TKeyBit::kb256);
  // The 1003 plain bytes pad to 1008, and the prefix adds 8.
  EXPECT_EQ(Read("box").size(), 8 + 1008u);
  DecryptFile(Path("box"), Path("back"), "secret", TKeyBit::kb256);
  EXPECT_EQ(Read("back"), plain);

  Write("short", "1234567");
  // Reading the source fails before any output is made, so no destination file appears.
  EXPECT_THROW(DecryptFile(Path("short"), Path("new"), "k", TKeyBit::kb128), EReadError);
  EXPECT_FALSE(Exists("new"));
  Write("ragged", Read("box") + "x");
  // A trailing byte breaks block alignment, and the destination keeps the plain text from the
  // earlier round trip.
  EXPECT_THROW(DecryptFile(Path("ragged"), Path("back"), "secret", TKeyBit::kb256), EAESError);
  EXPECT_EQ(Read("back"), plain);
  EXPECT_THROW(EncryptFile(Path("missing"), Path("box"), "k", TKeyBit::kb128), EFOpenError);
  EXPECT_THROW(EncryptFile(Path("plain"), Path("none/box"), "k", TKeyBit::kb128), EFCreateError);
}

}  // namespace
