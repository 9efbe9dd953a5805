/*
 * Switches radios on simulated machines and follows the request to the places where it leaves a
 * trace: the user's setting, the value in the driver's registry key and the card itself.
 * RadioControl takes the machine's system and its facts, and the outcome differs by Windows
 * version. On 98 the request travels through shared blocks, on NT4 the card keeps its state, and
 * on the other versions tested the driver key and the card both change.
 */
#include "adapter/radio.h"

#include <gtest/gtest.h>

#include "platform/reg_key.h"
#include "tests/adapter/machine.h"

namespace tovix::adapter::testing {
namespace {

// Reads the wanted state from the user's settings. The start value -1 keeps a settings key that
// cannot be opened apart from a stored 0 or 1.
std::int32_t SettingsRadio(AdapterMachine& m) {
  platform::RegKey key(m.system().registry);
  std::int32_t value = -1;
  if (key.Open(platform::kHkeyCurrentUser, kSettingsKey)) key.ReadDword(kRadioEnableValue, value);
  return value;
}

// Reads the value of the same name from a driver's key, where it is a string and not a DWORD. An
// answer of "(none)" means that no state was read.
std::string DriverKeyRadio(AdapterMachine& m, const std::string& path) {
  platform::RegKey key(m.system().registry);
  std::string value = "(none)";
  if (key.Open(platform::kHkeyLocalMachine, path)) key.ReadString(kRadioEnableValue, value);
  return value;
}

TEST(Radio, SwitchingAllRadiosTellsEveryDriverAndRecordsTheWantedState) {
  for (const char* version : {"xp", "2000", "95", "98se", "me"}) {
    SCOPED_TRACE(version);
    AdapterMachine m(ForVersion(version));
    m.Settle();
    RadioControl radio(m.system(), m.facts);
    const std::string name = m.card().InstanceName();
    std::vector<std::string> switched, failed;
    EXPECT_TRUE(radio.SetRadioAll(false, &switched, &failed));
    EXPECT_EQ(switched, std::vector<std::string>{name});
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(SettingsRadio(m), 0);
    EXPECT_EQ(DriverKeyRadio(m, m.card().DriverKeyPath()), "0");
    EXPECT_FALSE(m.card().State().radio_on);
    std::int32_t state = -1;
    ASSERT_TRUE(radio.GetRadioState(name, &state));
    EXPECT_EQ(state, 0);

    switched.clear();
    EXPECT_TRUE(radio.SetRadioAll(true, &switched, &failed));
    EXPECT_EQ(SettingsRadio(m), 1);
    EXPECT_EQ(DriverKeyRadio(m, m.card().DriverKeyPath()), "1");
    ASSERT_TRUE(radio.GetRadioState(name, &state));
    EXPECT_EQ(state, 1);
  }
}

// The card is listed as switched although its state stays at 1: on NT4 that list tells which
// drivers answered, not which radios changed. The user's setting does become 0, so setting and
// card differ afterwards.
TEST(Radio, Nt4OnlyAsksTheDriverWhetherItAnswers) {
  AdapterMachine m(ForVersion("nt4"));
  m.Settle();
  RadioControl radio(m.system(), m.facts);
  std::vector<std::string> switched, failed;
  EXPECT_TRUE(radio.SetRadioAll(false, &switched, &failed));
  EXPECT_EQ(switched, std::vector<std::string>{m.card().InstanceName()});
  EXPECT_EQ(SettingsRadio(m), 0);
  EXPECT_EQ(DriverKeyRadio(m, m.card().DriverKeyPath()), "1");  // as installed
  std::int32_t state = -1;
  ASSERT_TRUE(radio.GetRadioState(m.card().InstanceName(), &state));
  EXPECT_EQ(state, 1);
  EXPECT_FALSE(radio.GetRadioState("NOSUCH", &state));
}

// An empty adapter list is no failure: the call succeeds with both lists empty, and the setting
// still changes.
TEST(Radio, WithoutAnAdapterOnlyTheSettingIsWritten) {
  nlohmann::json description = DefaultJson();
  description["adapters"] = nlohmann::json::array();
  AdapterMachine m(description);
  RadioControl radio(m.system(), m.facts);
  std::vector<std::string> switched, failed;
  EXPECT_TRUE(radio.SetRadioAll(false, &switched, &failed));
  EXPECT_TRUE(switched.empty());
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(SettingsRadio(m), 0);
  std::int32_t state = -1;
  EXPECT_FALSE(radio.GetRadioState("Wireless LAN Card a/b", &state));
}

TEST(Radio, TheWantedStateIsKeptEvenWhenTheDriverRefusesIt) {
  AdapterMachine m(ForVersion("me"));
  RadioControl radio(m.system(), m.facts);
  const std::string net = "SYSTEM\\CurrentControlSet\\Services\\Class\\Net\\";
  // The four characters in the brackets name the Net key. The value is written to 0001 although
  // the call as a whole answers false, because no card has this name.
  EXPECT_FALSE(radio.SetRadio("[0001]Not a card", 0));
  EXPECT_EQ(DriverKeyRadio(m, net + "0001"), "0");
  // Asks for 1 while the key holds 0, so a write to 0001 would show.
  EXPECT_FALSE(radio.SetRadio("[01]", 1));  // too short to name a key: nothing is written
  EXPECT_EQ(DriverKeyRadio(m, net + "0001"), "0");
}

// The machine has to be opened first, since the shared block is taken from its context. After a
// request the machine settles again before the card is looked at.
TEST(Radio, On98TheRequestGoesThroughTheSharedBlocks) {
  AdapterMachine m(ForVersion("98"));
  m.Open();
  m.Settle();
  RadioControl radio(m.system(), m.facts);
  bool on = false;
  EXPECT_TRUE(radio.GetSharedBlockRadioState(m.context->sharedBlock, &on));
  EXPECT_TRUE(on);
  EXPECT_TRUE(radio.SetSharedBlockRadioAll(false));
  EXPECT_EQ(SettingsRadio(m), 0);
  m.Settle(1);
  EXPECT_FALSE(m.card().State().radio_on);
  EXPECT_TRUE(radio.GetSharedBlockRadioState(m.context->sharedBlock, &on));
  EXPECT_FALSE(on);

  // Only Net keys 0000-0098 are looked at.
  platform::Registry& hive = m.machine->machine_registry();
  const std::string net = "System\\CurrentControlSet\\Services\\Class\\Net\\";
  // Moves the block's address from key 0001 to 0099, just past the range. The radio is off at this
  // point, so if it is still off after a request to switch on, the request did not reach the block
  // through 0099.
  platform::RegKey card(hive), far(hive);
  ASSERT_TRUE(card.Open(platform::kHkeyLocalMachine, net + "0001"));
  std::int32_t address = 0;
  ASSERT_TRUE(card.ReadDword("SharedAddress", address));
  ASSERT_TRUE(card.DeleteValue("SharedAddress"));
  ASSERT_TRUE(far.Create(platform::kHkeyLocalMachine, net + "0099"));
  ASSERT_TRUE(far.WriteDword("SharedAddress", address));
  radio.SetSharedBlockRadioAll(true);
  m.Settle(1);
  EXPECT_FALSE(m.card().State().radio_on);
}

}  // namespace
}  // namespace tovix::adapter::testing
