/*
 * Translates the profile in use into the values the driver reads from its adapter key. Enumerated
 * fields go through small code tables, lengths change from bits to bytes, and keys and passwords
 * are enciphered by the caller's KeyScrambler. Three local lambdas decide what a failed write
 * does: two throw RegistryFailure, the third ignores it. No transaction is opened here, so values
 * already written when a throw occurs are undone only if the caller wraps the call in one, as
 * ProfileStore::Save does.
 */
#include "profiles/mirror.h"

#include <string>

#include "platform/card/card_types.h"
#include "profiles/profile_store.h"

namespace tovix::profiles {

using platform::RegKey;
namespace {

// Driver code for a profile value, or nothing when the driver has none (the key then
// keeps what it held).
std::optional<std::string> Code(std::int32_t value, std::initializer_list<const char*> codes) {
  // The value is the position in the braces, so order matters: with {"0", "2", "1"} a
  // PowerManagement of 1 gives "2".
  if (value < 0 || value >= static_cast<std::int32_t>(codes.size())) return std::nullopt;
  const char* code = *(codes.begin() + value);
  // A null entry marks a value that is in range but has no driver code.
  if (code == nullptr) return std::nullopt;
  return std::string(code);
}

// Gives the length in bytes as decimal text: 40 bits become "5", 104 become "13". An empty key is
// "0" whatever its stored length.
std::string KeyLength(std::string_view key, std::int32_t bits) {
  return key.empty() ? "0" : std::to_string(bits / 8);
}

}  // namespace

void MirrorToAdapter(const RegKey& key, const WlanProfile& p, const KeyScrambler& s) {
  auto required = [&](std::string_view name, std::string_view text) {
    if (!key.WriteString(name, text))
      throw RegistryFailure("registry write failed: " + std::string(name));
  };
  auto required_dword = [&](std::string_view name, std::int32_t value) {
    if (!key.WriteDword(name, value))
      throw RegistryFailure("registry write failed: " + std::string(name));
  };
  auto optional = [&](std::string_view name, const std::optional<std::string>& text) {
    // Without a text nothing is written, so the old value stays; the result of a write is dropped
    // on purpose.
    if (text) key.WriteString(name, *text);
  };

  required("ssid", p.NetworkName);
  optional("sleepMode", Code(p.PowerManagement, {"0", "2", "1"}));
  optional("bssType", Code(p.NetworkConnectionType, {"2", "1"}));
  // With the override off the value is deleted, otherwise the address of an earlier profile would
  // stay in force.
  if (p.EnableMacAddress != 0)
    required("NetworkAddress", p.MacAddress);
  else
    key.DeleteValue("NetworkAddress");

  bool any_key = !p.SharedKey1.empty() || !p.SharedKey2.empty() || !p.SharedKey3.empty() ||
                 !p.SharedKey4.empty();
  // The unique key counts as a key only for connection type 1; a type 0 profile holding nothing
  // else gets privacyInvoked "0".
  if (p.NetworkConnectionType == 1) any_key = any_key || !p.UniqueKey.empty();
  const bool known_type = p.NetworkConnectionType == 0 || p.NetworkConnectionType == 1;
  optional("privacyInvoked",
           std::string(p.EnableSecurity != 0 && known_type && any_key ? "1" : "0"));
  // The profile counts keys from 1 and the driver from 0: DefaultKey 1 becomes "0", which is key0,
  // and 4 becomes "3". DefaultKey 0 becomes "4", beyond the four shared keys.
  optional("defaultKey", std::to_string(p.DefaultKey == 0 ? 4 : p.DefaultKey - 1));

  // Driver names run one behind the profile's: key0 takes SharedKey1 but keyType0. Type 1 means
  // the text is hex digits.
  required("key0", s.Scramble(p.SharedKey1, p.SharedKey1Length, p.keyType0 == 1));
  required("key1", s.Scramble(p.SharedKey2, p.SharedKey2Length, p.keyType1 == 1));
  required("key2", s.Scramble(p.SharedKey3, p.SharedKey3Length, p.keyType2 == 1));
  required("key3", s.Scramble(p.SharedKey4, p.SharedKey4Length, p.keyType3 == 1));
  required("uniqKey", s.Scramble(p.UniqueKey, p.UniqueKeyLength, p.uniqKeyType == 1));
  required("keyLength0", KeyLength(p.SharedKey1, p.SharedKey1Length));
  required("keyLength1", KeyLength(p.SharedKey2, p.SharedKey2Length));
  required("keyLength2", KeyLength(p.SharedKey3, p.SharedKey3Length));
  required("keyLength3", KeyLength(p.SharedKey4, p.SharedKey4Length));
  required("uniqKeyLength", KeyLength(p.UniqueKey, p.UniqueKeyLength));

  // All three switches must be on. The user name and password below are written either way.
  const bool leap = p.leapEnabled != 0 && p.EnableSecurity != 0 && p.DynamicSecurity != 0;
  optional("leapEnabled", std::string(leap ? "1" : "0"));
  required("leapUserPasswd", s.Scramble(p.leapUserPasswd, p.leapUserPasswdLength, false));
  required("leapUserPasswdLength", KeyLength(p.leapUserPasswd, p.leapUserPasswdLength));
  optional("leapUserName", p.leapUserName);
  optional("leapUserNameLength", std::to_string(p.leapUserName.size()));

  int band = 0;
  if (p.NetBand == 0)
    band = 4;
  else if (p.NetBand == 1)
    band = 1;
  else if (p.NetBand == 2)
    band = 5;
  // The base codes 1, 4 and 5 stay below 8, so the additions act as separate flags: NetBand 2 with
  // both options on gives 5 + 8 + 256 = 269.
  if (p.Enable11g != 0) band += 8;
  if (p.EnableRange != 0) band += 256;
  optional("NetBand", std::to_string(band));
  // EncryptionAlg 0 has no driver code and leaves the value as it was; 4, the default on loading,
  // becomes "2".
  optional("EncryptionAlg", Code(p.EncryptionAlg, {nullptr, "0", "3", "1", "2"}));
  optional("tpc", Code(p.tpc, {"0", "1", "2", "3", "4"}));
  optional("shortPreamble", std::string(p.Preamble != 0 ? "1" : "0"));
  optional("AdHocBand", Code(p.AdHocBand, {"0", "1", "2", "3"}));
  required("clist", p.clist >= 1 ? card::ChannelNumberToCode(p.clist) : std::string());
  required_dword("uniqKeyType", p.uniqKeyType);
  required_dword("keyType0", p.keyType0);
  required_dword("keyType1", p.keyType1);
  required_dword("keyType2", p.keyType2);
  required_dword("keyType3", p.keyType3);

  // Today's security, beside the original's values; a profile without it leaves none, so
  // the driver takes the original's.
  if (p.SecuritySuite == 0) {
    key.DeleteValue("wpaSuite");
    return;
  }
  required("wpaSuite", std::to_string(p.SecuritySuite));
  required("wpaPassphrase", s.Scramble(p.Passphrase, p.PassphraseLength, false));
  required("wpaPassphraseLength", KeyLength(p.Passphrase, p.PassphraseLength));
  required("eapMethod", std::to_string(p.EapMethod));
  required("eapInnerMethod", std::to_string(p.EapInnerMethod));
  required("eapIdentity", p.EapIdentity);
  required("eapAnonymousIdentity", p.EapAnonymousIdentity);
  required("eapPassword", s.Scramble(p.EapPassword, p.EapPasswordLength, false));
  required("eapPasswordLength", KeyLength(p.EapPassword, p.EapPasswordLength));
  required("eapCaCert", p.EapCaCertificate);
  required("eapDomain", p.EapServerDomain);
}

}  // namespace tovix::profiles
