// The rules the card front applies for every radio: the network type a station without a
// link reports, and the status of a linked one.
#include <gtest/gtest.h>

#include "platform/card/driver_status.h"

namespace tovix::card {
namespace {

// Checks two rules on plain values, with no card or clock: NetworkTypeOf turns the configured cell
// type into the reported network type, and SetLinked fills a DriverStatus from a description of
// the joined cell. Only the explicit Peer-to-Peer setting reports Peer-to-Peer; 0 and 3 fall back
// to infrastructure.
TEST(SharedRules, WithoutALinkTheNetworkTypeIsWhatTheSettingsAskFor) {
  EXPECT_EQ(NetworkTypeOf(kBssInfrastructure), kNetworkInfrastructure);
  EXPECT_EQ(NetworkTypeOf(kBssPeerToPeer), kNetworkPeerToPeer);
  EXPECT_EQ(NetworkTypeOf(0), kNetworkInfrastructure);  // either: reported as infrastructure
  EXPECT_EQ(NetworkTypeOf(3), kNetworkInfrastructure);
}

TEST(SharedRules, ALinkedStationReportsItsCellEncryptionAndPowerSave) {
  struct Case {
    const char* what;
    std::uint32_t network_type, channel_word;
    bool encrypted, leap, own_cell;
    std::uint32_t station, encryption, powersave, turbo;
  };
  // LEAP is reported only together with encryption, so a LEAP login on an unencrypted cell still
  // reads as none. Turbo comes from the flag in the channel word.
  const Case cases[] = {
      {"open access point", kNetworkInfrastructure, 2437, false, false, false, kStationAssociated,
       kEncryptionNone, 3, 0},
      {"WEP access point", kNetworkInfrastructure, 5180, true, false, false, kStationAssociated,
       kEncryptionWep, 3, 0},
      {"LEAP access point", kNetworkInfrastructure, 5180, true, true, false, kStationAssociated,
       kEncryptionLeap, 3, 0},
      {"a LEAP login without encryption", kNetworkInfrastructure, 5180, false, true, false,
       kStationAssociated, kEncryptionNone, 3, 0},
      {"turbo channel", kNetworkInfrastructure, 5210 | kChannelTurbo, false, false, false,
       kStationAssociated, kEncryptionNone, 3, 1},
      // Peer-to-Peer has no power save, whatever the profile says.
      {"joined Peer-to-Peer cell", kNetworkPeerToPeer, 2412, true, false, false, kStationAssociated,
       kEncryptionWep, 0, 0},
      {"own Peer-to-Peer cell", kNetworkPeerToPeer, 5180, false, false, true, kStationOwnCell,
       kEncryptionNone, 0, 0},
  };
  const MacAddress bssid{0x02, 0x0B, 0x6B, 0x00, 0x00, 0x09};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DriverStatus s;
    // The 3 is the power-save setting asked for. Infrastructure rows must report it unchanged,
    // Peer-to-Peer rows must report 0.
    SetLinked({bssid, "Cell", k.channel_word, k.network_type, k.encrypted, k.leap, k.own_cell}, 3,
              &s);
    // Zero is the connected value here, as in NDIS.
    EXPECT_EQ(s.media_connect, 0u);
    EXPECT_EQ(s.station_state, k.station);
    EXPECT_EQ(s.encryption, k.encryption);
    EXPECT_EQ(s.powersave, k.powersave);
    EXPECT_EQ(s.turbo, k.turbo);
    EXPECT_EQ(s.network_type, k.network_type);
    // The word is passed on whole: the turbo row expects 5210 with its flag still set.
    EXPECT_EQ(s.channel_word, k.channel_word);
    EXPECT_EQ(s.bssid, bssid);
    EXPECT_EQ(s.ssid, "Cell");
  }
}

}  // namespace
}  // namespace tovix::card
