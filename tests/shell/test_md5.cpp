#include <gtest/gtest.h>

#include <string>

#include "shell/Md5.h"

namespace {

std::string Hex(std::string_view bytes) { return DigestToHex(MD5OfText(bytes)); }

TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.text), c.digest) << '"' << c.text << '"';
}

// Lengths around the padding boundary: 56 or more bytes in the last block
// take one extra padding block.
TEST(Md5, PaddingBoundaries) {
  const struct {
    size_t len;
    const char* digest;
  } cases[] = {
      {55, "EF1772B6DFF9A122358552954AD0DF65"}, {56, "3B0C8AC703F828B04C6C197006D17218"},
      {63, "B06521F39153D618550606BE297466D5"}, {64, "014842D480B571495A4A0363793F7367"},
      {65, "C743A45E0D2E6A95CB859ADAE0248435"}, {120, "5F61C0CCAD4CAC44C75FF505E1F1E537"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(std::string(c.len, 'a')), c.digest) << c.len;
}

// Feeding the input in pieces of any size gives the one-shot digest.
TEST(Md5, UpdateInPiecesMatchesOneShot) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 37 + 11));
  const TMD5Digest whole = MD5OfText(data);
  for (size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 200u}) {
    TMD5Context ctx;
    for (size_t pos = 0; pos < data.size(); pos += piece)
      ctx.Update(data.data() + pos, std::min(piece, data.size() - pos));
    EXPECT_EQ(ctx.Final(), whole) << piece;
  }
}

TEST(Md5, FinalStartsOverOnlyAfterInit) {
  TMD5Context ctx;
  ctx.Update("abc", 3);
  EXPECT_EQ(DigestToHex(ctx.Final()), "900150983CD24FB0D6963F7D28E17F72");
  ctx.Init();
  ctx.Update("abc", 3);
  EXPECT_EQ(DigestToHex(ctx.Final()), "900150983CD24FB0D6963F7D28E17F72");
}

// The text form goes through the ANSI code page (GBK): "中文" hashes its
// GBK bytes D6 D0 CE C4; what GBK cannot hold hashes as "?".
TEST(Md5, DigestTextUsesGbkBytes) {
  EXPECT_EQ(MD5DigestText("中文"), "BCCE109775E8E1972E9F5FCDA3E12895");
  EXPECT_EQ(MD5DigestText("\xF0\x9F\x98\x80"), "D1457B72C3FB323A2671125AEF3EAB5D");  // U+1F600
  EXPECT_EQ(MD5DigestText("签名a\xF0\x9F\x98\x80"), "0CAB5F525BD0DD33A57C8A6C5C0959A7");
  EXPECT_EQ(MD5DigestText("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

}  // namespace
