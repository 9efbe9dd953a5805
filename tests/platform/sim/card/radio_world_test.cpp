// The radio section of a machine description, and the world it builds.
#include "platform/sim/card/radio_world.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tovix::sim {
using namespace ::tovix::card;
namespace {

using nlohmann::json;

// Turns short JSON texts into a RadioWorld and checks both outcomes: a faulty description yields
// no world and one message that starts with the path of the field, a good one yields cells that
// can be looked up, faded, removed and restored. Parse is the way in for the written descriptions.
// json::parse throws on malformed text, so the faulty rows are valid JSON with wrong content.
// Tests that use a world first assert that it exists and print the error if it does not.
std::unique_ptr<RadioWorld> Parse(const std::string& text, platform::Clock& clock,
                                  std::string* error) {
  return RadioWorld::FromJson(json::parse(text), clock, error);
}

// Each row must fail with exactly its own message. Paths count from 0, so the second cell is
// bss[1]. The rows also fix which check speaks: channel 37 without a band is judged as a 5 GHz
// channel, channel 15 with band b against the range 1 to 14, and a key with the digits zz is
// reported for its digits. The last row shows that an address counts as the same one with colons
// and small letters.
TEST(RadioWorld, DescriptionErrorsNameTheField) {
  const struct {
    const char* radio;
    const char* error;
  } cases[] = {
      {R"([])", "radio: expected an object"},
      {R"({"bss": [], "sead": 1})", "radio.sead: unknown field"},
      {R"({"scan_delay_ms": -1})", "radio.scan_delay_ms: expected 0 to 600000"},
      {R"({"bss": {}})", "radio.bss: expected an array"},
      {R"({"bss": [{"bssid": "00-0B-6B-00-00-01", "channel": 1}]})", "radio.bss[0].ssid: missing"},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00", "channel": 1}]})",
       "radio.bss[0].bssid: expected six hex bytes as 00-0B-6B-00-00-01"},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00-01"}]})",
       "radio.bss[0].channel: expected one of channel or channel_word"},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00-01", "channel": 1},
                   {"ssid": "b", "bssid": "00-0b-6b-00-00-02", "channel": 37}]})",
       "radio.bss[1].channel: not a 5 GHz channel"},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00-01", "channel": 15, "band": "b"}]})",
       "radio.bss[0].channel: 2.4 GHz channels are 1 to 14"},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00-01", "channel": 6, "band": "n"}]})",
       "radio.bss[0].band: expected \"a\", \"b\", \"g\" or \"t\""},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00-01", "channel_word": 3000}]})",
       "radio.bss[0].channel_word: frequency outside the 2.4, 5 and 6 GHz bands"},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00-01", "channel": 1, "signal": 101}]})",
       "radio.bss[0].signal: expected 0 to 100"},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00-01", "channel": 1,
                    "wep": {"keys": [{"hex": "0123"}]}}]})",
       "radio.bss[0].wep.keys[0]: a key has 5, 13 or 16 bytes (40, 104 or 128 bits)"},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00-01", "channel": 1,
                    "wep": {"keys": [{"hex": "01234567zz"}]}}]})",
       "radio.bss[0].wep.keys[0].hex: expected hex digits"},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00-01", "channel": 1, "privacy": 1}]})",
       "radio.bss[0].privacy: on, but neither wep keys nor leap are given"},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00-01", "channel": 1, "privacy": false,
                    "leap": {"user": "u", "password": "p"}}]})",
       "radio.bss[0].privacy: off, but wep keys or leap are given"},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00-01", "channel": 1,
                    "network_type": "adhoc"}]})",
       "radio.bss[0].network_type: expected \"infrastructure\" or \"peer-to-peer\""},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00-01", "channel": 1, "ap_ip": "10.0.0"}]})",
       "radio.bss[0].ap_ip: expected a dotted IPv4 address"},
      {R"({"bss": [{"ssid": "a", "bssid": "00-0B-6B-00-00-01", "channel": 1},
                   {"ssid": "b", "bssid": "00:0b:6b:00:00:01", "channel": 2}]})",
       "radio.bss[1].bssid: used by an earlier cell"},
  };
  platform::ManualClock clock;
  for (const auto& c : cases) {
    // Fresh for each row, so a message left from the row before cannot satisfy the comparison.
    std::string error;
    EXPECT_EQ(Parse(c.radio, clock, &error), nullptr) << c.radio;
    EXPECT_EQ(error, c.error);
  }
}

TEST(RadioWorld, ChannelsBecomeChannelWords) {
  platform::ManualClock clock;
  std::string error;
  const auto world = Parse(R"({"bss": [
      {"ssid": "b", "bssid": "00-00-00-00-00-01", "channel": 14},
      {"ssid": "g", "bssid": "00-00-00-00-00-02", "channel": 6, "band": "g"},
      {"ssid": "a", "bssid": "00-00-00-00-00-03", "channel": 36},
      {"ssid": "t", "bssid": "00-00-00-00-00-04", "channel": 149, "band": "t"},
      {"ssid": "w", "bssid": "00-00-00-00-00-05", "channel_word": 5200},
      {"ssid": "k", "bssid": "00-00-00-00-00-06", "channel": 1, "privacy": 3,
       "wep": {"unique_key": {"text": "abcde"}}}]})",
                           clock, &error);
  ASSERT_NE(world, nullptr) << error;
  const auto& cells = world->cells();
  EXPECT_EQ(cells[0].channel_word, 2484u);
  EXPECT_EQ(cells[1].channel_word, 2437u | kChannel11g);
  EXPECT_EQ(cells[2].channel_word, 5180u);
  EXPECT_EQ(cells[3].channel_word, 5745u | kChannelTurbo);
  EXPECT_EQ(cells[4].channel_word, 5200u);
  EXPECT_EQ(cells[5].privacy, 3u);
  // The unique key takes index 4, behind the four numbered slots 0 to 3. The extra parentheses
  // keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(cells[5].wep_keys[4], (KeyBytes{'a', 'b', 'c', 'd', 'e'}));
  // The way back from frequency to channel number, including the irregular channel 14.
  EXPECT_EQ(ChannelNumber(2484), 14u);
  EXPECT_EQ(ChannelNumber(5745), 149u);
}

// Follows one cell through the three kinds of change, with a second cell left alone so that the
// audible count shows the effect.
TEST(RadioWorld, FadeRemoveAndRestore) {
  platform::ManualClock clock;
  std::string error;
  const auto world = Parse(R"({"bss": [
      {"ssid": "a", "bssid": "00-00-00-00-00-01", "channel": 1, "signal": 30},
      {"ssid": "b", "bssid": "00-00-00-00-00-02", "channel": 2}]})",
                           clock, &error);
  ASSERT_NE(world, nullptr) << error;
  // The lookup accepts colons although the description used dashes.
  EXPECT_TRUE(world->Has("00:00:00:00:00:01"));
  EXPECT_FALSE(world->Has("00-00-00-00-00-09"));
  EXPECT_EQ(world->Audible().size(), 2u);

  // A cell at level 0 drops out of Audible, and a later SetSignal brings it back without a
  // Restore.
  world->SetSignal("00-00-00-00-00-01", 0);  // out of range
  EXPECT_EQ(world->Audible().size(), 1u);
  world->SetSignal("00-00-00-00-00-01", 12);
  EXPECT_EQ(world->Find({0, 0, 0, 0, 0, 1})->level, 12);
  world->Remove("00-00-00-00-00-01");
  // After Remove the lookup finds nothing at all, unlike a cell that is merely weak.
  EXPECT_FALSE(world->Find({0, 0, 0, 0, 0, 1}));
  world->Restore("00-00-00-00-00-01");
  // Restore takes the level from the description, 30, and not the 12 set just before the removal.
  EXPECT_EQ(world->Find({0, 0, 0, 0, 0, 1})->level, 30);  // as described

  // A null value stands for a description with no radio section and gives an empty world, whereas
  // an array in its place is an error, as the first row of the error table shows.
  const auto empty = RadioWorld::FromJson(json(), clock, &error);  // no radio section
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->Audible().empty());
}

}  // namespace
}  // namespace tovix::sim
