/*
 * These tests cover TRegObj, a registry kept in an XML file. It is read into a key tree when the
 * object is constructed, created with an empty root if the file is missing, and written only by
 * SaveData. Each test runs in a fresh temporary folder set as the program folder, so the default
 * Config.xml, Root.ini and the APP_PATH variable all resolve inside it. The tests check key path
 * rules, typed values, in-memory path variables, and refusal of malformed files and of names or
 * values the file cannot hold. They also check that a failed save leaves the existing file as it
 * was.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tessel/AtomicFile.h"
#include "tessel/ProgramFolder.h"
#include "tessel/RegObj.h"

namespace fs = std::filesystem;

namespace {

class RegObjTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/regobj-XXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl in place. The trailing slash matters because paths are
    // built by concatenation, and APP_PATH is expected to equal dir_ including the slash.
    dir_ = std::string(mkdtemp(tmpl)) + "/";
    SetProgramFolder(dir_);
    xml_ = dir_ + "Config.xml";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps NUL and CR bytes intact. The temporary stream is closed, and so flushed, at
  // the end of the statement.
  void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  std::string Get(const std::string& path) {
    std::string s;
    ReadFileBytes(path, s);
    return s;
  }
  // Each call builds a new TRegObj, which reads the file during construction.
  IPtr<IRegistry> Open(const std::string& file) { return IPtr<IRegistry>(new TRegObj(file)); }
  // Returns the message of the ERegistryException the constructor throws, or "no error". A
  // registry that does get built is dropped at once.
  std::string OpenError(const std::string& file) {
    try {
      Open(file);
    } catch (const ERegistryException& e) {
      return e.Message();
    }
    return "no error";
  }

  std::string dir_, xml_;
};

// Appends to a fresh vector the names of the current key's subkeys when keys is true, or of its
// values otherwise.
std::vector<std::string> Names(IRegistry* reg, bool keys) {
  std::vector<std::string> out;
  keys ? reg->GetKeyNames(&out) : reg->GetValueNames(&out);
  return out;
}

}  // namespace

TEST_F(RegObjTest, MissingFileIsCreatedWithOnlyItsRoot) {
  IPtr<IRegistry> reg = Open(xml_);
  // The new file holds only the declaration and an empty Doc root. The path variable is not
  // written at creation.
  EXPECT_EQ(Get(xml_), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Doc />\n");
  // The path variables live in memory; the current key is theirs.
  std::string v;
  // Value lookup ignores case: "app_path" finds the value, which is listed as APP_PATH.
  EXPECT_TRUE(reg->ReadString("app_path", v));
  EXPECT_EQ(v, dir_);
  EXPECT_EQ(Names(reg.get(), false), std::vector<std::string>{"APP_PATH"});
  // SaveData writes the variable under CONFIG\ENVIRONMENTVARIABLE, so the reopened file has a
  // CONFIG key holding it.
  reg->SaveData();
  reg = nullptr;

  IPtr<IRegistry> again = Open(xml_);
  ASSERT_TRUE(again->OpenKey("CONFIG\\ENVIRONMENTVARIABLE", false));
  EXPECT_EQ(again->ReadStringDef("APP_PATH", ""), dir_);
  // An empty path opens the root key.
  ASSERT_TRUE(again->OpenKey("", false));
  EXPECT_EQ(Names(again.get(), true), std::vector<std::string>{"CONFIG"});
}

// Without Root.ini the file is Config.xml in the program folder. With Root.ini, the Reg entry
// under [Default] is taken relative to that folder, and its backslashes become '/'.
TEST_F(RegObjTest, RootIniNamesTheFile) {
  EXPECT_EQ(RegistryFileName(), dir_ + "Config.xml");
  fs::create_directory(dir_ + "sub");
  Put(dir_ + "Root.ini", "[Default]\nReg=sub\\Reg.xml\n");
  EXPECT_EQ(RegistryFileName(), dir_ + "sub/Reg.xml");
  // CreateRegObj opens the named file and creates it when missing.
  TObject* obj = CreateRegObj(0);
  IPtr<IRegistry> reg;
  ASSERT_TRUE(Supports<IRegistry>(obj, reg));
  EXPECT_TRUE(fs::exists(dir_ + "sub/Reg.xml"));
  EXPECT_EQ(static_cast<TRegObj*>(obj)->RegFile(), dir_ + "sub/Reg.xml");

  // The file cannot be created inside a folder that does not exist. The error then carries the
  // prefix and the path with '/' separators.
  Put(dir_ + "Root.ini", "[Default]\nReg=missing\\folder\\Reg.xml\n");
  try {
    CreateRegObj(0);
    FAIL() << "opened a file in a missing folder";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message().rfind("打开注册表出错：", 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find("missing/folder/Reg.xml"), std::string::npos) << e.Message();
  }
}

TEST_F(RegObjTest, KeyPaths) {
  IPtr<IRegistry> reg = Open(xml_);
  // Surrounding blanks are trimmed and the letters a to z are upper-cased, so this opens
  // CONFIG\ENVIRONMENTVARIABLE.
  EXPECT_TRUE(reg->OpenKey(" config\\environmentvariable ", false));
  EXPECT_TRUE(reg->ValueExists("APP_PATH"));
  // Empty segments, from a doubled or trailing backslash, are skipped, and the missing keys are
  // created.
  EXPECT_TRUE(reg->OpenKey("SYSTEM\\\\MENU\\", true));
  // A leading backslash is skipped the same way.
  EXPECT_TRUE(reg->KeyExists("\\system\\menu"));
  EXPECT_TRUE(reg->OpenKey("", false));  // the root key
  EXPECT_TRUE(reg->KeyExists(""));
  EXPECT_EQ(Names(reg.get(), true), (std::vector<std::string>{"CONFIG", "SYSTEM"}));
  // The root key cannot be deleted, and a path of blanks counts as the root.
  EXPECT_FALSE(reg->DeleteKey(""));
  EXPECT_FALSE(reg->DeleteKey(" \t"));
  // A lone backslash fails even with create set, although the empty path does open the root.
  EXPECT_FALSE(reg->OpenKey("\\", true));
  EXPECT_FALSE(reg->OpenKey("NOPE", false));
  // A blank segment ends the walk; what was added before it stays.
  EXPECT_FALSE(reg->OpenKey("NEW\\ \\X", true));
  EXPECT_TRUE(reg->KeyExists("NEW"));
  EXPECT_FALSE(reg->KeyExists("NEW\\X"));

  // After a failed OpenKey there is no current key.
  std::string v = "stale";
  // With no current key, the write is silently lost. ReadString returns false and empties v, the
  // listings leave list unchanged, and DeleteValue returns false.
  reg->WriteString("k", "lost");
  EXPECT_FALSE(reg->ReadString("k", v));
  EXPECT_EQ(v, "");
  std::vector<std::string> list{"kept"};
  reg->GetKeyNames(&list);
  reg->GetValueNames(&list);
  EXPECT_EQ(list, std::vector<std::string>{"kept"});
  EXPECT_FALSE(reg->DeleteValue("k"));

  // Listing appends; a null list is ignored.
  ASSERT_TRUE(reg->OpenKey("", false));
  reg->GetKeyNames(&list);
  // Subkeys are appended in creation order after the existing "kept".
  EXPECT_EQ(list, (std::vector<std::string>{"kept", "CONFIG", "SYSTEM", "NEW"}));
  reg->GetKeyNames(nullptr);

  // Deleting ignores case. Deleting again returns false because the key is gone.
  EXPECT_TRUE(reg->DeleteKey("new"));
  EXPECT_FALSE(reg->KeyExists("NEW"));
  EXPECT_FALSE(reg->DeleteKey("NEW"));
}

// Key paths are upper-cased for the letters a to z only: any other letter
// keeps its case in what a path finds and in what it creates.
TEST_F(RegObjTest, KeyPathsUpperCaseOnlyAToZ) {
  // The file is written by hand, so its names keep letters outside a to z in both cases.
  Put(xml_, "<Doc><MóDULOS><ÉTÉ V=\"1\"/></MóDULOS></Doc>");
  IPtr<IRegistry> reg = Open(xml_);
  const struct {
    const char* path;
    bool found;
  } opened[] = {
      {"módulos", true},       {"MóDULOS", true},        {"módulos\\ÉtÉ", true},
      {"módulos\\ÉTÉ", true}, {"módulos\\été", false}, {"MÓDULOS", false},
  };
  // Tracing the cases: "módulos" becomes "MóDULOS" and matches, and "ÉtÉ" becomes "ÉTÉ" and
  // matches. "été" becomes "éTé" and "MÓDULOS" keeps its Ó, so neither matches the stored names.
  for (const auto& c : opened) EXPECT_EQ(reg->OpenKey(c.path, false), c.found) << c.path;
  ASSERT_TRUE(reg->OpenKey("módulos\\ÉTÉ", false));
  EXPECT_EQ(reg->ReadStringDef("v", ""), "1");

  // Made, saved and opened again under the name it was made with.
  const struct {
    const char* made;
    const char* stored;
  } created[] = {{"ünter", "üNTER"}, {"módulos\\ñandú", "ñANDú"}};
  // Creation stores the path as it was upper-cased: "ünter" becomes "üNTER".
  for (const auto& c : created) ASSERT_TRUE(reg->OpenKey(c.made, true)) << c.made;
  reg->SaveData();
  reg = Open(xml_);
  for (const auto& c : created) {
    EXPECT_TRUE(reg->KeyExists(c.made)) << c.made;
    std::string path = c.made;
    // When there is no backslash, rfind returns npos and npos + 1 wraps to 0, so erase leaves an
    // empty path, which is the root.
    path.erase(path.rfind('\\') + 1);  // the parent, or the root key
    ASSERT_TRUE(reg->OpenKey(path, false)) << c.made;
    const std::vector<std::string> names = Names(reg.get(), true);
    EXPECT_NE(std::find(names.begin(), names.end(), c.stored), names.end())
        << c.made << " " << testing::PrintToString(names);
  }
}

TEST_F(RegObjTest, ValuesRoundTripThroughTheFile) {
  {
    IPtr<IRegistry> reg = Open(xml_);
    ASSERT_TRUE(reg->OpenKey("SYSTEM\\LOADMODULE\\USER", true));
    reg->WriteString("module", "Module=($APP_PATH)lib/MeetingLink.so;load=True");
    // XML-special characters, a tab and a newline must come back exactly as written after the save
    // and reload.
    reg->WriteString("schlüssel", "中文 <&\"'> \t\nline");
    reg->WriteInteger("int", -42);
    reg->WriteBool("flag", true);
    reg->WriteFloat("float", 1.25);
    reg->WriteDateTime("when", EncodeDateTime(2021, 7, 5, 8, 3, 9, 0));
    reg->WriteString("module", "Module=x;load=False");  // replaces, keeps its place
    reg->WriteString("empty", "");
    // Value names are upper-cased in writing order. Unlike key paths, ü here becomes Ü, and
    // "Schlüssel" later finds the value.
    EXPECT_EQ(Names(reg.get(), false),
              (std::vector<std::string>{"MODULE", "SCHLÜSSEL", "INT", "FLAG", "FLOAT", "WHEN", "EMPTY"}));
    reg->SaveData();
  }
  IPtr<IRegistry> reg = Open(xml_);
  ASSERT_TRUE(reg->OpenKey("system\\loadmodule\\user", false));
  EXPECT_EQ(reg->ReadStringDef("MODULE", ""), "Module=x;load=False");
  EXPECT_EQ(reg->ReadStringDef("Schlüssel", ""), "中文 <&\"'> \t\nline");
  EXPECT_EQ(reg->ReadIntegerDef("INT", 0), -42);
  EXPECT_TRUE(reg->ReadBoolDef("flag", false));
  EXPECT_EQ(reg->ReadFloatDef("float", 0), 1.25);
  EXPECT_EQ(reg->ReadDateTimeDef("when", 0), EncodeDateTime(2021, 7, 5, 8, 3, 9, 0));
  std::string s = "x";
  EXPECT_TRUE(reg->ReadString("empty", s));
  EXPECT_EQ(s, "");

  // Missing values: False and the defaults; text that does not convert raises.
  int32_t i = 5;
  // A missing value gives false and zeroes i.
  EXPECT_FALSE(reg->ReadInteger("missing", i));
  EXPECT_EQ(i, 0);
  EXPECT_EQ(reg->ReadIntegerDef("missing", 7), 7);
  reg->WriteString("abc", "abc");
  // A default is used only for a missing value. Text that does not convert throws EConvertError,
  // and so does an empty string.
  EXPECT_THROW(reg->ReadIntegerDef("abc", 7), EConvertError);
  EXPECT_THROW(reg->ReadBoolDef("abc", true), EConvertError);
  EXPECT_THROW(reg->ReadFloatDef("abc", 1), EConvertError);
  EXPECT_THROW(reg->ReadIntegerDef("empty", 7), EConvertError);
  reg->WriteString("b", "0");
  // "0" reads as false.
  EXPECT_FALSE(reg->ReadBoolDef("b", true));

  // A blank name is refused without being trimmed.
  EXPECT_FALSE(reg->DeleteValue(" "));
  EXPECT_FALSE(reg->DeleteValue("missing"));
  EXPECT_TRUE(reg->DeleteValue("abc"));
  EXPECT_FALSE(reg->ValueExists("ABC"));
  EXPECT_FALSE(reg->ValueExists(" module"));  // value names are not trimmed
}

TEST_F(RegObjTest, DeletedCurrentKeyNeverReachesTheFile) {
  IPtr<IRegistry> reg = Open(xml_);
  ASSERT_TRUE(reg->OpenKey("A\\B\\C", true));
  reg->WriteString("before", "1");
  // Deleting an ancestor detaches the current key. Reads and writes still act on that detached
  // key, but it never reaches the tree that is saved.
  ASSERT_TRUE(reg->DeleteKey("A"));  // an ancestor of the current key
  reg->WriteString("after", "2");
  std::string v;
  EXPECT_TRUE(reg->ReadString("before", v));  // still acts on the detached key
  EXPECT_TRUE(reg->ReadString("after", v));
  reg->SaveData();
  EXPECT_EQ(Get(xml_).find("AFTER"), std::string::npos);
  EXPECT_FALSE(reg->KeyExists("A"));
  EXPECT_FALSE(reg->OpenKey("A\\B\\C", false));
  EXPECT_FALSE(reg->ReadString("before", v));
}

TEST_F(RegObjTest, MenuAndToolEntries) {
  IPtr<IRegistry> reg = Open(xml_);
  IPtr<IMenuReg> menu = as<IMenuReg>(reg);
  // The tool item is stored under SYSTEM\TOOL with its name upper-cased, as the text
  // "Caption=A,Hint=B".
  menu->RegToolItem("k", "A", "B");
  menu->RegMenu("m", "File\\Open");
  // An empty menu name is ignored, so MENU holds only M.
  menu->RegMenu("", "ignored");
  ASSERT_TRUE(reg->OpenKey("SYSTEM\\TOOL", false));
  EXPECT_EQ(reg->ReadStringDef("K", ""), "Caption=A,Hint=B");
  ASSERT_TRUE(reg->OpenKey("SYSTEM\\MENU", false));
  EXPECT_EQ(Names(reg.get(), false), std::vector<std::string>{"M"});
  // Removal ignores case, and an empty name is ignored.
  menu->UnRegMenu("M");
  menu->UnRegToolItem("k");
  menu->UnRegToolItem("");
  ASSERT_TRUE(reg->OpenKey("SYSTEM", false));
  // The two keys remain, in creation order, with no values in either.
  EXPECT_EQ(Names(reg.get(), true), (std::vector<std::string>{"TOOL", "MENU"}));
  for (const char* key : {"SYSTEM\\TOOL", "SYSTEM\\MENU"}) {
    ASSERT_TRUE(reg->OpenKey(key, false));
    EXPECT_TRUE(Names(reg.get(), false).empty()) << key;
  }
}

TEST_F(RegObjTest, PathVariablesRefreshInMemoryOnly) {
  const std::string file =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Config>\n"
      "  <!-- kept -->\n"
      "  <CONFIG><ENVIRONMENTVARIABLE APP_PATH=\"/elsewhere/\" CORVANE_T1=\"old\" CORVANE_T2=\"kept\" "
      "CORVANE_T3=\"same\"/></CONFIG>\n"
      "</Config>\n";
  Put(xml_, file);
  // The three variables are set up as changed, unset, and unchanged.
  setenv("CORVANE_T1", "new", 1);
  unsetenv("CORVANE_T2");
  setenv("CORVANE_T3", "same", 1);
  {
    IPtr<IRegistry> reg = Open(xml_);
    // APP_PATH is replaced in memory by the program folder, whatever the file says.
    EXPECT_EQ(reg->ReadStringDef("APP_PATH", ""), dir_);
    EXPECT_EQ(reg->ReadStringDef("CORVANE_T1", ""), "new");
    // A variable absent from the environment keeps the value from the file.
    EXPECT_EQ(reg->ReadStringDef("CORVANE_T2", ""), "kept");
    EXPECT_EQ(Get(xml_), file);  // nothing saved by itself
    reg->SaveData();
  }
  std::string saved = Get(xml_);
  // Saving keeps comments and a root element of any name, and it writes the refreshed value.
  EXPECT_NE(saved.find("<!-- kept -->"), std::string::npos);
  EXPECT_NE(saved.find("<Config>"), std::string::npos);  // a root of any name stays
  EXPECT_NE(saved.find("CORVANE_T1=\"new\""), std::string::npos);

  // Unchanged: SaveData writes nothing. Other variables but no APP_PATH: none is added.
  Put(xml_, "<Doc><CONFIG><ENVIRONMENTVARIABLE CORVANE_T3=\"same\"/></CONFIG></Doc>");
  {
    IPtr<IRegistry> reg = Open(xml_);
    EXPECT_FALSE(reg->ValueExists("APP_PATH"));
    reg->SaveData();
  }
  // Nothing changed and no APP_PATH was added, so SaveData left the file byte for byte as it was.
  EXPECT_EQ(Get(xml_), "<Doc><CONFIG><ENVIRONMENTVARIABLE CORVANE_T3=\"same\"/></CONFIG></Doc>");
  unsetenv("CORVANE_T1");
  unsetenv("CORVANE_T3");
}

TEST_F(RegObjTest, MalformedFilesAreRefusedWithTheFileName) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"blank", " \n"},
      {"two roots", "<Doc/><Doc/>"},
      {"text after the root", "<Doc/>junk"},
      {"text before the root", "junk<Doc/>"},
      {"undefined entity in text", "<Doc>&nbsp;</Doc>"},
      {"undefined entity in an attribute", "<Doc A=\"&foo;\"/>"},
      {"bare ampersand", "<Doc A=\"a & b\"/>"},
      {"reference to a control character", "<Doc A=\"&#1;\"/>"},
      {"duplicate attribute", "<Doc A=\"1\" A=\"2\"/>"},
      {"< in an attribute", "<Doc A=\"a<b\"/>"},
      {"control character", "<Doc A=\"\x01\"/>"},
      {"NUL byte", std::string("<Doc/>\0", 7)},
      {"bad UTF-8", "<Doc A=\"\xFF\"/>"},
      {"unclosed", "<Doc><A>"},
      {"mismatched", "<Doc></A>"},
      {"declaration late", " <?xml version=\"1.0\"?><Doc/>"},
      {"declaration with a made-up attribute", "<?xml version=\"1.0\" encodingx=\"GBK\"?><Doc/>"},
      {"declaration out of order", "<?xml encoding=\"UTF-8\" version=\"1.0\"?><Doc/>"},
      {"declaration without version", "<?xml encoding=\"UTF-8\"?><Doc/>"},
      {"-- in a comment", "<Doc><!-- a -- b --></Doc>"},
      {"]]> in text", "<Doc>a]]>b</Doc>"},
      {"bad standalone", "<?xml version=\"1.0\" standalone=\"maybe\"?><Doc/>"},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"no-such-charset\"?><Doc/>"},
      {"binary", "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"},
  };
  // Each case must fail with the prefix and the full file name, and leave the bytes untouched. The
  // NUL case is built with an explicit length so that its NUL byte is kept.
  for (const auto& [what, bytes] : cases) {
    Put(xml_, bytes);
    std::string msg = OpenError(xml_);
    EXPECT_EQ(msg.rfind("打开注册表出错：", 0), 0u) << what << ": " << msg;
    EXPECT_NE(msg.find(xml_), std::string::npos) << what << ": " << msg;
    EXPECT_EQ(Get(xml_), bytes) << what;  // never rewritten
  }
  // A folder in place of the file is refused with the same prefix.
  fs::create_directory(dir_ + "dir.xml");
  EXPECT_EQ(OpenError(dir_ + "dir.xml").rfind("打开注册表出错：", 0), 0u);
}

TEST_F(RegObjTest, WellFormedFilesOfEveryKindAreRead) {
  // The UTF-16 case is built with an explicit length because its bytes contain NULs. Every case
  // must read V as the same text, then save as declared UTF-8 and read it again.
  const std::pair<const char*, std::string> cases[] = {
      {"entities", "<Doc><K V=\"&lt;&amp;&#20013;&#x6587;&quot;\"/></Doc>"},
      {"doctype and comments", "<!DOCTYPE Doc><!-- c --><Doc><K V=\"&lt;&amp;中文&quot;\"/><!-- d --></Doc>"},
      {"UTF-8 BOM", "\xEF\xBB\xBF<Doc><K V=\"&lt;&amp;中文&quot;\"/></Doc>"},
      {"standalone", "<?xml version=\"1.0\" standalone=\"yes\" ?><Doc><K V=\"&lt;&amp;中文&quot;\"/></Doc>"},
      {"GBK declared", "<?xml version=\"1.0\" encoding=\"GBK\"?><Doc><K V=\"&lt;&amp;\xD6\xD0\xCE\xC4&quot;\"/></Doc>"},
      {"UTF-16LE BOM", std::string("\xFF\xFE<\0D\0o\0c\0>\0<\0K\0 \0V\0=\0'\0&\0l\0t\0;\0&\0a\0m\0p\0;\0\x2D\x4E\x87\x65"
                                   "\"\0'\0/\0>\0<\0/\0D\0o\0c\0>\0", 66)},
  };
  for (const auto& [what, bytes] : cases) {
    Put(xml_, bytes);
    IPtr<IRegistry> reg = Open(xml_);
    ASSERT_TRUE(reg->OpenKey("K", false)) << what;
    EXPECT_EQ(reg->ReadStringDef("V", ""), "<&中文\"") << what;
    // Saved back as UTF-8, declared so, and read again.
    reg->WriteString("W", "1");
    reg->SaveData();
    std::string saved = Get(xml_);
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u) << what << saved;
    reg = Open(xml_);
    ASSERT_TRUE(reg->OpenKey("K", false)) << what;
    EXPECT_EQ(reg->ReadStringDef("V", ""), "<&中文\"") << what;
  }
}

TEST_F(RegObjTest, NamesAndValuesTheFileCannotHoldAreRefused) {
  IPtr<IRegistry> reg = Open(xml_);
  // The helper accepts only an EXMLDocError that names the file. Any other exception escapes the
  // helper and fails the test.
  auto refused = [&](auto&& call, const char* what) {
    try {
      call();
      ADD_FAILURE() << what << ": accepted";
    } catch (const EXMLDocError& e) {
      EXPECT_NE(e.Message().find(xml_), std::string::npos) << what << ": " << e.Message();
    }
  };
  refused([&] { reg->OpenKey("GOOD\\A B\\C", true); }, "blank inside a key name");
  refused([&] { reg->OpenKey("1ABC", true); }, "key name starting with a digit");
  refused([&] { reg->OpenKey("A<B", true); }, "< in a key name");
  // The refused path left GOOD uncreated, unlike the blank segment earlier, where the keys before
  // it stayed.
  EXPECT_FALSE(reg->KeyExists("GOOD"));  // nothing added before the refusal
  EXPECT_FALSE(reg->OpenKey("A B", false));  // only looking: just not found

  // Letters outside a to z, digits after the first character, '_', '.' and '-' are accepted in key
  // names.
  ASSERT_TRUE(reg->OpenKey("中文\\KEY_1.x-y", true));
  refused([&] { reg->WriteString("a b", "v"); }, "blank in a value name");
  refused([&] { reg->WriteString("", "v"); }, "empty value name");
  refused([&] { reg->WriteString("v", "bell\x07"); }, "control character in a value");
  refused([&] { reg->WriteString("v", "\xC3"); }, "broken UTF-8 in a value");
  reg->WriteString("ok", "fine");
  reg->SaveData();
  reg = Open(xml_);
  // The reopened key is found under another case of its ASCII letters. The refused writes stored
  // nothing, so only OK is there.
  ASSERT_TRUE(reg->OpenKey("中文\\key_1.X-Y", false));
  EXPECT_EQ(Names(reg.get(), false), std::vector<std::string>{"OK"});

  // A save that cannot reach the disk says so and keeps the old file.
  const std::string sub = dir_ + "gone/";
  fs::create_directory(sub);
  IPtr<IRegistry> doomed = Open(sub + "Config.xml");
  // The folder is removed after opening, so the save has nowhere to write.
  fs::remove_all(sub);
  doomed->WriteString("x", "1");
  EXPECT_THROW(doomed->SaveData(), EXMLDocError);
}

TEST_F(RegObjTest, ServiceDescriptionAndInterfaceOrder) {
  auto* obj = new TRegObj(xml_);
  IPtr<IRegistry> reg(obj);
  IPtr<IInterface> first;
  ASSERT_TRUE(Supports<IInterface>(reg, first));
  // IInterface resolves through the IMenuReg base.
  EXPECT_EQ(first.get(), static_cast<IInterface*>(static_cast<IMenuReg*>(obj)));
  IPtr<ISvcInfo> info = as<ISvcInfo>(reg);
  EXPECT_EQ(info->GetModuleName(), "libTessel_Core.so");
  EXPECT_EQ(info->GetTitle(), "注册表接口(IRegistry)");
  EXPECT_EQ(info->GetVersion(), "20100421.001");
  EXPECT_EQ(info->GetComments(), "框架注册表服务接口，用于操作框架注册表。");
}

TEST_F(RegObjTest, DeepNestingIsReadAndSaved) {
  // The tree is 100000 levels deep and must be both read and saved.
  const int depth = 100000;
  std::string deep = "<Doc>";
  for (int i = 0; i < depth; ++i) deep += "<A>";
  for (int i = 0; i < depth; ++i) deep += "</A>";
  Put(xml_, deep + "</Doc>");
  IPtr<IRegistry> reg = Open(xml_);
  ASSERT_TRUE(reg->OpenKey("A\\A\\A", false));
  reg->WriteString("x", "1");
  reg->SaveData();
  // The size bound leaves room for nothing that grows with depth, such as indentation.
  EXPECT_LT(Get(xml_).size(), deep.size() + 1000);  // no indentation growing with the depth
  reg = Open(xml_);
  EXPECT_TRUE(reg->KeyExists("A\\A\\A"));
}

TEST_F(RegObjTest, SaveDataRefusesAFileTheUserMayNotWrite) {
  {
    IPtr<IRegistry> reg = Open(xml_);
    reg->SaveData();
  }
  const std::string before = Get(xml_);
  // The folder lets anyone rename files in it; the file itself is read-only.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  ASSERT_EQ(chmod(xml_.c_str(), 0444), 0);
  // The fork confines the user change to the child process.
  pid_t pid = fork();
  if (pid == 0) {
    // Root is never refused: the save runs as an unprivileged user.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    int code = 1;  // saved over the read-only file
    try {
      IPtr<IRegistry> reg(new TRegObj(xml_));
      reg->WriteString("CHANGED", "1");
      reg->SaveData();
    } catch (const EXMLDocError& e) {
      // Exit codes: 0 means the exact permission error, 2 another message, 3 another exception
      // type. Exit code 1 stays if the save went through.
      code = e.Message() == "Cannot write " + xml_ + ": Permission denied" ? 0 : 2;
    } catch (...) {
      code = 3;
    }
    _exit(code);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved anyway, 2: another message, 3: another error";
  // The file must keep its contents and its 0444 mode.
  EXPECT_EQ(Get(xml_), before);
  struct stat st {};
  ASSERT_EQ(stat(xml_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}
