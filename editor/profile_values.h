// The values the profile editor's pages edit, and how they move between a `WlanProfile`
// and the pages: loaded from a stored profile, the values of a new profile, the values of
// a profile taken over from a scanned network, and stored back after OK. Plain C++: the
// pages hold these structures as their members.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "adapter/link_status.h"
#include "profiles/wlan_profile.h"

namespace tovix::editor {

// Basic Setting. Indexes are positions in the page's lists, -1 none.
struct BasicValues {
  std::string profile_name;
  std::string network_name;
  int network_mode = -1;  // 0 AccessPoint, 1 Peer-to-Peer
  int power_save = -1;
  int channel = -1;        // position in the channel list shown, 0 "Auto Selection"
  int turbo = -1;          // 0 Enable, 1 Disable, 2 off (the hidden list's state)
  int wireless_mode = -1;  // 0 Auto, 1 5 GHz, 2 2.4 GHz
  int transmit_power = -1;
  int scan_mode = -1;  // 0 Auto, 1 Active, 2 Passive
  int qos = -1;
  int preamble = -1;    // 0 Long Only, 1 Short & Long
  int adhoc_band = -1;  // 0 5 GHz, 1 2.4 GHz
  std::string hotspot_url;
};

inline constexpr int kUniqueKey = 0;  // key codes: 0 the unique key, 1-4 shared key n
inline constexpr int kKeyCount = 5;

struct KeyValues {
  int form = 0;          // 0 characters (ASC), 1 hexadecimal digits (HEX)
  std::string text;      // as entered; scrambled only by the store
  int length_index = 0;  // 0 40 bits, 1 104 bits, 2 128 bits
  int bits = 40;
};

// Encryption modes past Dynamic Setting: today's security, kModeSuiteBase + the profile's
// SecuritySuite (WPA2 Personal ... Enhanced Open), offered only where the card has it.
inline constexpr int kModeSuiteBase = 2;
inline constexpr int kModeLast = kModeSuiteBase + 6;
inline constexpr int SuiteOfMode(int mode) {
  return mode > kModeSuiteBase ? mode - kModeSuiteBase : 0;
}

// Encryption Setting.
struct SecureValues {
  int encryption_mode = -1;  // 0 Disable, 1 Static Setting, 2 Dynamic Setting, then today's
  int priority_index = -1;   // position in the priority list shown
  std::array<KeyValues, kKeyCount> keys;
  bool leap_enabled = false;
  std::string leap_user;
  std::string leap_password;
  int priority_key = -1;   // key code used for sending, -1 none
  std::string passphrase;  // Personal
  int eap_method = 0;      // Enterprise: 0 PEAP, 1 TTLS
  int eap_inner = 0;       // 0 MSCHAPv2, 1 PAP (TTLS only)
  std::string eap_identity;
  std::string eap_anonymous_identity;
  std::string eap_password;
  int server_check = 0;  // 0 the system's certificates and the server's domain, 1 a CA file
  std::string eap_domain;
  std::string eap_ca_cert;
};

// The mode a scanned cell's own security asks for (its "Privacy" as the card reports it).
int ModeOfPrivacy(std::uint32_t privacy);
// String ids: the Encryption column's text for a cell, and a mode's name in the list.
int CellEncryptionString(std::uint32_t privacy);
int ModeString(int mode);
// Whether a card with these suites can do a mode.
bool CardOffersMode(std::uint32_t suites, int mode);
// A passphrase NetworkManager and the card take: 8 to 63 characters, or 64 hexadecimal digits.
bool PassphraseAcceptable(const std::string& passphrase);

// IP Setting.
struct IpValues {
  bool dhcp = true;
  bool dns_auto = true;
  std::string address = "0.0.0.0";
  std::string mask = "0.0.0.0";
  std::string gateway = "0.0.0.0";
  std::string dns = "0.0.0.0";
};

struct EditorValues {
  BasicValues basic;
  SecureValues secure;
  IpValues ip;
};

// Bits of a length index (40, 104, 128) and back (0 for a length not in the list).
int KeyBits(int length_index);
int KeyLengthIndex(int bits);
// Characters a complete key has: 5, 13, 16 characters or 10, 26, 32 hexadecimal digits.
int KeyLimit(int form, int length_index);

// The 5 GHz channels offered under a regulatory domain code (16, 48, 64; none for others).
std::vector<int> Channels5GHz(std::int32_t domain);
// The 5 GHz list is in use: wireless mode 5 GHz, or Auto with the 5 GHz Peer-to-Peer band.
bool Uses5GHzList(const BasicValues& basic);
// A channel number and its position in the channel list shown, both ways.
int ChannelToIndex(int channel, const BasicValues& basic, std::int32_t domain);
int IndexToChannel(int index, const BasicValues& basic, std::int32_t domain);

EditorValues NewValues();
EditorValues LoadValues(const profiles::WlanProfile& profile, std::int32_t domain);
// A profile taken over from a scanned network: the network's own settings, the rest New;
// the profile's name is the network's without its control characters.
EditorValues ScanEntryValues(const adapter::BssEntry& entry);
// Copies the edited values into `profile` (a new profile starts with the record's defaults).
void StoreValues(const EditorValues& values, std::int32_t domain, profiles::WlanProfile& profile);

}  // namespace tovix::editor
