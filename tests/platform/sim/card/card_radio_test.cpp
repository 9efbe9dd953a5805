// The card as a radio: scanning, choosing and joining a cell, keys and logins, the
// radio switches, losing and finding the link again.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/card/wmi_classes.h"
#include "tests/platform/sim/card/card_fixture.h"

namespace tovix::sim::testing {
using namespace ::tovix::card;
namespace {

// Runs one simulated card through its radio life on a timeline that the tests move by hand. A test
// sets the driver's parameters and the cells in the world, starts the card, calls Advance with
// milliseconds, then reads the result through State, Query or the card's WMI instances. Parameters
// and signal levels go in before the start wherever the first scan has to see them. The card and
// the world are shared state: a fade, a removal or a switch shows in State at once, while finding
// a new cell needs time to pass.
constexpr char kOfficeA[] = "00-0B-6B-00-00-01";
constexpr char kLab[] = "00-0B-6B-00-00-02";
constexpr char kCafe[] = "00-0B-6B-00-00-03";
constexpr char kOfficeB[] = "00-0B-6B-00-00-04";
constexpr char kCorp[] = "00-0B-6B-00-00-05";

using Params = std::vector<std::pair<std::string, std::string>>;

// Pins the scan delay to the millisecond: at 1499 ms the card still scans with an empty list, and
// at 1500 ms the list holds all seven cells, one kBssEntrySize record each.
TEST(CardRadio, ScanResultsArriveOnlyAfterTheScanDelay) {
  CardFixture f;
  f.card->Start();
  f.Advance(1499);
  EXPECT_TRUE(f.card->State().scanning);
  EXPECT_TRUE(f.Query(kOidBssList).empty());
  f.Advance(1);
  EXPECT_EQ(f.Query(kOidBssList).size(), 7 * kBssEntrySize);

  // A requested scan keeps the old list until its own results arrive.
  f.world->Remove(kCafe);
  // The cell is already gone when this scan is requested, so the seven entries still read at 1499
  // ms can only be the earlier list. The sixth-cell count appears 1 ms later, when the new results
  // replace it as a whole.
  ASSERT_EQ(Store(*f.card, "Vovuzod5000_80211_BssIdListScan",
                  {{"UnusedParameter", platform::Variant::I4(0)}}),
            platform::kSOk);
  f.Advance(1499);
  EXPECT_EQ(f.Query(kOidBssList).size(), 7 * kBssEntrySize);
  f.Advance(1);
  EXPECT_EQ(f.Query(kOidBssList).size(), 6 * kBssEntrySize);
}

// One row of the join table. The params are written as driver parameters before the card starts,
// and an empty list leaves the fixture's own settings in force.
struct JoinCase {
  const char* name;
  Params params;
  const char* faded;     // a cell faded out before the start, or null
  const char* expected;  // BSSID joined, "" for none
};

TEST(CardRadio, JoinsTheStrongestCellThatMatchesItsSettings) {
  // The rows differ in one filter at a time. Office names two cells and the stronger wins; with
  // that one faded the same name yields the weaker, while an empty name yields the cafe cell. The
  // hidden cell is joined only when named. A Peer-to-Peer station whose channel list leaves out
  // the cell it looks for opens its own cell, which has an address of its own.
  const JoinCase cases[] = {
      {"no settings: strongest open cell", {}, nullptr, kOfficeA},
      {"by name, two cells: the stronger", {{"ssid", "Office"}}, nullptr, kOfficeA},
      {"by name, the stronger gone", {{"ssid", "Office"}}, kOfficeA, kOfficeB},
      {"any name skips the hidden cell", {}, kOfficeA, kCafe},
      {"hidden cell by its name", {{"ssid", "Secret"}}, nullptr, "00-0B-6B-00-00-07"},
      {"2.4 GHz only", {{"NetBand", "4"}}, nullptr, kCafe},
      {"5 GHz only, 2.4 GHz cell named", {{"ssid", "Cafe"}, {"NetBand", "1"}}, nullptr, ""},
      {"turbo only, no turbo cell", {{"NetBand", "3"}}, nullptr, ""},
      {"Peer-to-Peer cell", {{"ssid", "Party"}, {"bssType", "2"}}, nullptr, "02-11-22-33-44-55"},
      {"Peer-to-Peer cell, infrastructure asked",
       {{"ssid", "Party"}, {"bssType", "1"}},
       nullptr,
       ""},
      {"Peer-to-Peer on another channel: own cell",
       {{"ssid", "Party"}, {"bssType", "2"}, {"clist", "b2437"}},
       nullptr,
       "02-03-7F-00-00-01"},
      {"security on, open cell", {{"ssid", "Office"}, {"privacyInvoked", "1"}}, nullptr, ""},
      {"open settings, WEP cell", {{"ssid", "Lab"}}, nullptr, ""},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row keeps the parameters and fades of one row out of the next.
    CardFixture f;
    f.SetParams(c.params);
    // Level 0 puts the cell out of range. It must happen before Start, or the card could join the
    // cell first and the row would test roaming instead of choosing.
    if (c.faded) f.world->SetSignal(c.faded, 0);
    f.card->Start();
    // Ten seconds is well past the two seconds a join takes, so a row that expects no cell shows a
    // refusal and not a join still on its way.
    f.Advance(10'000);
    const CardState state = f.card->State();
    EXPECT_EQ(state.bssid, c.expected);
    // A station that opened its own Peer-to-Peer cell counts as associated too, since that row
    // also has a BSSID to expect.
    EXPECT_EQ(state.associated, *c.expected != '\0');
  }
}

// The card joins only if the key text unscrambles under its own configuration id, has the stated
// length and sits in the slot that defaultKey selects. Slots count from 0 in the parameters, so
// the row called key 2 uses key1 and defaultKey 1. The lengths are in bytes: 5 for a 40-bit key,
// 13 for a 104-bit one.
TEST(CardRadio, WepCellTakesOnlyKeysScrambledUnderTheCardCfgId) {
  const auto key0 = std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89};
  const auto key1 = Bytes("lab-secret-13");
  struct Case {
    const char* name;
    Params keys;
    bool joins;
  } cases[] = {
      {"key 1, scrambled",
       {{"key0", platform::crypto::ToHexText(Scramble(key0))},
        {"keyLength0", "5"},
        {"defaultKey", "0"}},
       true},
      {"key 2, 104 bits",
       {{"key1", platform::crypto::ToHexText(Scramble(key1))},
        {"keyLength1", "13"},
        {"defaultKey", "1"}},
       true},
      {"scrambled under another id",
       {{"key0",
         platform::crypto::ToHexText(Scramble(key0, "11111111-2222-3333-4444-555555555555"))},
        {"keyLength0", "5"}},
       false},
      {"in clear", {{"key0", platform::crypto::ToHexText(key0)}, {"keyLength0", "5"}}, false},
      {"right key, sent with an empty slot",
       {{"key0", platform::crypto::ToHexText(Scramble(key0))},
        {"keyLength0", "5"},
        {"defaultKey", "2"}},
       false},
      {"length short by one",
       {{"key0", platform::crypto::ToHexText(Scramble(key0))}, {"keyLength0", "4"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardFixture f;
    // privacyInvoked has to be on here: with open settings the card passes over this WEP cell
    // whatever its keys are, and the refusals below would prove nothing about the keys.
    f.SetParams({{"ssid", "Lab"}, {"NetBand", "4"}, {"privacyInvoked", "1"}});
    f.SetParams(c.keys);
    f.StartAndSettle();
    EXPECT_EQ(f.card->State().associated, c.joins);
    if (c.joins) {
      EXPECT_EQ(f.card->State().bssid, kLab);
    }
  }
}

// Both passwords have ten characters, so the stated length of 10 fits each of them and only the
// content can decide the join.
TEST(CardRadio, LeapCellTakesTheRightLogin) {
  for (const auto& [password, joins] : {std::pair{"wonderland", true}, {"wonderlamp", false}}) {
    SCOPED_TRACE(password);
    CardFixture f;
    // The user name goes in as plain text, the password scrambled and written as hex. Its length
    // parameter counts the characters of the plain password, not the hex digits.
    f.SetParams({{"ssid", "Corp"},
                 {"leapEnabled", "1"},
                 {"leapUserName", "alice"},
                 {"leapUserNameLength", "5"},
                 {"leapUserPasswd", platform::crypto::ToHexText(Scramble(Bytes(password)))},
                 {"leapUserPasswdLength", "10"}});
    f.StartAndSettle();
    EXPECT_EQ(f.card->State().associated, joins);
    if (joins) {
      EXPECT_EQ(f.card->State().bssid, kCorp);
    }
  }
}

// The radio is on only while the hardware switch and the driver's setting are both on. The test
// turns each off in turn, and either one alone drops the link.
TEST(CardRadio, RadioOffAndHardwareSwitchDropTheLinkUntilBothAreOn) {
  CardFixture f;
  f.StartAndSettle();
  ASSERT_TRUE(f.card->State().associated);

  // No time passes between the switch and the checks: the link, the radio state and the scan list
  // must all be cleared by the call itself.
  f.card->SetHardwareSwitch(false);
  EXPECT_FALSE(f.card->State().associated);
  EXPECT_EQ(Le32(f.Query(kOidRadioState), 0), 0u);
  EXPECT_TRUE(f.Query(kOidBssList).empty());
  // The driver's own setting stays on, but the switch keeps the radio off.
  ASSERT_EQ(Store(*f.card, "Vovuzod5000_RadioEnable", {{"Value", platform::Variant::I4(1)}}),
            platform::kSOk);
  // Long enough for several scans and joins, so a store that wrongly overrode the switch would
  // show up as a link.
  f.Advance(10'000);
  EXPECT_FALSE(f.card->State().associated);

  f.card->SetHardwareSwitch(true);
  // Two seconds cover the 1500 ms scan and the join after it. The card finds its cell again
  // without a restart or a further write.
  f.Advance(2000);
  EXPECT_TRUE(f.card->State().associated);
  EXPECT_EQ(Le32(f.Query(kOidRadioState), 0), 1u);

  ASSERT_EQ(Store(*f.card, "Vovuzod5000_RadioEnable", {{"Value", platform::Variant::I4(0)}}),
            platform::kSOk);
  EXPECT_FALSE(f.card->State().associated);
  EXPECT_FALSE(f.card->State().radio_on);
}

TEST(CardRadio, RadioStaysOffWhenTheDriverKeySaysSo) {
  CardFixture f;
  // Written before the start, because the card takes its radio setting from the driver key when it
  // starts.
  f.SetParam("radioEnable", "0");
  f.StartAndSettle();
  EXPECT_FALSE(f.card->State().radio_on);
  EXPECT_FALSE(f.card->State().associated);
}

// A timeline: the AP fades, the card roams to the weaker one of the same name; that
// one disappears and the link is gone; the first returns and the link comes back.
TEST(CardRadio, LinkDropsWhenItsCellFadesAndReturnsWithIt) {
  CardFixture f;
  f.SetParam("ssid", "Office");
  f.StartAndSettle();
  EXPECT_EQ(f.card->State().bssid, kOfficeA);

  // StartAndSettle has already used 2.5 s, so 7.5 s more makes the 10 s mark.
  f.Advance(7500);  // t = 10 s
  // One step under kLossLevel is enough to lose the link at once. The cell is still in the world,
  // only too weak to keep.
  f.world->SetSignal(kOfficeA, kLossLevel - 1);
  EXPECT_FALSE(f.card->State().associated);
  f.Advance(2000);
  EXPECT_EQ(f.card->State().bssid, kOfficeB);

  f.Advance(8000);  // t = 20 s
  // The first cell is still below the loss level, so no cell of this name is left to join and the
  // card stays unlinked through the next ten seconds.
  f.world->Remove(kOfficeB);
  EXPECT_FALSE(f.card->State().associated);
  f.Advance(10'000);
  EXPECT_FALSE(f.card->State().associated);

  // Restore also undoes the fade: the cell comes back at its described level, not at the one set
  // above.
  f.world->Restore(kOfficeA);  // t = 30 s: back within one search interval and a join
  f.Advance(7000);
  EXPECT_EQ(f.card->State().bssid, kOfficeA);
}

TEST(CardRadio, CountsFramesAndReportsRatesWhileLinked) {
  CardFixture f;
  f.card->Start();
  // The counters run from the join, so the ten seconds that follow give 23 * 10 = 230 frames sent
  // and 61 * 10 = 610 received. A join one second later would give 207 and 549.
  f.Advance(2000);  // joined at 2 s
  f.Advance(10'000);
  CardState s = f.card->State();
  EXPECT_EQ(s.xmit_ok, 230u);  // 23 and 61 frames a second
  EXPECT_EQ(s.rcv_ok, 610u);
  EXPECT_EQ(s.rssi, 45);
  EXPECT_EQ(s.xmit_rate, 54u);
  EXPECT_EQ(s.channel_word, 5180u);

  f.card->SetHardwareSwitch(false);
  // A minute of counting would add 1380 sent frames; the total must stay at 230. Rate and signal
  // describe the present link, so they drop to 0 instead of holding.
  f.Advance(60'000);
  s = f.card->State();
  EXPECT_EQ(s.xmit_ok, 230u);  // counters hold while unlinked
  EXPECT_EQ(s.xmit_rate, 0u);
  EXPECT_EQ(s.rssi, 0);

  f.card->Stop();
  f.card->Start();
  EXPECT_EQ(f.card->State().xmit_ok, 0u);  // a restarted driver counts afresh
}

// The rate depends on the level and on what NetBand allows. The cafe cell at level 25 gives 11
// under 802.11b alone but 36 once 802.11g is allowed, and at level 15 the 802.11b rate of 5.5 is
// reported as the whole number 5.
TEST(CardRadio, RatesFollowTheSignalAndTheBand) {
  struct Case {
    int level;
    const char* bssid;
    Params params;
    std::uint32_t rate;
  } cases[] = {
      {45, kOfficeA, {{"ssid", "Office"}}, 54},
      {22, kOfficeA, {{"ssid", "Office"}}, 24},
      {12, kOfficeA, {{"ssid", "Office"}}, 12},
      {25, kCafe, {{"ssid", "Cafe"}, {"NetBand", "4"}}, 11},   // 802.11b only
      {25, kCafe, {{"ssid", "Cafe"}, {"NetBand", "12"}}, 36},  // 802.11g allowed
      {15, kCafe, {{"ssid", "Cafe"}, {"NetBand", "4"}}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    CardFixture f;
    f.SetParams(c.params);
    // Levels are set before the start. Without silencing the others, an Office cell lowered to 12
    // could lose to the second cell of the same name.
    for (const auto& cell : f.world->cells()) {  // only the cell under test in range
      f.world->SetSignal(MacText(cell.bssid), MacText(cell.bssid) == c.bssid ? c.level : 0);
    }
    f.StartAndSettle();
    EXPECT_EQ(f.card->State().bssid, c.bssid);
    EXPECT_EQ(f.card->State().rcv_rate, c.rate);
  }
}

// A WlanConfig write replaces the running settings at once and reassociates, but it lives only
// until the card stops.
TEST(CardRadio, WlanConfigWriteReassociatesWithTheNewSettings) {
  CardFixture f;
  f.StartAndSettle();
  ASSERT_EQ(f.card->State().bssid, kOfficeA);

  // The arrays go in at fixed sizes, padded with zeros: 37 bytes for the id, 32 for the name, 16
  // for the key. The length values say how much counts, so ssidLen 3 makes the name Lab and
  // key0Length 5 makes a 40-bit key.
  std::vector<std::uint8_t> id = Bytes(kCardCfgId);
  id.resize(37, 0);
  std::vector<std::uint8_t> ssid = Bytes("Lab");
  ssid.resize(32, 0);
  std::vector<std::uint8_t> key = Scramble({0x01, 0x23, 0x45, 0x67, 0x89});
  key.resize(16, 0);
  using platform::Variant;
  const platform::HResult hr = Store(*f.card, "Vovuzod5000_WlanConfig",
                                     {{"version", Variant::I4(2)},
                                      {"cardCfgId", Variant::ByteArray(id)},
                                      {"ssid", Variant::ByteArray(ssid)},
                                      {"ssidLen", Variant::I4(3)},
                                      {"bssType", Variant::I4(1)},
                                      {"bEnableSecurity", Variant::Bool(1)},
                                      {"defaultKeyIndex", Variant::I4(0)},
                                      {"key0", Variant::ByteArray(key)},
                                      {"key0Length", Variant::I4(5)},
                                      {"netBand", Variant::I4(4)}});
  ASSERT_EQ(hr, platform::kSOk);
  // The accepted write drops the old link immediately; the new cell follows after a scan and a
  // join.
  EXPECT_FALSE(f.card->State().associated);
  f.Advance(2000);
  EXPECT_EQ(f.card->State().bssid, kLab);

  // What the driver cannot take is refused and changes nothing.
  EXPECT_EQ(Store(*f.card, "Vovuzod5000_WlanConfig", {{"ssidLen", Variant::I4(33)}}),
            platform::kWbemEInvalidParameter);
  EXPECT_EQ(Store(*f.card, "Vovuzod5000_WlanConfig",
                  {{"key0", Variant::ByteArray(std::vector<std::uint8_t>(17))}}),
            platform::kWbemEInvalidParameter);
  // Refused writes, a name length of 33 and a key array of 17 bytes, must not even cost the link,
  // let alone alter the settings.
  EXPECT_TRUE(f.card->State().associated);

  // The written settings read back as written; a restart takes the registry's again.
  platform::Variant v;
  // The name reads back with its zero padding, all 32 bytes, not cut to ssidLen.
  f.card->WmiInstance("Vovuzod5000_WlanConfig")->Get("ssid", &v, nullptr);
  EXPECT_EQ(cim::ToBytes(v), ssid);
  f.card->Stop();
  f.card->Start();
  f.Advance(2000);
  EXPECT_EQ(f.card->State().bssid, kOfficeA);
}

TEST(CardRadio, StoppedCardAnswersNothing) {
  CardFixture f;
  f.StartAndSettle();
  f.card->Stop();
  // Starts at 0, so the error checked below must have been set by the query.
  platform::WinError e = 0;
  f.Query(kOid8023CurrentAddress, 6, &e);
  EXPECT_EQ(e, platform::kErrorGenFailure);
  EXPECT_EQ(f.card->WmiInstance("Vovuzod5000_DiagEverything"), nullptr);
  EXPECT_FALSE(f.card->State().associated);
  EXPECT_FALSE(f.card->running());
}

TEST(CardRadio, DriftIsBoundedAndRepeatsForTheSameSeed) {
  auto radio = DefaultRadio();
  // The first cell has level 45, so a drift of 4 keeps each reading from 41 to 49.
  radio["bss"][0]["drift"] = 4;
  std::vector<int> first;
  for (int run = 0; run < 2; ++run) {
    CardFixture f(WindowsClass::kNt5, radio);
    f.StartAndSettle();
    std::vector<int> seen;
    for (int s = 0; s < 20; ++s) {
      seen.push_back(f.card->State().rssi);
      f.Advance(1000);
    }
    for (const int rssi : seen) {
      EXPECT_GE(rssi, 41);
      EXPECT_LE(rssi, 49);
    }
    // Without this check a signal that never moved would pass both the bounds and the comparison
    // of the runs.
    EXPECT_GT(std::set<int>(seen.begin(), seen.end()).size(), 1u);
    if (run == 0)
      first = seen;
    else
      EXPECT_EQ(seen, first);
  }
}

// The data-collection thread polls while the user-interface thread writes and the
// machine's timeline changes the world and the card (run under the thread sanitizer).
TEST(CardRadio, SurvivesPollsWritesAndWorldChangesFromSeveralThreads) {
  CardFixture f(WindowsClass::kNt5);
  f.card->Start();
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    std::vector<std::uint8_t> buffer(64 * kBssEntrySize);
    std::uint32_t returned = 0;
    while (!stop) {
      f.card->QueryGlobalStats(kOidDiagBlock, buffer.data(), kDiagBlockSize, &returned);
      f.card->QueryGlobalStats(kOidBssList, buffer.data(), 64 * kBssEntrySize, &returned);
      // The instance is null whenever the poll lands between a Stop and the next Start, so it is
      // tested before use.
      if (auto diag = f.card->WmiInstance("Vovuzod5000_DiagEverything")) {
        platform::Variant v;
        diag->Get("VovRcvRssi", &v, nullptr);
      }
    }
  });
  std::thread writer([&] {
    while (!stop) {
      Store(*f.card, "Vovuzod5000_80211_BssIdListScan",
            {{"UnusedParameter", platform::Variant::I4(0)}});
      f.card->State();
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Even steps put the cell at 3 and odd ones at 45. The switch is off at each multiple of 7,
    // and the card restarts at steps 0, 50, 100 and 150. A step of 700 ms is shorter than the scan
    // delay, so these changes also land in the middle of scans.
    f.world->SetSignal(kOfficeA, i % 2 ? 45 : 3);
    f.card->SetHardwareSwitch(i % 7 != 0);
    if (i % 50 == 0) {
      f.card->Stop();
      f.card->Start();
    }
    f.Advance(700);
  }
  // Must come before the joins: both threads loop until they see it, and a join would otherwise
  // wait forever.
  stop = true;
  poller.join();
  writer.join();
  // The last step, 199, already leaves the switch on and the level at 45. Setting both again keeps
  // the final check independent of the loop's arithmetic.
  f.card->SetHardwareSwitch(true);
  f.world->SetSignal(kOfficeA, 45);
  f.card->Stop();  // where it roamed meanwhile depends on the threads; a restart does not
  f.card->Start();
  f.Advance(10'000);
  EXPECT_EQ(f.card->State().bssid, kOfficeA);
}

}  // namespace
}  // namespace tovix::sim::testing
