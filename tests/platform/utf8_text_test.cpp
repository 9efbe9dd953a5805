#include "platform/utf8_text.h"

#include <gtest/gtest.h>

namespace tovix::platform {
namespace {

TEST(Utf8Text, SequencesAreWellFormedOrNone) {
  const struct {
    std::string bytes;
    std::size_t length;
  } cases[] = {
      {"A", 1},
      {"\xC3\xA9", 2},          // é
      {"\xE6\x97\xA5", 3},      // 日
      {"\xF0\x9F\x93\xB6", 4},  // 📶
      {"\xE9", 0},              // Latin-1 é
      {"\xC3", 0},              // cut short
      {"\xC0\x80", 0},          // overlong
      {"\xE0\x80\x80", 0},      // overlong
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\x80", 0},              // a continuation alone
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Sequence(c.bytes), c.length) << c.bytes;
}

TEST(Utf8Text, CutsBetweenCharactersOnly) {
  // 31 ASCII bytes and an é: 33 bytes, cut to 31, never to 32 inside the é.
  const std::string name = std::string(31, 'a') + "\xC3\xA9";
  EXPECT_EQ(Utf8CutPoint(name, 32), 31u);
  EXPECT_EQ(Utf8CutPoint(name, 33), 33u);
  // Eight emoji are 32 bytes: all fit; seven and a half do not exist.
  std::string emoji;
  for (int i = 0; i < 8; ++i) emoji += "\xF0\x9F\x93\xB6";
  EXPECT_EQ(Utf8CutPoint(emoji, 32), 32u);
  EXPECT_EQ(Utf8CutPoint(emoji, 31), 28u);
  // A byte that is not UTF-8 is a character of its own.
  EXPECT_EQ(Utf8CutPoint("ab\xE9\xE9", 3), 3u);
}

TEST(Utf8Text, EscapesWhatCannotBeShownAndGivesItBack) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"Caf\xC3\xA9-G\xC3\xA4ste", "Caf\xC3\xA9-G\xC3\xA4ste"},
      {"\xF0\x9F\x93\xB6Home", "\xF0\x9F\x93\xB6Home"},
      {"Caf\xE9", "Caf\\xE9"},                     // Latin-1
      {"a\x01\a\n\rb", "a\\x01\\x07\\x0A\\x0Db"},  // control bytes
      {"\x7F", "\\x7F"},
      {"\xC2\x85", "\\xC2\\x85"},      // a C1 control, well-formed
      {"back\\slash", "back\\slash"},  // a backslash that is no escape stays
      {"\\x41", "\\x5Cx41"},           // one that would read as an escape
      {"\\\xE9", "\\\\xE9"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BytesToEscaped(c.bytes), c.shown) << c.bytes;
    EXPECT_EQ(EscapedToBytes(BytesToEscaped(c.bytes)), c.bytes) << c.bytes;
  }
  // Every byte pair goes there and back.
  for (int a = 0; a < 256; ++a)
    for (int b : {0x00, 0x5C, 0x78, 0x80, 0xA9, 0xC3, 0xFF}) {
      const std::string bytes{static_cast<char>(a), static_cast<char>(b), 'x', '4', '1'};
      ASSERT_EQ(EscapedToBytes(BytesToEscaped(bytes)), bytes) << a << " " << b;
    }
  // Typed by hand, lower-case digits too.
  EXPECT_EQ(EscapedToBytes("Caf\\xe9"), "Caf\xE9");
}

}  // namespace
}  // namespace tovix::platform
