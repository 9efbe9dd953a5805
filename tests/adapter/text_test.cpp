/*
 * Lays out numbers with PutDecimal and compares the text with snprintf's for the same width and
 * padding. PutDecimal returns the end of what it wrote and adds no terminator, so the caller
 * places the zero itself.
 */
#include "adapter/text.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace tovix::adapter {
namespace {

// The hand-written number layout against printf's, at the digit-count and sign edges.
TEST(Text, DecimalsAsPrintfLaysThemOut) {
  // The smallest 64-bit value matters most: its magnitude does not fit the signed type, so a plain
  // negation would overflow.
  const std::int64_t values[] = {0,
                                 7,
                                 9,
                                 10,
                                 99,
                                 100,
                                 101,
                                 999,
                                 1000,
                                 65535,
                                 -1,
                                 -9,
                                 -10,
                                 -99,
                                 -100,
                                 -61,
                                 std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()};
  // The width counts the sign, and zeros go between sign and digits: -1 in the layout {3, true} is
  // "-01", and in {6, false} it is four blanks and "-1". A number wider than its field is not cut,
  // so 1000 at width 3 stays "1000".
  const struct {
    int width;
    bool zero_pad;
    const char* format;
  } layouts[] = {{0, false, "%" PRId64},
                 {2, false, "%2" PRId64},
                 {3, true, "%03" PRId64},
                 {6, false, "%6" PRId64},
                 {6, true, "%06" PRId64}};
  for (const auto& l : layouts)
    for (std::int64_t v : values) {
      // The longest text here is the smallest value, 20 characters with its sign, so 64 bytes
      // leave room for the terminator.
      char expected[64], text[64];
      std::snprintf(expected, sizeof expected, l.format, v);
      *PutDecimal(text, v, l.width, l.zero_pad) = '\0';
      EXPECT_STREQ(text, expected) << l.format << " " << v;
      // DecimalText takes no width, so it can be compared with the unpadded layout alone.
      if (l.width == 0) {
        EXPECT_EQ(DecimalText(v), expected);
      }
    }
}

}  // namespace
}  // namespace tovix::adapter
