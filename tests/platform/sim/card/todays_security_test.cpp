// A card of today among cells of today: what it says it can do, how it reports the cells'
// suites, and the passphrases and logins it checks before it links.
#include <gtest/gtest.h>

#include "platform/card/driver_contract.h"
#include "platform/card/wmi_classes.h"
#include "platform/crypto/stored_key.h"
#include "tests/platform/sim/card/card_fixture.h"

namespace tovix::sim::testing {
using namespace ::tovix::card;
namespace todays {
namespace {

// Each test builds a CardFixture from a Windows class, a radio in JSON and a card description,
// starts it, and reads the outcome back through WMI, an OID query or the driver's State(). The
// description sets the generation: TodaysCard gives the new abilities, while a default
// CardDescription is the original card. Settings reach the card by two routes, as text parameters
// set before the start or as a WMI configuration written while it runs, and on both the secret is
// expected to have gone through Scramble. Cells are told apart by their BSSID text, so the
// constants and the JSON have to agree.
constexpr char kWpa2[] = "00-0B-6B-00-00-21";
constexpr char kWpa3[] = "00-0B-6B-00-00-22";
constexpr char kMixed[] = "00-0B-6B-00-00-23";
constexpr char kCorp[] = "00-0B-6B-00-00-24";
constexpr char kOwe[] = "00-0B-6B-00-00-25";

// The order of the cells is part of the contract: the scan test compares entry i of the list with
// the i-th expected value and counts on seven entries. A cell added or moved here needs the same
// change there.
nlohmann::json TodaysRadio() {
  return nlohmann::json::parse(R"({
    "bss": [
      {"ssid": "Open", "bssid": "00-0B-6B-00-00-01", "channel": 1, "signal": 20},
      {"ssid": "Wep", "bssid": "00-0B-6B-00-00-02", "channel": 6, "signal": 20,
       "wep": {"keys": [{"hex": "0123456789"}]}},
      {"ssid": "Home", "bssid": "00-0B-6B-00-00-21", "channel": 1, "signal": 60,
       "security": "wpa2-personal", "passphrase": "correct horse"},
      {"ssid": "Home3", "bssid": "00-0B-6B-00-00-22", "channel": 36, "signal": 60,
       "security": "wpa3-personal", "passphrase": "staple-2026"},
      {"ssid": "Mixed", "bssid": "00-0B-6B-00-00-23", "channel": 44, "signal": 60,
       "security": "wpa2-personal/wpa3-personal", "passphrase": "espresso!"},
      {"ssid": "Corp", "bssid": "00-0B-6B-00-00-24", "channel": 149, "signal": 60,
       "security": "wpa2-enterprise",
       "eap": {"method": "TTLS", "identity": "alice", "password": "wonderland",
               "server_domain": "radius.corp.example"}},
      {"ssid": "Free", "bssid": "00-0B-6B-00-00-25", "channel": 11, "signal": 60,
       "security": "owe"}
    ]
  })");
}

// Only the abilities differ from a default CardDescription, so a test that runs both generations
// varies nothing else.
CardDescription TodaysCard() {
  CardDescription d;
  d.abilities = kTodaysAbilities;
  return d;
}

// Gives a secret the form the driver parameters carry: scrambled first, then written as hex text.
// The length sent beside it counts the plain text instead.
std::string Secret(const std::string& text) {
  return platform::crypto::ToHexText(Scramble(Bytes(text)));
}

using Params = std::vector<std::pair<std::string, std::string>>;

// Returns 0xDEAD when the class has no instance, so a missing class shows up as a mismatch with
// the suites expected below instead of a crash on a null object.
std::uint32_t Read(CardDriver& card, const char* class_name, const char* property) {
  auto object = card.WmiInstance(class_name);
  if (!object) return 0xDEAD;
  platform::Variant v;
  object->Get(property, &v, nullptr);
  return cim::ToUint32(v);
}

// Both cards are asked through the same WMI class right after Start, with no settling, because
// abilities do not depend on a scan.
TEST(TodaysSecurity, EachCardSaysWhatItCanDo) {
  CardFixture original;
  original.card->Start();
  EXPECT_EQ(Read(*original.card, "Vovuzod5000_Capabilities", "SecuritySuites"),
            card::kSuiteOpen | card::kSuiteWep | card::kSuiteLeap);
  EXPECT_EQ(Read(*original.card, "Vovuzod5000_Capabilities", "Bands"),
            card::kBand24GHz | card::kBand5GHz);
  CardFixture today(WindowsClass::kNt5, TodaysRadio(), TodaysCard());
  today.card->Start();
  // The exact value demands the low eight bits all set and no bit above them.
  EXPECT_EQ(Read(*today.card, "Vovuzod5000_Capabilities", "SecuritySuites"), 0xFFu);
  // The mask checks the 6 GHz bit alone, so this line says nothing about the other bands.
  EXPECT_EQ(Read(*today.card, "Vovuzod5000_Capabilities", "Bands") & card::kBand6GHz,
            card::kBand6GHz);
}

// Both generations hear the same radio, so any difference lies in how the card encodes the privacy
// word. The cell "Free" shows it: the original card reports a plain 1, a card of today the flag
// together with kSuiteOwe.
TEST(TodaysSecurity, ScansTellTheSuitesApartOnlyOnACardOfToday) {
  for (const bool today : {false, true}) {
    SCOPED_TRACE(today ? "card of today" : "original card");
    CardFixture f(WindowsClass::kNt5, TodaysRadio(), today ? TodaysCard() : CardDescription{});
    f.StartAndSettle();
    const std::vector<std::uint8_t> list = f.Query(kOidBssList);
    // This has to stop the test on failure, because the loop below reads at fixed offsets and a
    // shorter list would take it past the end.
    ASSERT_EQ(list.size(), 7 * kBssEntrySize);
    std::vector<std::uint32_t> privacy;
    // The privacy word is a little-endian 32-bit value 40 bytes into each entry, so entry 3 is
    // read at 3 * kBssEntrySize + 40.
    for (std::size_t i = 0; i < 7; ++i) privacy.push_back(Le32(list, i * kBssEntrySize + 40));
    // A card of today is expected to set this flag on each entry, the open cell included. The
    // original card gives 0 for the open cell and 1 for the other six.
    const std::uint32_t s = card::kPrivacySuites;
    const std::vector<std::uint32_t> expected =
        today ? std::vector<std::uint32_t>{s | card::kSuiteOpen,
                                           s | card::kSuiteWep,
                                           s | card::kSuiteWpa2Personal,
                                           s | card::kSuiteWpa3Personal,
                                           s | card::kSuiteWpa2Personal | card::kSuiteWpa3Personal,
                                           s | card::kSuiteWpa2Enterprise,
                                           s | card::kSuiteOwe}
              : std::vector<std::uint32_t>{0, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(privacy, expected);
  }
}

// Each row starts one card with one set of parameters and names the cell it must join. Refused
// rows stay close to an accepted one: "correct horsf" has the same 13 characters as the right
// passphrase but for the last, so its length cannot be what refuses it.
TEST(TodaysSecurity, TheCardLinksOnlyWithTheCellsOwnSecret) {
  // A Personal profile's driver parameters, the passphrase scrambled (or, `clear`, not).
  const auto personal = [](const char* ssid, const char* suite, const std::string& passphrase,
                           bool clear = false) {
    // The length is that of the plain passphrase in both forms, 13 for "correct horse", so the row
    // in clear differs from the accepted one only in the missing scrambling.
    return Params{{"ssid", ssid},
                  {"wpaSuite", suite},
                  {"wpaPassphrase",
                   clear ? platform::crypto::ToHexText(Bytes(passphrase)) : Secret(passphrase)},
                  {"wpaPassphraseLength", std::to_string(passphrase.size())}};
  };
  // Corp's TTLS login with `password`, and the server check given by `check`.
  const auto corp = [](const std::string& password, Params check, const char* method = "1") {
    Params p{{"ssid", "Corp"},
             {"wpaSuite", "4"},
             {"eapMethod", method},
             {"eapIdentity", "alice"},
             {"eapPassword", Secret(password)},
             {"eapPasswordLength", std::to_string(password.size())}};
    // The server check is appended as it is, so an empty `check` gives a complete login that names
    // neither a domain nor a CA file.
    p.insert(p.end(), check.begin(), check.end());
    return p;
  };
  // The cell's server is radius.corp.example, which ends in this domain at a dot. The row with
  // "rp.example" is also a textual ending of that name, but it starts in the middle of "corp" and
  // must be refused.
  const Params domain = {{"eapDomain", "corp.example"}};
  struct Case {
    const char* name;
    Params params;
    const char* joined;  // "" none
  } cases[] = {
      {"WPA2, right passphrase", personal("Home", "1", "correct horse"), kWpa2},
      {"WPA2, wrong passphrase", personal("Home", "1", "correct horsf"), ""},
      {"WPA2, passphrase in clear", personal("Home", "1", "correct horse", true), ""},
      {"WPA2 cell, WPA3 asked", personal("Home", "2", "correct horse"), ""},
      {"WPA2 cell, no security", {{"ssid", "Home"}}, ""},
      {"WPA3, right passphrase", personal("Home3", "2", "staple-2026"), kWpa3},
      {"mixed cell takes WPA2", personal("Mixed", "1", "espresso!"), kMixed},
      {"mixed profile takes the mixed cell", personal("Mixed", "3", "espresso!"), kMixed},
      {"mixed profile takes a WPA2 cell", personal("Home", "3", "correct horse"), kWpa2},
      {"mixed profile, a cell of WPA3 alone", personal("Home3", "3", "staple-2026"), ""},
      {"Enterprise, login and server's domain", corp("wonderland", domain), kCorp},
      {"Enterprise, a domain that only ends alike",
       corp("wonderland", {{"eapDomain", "rp.example"}}), ""},
      {"Enterprise, no server check", corp("wonderland", {}), ""},
      {"Enterprise, the user's CA file", corp("wonderland", {{"eapCaCert", "/etc/corp-ca.pem"}}),
       kCorp},
      {"Enterprise, wrong password", corp("wonderlamp", domain), ""},
      {"Enterprise, PEAP to a TTLS server", corp("wonderland", domain, "0"), ""},
      {"Enhanced Open", {{"ssid", "Free"}, {"wpaSuite", "6"}}, kOwe},
      {"Enhanced Open cell, no security", {{"ssid", "Free"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row keeps a link made by one row from passing for the result of the
    // next. The parameters go in before the start, so the card begins with them.
    CardFixture f(WindowsClass::kNt5, TodaysRadio(), TodaysCard());
    f.SetParams(c.params);
    f.StartAndSettle();
    // This tests the first character of the expected BSSID: an empty string starts with the
    // terminator, which is 0, while kWpa2 starts with the digit '0', which is not.
    EXPECT_EQ(f.card->State().associated, *c.joined != 0);
    EXPECT_EQ(f.card->State().bssid, c.joined);
  }
}

TEST(TodaysSecurity, AConfigurationWriteCarriesTheSuiteOrLeavesNone) {
  CardFixture f(WindowsClass::kNt5, TodaysRadio(), TodaysCard());
  f.StartAndSettle();
  using platform::Variant;
  std::vector<std::uint8_t> id = Bytes(kCardCfgId);
  id.resize(37, 0);
  std::vector<std::uint8_t> ssid = Bytes("Home");
  ssid.resize(32, 0);
  std::vector<std::uint8_t> passphrase = Scramble(Bytes("correct horse"));
  // Padding comes after scrambling, so the bytes added to reach 64 are plain zeros, and
  // passphraseLen tells how many characters count.
  passphrase.resize(64, 0);
  const std::vector<std::pair<const char*, Variant>> wpa2 = {
      {"cardCfgId", Variant::ByteArray(id)},
      {"ssid", Variant::ByteArray(ssid)},
      {"ssidLen", Variant::I4(4)},
      {"securitySuite", Variant::I4(1)},
      {"passphrase", Variant::ByteArray(passphrase)},
      {"passphraseLen", Variant::I4(13)}};
  ASSERT_EQ(Store(*f.card, "Vovuzod5000_WlanConfig", wpa2), platform::kSOk);
  // The configuration is written to a card that is already running, so the link is looked for only
  // after its clock has moved on.
  f.Advance(2500);
  EXPECT_EQ(f.card->State().bssid, kWpa2);

  // The secret is not read back, and a write of the original's values alone is a
  // configuration without today's security: the WPA2 cell no longer takes it.
  platform::Variant v;
  f.card->WmiInstance("Vovuzod5000_WlanConfig")->Get("passphrase", &v, nullptr);
  // The property keeps its full size of 64 bytes, only with zeros in place of what was stored.
  EXPECT_EQ(cim::ToBytes(v), std::vector<std::uint8_t>(64, 0));
  // The length of "Home" is the value stored before, so the link is lost because no suite is named
  // and not because the network changed.
  ASSERT_EQ(Store(*f.card, "Vovuzod5000_WlanConfig", {{"ssidLen", Variant::I4(4)}}),
            platform::kSOk);
  f.Advance(2500);
  EXPECT_FALSE(f.card->State().associated);

  // The original card refuses a suite it cannot do.
  CardFixture original(WindowsClass::kNt5, TodaysRadio());
  original.card->Start();
  // This is the very list that linked the card of today, so the refusal comes from the card's
  // abilities and not from a malformed value.
  EXPECT_EQ(Store(*original.card, "Vovuzod5000_WlanConfig", wpa2),
            platform::kWbemEInvalidParameter);
}

}  // namespace
}  // namespace todays
}  // namespace tovix::sim::testing
