#include "adapter/channels.h"

#include <gtest/gtest.h>

namespace tovix::adapter {
namespace {

TEST(Channels, CurrentChannelTexts) {
  const struct {
    std::uint32_t word;
    const char* text;
  } cases[] = {
      {5180, "A/36/5.180GHz"},
      {2484, "B/14/2.484GHz"},
      {5745 | kChannelTurboFlag, "T/149/5.745GHz"},
      {2437 | kChannel11gFlag, "G/ 6/2.437GHz"},
      {2412, "B/ 1/2.412GHz"},
      {2512, "B/15/2.512GHz"},  // from 2485 MHz on, 20 MHz per number above 14
      {0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatChannel(c.word), c.text) << c.word;
  EXPECT_EQ(FormatBssChannel(5180), "A/36/5.180GHz");
}

TEST(Channels, SharedBlockEntriesCarryTheNumber) {
  EXPECT_EQ(FormatSharedBssChannel(36), "36 / 5.180GHz");
  EXPECT_EQ(FormatSharedBssChannel(149), "149 / 5.745GHz");
}

TEST(Channels, CodeTableBothWays) {
  const struct {
    int number;
    const char* code;
  } cases[] = {{1, "b2412"},   {13, "b2472"},  {14, "b2484"}, {15, "--"},  {34, "a5170"},
               {36, "a5180"},  {165, "a5825"}, {0, ""},       {166, ""},   {-3, ""},
               {100, "a5500"}, {101, "--"}};
  for (const auto& c : cases) EXPECT_EQ(ChannelNumberToCode(c.number), c.code) << c.number;

  EXPECT_EQ(ChannelCodeToNumber("a5180"), "36");
  EXPECT_EQ(ChannelCodeToNumber("b2484"), "14");
  EXPECT_EQ(ChannelCodeToNumber("--"), "15");  // the first number without a channel
  EXPECT_EQ(ChannelCodeToNumber("A5180"), "0");
  EXPECT_EQ(ChannelCodeToNumber(""), "0");
}

}  // namespace
}  // namespace tovix::adapter
