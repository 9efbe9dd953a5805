#include "platform/wmi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tovix::platform {
namespace {

// The program reads values the way the VARIANT union is read: the field it expects,
// whatever the type. A narrower field gives the low bits.
TEST(Variant, ScalarFieldsReadLikeTheUnion) {
  const Variant v = Variant::I4(-2);  // 0xFFFFFFFE
  EXPECT_EQ(v.vt(), kVtI4);
  EXPECT_EQ(v.i4(), -2);
  EXPECT_EQ(v.ui4(), 0xFFFFFFFEu);
  EXPECT_EQ(v.i2(), -2);
  EXPECT_EQ(v.ui2(), 0xFFFEu);
  EXPECT_EQ(v.ui1(), 0xFEu);
  EXPECT_EQ(Variant::Ui1(0xFE).i4(), 0xFE);   // stored zero-extended
  EXPECT_EQ(Variant::I2(-3).i4(), 0xFFFD);    // only 16 bits were set
  EXPECT_EQ(Variant::Bool(1).bool_val(), 1);  // kept as given
  EXPECT_TRUE(Variant().IsEmpty());
  EXPECT_TRUE(Variant::Null().IsNull());
  EXPECT_EQ(Variant::I4(5).str(), "");
  EXPECT_EQ(Variant::I4(5).object(), nullptr);
}

TEST(Variant, ArraysWalkFromLowerToUpperBound) {
  const std::int32_t values[] = {-1, 200, 70000};
  const Variant a = Variant::IntArray(kVtI2, values, 5);
  EXPECT_EQ(a.vt(), kVtArray | kVtI2);
  EXPECT_TRUE(a.IsArray());
  EXPECT_EQ(a.LowerBound(), 5);
  EXPECT_EQ(a.UpperBound(), 7);
  std::int32_t x = 0;
  ASSERT_EQ(a.GetElement(5, &x), kSOk);
  EXPECT_EQ(x, -1);
  ASSERT_EQ(a.GetElement(7, &x), kSOk);
  EXPECT_EQ(x, static_cast<std::int16_t>(70000));  // narrowed to the element as stored
  EXPECT_EQ(a.GetElement(8, &x), kDispEBadIndex);
  EXPECT_EQ(a.GetElement(4, &x), kDispEBadIndex);
  std::string text;
  EXPECT_EQ(a.GetElement(5, &text), kEInvalidArg);

  const Variant bytes = Variant::ByteArray(std::vector<std::uint8_t>{0xFF, 1});
  ASSERT_EQ(bytes.GetElement(0, &x), kSOk);
  EXPECT_EQ(x, 0xFF);  // unsigned bytes widen without sign

  const Variant none = Variant::I4(1);
  EXPECT_EQ(none.ElementCount(), 0u);
  EXPECT_EQ(none.UpperBound(), -1);
  EXPECT_EQ(none.GetElement(0, &x), kEInvalidArg);

  const Variant empty = Variant::ObjectArray({});
  EXPECT_EQ(empty.LowerBound(), 0);
  EXPECT_EQ(empty.UpperBound(), -1);
}

TEST(Variant, CopiesCompareEqualAndObjectsByIdentity) {
  const Variant s = Variant::String("Office");
  const Variant copy = s;
  EXPECT_EQ(copy, s);
  EXPECT_EQ(copy.str(), "Office");
  EXPECT_FALSE(Variant::I4(1) == Variant::Ui4(1));  // the type counts
  EXPECT_EQ(Variant::StringArray({"a", "b"}), Variant::StringArray({"a", "b"}));
  // Two objects with the same (empty) content are still two objects.
  struct Bare : WmiObject {
    HResult Get(std::string_view, Variant*, CimType*) const override { return kWbemENotFound; }
    HResult Put(std::string_view, const Variant&) override { return kWbemENotFound; }
  };
  const WmiObjectPtr a = std::make_shared<Bare>();
  const WmiObjectPtr b = std::make_shared<Bare>();
  EXPECT_EQ(Variant::Object(a), Variant::Object(a));
  EXPECT_FALSE(Variant::Object(a) == Variant::Object(b));
  EXPECT_FALSE(Variant::Object(a) == Variant::Object(nullptr));
  EXPECT_EQ(Variant::ObjectArray({a, b}), Variant::ObjectArray({a, b}));
  EXPECT_FALSE(Variant::ObjectArray({a, b}) == Variant::ObjectArray({b, a}));
}

TEST(WmiNames, CompareWithoutCaseOfAsciiLettersOnly) {
  EXPECT_TRUE(WmiNameEquals("\\\\.\\ROOT\\wmi", "\\\\.\\root\\WMI"));
  EXPECT_FALSE(WmiNameEquals("root\\wmi", "\\\\.\\root\\wmi"));
  EXPECT_FALSE(WmiNameEquals("\xC4", "\xE4"));  // Latin-1 letters are not folded
}

}  // namespace
}  // namespace tovix::platform
