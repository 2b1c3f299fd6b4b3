// The text rules of a page's download request.
#include <gtest/gtest.h>

#include "shell/DownloadRules.h"

using Names = std::vector<std::string>;

TEST(DownloadRules, FileNameTextSplitsAtEverySemicolon) {
  struct Case {
    std::string text;
    Names names;
  } cases[] = {
      {"", {}},
      {"a.pdf", {"a.pdf"}},
      {"a.pdf;", {"a.pdf"}},  // a final empty part is no name
      {"a.pdf;b.pdf", {"a.pdf", "b.pdf"}},
      {";", {""}},
      {";;", {"", ""}},
      {"a;;b", {"a", "", "b"}},  // empty names between separators count
      {";b;", {"", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitDownloadNames(c.text), c.names) << c.text;
}

TEST(DownloadRules, RequestAddressOfOneName) {
  struct Case {
    std::string url, name, address;
  } cases[] = {
      // An address naming its file is fetched as it is, whatever the name.
      {"http://h/files/get?id=5", "report.pdf", "http://h/files/get?id=5"},
      {"http://h/files/", "a.pdf", "http://h/files/"},  // its part after ":" is not empty
      // No address: the name is the address.
      {"", "http://h/files/a.pdf", "http://h/files/a.pdf"},
      {"", "a.pdf", "a.pdf"},
      // An address ending in ":" or "\" takes the name.
      {"C:\\files\\", "a.pdf", "C:\\files\\a.pdf"},
      {"ftp:", "a.pdf", "ftp:a.pdf"},
      // A bare name with a page's base address is joined with one "/".
      {"http://127.0.0.1:8080", "a.pdf", "http://127.0.0.1:8080/a.pdf"},
      {"http://host", "a.pdf", "http://host/a.pdf"},
      {"https://host/", "a.pdf", "https://host/a.pdf"},
      // A name with folders joins the same way.
      {"http://host:81", "sub/a.pdf", "http://host:81/sub/a.pdf"},
      {"http://host:81/", "/sub/a.pdf", "http://host:81/sub/a.pdf"},
      {"http://host", "sub\\deeper\\a.pdf", "http://host/sub/deeper/a.pdf"},
      // An address of its own in the name, or no base address: the rule above.
      {"http://host:81", "http://other/a.pdf", "http://host:81"},
      {"http://host/x", "a.pdf", "http://host/x"},
      {"http://host/x", "sub/a.pdf", "http://host/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadRequestAddress(c.url, c.name), c.address) << c.url << " " << c.name;
}

TEST(DownloadRules, EachFileOfSeveralGetsItsOwnAddress) {
  struct Case {
    std::string url, name, address;
  } cases[] = {
      {"http://h/files", "a.pdf", "http://h/files/a.pdf"},
      {"http://h/files/", "a.pdf", "http://h/files/a.pdf"},
      {"http://h/files/", "http://other/b.pdf", "http://other/b.pdf"},
      {"", "c.pdf", "c.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadMultiAddress(c.url, c.name), c.address) << c.url << " " << c.name;
}

TEST(DownloadRules, LocalNameAndSaveFilter) {
  struct Case {
    std::string name, local, filter;
  } cases[] = {
      {"a.pdf", "a.pdf", "PDF文件|*.pdf"},
      {"http://h/files/a.pdf", "a.pdf", "PDF文件|*.pdf"},
      {"HTTP://H/x/b.Txt", "b.Txt", "TXT文件|*.Txt"},
      {"https://h/c.doc", "c.doc", "DOC文件|*.doc"},
      {"dir/sub\\d.tar.gz", "d.tar.gz", "GZ文件|*.gz"},
      {"C:e.xls", "e.xls", "XLS文件|*.xls"},
      {"readme", "readme", "文件|*."},  // no extension: empty on both sides
      {"报告.pdf", "报告.pdf", "PDF文件|*.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DownloadLocalName(c.name), c.local) << c.name;
    EXPECT_EQ(DownloadSaveFilter(c.local), c.filter) << c.name;
  }
  EXPECT_EQ(DownFolderPart("http://h/a.pdf"), "http:");
  EXPECT_EQ(DownFolderPart("C:\\d\\a.pdf"), "C:\\d\\");
  EXPECT_EQ(DownFolderPart("a.pdf"), "");
}

// A several-file request makes no hidden file, and a taken name gets a
// numbered one beside it, shortened by whole characters when it must be.
TEST(DownloadRules, SeveralFileNamesLoseLeadingDotsAndTakenNamesAreNumbered) {
  struct Local {
    std::string name, local;
  } locals[] = {
      {".bashrc", "bashrc"}, {"..x.txt", "x.txt"}, {"http://h/d/.profile", "profile"}, {"a.b.c", "a.b.c"},
      {"..", ""},            {".", ""},            {"keep.txt", "keep.txt"},
  };
  for (const auto& c : locals) EXPECT_EQ(MultiDownloadLocalName(c.name), c.local) << c.name;

  struct Numbered {
    std::string name;
    int n;
    size_t shorterBy;
    std::string numbered;
  } numbered[] = {
      {"report.pdf", 1, 0, "report (1).pdf"},
      {"report.pdf", 12, 0, "report (12).pdf"},
      {"notes", 2, 0, "notes (2)"},
      {"a.tar.gz", 1, 0, "a.tar (1).gz"},
      {".hidden", 1, 0, ".hidden (1)"},  // a leading dot starts no extension
      {"报告书.pdf", 1, 1, "报告 (1).pdf"},  // a whole character, not a byte
      {"ab.pdf", 1, 2, ""},                 // nothing left before the extension
      {"", 1, 0, ""},
  };
  for (const auto& c : numbered)
    EXPECT_EQ(NumberedFileName(c.name, c.n, c.shorterBy), c.numbered) << c.name << " " << c.shorterBy;
}

TEST(DownloadRules, FormDecoding) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a%20b", "a b"},
      {"a+b", "a b"},
      {"%E4%b8%AD", "中"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"%41%", "A%"},
      {"%2B+", "+ "},  // a decoded "+" stays a plus
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormDecode(c.in), c.out) << c.in;
}

TEST(DownloadRules, PrintFolderIsConfinedToTheProgramFolder) {
  struct Case {
    std::string dir;
    std::optional<std::string> folder;
  } cases[] = {
      {"print", "print"},
      {"print\\out", "print/out"},
      {"print/out/", "print/out"},
      {"print\\\\out", "print/out"},
      {"Systemic\\x", "Systemic/x"},
      {"", std::nullopt},
      {"\\", std::nullopt},
      {"/etc", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {"C:\\temp", std::nullopt},
      {"..", std::nullopt},
      {"print\\..\\..\\home", std::nullopt},
      {".", std::nullopt},
      {"a\\.\\b", std::nullopt},
      {"System", std::nullopt},
      {"System\\sub", std::nullopt},
      {"system/sub", std::nullopt},
      {"lib", std::nullopt},
      {"lib/x", std::nullopt},
      {"webext", std::nullopt},
      {"webext\\x", std::nullopt},
      {"CON", std::nullopt},
      {"print\\nul.txt", std::nullopt},
      {"LPT1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfinePrintFolder(c.dir), c.folder) << c.dir;

  for (const char* ok : {"a.pdf", "so", "a.sob", "bpl.txt"}) EXPECT_TRUE(PrintFileNameAllowed(ok)) << ok;
  for (const char* bad : {"", ".", "..", "x.so", "X.SO", "m.bpl", "CON.txt", "com1"})
    EXPECT_FALSE(PrintFileNameAllowed(bad)) << bad;
}
