// The bridge and a card's radio against NetworkManager's stand-in on a private bus.
#include "platform/host/nm_bridge.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/card/card_driver.h"
#include "platform/host/nm_radio.h"
#include "tests/platform/host/nm_mock.h"
#include "tests/support/temp_folder.h"

namespace tovix::host {
namespace {

using namespace std::chrono_literals;
using testing::NmMock;

// Bound for the bridge's waits and flushes and for the failure listener's wait. Each of them
// reports failure when it runs out, so a lost signal fails a test instead of hanging it.
constexpr auto kLimit = 10s;

// The default simulated machine's six cells, as NetworkManager reports them.
struct Cell {
  // Handed to the mock when the access point is added; the path the mock returns, not this name,
  // identifies the cell later.
  const char* name;
  const char* ssid;
  const char* bssid;
  // NetworkManager's 802.11 mode: 2 is infrastructure, 1 is ad-hoc, which the radio reports as a
  // peer-to-peer cell.
  std::uint32_t mode;
  // In MHz; the rate below is in kbit/s, so 54000 is 54 Mbit/s, and the strength is a percentage.
  std::uint32_t frequency;
  std::uint32_t rate;
  std::uint8_t strength;
  // Nonzero on the two Office cells, which the radio then reports as WEP; zero makes an open cell.
  std::uint32_t security;
};
// The order is part of the tests: the fixture adds the cells in this sequence, so aps[2] is the
// path of "Office" and entry 4 of the radio's list is "Workgroup". Insert new cells at the end,
// and adjust the expected count of six.
constexpr Cell kCells[] = {
    {"ap1", "OpenAir", "00:0B:6B:00:00:01", 2, 2437, 11000, 70, 0},
    {"ap2", "OpenAir5", "00:0B:6B:00:00:02", 2, 5180, 54000, 55, 0},
    {"ap3", "Office", "00:0B:6B:00:00:03", 2, 2462, 54000, 60, 1},
    {"ap4", "Office5", "00:0B:6B:00:00:04", 2, 5260, 54000, 45, 1},
    {"ap5", "Workgroup", "02:00:5E:10:00:01", 1, 2412, 11000, 35, 0},
    {"ap6", "Workgroup5", "02:00:5E:10:00:02", 1, 5745, 54000, 30, 0},
};

// Starts every test with NetworkManager's mock already on the bus, one Wi-Fi device and six cells.
// The bridge is left unconnected, so a test calls Connect() before it touches State() or Wait().
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a bus
    // that never came up.
    ASSERT_TRUE(mock.ok()) << "no private bus";
    ASSERT_TRUE(mock.Start()) << "the mock did not come up";
    mock.SetPermissions({{kNmPermissionModifySystem, "yes"}});
    device = mock.AddWifiDevice("wlan0");
    // Keeps the returned paths at the same indexes as kCells, which lets tests name a cell by its
    // position.
    for (const Cell& c : kCells)
      aps.push_back(mock.AddAccessPoint(device, c.name, c.ssid, c.bssid, c.mode, c.frequency,
                                        c.rate, c.strength, c.security));
  }

  void Connect() {
    std::string error;
    bridge = NmBridge::Connect(&error);
    ASSERT_TRUE(bridge) << error;
  }

  // Changes made on the mock reach the bridge as bus signals, some time later. Tests therefore
  // wait for a state that satisfies a condition rather than reading State() straight after a
  // change; false means kLimit ran out first.
  bool Wait(const std::function<bool(const NmState&)>& ready) {
    return bridge->WaitFor(ready, kLimit);
  }

  NmMock mock;
  std::string device;
  std::vector<std::string> aps;
  // Declared last and so destroyed first: the bridge goes while the mock and its bus are still
  // there.
  std::unique_ptr<NmBridge> bridge;
};

TEST(BridgeAbsent, NetworkManagerMissingIsNamedAtOnce) {
  NmMock mock;  // a bus, but nobody on it
  ASSERT_TRUE(mock.ok());
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(NmBridge::Connect(&error), nullptr);
  EXPECT_NE(error.find("NetworkManager is not running"), std::string::npos) << error;
  // Two seconds is far below kLimit: absence has to be recognised as such, not discovered by a
  // call that times out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(BridgeAbsent, NoBusIsNamed) {
  const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // Copied because the pointer from getenv may no longer be valid once setenv changes the same
  // variable.
  const std::string saved = before ? before : "";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tovix-test-bus", 1);
  std::string error;
  // The checks up to the restore are EXPECT, not ASSERT: an early return would leave the unusable
  // address in the environment for later tests of this process.
  EXPECT_EQ(NmBridge::Connect(&error), nullptr);
  EXPECT_NE(error.find("system bus"), std::string::npos) << error;
  // An unset variable and an empty one are different things to a bus library, so a variable that
  // was absent is removed again instead of being set to "".
  if (before)
    setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
  else
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST_F(BridgeTest, ReadsDevicesAccessPointsAndRights) {
  Connect();
  const auto state = bridge->State();
  EXPECT_TRUE(state->running);
  EXPECT_TRUE(state->wireless_enabled);
  EXPECT_TRUE(MayModifySystem(*state));
  const NmDevice* wlan = state->Device("wlan0");
  // Fatal, since the lines below dereference the device; the size check after it likewise guards
  // the indexing.
  ASSERT_NE(wlan, nullptr);
  EXPECT_EQ(wlan->hw_address, "11:22:33:44:55:66");
  ASSERT_EQ(wlan->access_points.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    // The device holds only paths; the access points themselves sit in one map of the state, keyed
    // by path. at() throws if the device lists a path the map lacks.
    const NmAccessPoint& ap = state->access_points.at(wlan->access_points[i]);
    EXPECT_EQ(std::string(ap.ssid.begin(), ap.ssid.end()), kCells[i].ssid);
    EXPECT_EQ(ap.hw_address, kCells[i].bssid);
    EXPECT_EQ(ap.frequency, kCells[i].frequency);
    EXPECT_EQ(ap.strength, kCells[i].strength);
    EXPECT_EQ(ap.mode, kCells[i].mode);
  }
}

TEST_F(BridgeTest, FollowsSignalsAndIgnoresWhatItCannotRead) {
  Connect();
  const std::string office = aps[2];
  // Raw SSID bytes that are no UTF-8, a strength of the wrong type beside a good one.
  const std::vector<std::uint8_t> raw = {'O', 0xFF, 0xFE, 0x01, 'x'};
  // The order of these three changes matters. Signals of one sender arrive in the order sent, so
  // once the frequency reads 5200 the SSID and the wrongly typed strength before it have been
  // handled too, and the checks after the wait can't run too early.
  mock.SetProperty(office, testing::kApIface, "Ssid", sdbus::Variant(raw));
  mock.SetProperty(office, testing::kApIface, "Strength", sdbus::Variant(std::string("strong")));
  mock.SetProperty(office, testing::kApIface, "Frequency", sdbus::Variant(std::uint32_t{5200}));
  ASSERT_TRUE(Wait([&](const NmState& s) {
    const auto ap = s.access_points.find(office);
    return ap != s.access_points.end() && ap->second.frequency == 5200;
  }));
  const NmAccessPoint& ap = bridge->State()->access_points.at(office);
  EXPECT_EQ(ap.ssid, raw);
  EXPECT_EQ(ap.strength, 60);  // kept: the new value was no byte

  mock.RemoveAccessPoint(device, aps[0]);
  const std::string added =
      mock.AddAccessPoint(device, "ap7", "Late", "00:0B:6B:00:00:07", 2, 2412, 11000, 20, 0);
  // One cell went and one came, 6 - 1 + 1 = 6, so the size alone would already hold before either
  // change. The new path present and the old one gone tell that both have arrived.
  ASSERT_TRUE(Wait([&](const NmState& s) {
    const NmDevice* d = s.Device("wlan0");
    return d && d->access_points.size() == 6 && s.access_points.count(added) &&
           !s.access_points.count(aps[0]);
  }));

  mock.SetProperty(testing::kManager, testing::kNm, "WirelessEnabled", sdbus::Variant(false));
  EXPECT_TRUE(Wait([](const NmState& s) { return !s.wireless_enabled; }));
}

TEST_F(BridgeTest, OtherDevicesAndPropertiesOfTheWrongTypeAreLeftAside) {
  Connect();
  // Atomic because the bridge may call the listener from its own thread while the test reads the
  // count.
  std::atomic<int> events{0};
  bridge->SetDeviceListener([&](const std::string&, bool) { ++events; });
  mock.AddEthernetDevice("eth0");
  mock.SetProperty(testing::kManager, testing::kNm, "Devices", sdbus::Variant(std::string("x")));
  mock.SetProperty(device, testing::kWirelessIface, "Bitrate", sdbus::Variant(std::string("fast")));
  // The one well-formed change comes last and serves as the marker: when the new address shows,
  // the unusable device list and bit rate sent before it have been passed over.
  mock.SetProperty(device, testing::kWirelessIface, "HwAddress",
                   sdbus::Variant(std::string("11:22:33:44:55:77")));
  ASSERT_TRUE(Wait([](const NmState& s) {
    return s.Device("wlan0") && s.Device("wlan0")->hw_address == "11:22:33:44:55:77";
  }));
  // The listener is told after the state is handed out, so a count of zero means something only
  // after this flush.
  ASSERT_TRUE(bridge->Flush(kLimit));
  const auto state = bridge->State();
  EXPECT_EQ(state->devices.size(), 1u);
  // The mock's starting rate, still in place because the string "fast" did not replace it.
  EXPECT_EQ(state->Device("wlan0")->bitrate, 5400u);
  EXPECT_EQ(events, 0);
}

TEST_F(BridgeTest, DeviceLeavesAndComesBack) {
  Connect();
  std::mutex m;
  std::vector<std::pair<std::string, bool>> events;
  bridge->SetDeviceListener([&](const std::string& iface, bool present) {
    std::lock_guard lock(m);
    events.emplace_back(iface, present);
  });
  mock.RemoveDevice(device);
  // Waits for the absence before adding the device again; otherwise the second wait could be
  // satisfied by the old device.
  ASSERT_TRUE(Wait([](const NmState& s) { return s.Device("wlan0") == nullptr; }));
  // A device's access points leave the state together with it, though the mock was told to remove
  // only the device.
  EXPECT_TRUE(bridge->State()->access_points.empty());
  mock.AddWifiDevice("wlan0");
  ASSERT_TRUE(Wait([](const NmState& s) { return s.Device("wlan0") != nullptr; }));
  ASSERT_TRUE(bridge->Flush(kLimit));
  // Taken by the test as well, since the listener writes the vector under the same mutex.
  std::lock_guard lock(m);
  EXPECT_EQ(events, (std::vector<std::pair<std::string, bool>>{{"wlan0", false}, {"wlan0", true}}));
}

TEST_F(BridgeTest, NetworkManagerRestartingIsFollowed) {
  Connect();
  std::atomic<int> gone{0}, back{0};
  // The conditional yields one of the two counters itself, so the increment lands on back for an
  // arrival and on gone for a departure.
  bridge->SetDeviceListener([&](const std::string&, bool present) { ++(present ? back : gone); });
  mock.Stop();
  ASSERT_TRUE(Wait([](const NmState& s) { return !s.running; }));
  // A stopped NetworkManager takes its devices out of the state too, which is what makes the
  // listener report wlan0 as gone.
  EXPECT_EQ(bridge->State()->Device("wlan0"), nullptr);
  ASSERT_TRUE(mock.Start());
  mock.AddWifiDevice("wlan0");
  ASSERT_TRUE(Wait([](const NmState& s) { return s.running && s.Device("wlan0"); }));
  ASSERT_TRUE(bridge->Flush(kLimit));  // the listener is told after the state is out
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(back, 1);
}

TEST_F(BridgeTest, PermissionsAreAskedAgainWhenTheyMayHaveChanged) {
  Connect();
  mock.SetPermissions({{kNmPermissionModifySystem, "no"}});
  // NetworkManager's CheckPermissions signal carries no rights itself; it tells clients to ask
  // again, and the wait below ends once the bridge has the new answer.
  mock.EmitCheckPermissions();
  EXPECT_TRUE(Wait([](const NmState& s) { return !MayModifySystem(s); }));
}

// --- a card's radio over the bridge

class RadioTest : public BridgeTest {
 protected:
  // The order counts: the radio takes a reference to the bridge, so Connect() must have run, and
  // the counter files exist before the radio can be asked for its status.
  void SetUp() override {
    BridgeTest::SetUp();
    Connect();
    stats = scratch.path();
    std::filesystem::create_directories(stats / "wlan0" / "statistics");
    WriteCounter("tx_packets", 1234);
    WriteCounter("rx_packets", 5678);
    // The radio gets a function, not a copy of the context, so a test can assign
    // context.profile_name and have a later Configure apply under the new name.
    radio = std::make_unique<NmRadio>(
        *bridge, "wlan0", [this] { return context; }, stats.string());
  }
  // Follows the layout Linux uses under /sys/class/net, with the temporary folder as the root:
  // wlan0/statistics/tx_packets holds the number as text and a line end.
  void WriteCounter(const std::string& name, std::uint64_t value) {
    std::ofstream(stats / "wlan0" / "statistics" / name) << value << "\n";
  }

  // A WEP profile for "Office": a 40-bit key in slot 1.
  static card::CardConfig Office() {
    card::CardConfig c;
    c.ssid = "Office";
    c.bss_type = 1;
    c.security = true;
    // Slots count from 0 here, so key 0 is the slot users know as 1.
    c.default_key = 0;
    c.keys[0] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E};
    return c;
  }

  test_support::TempFolder scratch{"tovix-stats"};
  std::filesystem::path stats;
  ApplyContext context{"Office", {}, 1252};
  // Belongs to the derived fixture, so it is destroyed before the bridge it refers to and before
  // the context its function reads.
  std::unique_ptr<NmRadio> radio;
};

TEST_F(RadioTest, TheFirstStartTakesTheLinkAsItIsARestartApplies) {
  radio->Start(Office(), true);
  ASSERT_TRUE(bridge->Flush(kLimit));
  // A first Start leaves NetworkManager's present link alone: no connection is created, and with
  // no link up media_connect reads 1, the value for disconnected.
  EXPECT_TRUE(mock.Connections().empty());
  EXPECT_EQ(radio->Status().media_connect, 1u);

  radio->Stop();
  radio->Start(Office(), true);  // the program restarted the adapter
  ASSERT_TRUE(bridge->Flush(kLimit));
  // The identifier follows from interface and profile name alone, so the test can work out which
  // connection to look up without asking the radio.
  const std::string uuid = ConnectionUuid("wlan0", "Office");
  const auto settings = mock.ConnectionSettings(uuid);
  EXPECT_EQ(settings.at("connection").at("id").get<std::string>(), "Wavorin: Office");
  EXPECT_EQ(settings.at("802-11-wireless").at("ssid").get<std::vector<std::uint8_t>>(),
            (std::vector<std::uint8_t>{'O', 'f', 'f', 'i', 'c', 'e'}));
  const auto& security = settings.at("802-11-wireless-security");
  // The five key bytes 0A 1B 2C 3D 4E as ten hexadecimal digits, the form NetworkManager takes for
  // a 40-bit key of type 1.
  EXPECT_EQ(security.at("wep-key0").get<std::string>(), "0A1B2C3D4E");
  EXPECT_EQ(security.at("wep-key-type").get<std::uint32_t>(), 1u);
  EXPECT_EQ(security.at("wep-tx-keyidx").get<std::uint32_t>(), 0u);
  EXPECT_EQ(security.at("auth-alg").get<std::string>(), "open");

  const auto calls = mock.Calls(testing::kManager, "ActivateConnection");
  ASSERT_EQ(calls.size(), 1u);
  // ActivateConnection takes the connection, the device and a specific object, in that order; for
  // Wi-Fi the last is the access point to join.
  EXPECT_EQ(calls[0][1].get<sdbus::ObjectPath>(), device);
  EXPECT_EQ(calls[0][2].get<sdbus::ObjectPath>(), aps[2]);  // the Office cell

  // A flush covers the request, not the link that follows from it, so the test waits until the
  // device's access point can be looked up before it reads the status.
  ASSERT_TRUE(Wait([&](const NmState& s) {
    const NmDevice* d = s.Device("wlan0");
    return d && s.LinkAccessPoint(*d) != nullptr;
  }));
  const card::DriverStatus status = radio->Status();
  EXPECT_EQ(status.media_connect, 0u);
  EXPECT_EQ(status.ssid, "Office");
  EXPECT_EQ(status.bssid, (card::MacAddress{0x00, 0x0B, 0x6B, 0x00, 0x00, 0x03}));
  EXPECT_EQ(status.channel_word, 2462u | card::kChannel11g);  // 54 Mbps at 2.4 GHz
  EXPECT_EQ(status.rcv_rssi, 36);                             // 60 % of full strength
  // Whole Mbit/s by integer division: 5400 / 1000 = 5.
  EXPECT_EQ(status.xmit_rate, 5u);                            // the device's 5400 kbit/s
  EXPECT_EQ(status.encryption, card::kEncryptionWep);
  EXPECT_EQ(status.xmit_ok, 1234u);
  EXPECT_EQ(status.rcv_ok, 5678u);

  // Applying it again updates the same connection.
  radio->Configure(Office());
  ASSERT_TRUE(bridge->Flush(kLimit));
  // Same interface and profile give the same identifier, so there is still one connection, while
  // the activation count rises from 1 to 2.
  EXPECT_EQ(mock.Connections().size(), 1u);
  EXPECT_EQ(mock.Calls(testing::kManager, "ActivateConnection").size(), 2u);
}

TEST_F(RadioTest, AStartAfterTheDeviceCameBackTakesTheLinkAsItIs) {
  radio->Start(Office(), true);
  mock.RemoveDevice(device);
  ASSERT_TRUE(Wait([](const NmState& s) { return s.Device("wlan0") == nullptr; }));
  // Stop and Start are the same calls that applied the profile in the test above. What differs is
  // that the device went away in between, which makes the next Start a first one again.
  radio->Stop();
  mock.AddWifiDevice("wlan0");
  ASSERT_TRUE(Wait([](const NmState& s) { return s.Device("wlan0") != nullptr; }));
  radio->Start(Office(), true);
  ASSERT_TRUE(bridge->Flush(kLimit));
  EXPECT_TRUE(mock.Connections().empty());
}

// The rates and channels of today's links as the card reports them: up to 10 Gbit/s in
// Mbps, 6 GHz by its frequency.
TEST_F(RadioTest, FastLinksAndSixGigahertzAreReportedAsTheyAre) {
  const std::string six =
      mock.AddAccessPoint(device, "six", "Six", "00:0B:6B:00:00:66", 2, 5955, 2402000, 90, 0);
  // Known to the bridge before the Connect, which picks the access point it joins.
  ASSERT_TRUE(Wait([&](const NmState& s) { return s.access_points.count(six) != 0; }));
  // This Start only adopts the link; the Configure below is what makes the radio join "Six".
  radio->Start(Office(), true);
  card::CardConfig config = Office();
  config.ssid = "Six";
  config.security = false;
  radio->Configure(config);
  ASSERT_TRUE(bridge->Flush(kLimit));
  ASSERT_TRUE(Wait([&](const NmState& s) { return s.LinkAccessPoint(*s.Device("wlan0")); }));
  for (const std::uint32_t kbps : {2402000u, 9608000u}) {
    mock.SetProperty(device, testing::kWirelessIface, "Bitrate", sdbus::Variant(kbps));
    // Status() answers from the bridge's state, so the new rate must have arrived there first. The
    // two rounds expect 2402000 / 1000 = 2402 and 9608000 / 1000 = 9608.
    ASSERT_TRUE(Wait([&](const NmState& s) { return s.Device("wlan0")->bitrate == kbps; }));
    const card::DriverStatus status = radio->Status();
    EXPECT_EQ(status.xmit_rate, kbps / 1000);
    EXPECT_EQ(status.channel_word, 5955u);  // no 802.11g flag outside 2.4 GHz
  }
  EXPECT_EQ(radio->Status().ssid, "Six");
}

TEST_F(RadioTest, ALinkWhoseCellWentIsDown) {
  radio->Start(Office(), true);
  radio->Configure(Office());
  ASSERT_TRUE(bridge->Flush(kLimit));
  ASSERT_TRUE(Wait([&](const NmState& s) { return s.LinkAccessPoint(*s.Device("wlan0")); }));
  mock.RemoveAccessPoint(device, aps[2]);
  // The lookup of the link's access point gives null once the cell has left the state, and the
  // radio reports that as disconnected although the device itself is still present.
  ASSERT_TRUE(Wait([&](const NmState& s) { return !s.LinkAccessPoint(*s.Device("wlan0")); }));
  EXPECT_EQ(radio->Status().media_connect, 1u);
}

TEST(NmRadioFacts, SuitesOfAnAccessPointAndWhatTheDeviceCanDo) {
  // One row per kind of cell. Privacy without WPA or RSN flags reads as WEP; with them, the key
  // management bits decide, and two bits give two suites. The OWE transition bit alone leaves the
  // cell open, because clients without OWE join it openly.
  const struct {
    std::uint32_t flags, wpa, rsn, suites;
  } cases[] = {
      {0, 0, 0, card::kSuiteOpen},
      {kNmApFlagPrivacy, 0, 0, card::kSuiteWep},
      {kNmApFlagPrivacy, kNmApSecKeyMgmtPsk, 0, card::kSuiteWpa2Personal},  // WPA (1)
      {kNmApFlagPrivacy, 0, kNmApSecKeyMgmtPsk | kNmApSecKeyMgmtSae,
       card::kSuiteWpa2Personal | card::kSuiteWpa3Personal},
      {kNmApFlagPrivacy, 0, kNmApSecKeyMgmtSae, card::kSuiteWpa3Personal},
      {kNmApFlagPrivacy, 0, kNmApSecKeyMgmt8021x, card::kSuiteWpa2Enterprise},
      {kNmApFlagPrivacy, 0, kNmApSecKeyMgmtEapSuiteB192, card::kSuiteWpa3Enterprise},
      {kNmApFlagPrivacy, 0, kNmApSecKeyMgmtOwe, card::kSuiteOwe},
      {0, 0, kNmApSecKeyMgmtOweTm, card::kSuiteOpen},
  };
  for (const auto& c : cases) {
    NmAccessPoint ap;
    ap.flags = c.flags;
    ap.wpa_flags = c.wpa;
    ap.rsn_flags = c.rsn;
    EXPECT_EQ(SuitesOf(ap), c.suites) << c.flags << " " << c.wpa << " " << c.rsn;
  }

  NmState state;
  NmDevice device;
  device.access_points = {"/ap/1"};
  // The capabilities below claim 2.4 GHz only. The 6 GHz band expected further down comes from
  // this access point at 5955 MHz, and the top rate from its 1201000 kbit/s.
  state.access_points["/ap/1"].frequency = 5955;
  state.access_points["/ap/1"].max_bitrate = 1201000;
  device.wireless_capabilities = kNmWifiCapCipherWep40 | kNmWifiCapCipherWep104 |
                                 kNmWifiCapCipherCcmp | kNmWifiCapRsn | kNmWifiCapFreqValid |
                                 kNmWifiCapFreq2Ghz;
  const card::Abilities today = AbilitiesOf(state, device);
  EXPECT_EQ(today.suites, 0xFFu);
  EXPECT_EQ(today.bands, card::kBand24GHz | card::kBand6GHz);
  EXPECT_EQ(today.max_rate_kbps, 1201000u);
  // Without RSN and CCMP the WPA suites drop out; LEAP stays, as it runs on WEP keys.
  device.wireless_capabilities = kNmWifiCapCipherWep40;  // a WEP-only adapter
  EXPECT_EQ(AbilitiesOf(state, device).suites,
            card::kSuiteOpen | card::kSuiteWep | card::kSuiteLeap);
}

TEST_F(RadioTest, AnEnterpriseLoginGoesOnlyToACheckedServer) {
  card::CardConfig corp;
  corp.ssid = "Corp";
  corp.suite = card::kProfileWpa2Enterprise;
  corp.eap_identity = "alice";
  corp.eap_password = "wonderland";
  radio->Start(corp, true);
  // The Start above would not have applied the profile in any case, so this call is the one that
  // shows the refusal: the login never becomes a connection NetworkManager could use.
  radio->Configure(corp);  // no server domain, no CA file
  ASSERT_TRUE(bridge->Flush(kLimit));
  EXPECT_TRUE(mock.Connections().empty());
  // A server domain is enough by itself; the CA file is still empty when the connection is made.
  corp.eap_domain = "corp.example";
  radio->Configure(corp);
  ASSERT_TRUE(bridge->Flush(kLimit));
  EXPECT_EQ(mock.Connections().size(), 1u);
}

TEST_F(RadioTest, CellsFollowTheScanAndTheRadioSwitch) {
  radio->Start(Office(), true);
  const auto cells = radio->Cells();
  ASSERT_EQ(cells->size(), 6u);
  EXPECT_EQ((*cells)[4].ssid, "Workgroup");
  EXPECT_EQ((*cells)[4].network_type, card::kNetworkPeerToPeer);
  // The host's card tells the suites apart: WEP and open.
  EXPECT_EQ((*cells)[2].privacy, card::kPrivacySuites | card::kSuiteWep);
  EXPECT_EQ((*cells)[0].privacy, card::kPrivacySuites | card::kSuiteOpen);
  // The channel cell's band and the signal icon as the page shows them: 11 Mbit/s is no
  // 802.11g cell, and the level is the strength's share of 60.
  std::vector<std::pair<std::uint32_t, std::int32_t>> words_and_levels;
  // The level is strength * 60 / 100: 70 gives 42, 55 gives 33, 35 gives 21. The word is the
  // frequency in MHz, and of the six cells just the 54 Mbit/s one at 2462 MHz carries the 802.11g
  // flag.
  for (const card::ScanEntry& cell : *cells)
    words_and_levels.emplace_back(cell.channel_word, cell.rssi);
  EXPECT_EQ(words_and_levels,
            (std::vector<std::pair<std::uint32_t, std::int32_t>>{{2437, 42},
                                                                 {5180, 33},
                                                                 {2462 | card::kChannel11g, 36},
                                                                 {5260, 27},
                                                                 {2412, 21},
                                                                 {5745, 18}}));
  // Compares the pointers, not the entries: as long as the state is unchanged, callers get the
  // very same list object.
  EXPECT_EQ(radio->Cells(), cells);  // nothing changed: the same list

  radio->Scan();
  radio->SetRadio(false);
  ASSERT_TRUE(bridge->Flush(kLimit));
  EXPECT_EQ(mock.Calls(device, "RequestScan").size(), 1u);
  ASSERT_TRUE(Wait([](const NmState& s) { return !s.wireless_enabled; }));
  // The access points were not removed from the mock; the radio hides them while wireless is
  // switched off.
  EXPECT_TRUE(radio->Cells()->empty());
  EXPECT_EQ(radio->Status().radio_state, 0u);
  EXPECT_EQ(radio->Status().station_state, card::kStationRadioOff);
}

TEST(HostCell, StrengthIsTheLevelRoundedAndOnly2_4GHzAbove11MbpsIs11g) {
  // Rounded to nearest: 51 * 0.6 = 30.6 gives 31, 99 * 0.6 = 59.4 gives 59, and 1 gives 1 rather
  // than 0. Strengths above 100 are held at 60.
  const std::pair<int, int> levels[] = {{0, 0},   {1, 1},    {50, 30}, {51, 31},
                                        {99, 59}, {100, 60}, {255, 60}};
  for (const auto& [strength, level] : levels)
    EXPECT_EQ(RssiOfStrength(static_cast<std::uint8_t>(strength)), level) << strength;

  // 11000 and 11001 kbit/s sit on both sides of the limit, so 11 Mbit/s itself gets no flag. At
  // 5180 MHz no rate sets it.
  struct Word {
    std::uint32_t frequency, kbps, word;
  } words[] = {{2437, 11000, 2437},
               {2437, 11001, 2437 | card::kChannel11g},
               {2462, 54000, 2462 | card::kChannel11g},
               {5180, 54000, 5180},
               {5180, 108000, 5180}};
  for (const Word& w : words) {
    NmAccessPoint ap;
    ap.frequency = w.frequency;
    ap.max_bitrate = w.kbps;
    EXPECT_EQ(ChannelWordOf(ap), w.word) << w.frequency << " MHz, " << w.kbps << " kbit/s";
  }
}

TEST_F(RadioTest, AFailedActivationLeavesTheLinkDown) {
  mock.FailActivation();
  radio->Start(Office(), true);
  radio->Configure(Office());
  ASSERT_TRUE(bridge->Flush(kLimit));
  const auto state = bridge->State();
  EXPECT_TRUE(state->Device("wlan0")->requested_uuid.empty());  // given up, not waited for
  EXPECT_EQ(radio->Status().media_connect, 1u);
  EXPECT_EQ(mock.Connections().size(), 1u);  // the profile's connection stays for next time
}

// Each way NetworkManager says no reaches the listener with its own words, once, and the
// device waits no more.
TEST_F(RadioTest, RefusalsAndFailuresAreToldWithNetworkManagersReason) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<NmFailure> told;
  bridge->SetFailureListener([&](const NmFailure& f) {
    std::lock_guard lock(mutex);
    told.push_back(f);
    changed.notify_all();
  });
  // The one failure told since the last, once it is.
  const auto last = [&]() -> std::optional<NmFailure> {
    // The listener fills the vector under this mutex. The condition is tested before sleeping too,
    // so a failure told before this call is not missed.
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, kLimit, [&] { return !told.empty(); })) return std::nullopt;
    std::optional<NmFailure> one;
    // More than one failure leaves the result empty, and the caller's ASSERT then fails; this is
    // how the test proves that each refusal is told once.
    if (told.size() == 1) one = told.back();
    told.clear();
    return one;
  };
  context.profile_name = "Office";
  radio->Start(Office(), true);
  {
    SCOPED_TRACE("an activation that fails on the air");
    // Keeps the activation pending, so that the requested identifier can be seen set before the
    // device fails.
    mock.HoldActivation();
    radio->Configure(Office());
    ASSERT_TRUE(bridge->Flush(kLimit));
    ASSERT_TRUE(Wait([](const NmState& s) { return !s.Device("wlan0")->requested_uuid.empty(); }));
    // Reason 7 is NetworkManager's device state reason for missing secrets, which the bridge turns
    // into the text expected below.
    mock.FailDevice(device, 7);
    ASSERT_TRUE(Wait([](const NmState& s) { return s.Device("wlan0")->requested_uuid.empty(); }));
    ASSERT_TRUE(bridge->Flush(kLimit));
    const auto f = last();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, NmFailure::Kind::kActivationFailed);
    EXPECT_EQ(f->reason, "secrets were required, but not provided");
    EXPECT_EQ(f->connection_id, "Wavorin: Office");
    EXPECT_EQ(f->iface, "wlan0");
  }
  {
    SCOPED_TRACE("an activation NetworkManager does not permit");
    mock.FailActivation("org.freedesktop.NetworkManager.PermissionDenied",
                        "Not authorized to control networking.");
    radio->Configure(Office());
    ASSERT_TRUE(bridge->Flush(kLimit));
    const auto f = last();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, NmFailure::Kind::kActivationRefused);
    EXPECT_EQ(f->reason, "Not authorized to control networking.");
  }
  {
    SCOPED_TRACE("a profile without an SSID: NetworkManager is not asked");
    // Forgets the Settings calls of the earlier blocks; the count of zero below then speaks for
    // this profile alone.
    mock.ClearCalls("/org/freedesktop/NetworkManager/Settings");
    card::CardConfig nameless = Office();
    nameless.ssid.clear();
    radio->Configure(nameless);
    ASSERT_TRUE(bridge->Flush(kLimit));
    const auto f = last();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, NmFailure::Kind::kNoSsid);
    EXPECT_EQ(mock.CallCount("/org/freedesktop/NetworkManager/Settings"), 0u);
  }
  {
    SCOPED_TRACE("settings NetworkManager refuses");
    // The connection for "Office" exists by now and would be updated. A new name gives a new
    // identifier and so the path where NetworkManager is asked to add one.
    context.profile_name = "Other";  // a connection NetworkManager does not have yet
    mock.RefuseConnections("wep-key0: property is invalid");
    radio->Configure(Office());
    ASSERT_TRUE(bridge->Flush(kLimit));
    const auto f = last();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, NmFailure::Kind::kConnectionRefused);
    EXPECT_EQ(f->reason, "wep-key0: property is invalid");
    EXPECT_EQ(f->connection_id, "Wavorin: Other");
    EXPECT_TRUE(bridge->State()->Device("wlan0")->requested_uuid.empty());
  }
  // The listener refers to locals of this test, so it is taken off before they go out of scope.
  bridge->SetFailureListener(nullptr);
}

// A Flush that returns between the failure's reply and the state it made being handed out
// would see the activation still pending; rounds in a row give that gap many chances.
TEST_F(RadioTest, EveryFlushSeesTheStateOfTheRepliesBeforeIt) {
  mock.FailActivation();
  radio->Start(Office(), true);
  for (int round = 0; round < 40; ++round) {
    radio->Configure(Office());
    ASSERT_TRUE(bridge->Flush(kLimit));
    ASSERT_TRUE(bridge->State()->Device("wlan0")->requested_uuid.empty()) << "round " << round;
  }
}

TEST_F(RadioTest, ADeviceThatGoesDuringAConnectIsLetGo) {
  radio->Start(Office(), true);
  radio->Configure(Office());
  // Sent without waiting for the connect, so the removal may overtake it at any stage; the checks
  // below must hold whichever comes first.
  mock.RemoveDevice(device);
  ASSERT_TRUE(bridge->Flush(kLimit));
  ASSERT_TRUE(Wait([](const NmState& s) { return s.Device("wlan0") == nullptr; }));
  EXPECT_EQ(radio->Status().media_connect, 1u);
  EXPECT_TRUE(radio->Cells()->empty());
}

TEST_F(RadioTest, PollingInTheSteadyStateAsksNetworkManagerNothing) {
  radio->Start(Office(), true);
  // Lets the calls caused by Start finish before the counters are cleared, or they would be
  // counted against the polling.
  ASSERT_TRUE(bridge->Flush(kLimit));
  for (const std::string& path : {std::string(testing::kManager), device, aps[0]})
    mock.ClearCalls(path);
  for (int i = 0; i < 50; ++i) {
    radio->Status();
    radio->Cells();
    radio->Facts();
  }
  // Anything the polling had queued would reach the mock before this returns, so a count of zero
  // is not just a count taken too soon.
  ASSERT_TRUE(bridge->Flush(kLimit));
  for (const std::string& path : {std::string(testing::kManager), device, aps[0]})
    EXPECT_EQ(mock.CallCount(path), 0u) << path;
}

}  // namespace
}  // namespace tovix::host
