/*
 * Tests the interface core: GUID text conversion, counted and uncounted interface objects,
 * interface queries and casts, class names, Format directives and the program folder setter. The
 * test classes count destructor runs in g_freed, which each test that checks it resets to zero
 * first.
 */
#include <gtest/gtest.h>

#include "tessel/Intf.h"
#include "tessel/ProgramFolder.h"

namespace {

// IFoo and IBar each carry an IID parsed at compile time; Supports, as and QueryInterface pick the
// interface by it.
struct IFoo : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{11111111-2222-3333-4444-555555555555}");
  virtual int Foo() = 0;
};
struct IBar : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
  virtual int Bar() = 0;
};

// Raised by the TCounted and TUncounted destructors, so a test can see exactly when an object was
// freed.
int g_freed = 0;

class TCounted : public Implements<TInterfacedObject, IFoo> {
 public:
  ~TCounted() override { ++g_freed; }
  int Foo() override { return 1; }
};
// Adds an interface to a class that already has one.
class TCountedBoth : public Implements<TCounted, IBar> {
 public:
  int Bar() override { return 2; }
};
// Built on TIntfObj rather than TInterfacedObject: the test below shows _AddRef and _Release
// return -1 and references never free it, so its owner must delete it.
class TUncounted : public Implements<TIntfObj, IFoo, IBar> {
 public:
  ~TUncounted() override { ++g_freed; }
  int Foo() override { return 3; }
  int Bar() override { return 4; }
};

}  // namespace

TEST(Guid, TextRoundTripAndErrors) {
  constexpr TGUID g = TGUID::Parse("{782ce8b0-66c0-4211-9a78-c54e19dbc5b3}");
  // The printed form is upper-case hex even though the parsed text was lower case.
  EXPECT_EQ(GUIDToString(g), "{782CE8B0-66C0-4211-9A78-C54E19DBC5B3}");
  EXPECT_TRUE(StringToGUID(GUIDToString(g)) == g);
  // Bad inputs: empty, one digit short, no braces, a non-hex digit and a wrong separator.
  for (const char* bad : {"", "{782CE8B0-66C0-4211-9A78-C54E19DBC5B}", "782CE8B0-66C0-4211-9A78-C54E19DBC5B3",
                          "{782CE8B0-66C0-4211-9A78-C54E19DBC5BG}", "{782CE8B0+66C0-4211-9A78-C54E19DBC5B3}"})
    EXPECT_THROW(StringToGUID(bad), EConvertError) << bad;
}

TEST(Intf, CountedObjectFreedWithLastReference) {
  g_freed = 0;
  {
    IPtr<IFoo> a(new TCountedBoth);
    IPtr<IBar> b;
    ASSERT_TRUE(Supports<IBar>(a, b));
    EXPECT_EQ(b->Bar(), 2);
    // IFoo is reached from the IBar reference although TCountedBoth adds only IBar; IFoo comes
    // from TCounted.
    EXPECT_EQ(as<IFoo>(b)->Foo(), 1);
    IPtr<IInterface> base;
    EXPECT_TRUE(Supports<IInterface>(b, base));
    EXPECT_EQ(g_freed, 0);
  }
  // a, b and base all point at one object: one destructor run, only after the last of them leaves
  // scope.
  EXPECT_EQ(g_freed, 1);
}

TEST(Intf, UncountedObjectNeverFreedByReferences) {
  g_freed = 0;
  auto* obj = new TUncounted;
  {
    IPtr<IFoo> f(obj);
    IPtr<IBar> b = as<IBar>(f);
    EXPECT_EQ(f->_AddRef(), -1);
    EXPECT_EQ(f->_Release(), -1);
  }
  EXPECT_EQ(g_freed, 0);
  EXPECT_TRUE(Supports(obj, IBar::IID));
  EXPECT_FALSE(obj->IsRefCounted());
  delete obj;
  EXPECT_EQ(g_freed, 1);
}

TEST(Intf, MissingInterfaceRaisesOnCastAndFailsQuery) {
  IPtr<IFoo> a(new TCounted);
  IPtr<IBar> b;
  EXPECT_FALSE(Supports<IBar>(a, b));
  EXPECT_FALSE(b);
  EXPECT_THROW(as<IBar>(a), EIntfCastError);
  void* raw = reinterpret_cast<void*>(0x1);
  // The sentinel 0x1 shows that a failed query leaves the out pointer unwritten.
  EXPECT_EQ(a->QueryInterface(IBar::IID, &raw), E_NOINTERFACE);
  EXPECT_EQ(raw, reinterpret_cast<void*>(0x1));
}

TEST(Intf, ClassNameIsReadable) {
  TUncounted o;
  EXPECT_EQ(o.ClassName(), "TUncounted");
  EXPECT_EQ(Exception("x").ClassName(), "Exception");
  EXPECT_EQ(EConvertError("x").ClassName(), "EConvertError");
}

TEST(Format, Directives) {
  struct Case {
    const char* fmt;
    TValueList args;
    const char* want;
  } cases[] = {
      {"接口[%s]已存在，不能重复注册！", {"{A}"}, "接口[{A}]已存在，不能重复注册！"},
      {"%d-%s", {int32_t(-5), "x"}, "-5-x"},
      {"%d", {int64_t(1) << 40}, "1099511627776"},
      {"100%%", {}, "100%"},
      {"[%5d][%-4s]", {int32_t(42), "ab"}, "[   42][ab  ]"},
      {"%.3d %x %u", {int32_t(7), int32_t(255), int32_t(-1)}, "007 FF 4294967295"},
  };
  // In the cases, 1 << 40 shows %d takes 64-bit values; %.3d pads 7 to 007, %x prints 255 as FF,
  // and %u reads -1 as 4294967295.
  for (auto& c : cases) EXPECT_EQ(Format(c.fmt, c.args), c.want) << c.fmt;
  // A type mismatch either way, too few arguments and an unknown directive each raise
  // EConvertError.
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {int32_t(1)}), EConvertError);
  EXPECT_THROW(Format("%s %s", {"one"}), EConvertError);
  EXPECT_THROW(Format("%q", {"one"}), EConvertError);
  EXPECT_EQ(Exception("[%s]", {"m"}).Message(), "[m]");
}

TEST(ProgramFolder, SetAddsSlash) {
  SetProgramFolder("/tmp/x");
  // The slash is appended only when the path lacks one.
  EXPECT_EQ(ProgramFolder(), "/tmp/x/");
  SetProgramFolder("/tmp/y/");
  EXPECT_EQ(ProgramFolder(), "/tmp/y/");
  EXPECT_EQ(ExecutableFolder().back(), '/');
}
