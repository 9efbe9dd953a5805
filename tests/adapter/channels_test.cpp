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

// The bands of a card of today, each edge on both sides; the original card's texts above
// stay as they were.
TEST(Channels, EveryBandOfToday) {
  const struct {
    std::uint32_t word;
    const char* text;
  } cases[] = {
      {2472, "B/13/2.472GHz"},
      {2484 | kChannel11gFlag, "G/14/2.484GHz"},
      {5160, "A/32/5.160GHz"},
      {5720, "A/144/5.720GHz"},
      {5845, "A/169/5.845GHz"},
      {5885, "A/177/5.885GHz"},
      {4920, "A/184/4.920GHz"},  // Japan's 4.9 GHz channels
      {5925, "A/185/5.925GHz"},
      {5935, "E/ 2/5.935GHz"},
      {5955, "E/ 1/5.955GHz"},
      {6115, "E/33/6.115GHz"},
      {7115, "E/233/7.115GHz"},
      {7125, "E/235/7.125GHz"},
      // Frequencies no band holds: a driver's mistake, shown as unknown.
      {7130, "--"},
      {0xFFFF, "--"},
      {2411, "--"},
      {2901, "--"},
      {4909, "--"},
      {1 | kChannel11gFlag, "--"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatChannel(c.word), c.text) << c.word;
    EXPECT_EQ(FormatBssChannel(c.word), c.text) << c.word;
  }
  // A cell's word of 0 is not a channel either (the current channel's 0 is "none").
  EXPECT_EQ(FormatBssChannel(0), "--");
  EXPECT_EQ(FormatChannel(0), "");
  EXPECT_EQ(ChannelNumber(0), 0);
  EXPECT_EQ(BandLetter(5955), 'E');
}

TEST(Channels, SharedBlockEntriesCarryTheNumber) {
  EXPECT_EQ(FormatSharedBssChannel(36), "36 / 5.180GHz");
  EXPECT_EQ(FormatSharedBssChannel(149), "149 / 5.745GHz");
}

TEST(Channels, CodeTableBothWays) {
  const struct {
    int number;
    const char* code;
  } cases[] = {{1, "b2412"},
               {13, "b2472"},
               {14, "b2484"},
               {15, "--"},
               {34, "a5170"},
               {36, "a5180"},
               {165, "a5825"},
               {0, ""},
               {166, ""},
               {-3, ""},
               {100, "a5500"},
               {101, "--"},
               // today's 5 GHz channels beyond the original table's
               {144, "a5720"},
               {68, "a5340"},
               {169, "a5845"},
               {177, "a5885"},
               {170, ""},
               {178, ""}};
  for (const auto& c : cases) EXPECT_EQ(ChannelNumberToCode(c.number), c.code) << c.number;

  EXPECT_EQ(ChannelCodeToNumber("a5180"), "36");
  EXPECT_EQ(ChannelCodeToNumber("b2484"), "14");
  EXPECT_EQ(ChannelCodeToNumber("--"), "15");  // the first number without a channel
  EXPECT_EQ(ChannelCodeToNumber("A5180"), "0");
  EXPECT_EQ(ChannelCodeToNumber(""), "0");
  EXPECT_EQ(ChannelCodeToNumber("a5885"), "177");
  EXPECT_EQ(ChannelCodeToNumber("a5720"), "144");
}

}  // namespace
}  // namespace tovix::adapter
