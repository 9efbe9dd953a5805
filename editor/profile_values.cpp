/*
 * Translates between the stored profile record and the structures the editor pages edit.
 * LoadValues turns stored codes into list positions, StoreValues turns them back, and unknown
 * codes fall to a default in nearly every field. Channels are positions too, so both directions
 * need the same regulatory domain, and the wireless mode and Peer-to-Peer band must be known
 * before a channel is converted. Security shares one mode number: 0 to 2 for the older settings,
 * above that kModeSuiteBase plus the suite. A scanned network starts from NewValues and overrides
 * what its entry tells.
 */
#include "editor/profile_values.h"

#include <algorithm>
#include <cctype>

#include "adapter/link_status.h"
#include "platform/card/driver_contract.h"
#include "resources/string_ids.h"

namespace tovix::editor {

namespace {

// The position is the length index, and kAsc in KeyLimit follows the same order: index 1 is 104
// bits and 13 characters.
constexpr int kBits[] = {40, 104, 128};

// Shared key n's fields in the record, n = 1-4.
struct SharedKeyFields {
  std::string profiles::WlanProfile::*text;
  std::int32_t profiles::WlanProfile::*type;
  std::int32_t profiles::WlanProfile::*length;
};
constexpr SharedKeyFields kSharedKeys[] = {
    {&profiles::WlanProfile::SharedKey1, &profiles::WlanProfile::keyType0,
     &profiles::WlanProfile::SharedKey1Length},
    {&profiles::WlanProfile::SharedKey2, &profiles::WlanProfile::keyType1,
     &profiles::WlanProfile::SharedKey2Length},
    {&profiles::WlanProfile::SharedKey3, &profiles::WlanProfile::keyType2,
     &profiles::WlanProfile::SharedKey3Length},
    {&profiles::WlanProfile::SharedKey4, &profiles::WlanProfile::keyType3,
     &profiles::WlanProfile::SharedKey4Length},
};

KeyValues KeyOf(const std::string& text, std::int32_t type, std::int32_t bits) {
  KeyValues key;
  key.text = text;
  // Only the two forms the page offers; anything else reads as characters.
  key.form = type == 1 ? 1 : 0;
  // The length is kept as stored even when kBits lacks it: 64 gives bits 64 with length_index 0.
  // StoreValues writes bits, so such a length survives if nothing changes it in between.
  key.bits = bits;
  key.length_index = KeyLengthIndex(bits);
  return key;
}

}  // namespace

int KeyBits(int length_index) {
  return length_index >= 0 && length_index < 3 ? kBits[length_index] : 40;
}

int KeyLengthIndex(int bits) {
  for (int i = 0; i < 3; ++i)
    if (kBits[i] == bits) return i;
  return 0;
}

int KeyLimit(int form, int length_index) {
  static constexpr int kAsc[] = {5, 13, 16};
  const int i = length_index >= 0 && length_index < 3 ? length_index : 0;
  // Two hexadecimal digits per byte: index 1 gives 13 characters or 26 digits.
  return form == 1 ? 2 * kAsc[i] : kAsc[i];
}

// The order must match the 5 GHz rows ChannelListStrings builds for the same domain, because the
// page knows a channel only by its position. A channel added here alone would shift the rows after
// it.
std::vector<int> Channels5GHz(std::int32_t domain) {
  switch (domain) {
    case 16:
      return {36, 40, 44, 48, 52, 56, 60, 64, 149, 153, 157, 161};
    case 48:
      return {36,  40,  44,  48,  52,  56,  60,  64,  100, 104,
              108, 112, 116, 120, 124, 128, 132, 136, 140};
    case 64:
      return {34, 38, 42, 46};
    case adapter::kDomainOfToday:
      return {36, 40, 44, 48, 149, 153, 157, 161, 165};
    default:
      return {};
  }
}

bool Uses5GHzList(const BasicValues& basic) {
  return basic.wireless_mode == 1 || (basic.wireless_mode == 0 && basic.adhoc_band == 0);
}

int ChannelToIndex(int channel, const BasicValues& basic, std::int32_t domain) {
  // In the 2.4 GHz list Auto Selection is row 0 and channels start at 1, so position and number
  // are the same.
  if (!Uses5GHzList(basic)) return channel;
  const std::vector<int> list = Channels5GHz(domain);
  const auto it = std::find(list.begin(), list.end(), channel);
  // One is added for the Auto Selection row: under domain 16 channel 149 is at offset 8 and
  // becomes 9. A channel the domain does not list becomes 0.
  return it == list.end() ? 0 : static_cast<int>(it - list.begin()) + 1;
}

int IndexToChannel(int index, const BasicValues& basic, std::int32_t domain) {
  if (!Uses5GHzList(basic)) return index;
  const std::vector<int> list = Channels5GHz(domain);
  if (index < 1 || index > static_cast<int>(list.size())) return 0;
  return list[static_cast<std::size_t>(index - 1)];
}

// Members not set here keep their header defaults. In particular adhoc_band stays -1, so
// Uses5GHzList is false until a band is chosen, although the wireless mode is Auto.
EditorValues NewValues() {
  EditorValues v;
  v.basic.network_mode = 0;
  v.basic.wireless_mode = 0;
  v.basic.channel = 0;
  v.basic.power_save = 0;
  v.basic.transmit_power = 0;
  v.basic.scan_mode = 0;
  v.basic.qos = 0;
  v.basic.preamble = 1;
  v.basic.turbo = 1;
  v.secure.encryption_mode = 0;
  v.secure.priority_key = -1;
  return v;
}

EditorValues LoadValues(const profiles::WlanProfile& p, std::int32_t domain) {
  EditorValues v;
  BasicValues& b = v.basic;
  b.profile_name = p.ConfigurationName;
  b.network_name = p.NetworkName;
  b.network_mode = p.NetworkConnectionType != 0 ? 0 : 1;
  // The record and the page number the bands differently: stored 0 is 2.4 GHz (page 2), 1 is 5
  // GHz, and anything else is Auto (page 0).
  b.wireless_mode = p.NetBand == 0 ? 2 : p.NetBand == 1 ? 1 : 0;
  b.adhoc_band = p.AdHocBand == 0 ? 1 : 0;
  b.power_save = p.PowerManagement;
  b.transmit_power = p.tpc >= 1 && p.tpc <= 4 ? p.tpc : 0;
  b.scan_mode = p.scanType == 0 ? 1 : p.scanType == 1 ? 2 : 0;
  b.qos = p.QoS != 0 ? 1 : 0;
  b.preamble = p.Preamble != 0 ? 1 : 0;
  b.turbo = p.EnableTurbo == 0 ? 2 : p.EnableTurbo == 1 ? 0 : p.EnableTurbo == 2 ? 1 : 2;
  b.hotspot_url = p.HotspotURL;
  // Comes after wireless_mode and adhoc_band because ChannelToIndex reads both from b to pick the
  // list.
  b.channel = ChannelToIndex(p.clist, b, domain);

  SecureValues& s = v.secure;
  s.encryption_mode = p.EnableSecurity == 0 ? 0 : p.DynamicSecurity != 0 ? 2 : 1;
  s.priority_key = p.DefaultKey;
  s.keys[kUniqueKey] = KeyOf(p.UniqueKey, p.uniqKeyType, p.UniqueKeyLength);
  for (int n = 1; n <= 4; ++n) {
    const SharedKeyFields& f = kSharedKeys[n - 1];
    s.keys[static_cast<std::size_t>(n)] = KeyOf(p.*f.text, p.*f.type, p.*f.length);
  }
  s.leap_enabled = p.leapEnabled != 0;
  s.leap_user = p.leapUserName;
  s.leap_password = p.leapUserPasswd;
  // A suite from 1 to 6 replaces the mode found above, which is 0 for records StoreValues wrote,
  // as it clears EnableSecurity for these modes. Suite 3 becomes mode 5. With any other number the
  // older mode stands and the passphrase and EAP values keep their defaults.
  if (p.SecuritySuite > 0 && p.SecuritySuite <= kModeLast - kModeSuiteBase) {
    s.encryption_mode = kModeSuiteBase + p.SecuritySuite;
    s.passphrase = p.Passphrase;
    s.eap_method = p.EapMethod;
    s.eap_inner = p.EapInnerMethod;
    s.eap_identity = p.EapIdentity;
    s.eap_anonymous_identity = p.EapAnonymousIdentity;
    s.eap_password = p.EapPassword;
    s.eap_domain = p.EapServerDomain;
    s.eap_ca_cert = p.EapCaCertificate;
    // The choice itself is not in the record; a certificate path implies it. StoreValues drops the
    // path unless the choice is 1, so a leftover path cannot flip it on the next load.
    s.server_check = p.EapCaCertificate.empty() ? 0 : 1;
  }

  v.ip.dhcp = p.UseDHCP != 0;
  v.ip.dns_auto = p.DNSAuto != 0;
  v.ip.address = p.IpAddress;
  v.ip.mask = p.SubnetMask;
  v.ip.gateway = p.DefaultGateway;
  v.ip.dns = p.DNS;
  return v;
}

EditorValues ScanEntryValues(const adapter::BssEntry& entry) {
  EditorValues v = NewValues();
  BasicValues& b = v.basic;
  // The name as the name field takes typed text: control characters are not kept.
  for (const char c : entry.ssidText)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) b.profile_name.push_back(c);
  b.network_name = entry.ssidText;
  b.network_mode = entry.networkType == 1 ? 1 : 0;
  const char band = entry.channelText.empty() ? '\0' : entry.channelText[0];
  const bool five = band == 'A' || band == 'T';
  // The wireless modes are the original card's two bands; a 6 GHz network (and one whose
  // band is not known) takes Auto Selection, which holds it back from no band.
  const bool other = band != 'B' && band != 'G' && !five;
  b.wireless_mode = five ? 1 : other ? 0 : 2;
  b.adhoc_band = five ? 0 : 1;
  // The list has Disable, Static and Dynamic; any other privacy code (automatic) shows
  // Disable, which is also what storing it would give.
  v.secure.encryption_mode = ModeOfPrivacy(entry.privacy);
  return v;
}

int ModeOfPrivacy(std::uint32_t privacy) {
  // Without suite bits the privacy code is the mode itself for 0 to 2; larger codes give Disable.
  if (!card::HasSuites(privacy)) return privacy <= 2 ? static_cast<int>(privacy) : 0;
  const std::uint32_t suites = card::CellSuites(privacy);
  const auto has = [&](std::uint32_t bit) { return (suites & bit) != 0; };
  // The strongest the cell offers; a WPA2/WPA3 cell keeps both so older cards still join.
  int suite = 0;
  // The order of the tests decides mixed cells. Personal comes before Enterprise, and a cell with
  // both Enterprise suites reaches WPA2 Enterprise because the WPA3 test requires WPA2 to be
  // absent.
  if (has(card::kSuiteWpa2Personal) && has(card::kSuiteWpa3Personal))
    suite = card::kProfileWpa2Wpa3Personal;
  else if (has(card::kSuiteWpa3Personal))
    suite = card::kProfileWpa3Personal;
  else if (has(card::kSuiteWpa2Personal))
    suite = card::kProfileWpa2Personal;
  else if (has(card::kSuiteWpa3Enterprise) && !has(card::kSuiteWpa2Enterprise))
    suite = card::kProfileWpa3Enterprise;
  else if (has(card::kSuiteWpa2Enterprise))
    suite = card::kProfileWpa2Enterprise;
  else if (has(card::kSuiteOwe))
    suite = card::kProfileOwe;
  if (suite != 0) return kModeSuiteBase + suite;
  // Reached only when no suite was picked above. LEAP is tested first, so a cell with both LEAP
  // and WEP asks for Dynamic Setting.
  if (has(card::kSuiteLeap)) return 2;
  return has(card::kSuiteWep) ? 1 : 0;
}

int CellEncryptionString(std::uint32_t privacy) {
  if (!card::HasSuites(privacy)) {
    return privacy == 1 || privacy == 2 ? resources::kStrListEnable
           : privacy == 3               ? resources::kStrAutoSelect
                                        : resources::kStrListBlank;
  }
  switch (SuiteOfMode(ModeOfPrivacy(privacy))) {
    case card::kProfileWpa2Personal:
      return resources::kStrCellWpa2;
    case card::kProfileWpa3Personal:
      return resources::kStrCellWpa3;
    case card::kProfileWpa2Wpa3Personal:
      return resources::kStrCellWpa2Wpa3;
    case card::kProfileWpa2Enterprise:
      return resources::kStrCellWpa2Enterprise;
    case card::kProfileWpa3Enterprise:
      return resources::kStrCellWpa3Enterprise;
    case card::kProfileOwe:
      return resources::kStrCellOwe;
    default:
      break;
  }
  return ModeOfPrivacy(privacy) == 0 ? resources::kStrListBlank : resources::kStrCellWep;
}

int ModeString(int mode) {
  if (mode == 1) return resources::kStrStaticSetting;
  if (mode == 2) return resources::kStrDynamicSetting;
  // Relies on the mode names having consecutive string ids in suite order: mode 3 gets the first,
  // mode 8 the sixth.
  if (mode > kModeSuiteBase && mode <= kModeLast)
    return resources::kStrModeWpa2Personal + mode - kModeSuiteBase - 1;
  return resources::kStrDisable;
}

bool CardOffersMode(std::uint32_t suites, int mode) {
  // The older modes need no suite. Past them one bit in common is enough, so a mode covering
  // several suites is offered when the card has just one of them.
  if (mode <= kModeSuiteBase) return true;
  return (card::SuitesOf(SuiteOfMode(mode)) & suites) != 0;
}

bool PassphraseAcceptable(const std::string& passphrase) {
  // Sizes are in bytes. The unsigned char parameter below keeps isxdigit defined for bytes above
  // 0x7F.
  if (passphrase.size() == 64) {
    return std::all_of(passphrase.begin(), passphrase.end(),
                       [](unsigned char c) { return std::isxdigit(c) != 0; });
  }
  return passphrase.size() >= 8 && passphrase.size() <= 63;
}

void StoreValues(const EditorValues& v, std::int32_t domain, profiles::WlanProfile& p) {
  const BasicValues& b = v.basic;
  p.ConfigurationName = b.profile_name;
  p.NetworkName = b.network_name;
  p.NetworkConnectionType = b.network_mode == 1 ? 0 : 1;
  p.NetBand = b.wireless_mode == 1 ? 1 : b.wireless_mode == 2 ? 0 : 2;
  p.AdHocBand = b.adhoc_band == 1 ? 0 : 1;
  p.clist = IndexToChannel(b.channel, b, domain);
  // An unset or unknown choice leaves the record's own value in place, where the neighbouring
  // fields fall back to a fixed one.
  if (b.power_save >= 0 && b.power_save <= 2) p.PowerManagement = b.power_save;
  p.tpc = b.transmit_power >= 1 && b.transmit_power <= 4 ? b.transmit_power : 0;
  p.scanType = b.scan_mode == 1 ? 0 : b.scan_mode == 2 ? 1 : 2;
  p.QoS = b.qos == 1 ? 1 : 0;
  p.Preamble = b.preamble == 1 ? 1 : 0;
  p.EnableTurbo = b.turbo == 0 ? 1 : b.turbo == 1 ? 2 : 0;
  p.HotspotURL = b.hotspot_url;

  const SecureValues& s = v.secure;
  // Suite modes, and -1 for no mode, go to the default branch: the older security fields are
  // switched off and SecuritySuite below carries the mode. Disable leaves EncryptionAlg as it was.
  switch (s.encryption_mode) {
    case 0:
      p.EnableSecurity = 0;
      p.DynamicSecurity = 0;
      break;
    case 1:
      p.EnableSecurity = 1;
      p.DynamicSecurity = 0;
      p.EncryptionAlg = 4;
      break;
    case 2:
      p.EnableSecurity = 1;
      p.DynamicSecurity = 1;
      p.EncryptionAlg = 4;
      break;
    default:
      p.EnableSecurity = 0;
      p.DynamicSecurity = 0;
      p.EncryptionAlg = 4;
  }
  p.DefaultKey = s.priority_key;
  const KeyValues& unique = s.keys[kUniqueKey];
  p.UniqueKey = unique.text;
  p.uniqKeyType = unique.form;
  p.UniqueKeyLength = unique.bits;
  for (int n = 1; n <= 4; ++n) {
    const SharedKeyFields& f = kSharedKeys[n - 1];
    const KeyValues& key = s.keys[static_cast<std::size_t>(n)];
    p.*f.text = key.text;
    p.*f.type = key.form;
    p.*f.length = key.bits;
  }
  p.leapEnabled = s.leap_enabled ? 1 : 0;
  p.leapUserName = s.leap_user;
  p.leapUserPasswd = s.leap_password;
  p.leapUserPasswdLength = static_cast<std::int32_t>(s.leap_password.size() * 8);

  // Today's security: only what its mode uses is kept, so a profile without it stores none.
  const int suite = SuiteOfMode(s.encryption_mode);
  p.SecuritySuite = suite;
  const bool personal = card::IsPersonal(suite), enterprise = card::IsEnterprise(suite);
  p.Passphrase = personal ? s.passphrase : std::string();
  p.PassphraseLength = static_cast<std::int32_t>(p.Passphrase.size() * 8);
  p.EapMethod = enterprise ? s.eap_method : 0;
  // Only TTLS has a choice of inner method, so under PEAP a leftover choice is stored as 0.
  p.EapInnerMethod = enterprise && s.eap_method == card::kEapTtls ? s.eap_inner : 0;
  p.EapIdentity = enterprise ? s.eap_identity : std::string();
  p.EapAnonymousIdentity = enterprise ? s.eap_anonymous_identity : std::string();
  p.EapPassword = enterprise ? s.eap_password : std::string();
  p.EapPasswordLength = static_cast<std::int32_t>(p.EapPassword.size() * 8);
  p.EapServerDomain = enterprise ? s.eap_domain : std::string();
  p.EapCaCertificate = enterprise && s.server_check == 1 ? s.eap_ca_cert : std::string();

  p.UseDHCP = v.ip.dhcp ? 1 : 0;
  p.DNSAuto = v.ip.dns_auto ? 1 : 0;
  p.IpAddress = v.ip.address;
  p.SubnetMask = v.ip.mask;
  p.DefaultGateway = v.ip.gateway;
  p.DNS = v.ip.dns;
}

}  // namespace tovix::editor
