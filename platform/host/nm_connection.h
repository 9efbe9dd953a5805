// The NetworkManager connection that applying a profile makes: one per profile and
// device, named after the profile and marked as the program's, with the card's settings
// (SSID, mode, WEP keys or LEAP login, power saving) and the adapter's TCP/IP settings.
// Keys, passphrases and passwords go only into the settings' secret properties.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/card/card_config.h"
#include "platform/sim/installer.h"

namespace tovix::host {

struct NmAddress {
  std::string address;  // dotted
  std::uint32_t prefix = 0;
  friend bool operator==(const NmAddress&, const NmAddress&) = default;
};

// A property value of a connection's settings, in the D-Bus type NetworkManager takes:
// b, u, s, ay, au, aa{sv} (address-data), a{ss} (user data) and as (lists of names).
using NmValue = std::variant<bool, std::uint32_t, std::string, std::vector<std::uint8_t>,
                             std::vector<std::uint32_t>, std::vector<NmAddress>,
                             std::map<std::string, std::string>, std::vector<std::string>>;
// setting name → property → value (a{sa{sv}}).
using NmSettings = std::map<std::string, std::map<std::string, NmValue>>;

// What a connection is made from.
struct ProfileApply {
  std::string profile_name;  // bytes of the program's code page, as the store keeps it
  std::string iface;
  card::CardConfig config;  // keys in the clear
  sim::AdapterAddress address;
  std::uint32_t code_page = 1252;
};

// The connection's stable identity: the same profile on the same device gets the same
// UUID, so applying it again updates the connection instead of adding one.
std::string ConnectionUuid(const std::string& iface, const std::string& profile_name);
// "Wavorin: " + the profile's name.
std::string ConnectionName(const std::string& profile_name, std::uint32_t code_page);

NmSettings BuildConnection(const ProfileApply& apply);

// Whether the settings check the authentication server of an Enterprise network (by the
// user's CA file, or the system's store and the server's domain); true for every other kind.
bool ChecksServer(const card::CardConfig& config);

// Text of the program's code page (1252 or 932) as UTF-8, as D-Bus strings must be;
// bytes that do not convert become U+FFFD.
std::string CodePageToUtf8(const std::string& text, std::uint32_t code_page);

}  // namespace tovix::host
