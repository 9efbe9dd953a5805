// What every radio behind the card's driver front must report alike: the simulated radio in
// its radio world and NetworkManager's device (on its stand-in). Each world holds the same
// cell, "Office" (WEP, 2.4 GHz with 802.11g, 60 % strength), and the same profile for it.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/card/card_driver.h"
#include "platform/host/nm_bridge.h"
#include "platform/host/nm_radio.h"
#include "platform/sim/card/sim_radio.h"
#include "tests/platform/host/nm_mock.h"

namespace tovix::host {
namespace {

using namespace std::chrono_literals;

const card::MacAddress kOfficeBssid{0x00, 0x0B, 0x6B, 0x00, 0x00, 0x03};
constexpr std::uint32_t kOfficeWord = 2462 | card::kChannel11g;
const card::KeyBytes kOfficeKey{0x0A, 0x1B, 0x2C, 0x3D, 0x4E};

// What a test waits for before it looks.
enum class Expect { kAnything, kLinked, kRadioOff };

card::CardConfig OfficeProfile() {
  card::CardConfig c;
  c.ssid = "Office";
  c.bss_type = card::kBssInfrastructure;
  c.power_mode = 1;
  c.security = true;
  c.keys[0] = kOfficeKey;
  return c;
}

// The simulated radio on a manual clock; settling lets every delay of its timing pass.
class SimWorld {
 public:
  SimWorld() : world_({Office()}, sim::RadioTiming{}, 1, clock_), radio_(desc_, clock_, world_) {}
  bool ok() const { return true; }
  card::CardRadio& radio() { return radio_; }
  bool Settle(Expect) {
    clock_.Advance(platform::Millis(10000));
    return true;
  }

 private:
  static sim::BssDescription Office() {
    sim::BssDescription d;
    d.ssid = "Office";
    d.bssid = kOfficeBssid;
    d.channel_word = kOfficeWord;
    d.privacy = 1;
    d.wep_keys[0] = kOfficeKey;
    d.signal = 60;
    return d;
  }

  platform::ManualClock clock_;
  card::CardDescription desc_;
  sim::RadioWorld world_;
  sim::SimRadio radio_;
};

// A NetworkManager device on the stand-in; settling waits for the bridge to have sent and
// heard everything, and for what the test expects to have been reported.
class NmWorld {
 public:
  NmWorld() {
    if (!mock_.ok() || !mock_.Start()) return;
    device_ = mock_.AddWifiDevice("wlan0");
    mock_.AddAccessPoint(device_, "ap3", "Office", "00:0B:6B:00:00:03", kNmModeInfra, 2462, 54000,
                         60, 1);
    std::string error;
    bridge_ = NmBridge::Connect(&error);
    if (bridge_)
      radio_ = std::make_unique<NmRadio>(
          *bridge_, "wlan0",
          [] {
            return ApplyContext{"Office", {}, 1252};
          },
          "/nonexistent");
  }
  bool ok() const { return radio_ != nullptr; }
  card::CardRadio& radio() { return *radio_; }
  bool Settle(Expect expect) {
    return bridge_->Flush(10s) && bridge_->WaitFor(
                                      [expect](const NmState& s) {
                                        const NmDevice* d = s.Device("wlan0");
                                        switch (expect) {
                                          case Expect::kLinked:
                                            return d && s.LinkAccessPoint(*d) != nullptr;
                                          case Expect::kRadioOff:
                                            return !s.wireless_enabled;
                                          case Expect::kAnything:
                                            break;
                                        }
                                        return d != nullptr;
                                      },
                                      10s);
  }

 private:
  testing::NmMock mock_;
  std::string device_;
  std::unique_ptr<NmBridge> bridge_;
  std::unique_ptr<NmRadio> radio_;
};

template <typename World>
class RadioContract : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(world.ok()) << "the radio's world did not come up"; }
  // Started the way the front starts a radio after a restart: with the profile, and told
  // to use it.
  void Link() {
    radio().Start(OfficeProfile(), true);
    radio().Configure(OfficeProfile());
    ASSERT_TRUE(world.Settle(Expect::kLinked));
  }
  card::CardRadio& radio() { return world.radio(); }
  World world;
};

using Worlds = ::testing::Types<SimWorld, NmWorld>;
TYPED_TEST_SUITE(RadioContract, Worlds);

TYPED_TEST(RadioContract, ARadioSwitchedOffReportsNothing) {
  this->Link();
  this->radio().SetRadio(false);
  ASSERT_TRUE(this->world.Settle(Expect::kRadioOff));
  const card::DriverStatus s = this->radio().Status();
  EXPECT_EQ(s.radio_state, 0u);
  EXPECT_EQ(s.station_state, card::kStationRadioOff);
  EXPECT_EQ(s.media_connect, 1u);
  EXPECT_TRUE(this->radio().Cells()->empty());
  EXPECT_FALSE(this->radio().Facts().radio_on);
}

TYPED_TEST(RadioContract, AScanReportsTheCellAsTheDriverDoes) {
  this->radio().Start(OfficeProfile(), true);
  this->radio().Scan();
  ASSERT_TRUE(this->world.Settle(Expect::kAnything));
  const auto cells = this->radio().Cells();
  ASSERT_EQ(cells->size(), 1u);
  const card::ScanEntry& office = cells->front();
  EXPECT_EQ(office.bssid, kOfficeBssid);
  EXPECT_EQ(office.ssid, "Office");
  EXPECT_EQ(office.channel_word, kOfficeWord);
  EXPECT_EQ(office.network_type, card::kNetworkInfrastructure);
  // WEP, in either form of the contract: the original card's 1, or the suites it offers.
  const std::uint32_t privacy = office.privacy;
  EXPECT_TRUE(card::HasSuites(privacy) ? card::CellSuites(privacy) == card::kSuiteWep
                                       : privacy == 1u)
      << privacy;
  EXPECT_GT(office.rssi, 0);
  // The WMI arrays are made with the cell.
  EXPECT_EQ(office.wmi_bssid.ElementCount(), 6u);
  EXPECT_EQ(office.wmi_ssid.ElementCount(), 32u);
}

TYPED_TEST(RadioContract, ALinkIsReportedByTheSharedRules) {
  this->Link();
  const card::DriverStatus s = this->radio().Status();
  EXPECT_EQ(s.radio_state, 1u);
  EXPECT_EQ(s.media_connect, 0u);
  EXPECT_EQ(s.station_state, card::kStationAssociated);
  EXPECT_EQ(s.ssid, "Office");
  EXPECT_EQ(s.bssid, kOfficeBssid);
  EXPECT_EQ(s.channel_word, kOfficeWord);
  EXPECT_EQ(s.turbo, 0u);
  EXPECT_EQ(s.network_type, card::kNetworkInfrastructure);
  EXPECT_EQ(s.encryption, card::kEncryptionWep);
  EXPECT_EQ(s.powersave, 1u);  // infrastructure: the profile's power mode
  EXPECT_GT(s.rcv_rssi, 0);
  EXPECT_GT(s.xmit_rate, 0u);
}

TYPED_TEST(RadioContract, AnUnchangedStateKeepsTheSameCells) {
  this->Link();
  const auto cells = this->radio().Cells();
  ASSERT_FALSE(cells->empty());
  this->radio().Status();
  this->radio().Facts();
  EXPECT_EQ(this->radio().Cells(), cells);
}

}  // namespace
}  // namespace tovix::host
