#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "TempDir.h"
#include "cipherbase/EncryptionUnit.h"

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

std::string Int32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}

std::string Zlib(const std::string& plain) {
  uLongf n = compressBound(plain.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(plain.data()),
            plain.size(), Z_DEFAULT_COMPRESSION);
  out.resize(n);
  return out;
}

// A zlib stream of n zero bytes, made without holding them all: a small
// file that inflates to far more than it weighs.
std::string ZeroBomb(int64_t n) {
  z_stream zs{};
  deflateInit(&zs, Z_DEFAULT_COMPRESSION);
  static const std::string zeros(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const int64_t chunk = std::min<int64_t>(n, static_cast<int64_t>(zeros.size()));
    if (zs.avail_in == 0) {
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      zs.avail_in = static_cast<uInt>(chunk);
      n -= chunk;
    }
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      rc = deflate(&zs, n == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  return out;
}

std::string Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

const std::string kEmptyContainer =
    Bytes({0x19, 0xFC, 0xFF, 0xFF, 0x4D, 0x00, 0x00, 0x00, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
const std::string kAbcContainer = Bytes({0x19, 0xFC, 0xFF, 0xFF, 0x4D, 0x00, 0x00, 0x00, 0x78, 0x9C, 0x4B,
                                         0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27});

using Container = TempDirTest;

TEST_F(Container, WritesTheExactBytes) {
  struct Case {
    std::string plain, container;
  } cases[] = {{"", kEmptyContainer}, {"abc", kAbcContainer}};
  for (const auto& c : cases) {
    Write("plain", c.plain);
    EXPECT_TRUE(FileEncryption(Path("plain"), Path("box")));
    EXPECT_EQ(Read("box"), c.container) << c.plain;

    TMemoryStream s(c.plain);
    EXPECT_TRUE(Compress(s));
    EXPECT_EQ(s.Bytes(), c.container);
    EXPECT_EQ(s.Position(), s.Size());
  }
}

TEST_F(Container, RoundTripsExactBytes) {
  const std::string samples[] = {"", "x", std::string(1, '\0'), Random(64 * 1024, 1),
                                 std::string(64 * 1024, 'a'), Random(1024 * 1024, 2)};
  for (const auto& plain : samples) {
    Write("plain", plain);
    ASSERT_TRUE(FileEncryption(Path("plain"), Path("box")));
    ASSERT_TRUE(FileUnEncryption(Path("box"), Path("back")));
    EXPECT_EQ(Read("back"), plain) << "size " << plain.size();
  }
  EXPECT_EQ(Entries(), 3u);  // no temporary files left behind
}

TEST_F(Container, RestoreLeavesTheOutputAtItsStart) {
  TMemoryStream in(kAbcContainer), out;
  ASSERT_TRUE(UnCompress(in, out));
  EXPECT_EQ(out.Bytes(), "abc");
  EXPECT_EQ(out.Position(), 0);
}

TEST_F(Container, TheVersionFieldIsNotChecked) {
  std::string box = kAbcContainer;
  box.replace(4, 4, Int32(12345));
  Write("box", box);
  ASSERT_TRUE(FileUnEncryption(Path("box"), Path("back")));
  EXPECT_EQ(Read("back"), "abc");
}

TEST_F(Container, TrailingBytesAfterTheStreamAreIgnored) {
  Write("box", kAbcContainer + "garbage");
  ASSERT_TRUE(FileUnEncryption(Path("box"), Path("back")));
  EXPECT_EQ(Read("back"), "abc");
}

TEST_F(Container, ReadsTheOlderForm) {
  const std::string z = Zlib("abc");
  const std::string token = "[encrypt]\r\ntoken=0123456789abcdef\r\n";
  struct Case {
    std::string file;
    bool ok;
    std::string restored;
  } cases[] = {
      {Int32(3) + z, true, "abc"},
      {Int32(0) + Zlib(""), true, ""},
      {Int32(3) + z + "trailing", true, "abc"},
      {Int32(static_cast<int32_t>(token.size())) + Zlib(token), true, token},
      // A stream that holds more than the stated length: restoring its start
      // would lose the rest for good once the file is written back.
      {Int32(2) + z, false, ""},
      {Int32(0) + z, false, ""},
      {Int32(static_cast<int32_t>(token.size()) - 10) + Zlib(token), false, ""},
      {Int32(5) + z, false, ""},
      {Int32(-1) + z, false, ""},
      {Int32(3) + z.substr(0, 4), false, ""},             // truncated before any output
      {Int32(3) + "not a zlib stream", false, ""},        // damaged
      {Int32(0x7FFFFFFF) + Random(16, 3), false, ""},     // huge length, 20-byte file
      {Int32(0x7FFFFFFF) + z + Random(9, 4), false, ""},  // huge length, valid short stream
  };
  for (const auto& c : cases) {
    Write("box", c.file);
    Write("back", "previous");
    EXPECT_EQ(FileUnEncryption(Path("box"), Path("back")), c.ok) << testing::PrintToString(c.file);
    // A failed restore leaves the destination untouched.
    EXPECT_EQ(Read("back"), c.ok ? c.restored : "previous");
  }
}

TEST_F(Container, DamagedCurrentFormRaisesAndLeavesTheDestination) {
  std::string flipped = kAbcContainer;
  flipped[12] = static_cast<char>(flipped[12] ^ 0x55);
  std::string badCheck = kAbcContainer;
  badCheck.back() = static_cast<char>(badCheck.back() ^ 1);
  const std::string cases[] = {
      kAbcContainer.substr(0, 12),  // truncated stream
      kAbcContainer.substr(0, 8),   // header only
      kAbcContainer.substr(0, 5),   // marker and part of the version
      flipped,                      // damaged data
      badCheck,                     // wrong checksum
      Int32(-999) + Int32(77) + "\x78\x9C" + Random(200, 5),
  };
  for (const auto& box : cases) {
    Write("box", box);
    Write("back", "previous");
    EXPECT_THROW(FileUnEncryption(Path("box"), Path("back")), EZDecompressionError)
        << testing::PrintToString(box);
    EXPECT_EQ(Read("back"), "previous");
  }
}

// A caller that catches the library's errors must never meet an allocation
// failure: restores stop at one limit, whatever the container claims.
TEST_F(Container, RestoresStopAtTheLimit) {
  const int64_t limit = kContainerRestoreLimit;
  const std::string atLimit = ZeroBomb(limit);
  const std::string overLimit = ZeroBomb(limit + 1);
  ASSERT_LT(overLimit.size(), 1u << 20);  // a small file

  // Exactly the limit still restores.
  Write("box", Int32(-999) + Int32(77) + atLimit);
  ASSERT_TRUE(FileUnEncryption(Path("box"), Path("back")));
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(Path("back"))), limit);

  // Current form: the decompression error, destination untouched.
  Write("box", Int32(-999) + Int32(77) + overLimit);
  Write("back", "previous");
  try {
    FileUnEncryption(Path("box"), Path("back"));
    ADD_FAILURE() << "restored past the limit";
  } catch (const EZDecompressionError& e) {
    EXPECT_EQ(e.Message(), "Decompression error: more than 67108864 bytes");
  }
  EXPECT_TRUE(Read("back") == "previous");  // no 64 MiB in the report

  // Older form: a stated length past the limit fails, whether or not the
  // stream really holds that much.
  for (const std::string& stream : {overLimit, Zlib("abc")}) {
    Write("box", Int32(static_cast<int32_t>(limit + 1)) + stream);
    EXPECT_FALSE(FileUnEncryption(Path("box"), Path("back"))) << stream.size();
    EXPECT_TRUE(Read("back") == "previous");  // no 64 MiB in the report
  }
  // A stated length at the limit restores a stream of that length, not
  // one that holds more.
  Write("box", Int32(static_cast<int32_t>(limit)) + atLimit);
  ASSERT_TRUE(FileUnEncryption(Path("box"), Path("back")));
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(Path("back"))), limit);
  Write("back", "previous");
  Write("box", Int32(static_cast<int32_t>(limit)) + overLimit);
  EXPECT_FALSE(FileUnEncryption(Path("box"), Path("back")));
  EXPECT_TRUE(Read("back") == "previous");
}

TEST_F(Container, ShortOrMissingSourcesRaise) {
  for (const std::string& box : {std::string(), std::string("\x19\xFC\xFF", 3)}) {
    Write("box", box);
    EXPECT_THROW(FileUnEncryption(Path("box"), Path("back")), EReadError);
    EXPECT_FALSE(Exists("back"));
  }
  EXPECT_THROW(FileUnEncryption(Path("missing"), Path("back")), EFOpenError);
  EXPECT_THROW(FileEncryption(Path("missing"), Path("back")), EFOpenError);
  EXPECT_FALSE(Exists("back"));
  try {
    FileEncryption(Path("missing"), Path("back"));
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + Path("missing") + "\". No such file or directory");
  }
}

TEST_F(Container, UnwritableDestinationRaisesAndLeavesNoTemporaryFile) {
  Write("plain", "abc");
  EXPECT_THROW(FileEncryption(Path("plain"), Path("no/such/folder/box")), EFCreateError);
  Write("box", kAbcContainer);
  EXPECT_THROW(FileUnEncryption(Path("box"), Path("no/such/folder/back")), EFCreateError);
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(Container, ReplacingAFileKeepsItsPermissions) {
  Write("plain", "abc");
  Write("box", "old");
  ASSERT_EQ(chmod(Path("box").c_str(), 0600), 0);
  ASSERT_TRUE(FileEncryption(Path("plain"), Path("box")));
  struct stat st {};
  ASSERT_EQ(stat(Path("box").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Read("box"), kAbcContainer);
}

}  // namespace
