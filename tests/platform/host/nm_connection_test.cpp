// The connection a profile makes, without a bus.
#include "platform/host/nm_connection.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/card/driver_contract.h"

namespace tovix::host {
namespace {

// Checks more than the value: at() throws when the setting or key is missing, and std::get throws
// when the variant holds another type, for example a signed number where NetworkManager expects an
// unsigned one.
template <typename T>
T Value(const NmSettings& s, const std::string& setting, const std::string& name) {
  return std::get<T>(s.at(setting).at(name));
}
// Looks the setting up with find, so a whole section that is absent counts as not having the key
// instead of throwing.
bool Has(const NmSettings& s, const std::string& setting, const std::string& name) {
  const auto it = s.find(setting);
  return it != s.end() && it->second.count(name);
}

// Leaves the address and the code page at their defaults; tests that need others change the
// returned object before building.
ProfileApply Apply(card::CardConfig config) {
  ProfileApply a;
  a.profile_name = "Home";
  a.iface = "wlan0";
  a.config = std::move(config);
  return a;
}

TEST(NmConnection, NamedMarkedAndStable) {
  card::CardConfig c;
  c.ssid = "OpenAir";
  const NmSettings s = BuildConnection(Apply(c));
  EXPECT_EQ(Value<std::string>(s, "connection", "id"), "Wavorin: Home");
  EXPECT_EQ(Value<std::string>(s, "connection", "interface-name"), "wlan0");
  // NetworkManager must not bring the connection up by itself; it is activated when the profile is
  // applied.
  EXPECT_FALSE(Value<bool>(s, "connection", "autoconnect"));
  const auto data = Value<std::map<std::string, std::string>>(s, "user", "data");
  EXPECT_EQ(data.at("tovix.profile"), "Home");
  EXPECT_EQ(Value<std::string>(s, "connection", "uuid"), ConnectionUuid("wlan0", "Home"));
  // An open network is expressed by leaving key management out, not by setting it to "none", which
  // NetworkManager reads as WEP.
  EXPECT_FALSE(Has(s, "802-11-wireless-security", "key-mgmt"));
  EXPECT_EQ(Value<std::string>(s, "ipv4", "method"), "auto");

  // A set drops duplicates, so three entries mean that changing either the interface or the
  // profile name changes the identifier.
  const std::set<std::string> uuids = {ConnectionUuid("wlan0", "Home"),
                                       ConnectionUuid("wlan1", "Home"),
                                       ConnectionUuid("wlan0", "Office")};
  EXPECT_EQ(uuids.size(), 3u);
  EXPECT_EQ(ConnectionUuid("wlan0", "Home"), ConnectionUuid("wlan0", "Home"));
  EXPECT_EQ(ConnectionUuid("wlan0", "Home").size(), 36u);
  // Position 14 opens the third group: eight digits, a hyphen, four digits and another hyphen come
  // before it. The whole text is 32 digits and 4 hyphens, hence 36.
  EXPECT_EQ(ConnectionUuid("wlan0", "Home")[14], '8');  // version
}

TEST(NmConnection, TextOfTheCodePageBecomesUtf8SsidBytesStayAsTheyAre) {
  card::CardConfig c;
  // Byte E9 is é in code page 1252 and becomes C3 A9 in the connection's name. An SSID is bytes,
  // not text, so there the same E9, and the control byte 01, must pass unchanged or the network
  // would not be found.
  c.ssid = "Caf\xE9\x01";
  ProfileApply a = Apply(c);
  a.profile_name = "Caf\xE9";
  const NmSettings s = BuildConnection(a);
  EXPECT_EQ(Value<std::string>(s, "connection", "id"), "Wavorin: Caf\xC3\xA9");
  EXPECT_EQ(Value<std::vector<std::uint8_t>>(s, "802-11-wireless", "ssid"),
            (std::vector<std::uint8_t>{'C', 'a', 'f', 0xE9, 0x01}));
  EXPECT_EQ(CodePageToUtf8("\x81", 1252), "\xEF\xBF\xBD");  // no character in 1252
}

TEST(NmConnection, WepKeysGoInTheirSlotsAsHexDigits) {
  struct Case {
    const char* name;
    std::uint32_t default_key;  // 0-3 shared, 4 the unique key
    std::vector<int> filled;    // shared slots with keys
    std::uint32_t tx;
    const char* slot_of_unique;  // where the unique key lands, or null
  };
  // NetworkManager has four key slots and no fifth for the unique key, so it has to move into one.
  // With slot 0 filled it takes slot 1; with all four filled it replaces the key in slot 3. The
  // transmit index follows it.
  const Case cases[] = {
      {"first key", 0, {0}, 0, nullptr},
      {"third key", 2, {0, 2}, 2, nullptr},
      {"unique key takes a free slot", 4, {0}, 1, "wep-key1"},
      {"unique key with all slots used", 4, {0, 1, 2, 3}, 3, "wep-key3"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    card::CardConfig c;
    c.ssid = "Office";
    c.security = true;
    c.default_key = k.default_key;
    // The last byte is the slot number, which makes the keys differ: slot 0 holds 0A1B2C3D00, slot
    // 1 would hold 0A1B2C3D01.
    for (int slot : k.filled)
      c.keys[slot] = {0x0A, 0x1B, 0x2C, 0x3D, static_cast<std::uint8_t>(slot)};
    c.keys[4] = {'s', 'e', 'c', 'r', 't'};
    const NmSettings s = BuildConnection(Apply(c));
    EXPECT_EQ(Value<std::string>(s, "802-11-wireless-security", "key-mgmt"), "none");
    EXPECT_EQ(Value<std::string>(s, "802-11-wireless-security", "auth-alg"), "open");
    EXPECT_EQ(Value<std::uint32_t>(s, "802-11-wireless-security", "wep-key-type"), 1u);
    EXPECT_EQ(Value<std::uint32_t>(s, "802-11-wireless-security", "wep-tx-keyidx"), k.tx);
    EXPECT_EQ(Value<std::string>(s, "802-11-wireless", "security"), "802-11-wireless-security");
    // The unique key is set in every case but expected only where it is the default. Its letters
    // s, e, c, r, t are the bytes 73 65 63 72 74.
    if (k.slot_of_unique)
      EXPECT_EQ(Value<std::string>(s, "802-11-wireless-security", k.slot_of_unique), "7365637274");
    else
      EXPECT_EQ(Value<std::string>(s, "802-11-wireless-security", "wep-key0"), "0A1B2C3D00");
  }
}

TEST(NmConnection, LeapLogin) {
  card::CardConfig c;
  c.ssid = "Corp";
  c.security = true;
  c.leap = true;
  c.leap_user = "alice";
  // The login is text, so it is converted to UTF-8 like the profile's name: E9 becomes C3 A9.
  c.leap_password = "wonder\xE9";
  const NmSettings s = BuildConnection(Apply(c));
  EXPECT_EQ(Value<std::string>(s, "802-11-wireless-security", "key-mgmt"), "ieee8021x");
  EXPECT_EQ(Value<std::string>(s, "802-11-wireless-security", "auth-alg"), "leap");
  EXPECT_EQ(Value<std::string>(s, "802-11-wireless-security", "leap-username"), "alice");
  EXPECT_EQ(Value<std::string>(s, "802-11-wireless-security", "leap-password"), "wonder\xC3\xA9");
  // LEAP and WEP keys both hang on the security switch; with LEAP chosen no static key is written.
  EXPECT_FALSE(Has(s, "802-11-wireless-security", "wep-key0"));
}

TEST(NmConnection, TodaysSecurityTakesPrecedenceAndCarriesOnlyItsOwnSecrets) {
  card::CardConfig c;
  c.ssid = "Corp";
  c.security = true;  // left over from a WEP profile: today's suite decides
  c.keys[0] = {1, 2, 3, 4, 5};
  c.suite = card::kProfileWpa2Enterprise;
  c.eap_method = card::kEapPeap;
  c.eap_inner = card::kInnerPap;  // PAP only inside TTLS: PEAP keeps MSCHAPv2
  c.eap_identity = "alice";
  c.eap_password = "wonder\xE9";
  c.eap_domain = "corp.example";
  NmSettings s = BuildConnection(Apply(c));
  EXPECT_EQ(Value<std::string>(s, "802-11-wireless-security", "key-mgmt"), "wpa-eap");
  EXPECT_FALSE(Has(s, "802-11-wireless-security", "wep-key0"));
  EXPECT_FALSE(Has(s, "802-11-wireless-security", "psk"));
  EXPECT_EQ(Value<std::vector<std::string>>(s, "802-1x", "eap"), std::vector<std::string>{"peap"});
  EXPECT_EQ(Value<std::string>(s, "802-1x", "phase2-auth"), "mschapv2");
  EXPECT_EQ(Value<std::string>(s, "802-1x", "password"), "wonder\xC3\xA9");
  // With a server domain but no CA file, the server's certificate is checked against the system's
  // authorities.
  EXPECT_TRUE(Value<bool>(s, "802-1x", "system-ca-certs"));
  EXPECT_EQ(Value<std::string>(s, "802-1x", "domain-suffix-match"), "corp.example");
  EXPECT_FALSE(Has(s, "802-1x", "anonymous-identity"));

  // The same configuration goes on with small changes. The inner method was PAP all along, and
  // takes effect now that the outer one is TTLS.
  c.eap_method = card::kEapTtls;
  c.eap_ca_cert = "/etc/corp ca.pem";
  c.eap_domain.clear();
  s = BuildConnection(Apply(c));
  EXPECT_EQ(Value<std::string>(s, "802-1x", "phase2-auth"), "pap");
  const std::string uri = "file:///etc/corp ca.pem";
  std::vector<std::uint8_t> blob(uri.begin(), uri.end());
  blob.push_back(0);
  EXPECT_EQ(Value<std::vector<std::uint8_t>>(s, "802-1x", "ca-cert"), blob);
  EXPECT_FALSE(Has(s, "802-1x", "system-ca-certs"));

  // The EAP login and the WEP key are still in the configuration; switching the suite alone must
  // keep them out of the connection.
  c.suite = card::kProfileOwe;
  s = BuildConnection(Apply(c));
  EXPECT_EQ(Value<std::string>(s, "802-11-wireless-security", "key-mgmt"), "owe");
  EXPECT_FALSE(Has(s, "802-1x", "password"));
  EXPECT_FALSE(Has(s, "802-11-wireless-security", "psk"));
}

TEST(NmConnection, ModeBandChannelAndPowerSaving) {
  struct Case {
    const char* name;
    std::uint32_t bss_type, net_band, channel_mhz, adhoc_band, power_mode;
    const char* mode;
    const char* band;  // null: none
    std::uint32_t channel;
    std::uint32_t powersave;
  };
  // Net band 1 stands for 5 GHz, 4 and 8 for 2.4 GHz; with both there is no restriction and no
  // band key. Ad-hoc cells take the band from their channel, (5180 - 5000) / 5 = 36 and (2462 -
  // 2407) / 5 = 11, and from adhoc_band when no channel is given. Power mode 0 turns power saving
  // off, 2 for NetworkManager; modes 1 and 2 turn it on, 3.
  const Case cases[] = {
      {"both bands", 1, 1 | 4, 0, 1, 0, "infrastructure", nullptr, 0, 2},
      {"5 GHz only", 1, 1, 0, 1, 2, "infrastructure", "a", 0, 3},
      {"2.4 GHz with g", 1, 4 | 8, 0, 1, 1, "infrastructure", "bg", 0, 3},
      {"ad-hoc on 36", 2, 5, 5180, 1, 0, "adhoc", "a", 36, 2},
      {"ad-hoc on 11", 2, 5, 2462, 1, 0, "adhoc", "bg", 11, 2},
      {"ad-hoc, any 2.4 GHz channel", 2, 5, 0, 0, 0, "adhoc", "bg", 0, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    card::CardConfig c;
    c.ssid = "Net";
    c.bss_type = k.bss_type;
    c.net_band = k.net_band;
    c.channel_mhz = k.channel_mhz;
    c.adhoc_band = k.adhoc_band;
    c.power_mode = k.power_mode;
    const NmSettings s = BuildConnection(Apply(c));
    EXPECT_EQ(Value<std::string>(s, "802-11-wireless", "mode"), k.mode);
    if (k.band)
      EXPECT_EQ(Value<std::string>(s, "802-11-wireless", "band"), k.band);
    else
      EXPECT_FALSE(Has(s, "802-11-wireless", "band"));
    // Zero in the table means that the key must be absent, which leaves the channel to
    // NetworkManager.
    if (k.channel)
      EXPECT_EQ(Value<std::uint32_t>(s, "802-11-wireless", "channel"), k.channel);
    else
      EXPECT_FALSE(Has(s, "802-11-wireless", "channel"));
    EXPECT_EQ(Value<std::uint32_t>(s, "802-11-wireless", "powersave"), k.powersave);
  }
}

TEST(NmConnection, TcpIpSettingsOfTheAdapter) {
  card::CardConfig c;
  c.ssid = "Office";
  ProfileApply a = Apply(c);
  a.address.dhcp = false;
  a.address.address = {192, 168, 20, 40};
  a.address.mask = {255, 255, 255, 0};
  a.address.gateway = "192.168.20.1";
  a.address.dns = "192.168.20.2,10.0.0.1";
  NmSettings s = BuildConnection(a);
  EXPECT_EQ(Value<std::string>(s, "ipv4", "method"), "manual");
  EXPECT_EQ(Value<std::vector<NmAddress>>(s, "ipv4", "address-data"),
            (std::vector<NmAddress>{{"192.168.20.40", 24}}));
  EXPECT_EQ(Value<std::string>(s, "ipv4", "gateway"), "192.168.20.1");
  // Network byte order as it lies in memory.
  const auto dns = Value<std::vector<std::uint32_t>>(s, "ipv4", "dns");
  ASSERT_EQ(dns.size(), 2u);
  const auto* first = reinterpret_cast<const std::uint8_t*>(&dns[0]);
  EXPECT_EQ(std::vector<std::uint8_t>(first, first + 4),
            (std::vector<std::uint8_t>{192, 168, 20, 2}));
  // Servers given by hand replace those a network would offer instead of being added to them.
  EXPECT_TRUE(Value<bool>(s, "ipv4", "ignore-auto-dns"));

  // Resetting the address must leave no trace of the manual settings: the DNS and gateway keys are
  // gone, not present and empty.
  a.address = {};  // DHCP, no gateway, DNS automatic
  s = BuildConnection(a);
  EXPECT_EQ(Value<std::string>(s, "ipv4", "method"), "auto");
  EXPECT_FALSE(Has(s, "ipv4", "dns"));
  EXPECT_FALSE(Has(s, "ipv4", "gateway"));
}

}  // namespace
}  // namespace tovix::host
