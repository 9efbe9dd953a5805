/*
 * Turns connection settings from the registry or from WMI into the form the radio uses.
 * ReadDriverParameters lays the values of the driver key over DefaultWlanValues and gives a vector
 * indexed by the wlan:: positions; settings written through WMI come as the same kind of vector
 * and pass WlanValuesAcceptable first. DecodeConfig turns either vector into a CardConfig,
 * descrambling the secrets with the key that CipherKey finds. In the vector the secrets stay
 * scrambled, each with its plain length in a slot of its own, so a value and its length must
 * change together.
 */
#include "platform/card/card_config.h"

#include <algorithm>
#include <charconv>

#include "platform/card/driver_contract.h"
#include "platform/card/wmi_classes.h"
#include "platform/crypto/blowfish.h"
#include "platform/reg_key.h"

namespace tovix::card {

using platform::Variant;

namespace {

// Hex text to bytes; an odd count or a stray character gives nothing.
std::vector<std::uint8_t> HexBytes(const std::string& text) {
  std::vector<std::uint8_t> out;
  if (text.size() % 2 != 0) return out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

// Pads with zeros or cuts to exactly `size` bytes, so a stored array has its full width whatever
// came in: no bytes and size 16 give sixteen zeros.
Variant FixedBytes(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size, 0);
  return cim::Uint8Array(bytes);
}

// The driver parameters are strings of decimal text ("%d"); a DWORD is taken as well.
class ParameterReader {
 public:
  // A key that cannot be opened leaves key_ empty; Text then gives nothing and Number its
  // fallback, which is how a missing key ends in defaults throughout.
  ParameterReader(platform::Registry& hive, const std::string& path) : hive_(hive) {
    platform::HKey key = platform::kNoKey;
    if (hive.OpenKey(platform::kHkeyLocalMachine, path, platform::kKeyRead, &key) ==
        platform::kErrorSuccess) {
      key_ = platform::RegKey(hive, key);
    }
  }

  std::optional<std::string> Text(const char* name) {
    std::string text;
    if (!key_ || hive_.GetString(key_.handle(), name, &text) != platform::kErrorSuccess) {
      return std::nullopt;
    }
    return text;
  }

  // Tries a DWORD first, then decimal text that must be a number from its first character to its
  // last: "12" gives 12, while "12x", " 12" and empty text give the fallback. The text is read as
  // 64 bits and cut to 32, so "-1" becomes 4294967295.
  std::uint32_t Number(const char* name, std::uint32_t fallback) {
    if (!key_) return fallback;
    std::uint32_t dword = 0;
    if (hive_.GetDword(key_.handle(), name, &dword) == platform::kErrorSuccess) return dword;
    const auto text = Text(name);
    if (!text) return fallback;
    std::int64_t n = 0;
    const char* begin = text->data();
    const char* end = begin + text->size();
    const auto [p, ec] = std::from_chars(begin, end, n);
    return ec == std::errc() && p == end ? static_cast<std::uint32_t>(n) : fallback;
  }

 private:
  platform::Registry& hive_;
  platform::RegKey key_;
};

// "b2412" / "a5180": the frequency after the band letter.
std::uint32_t ChannelCodeMhz(const std::string& code) {
  // "b2412" gives 2412. Another length, another band letter or a stray character, as in "b24x2",
  // gives 0, which stands for any channel.
  if (code.size() != 5 || (code[0] != 'a' && code[0] != 'b')) return 0;
  std::uint32_t mhz = 0;
  const auto [p, ec] = std::from_chars(code.data() + 1, code.data() + code.size(), mhz);
  return ec == std::errc() && p == code.data() + code.size() ? mhz : 0;
}

// Dashes and colons are dropped wherever they stand, and twelve hex digits must remain. Anything
// else gives nothing, and the card then runs with its permanent address.
std::optional<MacAddress> ParseNetworkAddress(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c != '-' && c != ':') digits.push_back(c);
  }
  const auto bytes = digits.size() == 12 ? HexBytes(digits) : std::vector<std::uint8_t>{};
  if (bytes.size() != 6) return std::nullopt;
  MacAddress mac;
  std::copy(bytes.begin(), bytes.end(), mac.begin());
  return mac;
}

// The cipher works on blocks of eight bytes, so the length is rounded up, the whole blocks are
// decrypted and the padding is cut off again: a length of 13 decrypts (13 + 7) / 8 * 8 = 16 bytes
// and keeps 13. A shorter array is filled with zeros first. The length sets the size of the
// buffer, so callers cap it beforehand.
std::vector<std::uint8_t> Plain(const Variant& cipher, std::uint32_t length,
                                const platform::crypto::Blowfish& blowfish) {
  std::vector<std::uint8_t> bytes = cim::ToBytes(cipher);
  bytes.resize((length + 7) / 8 * 8, 0);
  blowfish.DecryptLittleEndian(bytes);
  bytes.resize(length);
  return bytes;
}

std::string TextOf(const Variant& v, std::uint32_t length) {
  std::vector<std::uint8_t> bytes = cim::ToBytes(v);
  // The smaller of the two sizes is taken, so a length beyond the array gives the whole array and
  // no added zeros.
  bytes.resize(std::min<std::size_t>(length, bytes.size()));
  return {bytes.begin(), bytes.end()};
}

}  // namespace

std::vector<Variant> DefaultWlanValues() {
  // Each slot starts as the number 0; the lines below replace those that hold arrays, booleans or
  // another default. A new property that is not a plain number with default 0 needs a line here.
  std::vector<Variant> v(wlan::kCount, cim::Uint32(0));
  v[0] = Variant::Null();  // InstanceName and Active are the instance's, not stored
  v[1] = Variant::Null();
  v[wlan::kVersion] = cim::Uint32(2);
  v[wlan::kCardCfgId] = FixedBytes({}, 37);
  v[wlan::kSsid] = FixedBytes({}, 32);
  v[wlan::kBssType] = cim::Uint32(1);
  v[wlan::kEnableSecurity] = cim::Boolean(false);
  // Relies on the five key slots standing next to each other from kKey0, as the loops over
  // kKey0Length do for the lengths.
  for (int i = 0; i < 5; ++i) v[wlan::kKey0 + i] = FixedBytes({}, 16);
  v[wlan::kLeapEnabled] = cim::Boolean(false);
  v[wlan::kLeapUserName] = FixedBytes({}, 64);
  v[wlan::kLeapUserPasswd] = FixedBytes({}, 64);
  v[wlan::kScanType] = cim::Uint32(2);
  v[wlan::kEnableQoS] = cim::Boolean(false);
  v[wlan::kAdhocBand] = cim::Uint32(1);
  v[wlan::kShortPreamble] = cim::Uint32(1);
  v[wlan::kPassphrase] = FixedBytes({}, card::kPassphraseWidth);
  v[wlan::kEapIdentity] = FixedBytes({}, card::kEapTextWidth);
  v[wlan::kEapAnonymousIdentity] = FixedBytes({}, card::kEapTextWidth);
  v[wlan::kEapPassword] = FixedBytes({}, card::kEapTextWidth);
  v[wlan::kEapCaCert] = FixedBytes({}, card::kEapPathWidth);
  v[wlan::kEapDomain] = FixedBytes({}, card::kEapTextWidth);
  return v;
}

DriverParameters ReadDriverParameters(platform::Registry& hive, const std::string& path) {
  ParameterReader r(hive, path);
  DriverParameters p;
  // Starting from the defaults keeps the slots that have no parameter here, such as the version,
  // the scan type and QoS, at valid values.
  p.wlan = DefaultWlanValues();
  auto& v = p.wlan;

  // The text is cut before its length is taken, so the stored length cannot exceed the 32 bytes of
  // the array. The user name and the text values below follow the same order.
  const std::string ssid = r.Text("ssid").value_or("").substr(0, 32);
  v[wlan::kSsid] = FixedBytes({ssid.begin(), ssid.end()}, 32);
  v[wlan::kSsidLen] = cim::Uint32(static_cast<std::uint32_t>(ssid.size()));
  v[wlan::kBssType] = cim::Uint32(r.Number("bssType", 1));
  v[wlan::kPowerMode] = cim::Uint32(r.Number("sleepMode", 0));
  const bool leap = r.Number("leapEnabled", 0) != 0;
  // LEAP switches security on by itself, even when "privacyInvoked" is 0 or missing.
  v[wlan::kEnableSecurity] = cim::Boolean(r.Number("privacyInvoked", 0) != 0 || leap);
  v[wlan::kDefaultKeyIndex] = cim::Uint32(r.Number("defaultKey", 0));
  static const char* const kKeys[5] = {"key0", "key1", "key2", "key3", "uniqKey"};
  static const char* const kLengths[5] = {"keyLength0", "keyLength1", "keyLength2", "keyLength3",
                                          "uniqKeyLength"};
  // The name tables and the slots share one index: 0 to 3 are the shared keys, 4 is the unique
  // key.
  for (int i = 0; i < 5; ++i) {
    auto bytes = HexBytes(r.Text(kKeys[i]).value_or(""));
    // Too long a key is replaced by zeros, not cut. Its length comes from a separate parameter
    // because the scrambled bytes fill whole blocks: a 13-byte key is stored as 16 bytes, so their
    // count does not tell the plain length.
    if (bytes.size() > 16) bytes.clear();
    const std::uint32_t length = std::min<std::uint32_t>(r.Number(kLengths[i], 0), 16);
    v[wlan::kKey0 + i] = FixedBytes(std::move(bytes), 16);
    v[wlan::kKey0Length + i] = cim::Uint32(length);
  }
  v[wlan::kLeapEnabled] = cim::Boolean(leap);
  const std::string user = r.Text("leapUserName").value_or("").substr(0, 64);
  v[wlan::kLeapUserName] = FixedBytes({user.begin(), user.end()}, 64);
  v[wlan::kLeapUserNameLen] = cim::Uint32(static_cast<std::uint32_t>(user.size()));
  auto password = HexBytes(r.Text("leapUserPasswd").value_or(""));
  if (password.size() > 64) password.clear();
  v[wlan::kLeapUserPasswd] = FixedBytes(std::move(password), 64);
  v[wlan::kLeapUserPasswdLen] =
      cim::Uint32(std::min<std::uint32_t>(r.Number("leapUserPasswdLength", 0), 64));
  // NT 4.0 keeps turbo as a parameter of its own.
  const std::uint32_t turbo = r.Number("TurboEnable", 0) != 0 ? 2 : 0;
  // Turbo is bit 2 of the band bits, so NetBand 5 with TurboEnable set becomes 7; a NetBand that
  // already has the bit is unchanged.
  v[wlan::kNetBand] = cim::Uint32(r.Number("NetBand", 0) | turbo);
  v[wlan::kXmitPower] = cim::Uint32(r.Number("tpc", 0));
  v[wlan::kShortPreamble] = cim::Uint32(r.Number("shortPreamble", 1));
  v[wlan::kAdhocBand] = cim::Uint32(r.Number("AdHocBand", 1));
  // At most 36 characters go into 37 bytes, so a zero byte is left at the end for CipherKey to
  // stop at.
  const std::string card_cfg_id = r.Text("CardCfgId").value_or("").substr(0, 36);
  v[wlan::kCardCfgId] = FixedBytes({card_cfg_id.begin(), card_cfg_id.end()}, 37);

  // Today's security, when the program mirrored it; secrets scrambled as the keys are.
  v[wlan::kSecuritySuite] = cim::Uint32(r.Number("wpaSuite", 0));
  const auto text = [&](const char* name, std::size_t width, std::size_t value,
                        std::size_t length) {
    const std::string t = r.Text(name).value_or("").substr(0, width);
    v[value] = FixedBytes({t.begin(), t.end()}, width);
    v[length] = cim::Uint32(static_cast<std::uint32_t>(t.size()));
  };
  // As for the keys above: hex text of scrambled bytes, dropped when wider than the slot, with the
  // plain length read from its own parameter and capped at the width.
  const auto secret = [&](const char* name, const char* length_name, std::size_t width,
                          std::size_t value, std::size_t length) {
    auto bytes = HexBytes(r.Text(name).value_or(""));
    if (bytes.size() > width) bytes.clear();
    v[value] = FixedBytes(std::move(bytes), width);
    v[length] = cim::Uint32(
        std::min<std::uint32_t>(r.Number(length_name, 0), static_cast<std::uint32_t>(width)));
  };
  secret("wpaPassphrase", "wpaPassphraseLength", card::kPassphraseWidth, wlan::kPassphrase,
         wlan::kPassphraseLen);
  v[wlan::kEapMethod] = cim::Uint32(r.Number("eapMethod", 0));
  v[wlan::kEapInnerMethod] = cim::Uint32(r.Number("eapInnerMethod", 0));
  text("eapIdentity", card::kEapTextWidth, wlan::kEapIdentity, wlan::kEapIdentityLen);
  text("eapAnonymousIdentity", card::kEapTextWidth, wlan::kEapAnonymousIdentity,
       wlan::kEapAnonymousIdentityLen);
  secret("eapPassword", "eapPasswordLength", card::kEapTextWidth, wlan::kEapPassword,
         wlan::kEapPasswordLen);
  text("eapCaCert", card::kEapPathWidth, wlan::kEapCaCert, wlan::kEapCaCertLen);
  text("eapDomain", card::kEapTextWidth, wlan::kEapDomain, wlan::kEapDomainLen);

  p.channel_mhz = ChannelCodeMhz(r.Text("clist").value_or(""));
  // Text other than exactly "0" leaves the radio on, and so does a missing value.
  p.radio_on = r.Text("radioEnable").value_or("1") != "0";
  if (const auto address = r.Text("NetworkAddress")) {
    p.network_address = ParseNetworkAddress(*address);
  }
  p.net_cfg_instance_id = r.Text("NetCfgInstanceId").value_or("");
  return p;
}

// Expects a vector of kCount values. The first two positions are skipped, since the instance's
// name and active flag are not settings.
bool WlanValuesAcceptable(const std::vector<Variant>& wlan) {
  const WmiClassDef& cls = GetWmiClass(WmiClassId::kWlanConfig);
  for (std::size_t i = wlan::kVersion; i < wlan::kCount; ++i) {
    const auto& def = cls.properties()[i];
    if ((def.type & platform::kCimFlagArray) && wlan[i].ElementCount() > def.max_elements) {
      return false;
    }
  }
  // Compares a length with the declared size of its array, not with the bytes given. A length of
  // 16 beside a 5-byte key therefore passes; Plain later fills the gap with zeros, and TextOf
  // stops at the end of the bytes.
  const auto within = [&](std::size_t length, std::size_t array) {
    return cim::ToUint32(wlan[length]) <= cls.properties()[array].max_elements;
  };
  if (!within(wlan::kSsidLen, wlan::kSsid) ||
      !within(wlan::kLeapUserNameLen, wlan::kLeapUserName) ||
      !within(wlan::kLeapUserPasswdLen, wlan::kLeapUserPasswd)) {
    return false;
  }
  for (int i = 0; i < 5; ++i) {
    if (!within(wlan::kKey0Length + i, wlan::kKey0 + i)) return false;
  }
  for (const auto& [length, array] :
       {std::pair{wlan::kPassphraseLen, wlan::kPassphrase},
        std::pair{wlan::kEapIdentityLen, wlan::kEapIdentity},
        std::pair{wlan::kEapAnonymousIdentityLen, wlan::kEapAnonymousIdentity},
        std::pair{wlan::kEapPasswordLen, wlan::kEapPassword},
        std::pair{wlan::kEapCaCertLen, wlan::kEapCaCert},
        std::pair{wlan::kEapDomainLen, wlan::kEapDomain}}) {
    if (!within(length, array)) return false;
  }
  // The index picks one of the five keys, hence at most 4. The suite is compared as an unsigned
  // number, so a negative one turns into a very large one and is refused as well.
  return cim::ToUint32(wlan[wlan::kDefaultKeyIndex]) <= 4 &&
         cim::ToUint32(wlan[wlan::kSecuritySuite]) <= card::kProfileOwe;
}

// Does not rely on WlanValuesAcceptable: the values Start reads from the registry come here
// without that check, so the lengths of the secrets are capped again and TextOf limits those of
// the texts. The station address is not part of the values and is left for the caller to fill in.
CardConfig DecodeConfig(const std::vector<Variant>& wlan, std::uint32_t channel_mhz,
                        const std::vector<std::uint8_t>& cipher_key) {
  const platform::crypto::Blowfish blowfish(cipher_key);
  CardConfig c;
  c.ssid = TextOf(wlan[wlan::kSsid], cim::ToUint32(wlan[wlan::kSsidLen]));
  c.bss_type = cim::ToUint32(wlan[wlan::kBssType]);
  c.power_mode = cim::ToUint32(wlan[wlan::kPowerMode]);
  c.security = cim::ToUint32(wlan[wlan::kEnableSecurity]) != 0;
  c.default_key = cim::ToUint32(wlan[wlan::kDefaultKeyIndex]);
  for (int i = 0; i < 5; ++i) {
    const std::uint32_t length =
        std::min<std::uint32_t>(cim::ToUint32(wlan[wlan::kKey0Length + i]), 16);
    c.keys[i] = Plain(wlan[wlan::kKey0 + i], length, blowfish);
  }
  c.leap = cim::ToUint32(wlan[wlan::kLeapEnabled]) != 0;
  c.leap_user = TextOf(wlan[wlan::kLeapUserName], cim::ToUint32(wlan[wlan::kLeapUserNameLen]));
  const std::uint32_t password_length =
      std::min<std::uint32_t>(cim::ToUint32(wlan[wlan::kLeapUserPasswdLen]), 64);
  const auto password = Plain(wlan[wlan::kLeapUserPasswd], password_length, blowfish);
  c.leap_password.assign(password.begin(), password.end());
  c.scan_type = cim::ToUint32(wlan[wlan::kScanType]);
  c.xmit_power = cim::ToUint32(wlan[wlan::kXmitPower]);
  c.qos = cim::ToUint32(wlan[wlan::kEnableQoS]) != 0;
  c.adhoc_band = cim::ToUint32(wlan[wlan::kAdhocBand]);
  c.net_band = cim::ToUint32(wlan[wlan::kNetBand]);
  c.short_preamble = cim::ToUint32(wlan[wlan::kShortPreamble]);
  c.channel_mhz = channel_mhz;
  c.suite = static_cast<std::int32_t>(cim::ToUint32(wlan[wlan::kSecuritySuite]));
  const auto secret = [&](std::size_t value, std::size_t length, std::size_t width) {
    const auto plain = Plain(
        wlan[value],
        std::min<std::uint32_t>(cim::ToUint32(wlan[length]), static_cast<std::uint32_t>(width)),
        blowfish);
    return std::string(plain.begin(), plain.end());
  };
  const auto text = [&](std::size_t value, std::size_t length) {
    return TextOf(wlan[value], cim::ToUint32(wlan[length]));
  };
  c.passphrase = secret(wlan::kPassphrase, wlan::kPassphraseLen, card::kPassphraseWidth);
  c.eap_method = static_cast<std::int32_t>(cim::ToUint32(wlan[wlan::kEapMethod]));
  c.eap_inner = static_cast<std::int32_t>(cim::ToUint32(wlan[wlan::kEapInnerMethod]));
  c.eap_identity = text(wlan::kEapIdentity, wlan::kEapIdentityLen);
  c.eap_anonymous_identity = text(wlan::kEapAnonymousIdentity, wlan::kEapAnonymousIdentityLen);
  c.eap_password = secret(wlan::kEapPassword, wlan::kEapPasswordLen, card::kEapTextWidth);
  c.eap_ca_cert = text(wlan::kEapCaCert, wlan::kEapCaCertLen);
  c.eap_domain = text(wlan::kEapDomain, wlan::kEapDomainLen);
  return c;
}

// The result must be the same key the secrets were scrambled with, or DecodeConfig yields wrong
// bytes without any error.
std::vector<std::uint8_t> CipherKey(const std::vector<Variant>& wlan, platform::Registry& hive,
                                    const std::string& path) {
  std::vector<std::uint8_t> key = cim::ToBytes(wlan[wlan::kCardCfgId]);
  key.erase(std::find(key.begin(), key.end(), 0), key.end());
  // Settings written through WMI may carry a blank ID, all zeros, which leaves nothing once cut at
  // the first zero; the ID in the driver key is used then.
  if (key.empty()) {
    ParameterReader r(hive, path);
    const std::string text = r.Text("CardCfgId").value_or("").substr(0, 255);
    key.assign(text.begin(), text.end());
  }
  if (key.empty()) key.push_back(0);
  return key;
}

}  // namespace tovix::card
