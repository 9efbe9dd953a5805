/*
 * Runs the WMI connection and its helper functions against FakeWmi, whose classes, object paths
 * and result codes the tests set by hand. The usual path is to connect, select an instance by name
 * or by property, and then read from that selection. The selection is state kept in the
 * connection: a search without a match clears it, and a property write leaves none behind. The
 * free functions that convert properties and arrays are tested without a connection.
 */
#include "adapter/wmi_connection.h"

#include <gtest/gtest.h>

#include "tests/adapter/fakes.h"

namespace tovix::adapter::testing {
namespace {

using platform::kCimSint16;
using platform::kCimSint32;
using platform::kCimString;
using platform::kCimUint16;
using platform::kCimUint32;
using platform::kCimUint64;
using platform::kWbemSFalse;

constexpr char kClass[] = "Vovuzod5000_RadioEnable";

class WmiConnectionTest : public ::testing::Test {
 protected:
  // Service and Code hold the same text, but Code is declared as a number, which lets a test tell
  // a check of the declared type from a check of the value. The adapter comes second in its class,
  // so a search has to go past "Other card" to find it.
  WmiConnectionTest() {
    adapter = Instance("Wireless LAN Card a/b");
    adapter->Set("Value", kCimUint32, Variant::I4(1))
        .Set("Service", kCimString, Variant::String("VOVUZ50"))
        .Set("Code", kCimUint32, Variant::String("VOVUZ50"));
    wmi.classes[kClass] = {Instance("Other card"), adapter};
    wmi.classes["Empty"] = {};
  }
  // Connects with a check that does not stop the test; a failure here shows up again in the calls
  // that follow.
  WmiConnection& Connected() {
    EXPECT_EQ(connection.Connect(kWmiNamespace), platform::kSOk);
    return connection;
  }

  // Declared before the connection because that is built from it: members are constructed in this
  // order and destroyed in reverse.
  FakeWmi wmi;
  FakeObjectPtr adapter;
  WmiConnection connection{wmi};
};

// No call here may touch its output before the connection is checked, which is why the list starts
// with an entry that must survive.
TEST_F(WmiConnectionTest, EveryOperationOfANeverConnectedObjectAnswersMinusOne) {
  std::vector<std::string> names = {"kept"};
  CimType type = 0;
  Variant value;
  platform::WmiObjectPtr object;
  std::int32_t i32 = 0;
  EXPECT_EQ(connection.SelectInstance(kClass, "Other card"), kNotConnected);
  EXPECT_EQ(connection.SelectInstanceByProperty(kClass, "Service", "VOVUZ50"), kNotConnected);
  EXPECT_EQ(connection.EnumerateInstanceNames(kClass, names), kNotConnected);
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
  EXPECT_EQ(connection.GetProperty("Value", &type, &value), kNotConnected);
  EXPECT_EQ(connection.GetObjectByPath("x", &object), kNotConnected);
  EXPECT_EQ(connection.PutProperty("Other card", kClass, "Value", Variant::I4(0)), kNotConnected);
  EXPECT_EQ(connection.PutProperties("Other card", kClass, {}), kNotConnected);
  EXPECT_FALSE(ReadInstanceInt32(connection, kClass, "Other card", "Value", &i32));
  EXPECT_FALSE(GetAdapterObject(&connection, kStringDiagEverythingClass, "Other card", &object));
}

TEST_F(WmiConnectionTest, ConnectSetsTheBlanketAndAFailureLeavesItDisconnected) {
  EXPECT_EQ(connection.Connect(kWmiNamespace), platform::kSOk);
  EXPECT_EQ(wmi.blanket, (std::vector<std::uint32_t>{10, 0, 2, 3}));
  EXPECT_TRUE(connection.connected());

  // The object is still connected from the call above, so this also shows that a failed Connect
  // drops the earlier connection. The first failure comes from the blanket, the second from
  // connecting itself.
  wmi.blanket_result = platform::kEFail;
  EXPECT_EQ(connection.Connect(kWmiNamespace), platform::kEFail);
  EXPECT_FALSE(connection.connected());
  wmi.blanket_result = platform::kSOk;
  wmi.connect_result = platform::kWbemEInvalidNamespace;
  EXPECT_EQ(connection.Connect(kWmiNamespace), platform::kWbemEInvalidNamespace);
  EXPECT_FALSE(connection.connected());
}

TEST_F(WmiConnectionTest, SelectionIgnoresLetterCaseAndNoMatchIsSuccessWithNothingSelected) {
  WmiConnection& c = Connected();
  EXPECT_EQ(c.SelectInstance(kClass, "WIRELESS lan CARD A/B"), platform::kSOk);
  CimType type = 0;
  Variant value;
  ASSERT_EQ(c.GetProperty("Service", &type, &value), platform::kSOk);
  EXPECT_EQ(value.str(), "VOVUZ50");
  EXPECT_EQ(type, kCimString);

  // Finding nothing is a success code, so a caller has to test for kWbemSFalse or has_selection().
  // The earlier selection is gone, and GetProperty then gives the same answer as without a
  // connection.
  EXPECT_EQ(c.SelectInstance(kClass, "No such card"), kWbemSFalse);
  EXPECT_FALSE(c.has_selection());
  EXPECT_EQ(c.GetProperty("Service", &type, &value), kNotConnected);
  EXPECT_EQ(c.PutProperty("No such card", kClass, "Value", Variant::I4(0)), kNotConnected);
}

TEST_F(WmiConnectionTest, DoubleByteNamesCompareTheirTrailBytesExactly) {
  // 0x83 0x61 and 0x83 0x41 are two different katakana; only ASCII letters fold.
  wmi.classes["Cp932"] = {Instance("\x83\x61 card")};
  // In code page 932 the byte 0x83 starts a two-byte character. Its second byte, 0x61 or 0x41,
  // looks like the ASCII letters a and A, so folding byte by byte would take the two names for
  // one. The word after it is plain ASCII and still matches in either case.
  WmiConnection japanese(wmi, 932);
  ASSERT_EQ(japanese.Connect(kWmiNamespace), platform::kSOk);
  EXPECT_EQ(japanese.SelectInstance("Cp932", "\x83\x41 CARD"), kWbemSFalse);
  EXPECT_EQ(japanese.SelectInstance("Cp932", "\x83\x61 CARD"), platform::kSOk);
  EXPECT_TRUE(japanese.has_selection());
}

TEST_F(WmiConnectionTest, SelectionByPropertyWantsAStringAndAnswersMinusOneWithoutMatch) {
  WmiConnection& c = Connected();
  EXPECT_EQ(c.SelectInstanceByProperty(kClass, "Service", "vovuz50"), platform::kSOk);
  EXPECT_TRUE(c.has_selection());
  // Unlike SelectInstance, a search by property reports no match as kNotConnected, although the
  // connection is up. Here too the earlier selection is lost.
  EXPECT_EQ(c.SelectInstanceByProperty(kClass, "Service", "OTHER"), kNotConnected);
  EXPECT_FALSE(c.has_selection());
  // A string value of a property that is declared otherwise does not count.
  EXPECT_EQ(c.SelectInstanceByProperty(kClass, "Code", "VOVUZ50"), kNotConnected);
  // An unknown class is told apart from a missing match: the error from WMI comes through
  // unchanged.
  EXPECT_EQ(c.SelectInstanceByProperty("NoClass", "Service", "VOVUZ50"),
            platform::kWbemEInvalidClass);
}

// The result is kWbemSFalse both for an empty class and after two names were added, so it cannot
// tell whether something was found. A caller has to compare the list before and after, and clear
// it first if old entries are not wanted.
TEST_F(WmiConnectionTest, EnumerationAppendsAndLeavesTheListAloneForAClassWithoutInstances) {
  WmiConnection& c = Connected();
  std::vector<std::string> names = {"first"};
  EXPECT_EQ(c.EnumerateInstanceNames("Empty", names), kWbemSFalse);
  EXPECT_EQ(names, std::vector<std::string>{"first"});
  EXPECT_EQ(c.EnumerateInstanceNames(kClass, names), kWbemSFalse);
  EXPECT_EQ(names, (std::vector<std::string>{"first", "Other card", "Wireless LAN Card a/b"}));
}

TEST_F(WmiConnectionTest, APropertyListIsWrittenWholeAndStoredBackOnlyWhenEveryWriteWorked) {
  WmiConnection& c = Connected();
  const WmiPropertyList list = {
      {"a", Variant::I4(1)}, {"b", Variant::I4(2)}, {"c", Variant::I4(3)}};
  // The write picks its instance by name, ignoring letter case, and needs no selection beforehand.
  // It leaves none afterwards either, whether it works or fails.
  EXPECT_EQ(c.PutProperties("wireless lan card a/b", kClass, list), platform::kSOk);
  ASSERT_EQ(wmi.stored.size(), 1u);
  EXPECT_EQ(wmi.stored[0].first, adapter);
  EXPECT_EQ(wmi.stored[0].second, platform::kWbemFlagUpdateOnly);
  EXPECT_FALSE(c.has_selection());

  adapter->puts.clear();
  // A refused property does not end the loop: c is still tried after b fails, and the error from b
  // is the result. The changed object is then not stored, so the count stays at the one store from
  // the first call.
  adapter->FailPut("b", platform::kWbemETypeMismatch);
  EXPECT_EQ(c.PutProperties("Wireless LAN Card a/b", kClass, list), platform::kWbemETypeMismatch);
  EXPECT_EQ(adapter->puts, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(wmi.stored.size(), 1u);  // not stored back
  EXPECT_FALSE(c.has_selection());
}

TEST_F(WmiConnectionTest, AFailedStoreBackIsTheResult) {
  WmiConnection& c = Connected();
  wmi.put_instance_result = platform::kWbemEAccessDenied;
  EXPECT_EQ(c.PutProperty("Wireless LAN Card a/b", kClass, "Value", Variant::I4(0)),
            platform::kWbemEAccessDenied);
}

// A 64-bit property has to carry its value as text, a 32-bit one as a number; other pairings in
// the table are refused. The text is read like strtol does it: blanks are skipped and reading ends
// at the first character that is not a digit, so "  -7xyz" gives -7. 4294967301 is 2^32 + 5, and
// the low half that remains is 5.
TEST(WmiReads, Int32AcceptsItsTypesAndDecimalTextOf64BitValues) {
  struct Case {
    CimType type;
    Variant value;
    bool ok;
    std::int32_t expected;
  } cases[] = {
      {kCimUint32, Variant::I4(-2), true, -2},
      {kCimSint32, Variant::I4(77), true, 77},
      {kCimUint64, Variant::String("12345"), true, 12345},
      {kCimUint64, Variant::String("  -7xyz"), true, -7},
      {kCimUint64, Variant::String("4294967301"), true, 5},  // the low 32 bits of a counter
      {kCimUint64, Variant::String(""), false, 0},
      {kCimUint64, Variant::I4(5), false, 0},
      {kCimUint16, Variant::I4(5), false, 0},
      {kCimString, Variant::String("5"), false, 0},
  };
  for (const Case& c : cases) {
    auto o = std::make_shared<FakeObject>();
    o->Set("P", c.type, c.value);
    // The 99 shows whether a refused read left the output alone.
    std::int32_t value = 99;
    EXPECT_EQ(ReadInt32Property(o, "P", &value), c.ok) << c.value.str();
    EXPECT_EQ(value, c.ok ? c.expected : 99);
  }
  std::int32_t value = 0;
  // A property the object lacks and a null object are plain failures, so callers need not check
  // the object first.
  EXPECT_FALSE(ReadInt32Property(std::make_shared<FakeObject>(), "Missing", &value));
  EXPECT_FALSE(ReadInt32Property(nullptr, "P", &value));
}

TEST(WmiReads, Int16AcceptsOnlySixteenBitTypes) {
  auto o = std::make_shared<FakeObject>();
  o->Set("U", kCimUint16, Variant::I4(0x8013))
      .Set("S", kCimSint16, Variant::I2(-3))
      .Set("W", kCimUint32, Variant::I4(1));
  std::int16_t value = 0;
  // The unsigned value is kept bit for bit: 0x8013 is 32787 and comes back as -32749 in the signed
  // output. The cast below restores it.
  ASSERT_TRUE(ReadInt16Property(o, "U", &value));
  EXPECT_EQ(static_cast<std::uint16_t>(value), 0x8013);
  ASSERT_TRUE(ReadInt16Property(o, "S", &value));
  EXPECT_EQ(value, -3);
  EXPECT_FALSE(ReadInt16Property(o, "W", &value));
}

TEST(WmiArrays, ElementsAreWidenedByTheirKindAndANonArrayIsRefused) {
  const std::int32_t values[] = {-1, 0x7F, 0x80};
  // The lower bound is 3, so a conversion that counted from 0 would read the wrong elements.
  const Variant bytes = Variant::IntArray(platform::kVtUi1, values, 3);  // bounds 3..5
  const Variant shorts = Variant::IntArray(platform::kVtI2, values);
  std::vector<std::uint32_t> list = {42};
  // Bytes are widened without a sign, so -1 becomes 0xFF, while the 16-bit and 32-bit arrays keep
  // the sign and give 0xFFFFFFFF. Elements are added behind what the list holds, as the 42 shows.
  EXPECT_EQ(ByteArrayToList(bytes, list), platform::kSOk);
  EXPECT_EQ(list, (std::vector<std::uint32_t>{42, 0xFF, 0x7F, 0x80}));
  list.clear();
  EXPECT_EQ(Int16ArrayToList(shorts, list), platform::kSOk);
  EXPECT_EQ(list, (std::vector<std::uint32_t>{0xFFFFFFFF, 0x7F, 0x80}));
  list.clear();
  EXPECT_EQ(Int32ArrayToList(Variant::IntArray(platform::kVtI4, values), list), platform::kSOk);
  EXPECT_EQ(list, (std::vector<std::uint32_t>{0xFFFFFFFF, 0x7F, 0x80}));

  // A number, a text, an array of strings and an empty variant are refused before the list is
  // changed.
  list = {1};
  for (const Variant& v :
       {Variant::I4(5), Variant::String("x"), Variant::StringArray({"a"}), Variant()}) {
    EXPECT_EQ(ByteArrayToList(v, list), platform::kEInvalidArg);
    EXPECT_EQ(Int32ArrayToList(v, list), platform::kEInvalidArg);
    EXPECT_EQ(Int16ArrayToList(v, list), platform::kEInvalidArg);
  }
  EXPECT_EQ(list, std::vector<std::uint32_t>{1});
}

TEST_F(WmiConnectionTest, TheStatusObjectIsFetchedByAnEscapedPath) {
  WmiConnection& c = Connected();
  // The instance name sits between quotes in the path, so a quote or backslash inside it gets a
  // backslash in front. Without that the quote would end the name early and the lookup would miss.
  const std::string path =
      "\\\\.\\root\\wmi:Vovuzod5000_DiagEverything.InstanceName=\"A \\\"quoted\\\" \\\\ card\"";
  wmi.paths[path] = Instance("A \"quoted\" \\ card");
  platform::WmiObjectPtr object;
  EXPECT_TRUE(GetAdapterObject(&c, kStringDiagEverythingClass, "A \"quoted\" \\ card", &object));
  EXPECT_EQ(object, wmi.paths[path]);
  EXPECT_FALSE(GetAdapterObject(&c, kStringDiagEverythingClass, "", &object));
  // The name is one that exists, so the refusal comes from the class number.
  EXPECT_FALSE(GetAdapterObject(&c, 3, "A \"quoted\" \\ card", &object));
  EXPECT_FALSE(GetAdapterObject(&c, kStringDiagEverythingClass, "Missing", &object));
  EXPECT_FALSE(GetAdapterObject(nullptr, kStringDiagEverythingClass, "A", &object));
}

}  // namespace
}  // namespace tovix::adapter::testing
