// Prints, as JSON, every kind of NetworkManager connection the program makes, each built by
// the program's own connection code, with the access point it is meant for: what the real
// NetworkManager test (real_nm_test.py) sends and checks. Values carry their D-Bus type.
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/card/driver_contract.h"
#include "platform/host/nm_connection.h"
#include "platform/ip_helper.h"

namespace {

using nlohmann::json;
using tovix::card::CardConfig;
using tovix::host::NmValue;

// The tag keeps apart what JSON alone would merge: bytes {1, 2} and 32-bit numbers {1, 2} both
// print as [1,2], and only "ay" or "au" tells which it was. A new alternative in NmValue needs a
// branch of its own here, since nothing is returned after the last one.
json Typed(const NmValue& value) {
  return std::visit(
      [](const auto& v) -> json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) return {{"type", "b"}, {"value", v}};
        if constexpr (std::is_same_v<T, std::uint32_t>) return {{"type", "u"}, {"value", v}};
        if constexpr (std::is_same_v<T, std::string>) return {{"type", "s"}, {"value", v}};
        if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>)
          return {{"type", "ay"}, {"value", v}};
        if constexpr (std::is_same_v<T, std::vector<std::uint32_t>>)
          return {{"type", "au"}, {"value", v}};
        if constexpr (std::is_same_v<T, std::vector<std::string>>)
          return {{"type", "as"}, {"value", v}};
        if constexpr (std::is_same_v<T, std::map<std::string, std::string>>)
          return {{"type", "a{ss}"}, {"value", v}};
        if constexpr (std::is_same_v<T, std::vector<tovix::host::NmAddress>>) {
          json list = json::array();
          for (const auto& a : v) list.push_back({{"address", a.address}, {"prefix", a.prefix}});
          return {{"type", "aa{sv}"}, {"value", list}};
        }
      },
      value);
}

// NM80211ApFlags / NM80211ApSecurityFlags of the access point a kind is for.
struct Ap {
  // The kinds fill this by position: {kPrivacy, 0, kRsn | kPsk, 2} is flags 0x1, no WPA, rsn
  // 0x188, infrastructure.
  std::uint32_t flags, wpa, rsn, mode;  // mode: 1 ad-hoc, 2 infrastructure
};
// kPrivacy goes in `flags`, the others in `wpa` or `rsn`. kPrivacy and kPairWep40 share the value
// 0x1, so the number alone does not show which field it was meant for.
constexpr std::uint32_t kPrivacy = 0x1, kPairWep40 = 0x1, kPairWep104 = 0x2, kPairCcmp = 0x8,
                        kGroupWep40 = 0x10, kGroupWep104 = 0x20, kGroupCcmp = 0x80, kPsk = 0x100,
                        k8021x = 0x200, kSae = 0x400, kOwe = 0x800;
// 0x8 | 0x80 = 0x88, the cipher part of an rsn word; a kind adds its key management bits, so PSK
// with SAE makes 0x588.
constexpr std::uint32_t kRsn = kPairCcmp | kGroupCcmp;

CardConfig Base(const std::string& ssid) {
  CardConfig c;
  c.ssid = ssid;
  c.net_band = 1 | 4;
  return c;
}

// The characters become the key as they are, without a terminator: "abcde" gives the five bytes 61
// 62 63 64 65.
std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

}  // namespace

int main(int argc, char** argv) {
  // The CA file the enterprise kinds check their server with.
  const std::string ca = argc > 1 ? argv[1] : "/etc/ssl/certs/ca-certificates.crt";
  struct Kind {
    const char* name;
    CardConfig config;
    Ap ap;
  };
  std::vector<Kind> kinds;
  // Takes the config by value, so a block can go on changing its own copy for the next kind
  // without touching those already listed.
  const auto add = [&](const char* name, CardConfig c, Ap ap) { kinds.push_back({name, c, ap}); };

  add("open", Base("OpenAir"), {0, 0, 0, 2});
  {
    // One config runs through all five WEP kinds, and what a kind does not reset carries over. A
    // key slot is therefore cleared before another is filled, or the config would hold both keys.
    CardConfig c = Base("Wep40");
    c.security = true;
    c.keys[0] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E};
    add("wep-40-hex", c, {kPrivacy, 0, 0, 2});
    c.ssid = "Wep40Text";
    c.keys[0] = Bytes("abcde");
    add("wep-40-characters", c, {kPrivacy, 0, 0, 2});
    c.ssid = "Wep104";
    c.keys[0].clear();
    // 13 bytes make the 104-bit key, as 5 make the 40-bit one. The key sits in the second slot, so
    // default_key, which counts from 0, must be 1.
    c.keys[1] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89};
    c.default_key = 1;
    add("wep-104-hex", c, {kPrivacy, 0, 0, 2});
    c.ssid = "Wep104Text";
    c.keys[1] = Bytes("lab-secret-13");
    add("wep-104-characters", c, {kPrivacy, 0, 0, 2});
    c.ssid = "WepUnique";
    c.keys[1].clear();
    c.keys[4] = Bytes("uniq5");
    c.default_key = 4;
    add("wep-unique-key", c, {kPrivacy, 0, 0, 2});
  }
  {
    CardConfig c = Base("Corp-Leap");
    c.security = true;
    c.leap = true;
    c.leap_user = "alice";
    c.leap_password = "wonderland";
    add("leap", c, {kPrivacy, 0, 0, 2});
  }
  // The name doubles as the SSID, so it must stay within the 32 bytes an SSID can have. Unlike the
  // WEP and LEAP kinds, these set `suite` and leave `security` at its default.
  const auto personal = [&](const char* name, std::int32_t suite, const std::string& passphrase,
                            Ap ap) {
    CardConfig c = Base(name);
    c.suite = suite;
    c.passphrase = passphrase;
    add(name, c, ap);
  };
  personal("wpa2-personal", tovix::card::kProfileWpa2Personal, "correct horse battery",
           {kPrivacy, 0, kRsn | kPsk, 2});
  // A WPA passphrase has 8 to 63 characters; 64 hex digits are the 256-bit key itself, so this
  // length is a case of its own.
  personal("wpa2-personal-64-hex", tovix::card::kProfileWpa2Personal, std::string(64, 'a'),
           {kPrivacy, 0, kRsn | kPsk, 2});
  personal("wpa3-personal", tovix::card::kProfileWpa3Personal, "staple-of-2026",
           {kPrivacy, 0, kRsn | kSae, 2});
  personal("wpa2-wpa3-personal", tovix::card::kProfileWpa2Wpa3Personal, "espresso-doppio",
           {kPrivacy, 0, kRsn | kPsk | kSae, 2});
  // The mixed profile also fits an access point of WPA2 alone (NetworkManager's "wpa-psk";
  // one of WPA3 alone it does not take: that is the WPA3 profile's).
  personal("wpa2-wpa3-personal-on-wpa2", tovix::card::kProfileWpa2Wpa3Personal, "espresso-doppio",
           {kPrivacy, 0, kRsn | kPsk, 2});
  // An empty ca_file or domain is handed on as it is. The three calls below cover a domain alone,
  // a CA file alone and both together.
  const auto enterprise = [&](const char* name, std::int32_t suite, std::int32_t method,
                              std::int32_t inner, const std::string& ca_file,
                              const std::string& domain, Ap ap) {
    CardConfig c = Base(name);
    c.suite = suite;
    c.eap_method = method;
    c.eap_inner = inner;
    c.eap_identity = "alice";
    c.eap_anonymous_identity = "anonymous@corp.example";
    c.eap_password = "wonderland";
    c.eap_ca_cert = ca_file;
    c.eap_domain = domain;
    add(name, c, ap);
  };
  const Ap eap_ap{kPrivacy, 0, kRsn | k8021x, 2};
  enterprise("wpa2-enterprise-peap", tovix::card::kProfileWpa2Enterprise, tovix::card::kEapPeap,
             tovix::card::kInnerMschapv2, "", "radius.corp.example", eap_ap);
  enterprise("wpa2-enterprise-ttls-pap", tovix::card::kProfileWpa2Enterprise, tovix::card::kEapTtls,
             tovix::card::kInnerPap, ca, "", eap_ap);
  enterprise("wpa3-enterprise-ttls", tovix::card::kProfileWpa3Enterprise, tovix::card::kEapTtls,
             tovix::card::kInnerMschapv2, ca, "corp.example", eap_ap);
  {
    CardConfig c = Base("Station-Free");
    c.suite = tovix::card::kProfileOwe;
    add("owe", c, {kPrivacy, 0, kRsn | kOwe, 2});
  }
  {
    CardConfig c = Base("Party");
    // The config and the access point number their modes differently: bss_type 2 here goes with
    // mode 1 in the Ap. The channel is given by its frequency, 2407 + 5 * 6 = 2437 and, below,
    // 5000 + 5 * 36 = 5180.
    c.bss_type = 2;
    c.channel_mhz = 2437;
    add("ad-hoc-channel-6", c, {0, 0, 0, 1});
    c.ssid = "Party5";
    c.channel_mhz = 5180;
    c.security = true;
    c.keys[0] = Bytes("abcde");
    add("ad-hoc-channel-36-wep", c, {kPrivacy, 0, 0, 1});
  }

  json out = json::array();
  for (const Kind& k : kinds) {
    // Made anew for each kind, so the static address of the open kind does not reach the ones
    // after it.
    tovix::host::ProfileApply apply;
    apply.profile_name = k.name;
    apply.iface = "wlan0";
    apply.config = k.config;
    // `name` is a plain character pointer; without the std::string this would compare addresses,
    // not text.
    if (std::string(k.name) == "open") {
      // Static IPv4 with DNS rides on the open kind.
      apply.address.dhcp = false;
      tovix::platform::ParseIpv4("192.168.10.33", &apply.address.address);
      tovix::platform::ParseIpv4("255.255.255.0", &apply.address.mask);
      apply.address.gateway = "192.168.10.1";
      apply.address.dns = "192.168.10.2,9.9.9.9";
    }
    json settings = json::object();
    // A setting without properties never enters the inner loop and so is missing from the output,
    // not printed as an empty object.
    for (const auto& [setting, props] : tovix::host::BuildConnection(apply))
      for (const auto& [name, value] : props) settings[setting][name] = Typed(value);
    out.push_back(
        {{"kind", k.name},
         {"settings", settings},
         {"ap",
          {{"flags", k.ap.flags}, {"wpa", k.ap.wpa}, {"rsn", k.ap.rsn}, {"mode", k.ap.mode}}}});
  }
  (void)kPairWep40, (void)kPairWep104, (void)kGroupWep40, (void)kGroupWep104;
  std::cout << out.dump(1) << "\n";
  return 0;
}
