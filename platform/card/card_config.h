// The card's connection settings: as the program hands them over (the values of
// "Vovuzod5000_WlanConfig", or the driver parameters of its registry key, keys still
// scrambled) and as the radio uses them (keys descrambled).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/card/card_types.h"
#include "platform/card/driver_contract.h"
#include "platform/registry.h"
#include "platform/wmi.h"

namespace tovix::card {

struct CardConfig {
  std::string ssid;            // empty: any cell that announces its name
  std::uint32_t bss_type = 1;  // 1 infrastructure, 2 Peer-to-Peer, other: either
  std::uint32_t power_mode = 0;
  bool security = false;
  std::uint32_t default_key = 0;  // key sent with: 0-3 shared keys, 4 the unique key
  std::array<KeyBytes, 5> keys;   // plain bytes; [4] the unique key
  bool leap = false;
  std::string leap_user;
  std::string leap_password;
  std::uint32_t scan_type = 2;
  std::uint32_t xmit_power = 0;
  bool qos = false;
  std::uint32_t adhoc_band = 1;  // 0 2.4 GHz, 1 5 GHz: where an own Peer-to-Peer cell starts
  // Band bits: 1 802.11a, 2 turbo, 4 802.11b, 8 802.11g allowed, 0x100 extended range.
  std::uint32_t net_band = 0;
  std::uint32_t short_preamble = 1;
  std::uint32_t channel_mhz = 0;  // Peer-to-Peer channel; 0 any
  MacAddress station{};           // the card's address as it runs
  // Today's security (card::SecuritySuite); 0: the original's, above.
  std::int32_t suite = 0;
  std::string passphrase;
  std::int32_t eap_method = 0;
  std::int32_t eap_inner = 0;
  std::string eap_identity;
  std::string eap_anonymous_identity;
  std::string eap_password;
  std::string eap_ca_cert;  // a file; empty: the system's certificate store
  std::string eap_domain;   // the server's name must end in it
};

// The driver parameters its key carries besides the connection settings.
struct DriverParameters {
  std::vector<platform::Variant> wlan;        // "Vovuzod5000_WlanConfig" values by position
  std::uint32_t channel_mhz = 0;              // "clist"
  bool radio_on = true;                       // "radioEnable"
  std::optional<MacAddress> network_address;  // "NetworkAddress"
  std::string net_cfg_instance_id;            // "NetCfgInstanceId"
};

// Reads the parameters of the driver key at `path` (HKEY_LOCAL_MACHINE), the values the
// program mirrors there from the profile in use. Missing values take the driver's
// defaults; a missing key gives all defaults.
DriverParameters ReadDriverParameters(platform::Registry& hive, const std::string& path);

// The values of a freshly started driver with no parameters.
std::vector<platform::Variant> DefaultWlanValues();

// Checks stored "Vovuzod5000_WlanConfig" values against what the driver takes: arrays
// within their declared sizes, lengths within the arrays, a key index up to 4.
bool WlanValuesAcceptable(const std::vector<platform::Variant>& wlan);

// Descrambles the keys and the LEAP password with `cipher_key`: each is Blowfish in
// ECB over whole little-endian blocks, the plain value being the first length bytes.
CardConfig DecodeConfig(const std::vector<platform::Variant>& wlan, std::uint32_t channel_mhz,
                        const std::vector<std::uint8_t>& cipher_key);

// The cipher key: the text of "cardCfgId" up to its first zero, else the "CardCfgId"
// text of the driver key; a single zero byte when neither has one.
std::vector<std::uint8_t> CipherKey(const std::vector<platform::Variant>& wlan,
                                    platform::Registry& hive, const std::string& path);

}  // namespace tovix::card
