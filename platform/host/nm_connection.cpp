#include "platform/host/nm_connection.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/card/card_types.h"
#include "platform/card/driver_contract.h"
#include "platform/crypto/stored_key.h"
#include "platform/ip_helper.h"
#include "platform/utf8_text.h"

namespace tovix::host {

namespace {

using card::CardConfig;

// FNV-1a over the text, from a given offset basis: two of them make the 128 bits of a
// UUID that is the same on every computer and in every build.
std::uint64_t Fnv1a(std::string_view text, std::uint64_t basis) {
  std::uint64_t h = basis;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

std::uint32_t PrefixLength(const platform::Ipv4& mask) {
  std::uint32_t bits = 0;
  for (const std::uint8_t b : mask)
    for (int i = 7; i >= 0 && (b >> i) & 1; --i) ++bits;
  return bits;
}

// NetworkManager's "dns" property: addresses as 32-bit numbers in network byte order,
// as they lie in memory.
std::vector<std::uint32_t> DnsServers(const std::string& text) {
  std::vector<std::uint32_t> out;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    platform::Ipv4 ip{};
    if (!platform::ParseIpv4(item, &ip)) continue;
    std::uint32_t raw = 0;
    std::memcpy(&raw, ip.data(), 4);
    out.push_back(raw);
  }
  return out;
}

// Channel number and band ("a" 5 GHz, "bg" 2.4 GHz) of a frequency.
std::pair<std::uint32_t, std::string> ChannelOf(std::uint32_t mhz) {
  if (card::Is5GHz(mhz)) return {card::ChannelNumber(mhz), "a"};
  return {card::ChannelNumber(mhz), "bg"};
}

void AddSecurity(const CardConfig& config, std::uint32_t code_page, NmSettings* settings) {
  auto& security = (*settings)["802-11-wireless-security"];
  (*settings)["802-11-wireless"]["security"] = std::string("802-11-wireless-security");
  if (config.leap) {
    security["key-mgmt"] = std::string("ieee8021x");
    security["auth-alg"] = std::string("leap");
    security["leap-username"] = CodePageToUtf8(config.leap_user, code_page);
    security["leap-password"] = CodePageToUtf8(config.leap_password, code_page);
    return;
  }
  // Static WEP. NetworkManager has the four shared slots; a station's unique key used for
  // sending takes the first free one.
  std::array<std::vector<std::uint8_t>, 4> slots;
  for (std::size_t i = 0; i < 4; ++i) slots[i] = config.keys[i];
  std::uint32_t tx = config.default_key;
  if (tx == 4) {
    tx = 3;
    for (std::uint32_t i = 0; i < 4; ++i) {
      if (slots[i].empty()) {
        tx = i;
        break;
      }
    }
    slots[tx] = config.keys[4];
  }
  security["key-mgmt"] = std::string("none");
  security["auth-alg"] = std::string("open");
  // Keys of both forms go as their hexadecimal digits: NetworkManager takes 10 or 26 of
  // them for a 40- or 104-bit key whatever the bytes are.
  security["wep-key-type"] = std::uint32_t{1};
  security["wep-tx-keyidx"] = tx > 3 ? std::uint32_t{0} : tx;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!slots[i].empty())
      security["wep-key" + std::to_string(i)] = platform::crypto::ToHexText(slots[i]);
  }
}

// A file's path as NetworkManager's certificate blobs take it: a "file://" URI ended by a
// zero byte.
std::vector<std::uint8_t> CertificatePath(const std::string& path) {
  std::vector<std::uint8_t> out;
  const std::string uri = "file://" + path;
  out.assign(uri.begin(), uri.end());
  out.push_back(0);
  return out;
}

// Today's security: NetworkManager's key management for the suite, with the passphrase or
// the 802.1X login; the server is always checked (the editor refuses a profile that would
// not), by the user's CA file or by the system's store and the server's domain.
void AddTodaysSecurity(const CardConfig& config, std::uint32_t code_page, NmSettings* settings) {
  auto& security = (*settings)["802-11-wireless-security"];
  (*settings)["802-11-wireless"]["security"] = std::string("802-11-wireless-security");
  const auto rsn_only = [&] { security["proto"] = std::vector<std::string>{"rsn"}; };
  switch (config.suite) {
    case card::kProfileWpa2Personal:
      security["key-mgmt"] = std::string("wpa-psk");
      rsn_only();
      break;
    case card::kProfileWpa3Personal:
      security["key-mgmt"] = std::string("sae");
      break;
    case card::kProfileWpa2Wpa3Personal:
      // NetworkManager's "wpa-psk" is WPA2 and WPA3 Personal both; management frames are
      // protected where the access point offers it.
      security["key-mgmt"] = std::string("wpa-psk");
      security["pmf"] = std::uint32_t{2};
      break;
    case card::kProfileWpa2Enterprise:
      security["key-mgmt"] = std::string("wpa-eap");
      rsn_only();
      break;
    case card::kProfileWpa3Enterprise:
      security["key-mgmt"] = std::string("wpa-eap");
      security["pmf"] = std::uint32_t{3};  // WPA3's protected management frames
      break;
    case card::kProfileOwe:
      security["key-mgmt"] = std::string("owe");
      return;
    default:
      return;
  }
  if (card::IsPersonal(config.suite)) {
    security["psk"] = config.passphrase;
    return;
  }
  auto& eap = (*settings)["802-1x"];
  const bool ttls = config.eap_method == card::kEapTtls;
  eap["eap"] = std::vector<std::string>{ttls ? "ttls" : "peap"};
  eap["phase2-auth"] =
      std::string(ttls && config.eap_inner == card::kInnerPap ? "pap" : "mschapv2");
  eap["identity"] = CodePageToUtf8(config.eap_identity, code_page);
  if (!config.eap_anonymous_identity.empty())
    eap["anonymous-identity"] = CodePageToUtf8(config.eap_anonymous_identity, code_page);
  eap["password"] = CodePageToUtf8(config.eap_password, code_page);
  if (!config.eap_ca_cert.empty())
    eap["ca-cert"] = CertificatePath(CodePageToUtf8(config.eap_ca_cert, code_page));
  else
    eap["system-ca-certs"] = true;
  if (!config.eap_domain.empty())
    eap["domain-suffix-match"] = CodePageToUtf8(config.eap_domain, code_page);
}

void AddIpv4(const sim::AdapterAddress& address, NmSettings* settings) {
  auto& ipv4 = (*settings)["ipv4"];
  const std::vector<std::uint32_t> dns = DnsServers(address.dns);
  if (!dns.empty()) {
    ipv4["dns"] = dns;
    ipv4["ignore-auto-dns"] = true;
  }
  if (address.dhcp) {
    ipv4["method"] = std::string("auto");
    return;
  }
  ipv4["method"] = std::string("manual");
  ipv4["address-data"] =
      std::vector<NmAddress>{{platform::FormatIpv4(address.address), PrefixLength(address.mask)}};
  platform::Ipv4 gateway{};
  if (platform::ParseIpv4(address.gateway, &gateway)) ipv4["gateway"] = address.gateway;
}

}  // namespace

std::string CodePageToUtf8(const std::string& text, std::uint32_t code_page) {
  if (code_page == platform::kCodePageUtf8) {
    // D-Bus strings are UTF-8: a name that is not is sent as the program shows it.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t n = platform::Utf8Sequence(std::string_view(text).substr(at));
      if (n == 0) return platform::BytesToEscaped(text);
      at += n;
    }
    return text;
  }
  const char* from = code_page == 932 ? "CP932" : "CP1252";
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out;
  char buffer[256];
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += "\xEF\xBF\xBD";  // a byte with no character in the code page
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

std::string ConnectionUuid(const std::string& iface, const std::string& profile_name) {
  const std::string key = "tovix\n" + iface + "\n" + profile_name;
  std::uint64_t hi = Fnv1a(key, 0xCBF29CE484222325ull);
  std::uint64_t lo = Fnv1a(key, 0x84222325CBF29CE4ull);
  // Version 8 (made by our own rule), variant 10.
  hi = (hi & ~0xF000ull) | 0x8000ull;
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return text;
}

std::string ConnectionName(const std::string& profile_name, std::uint32_t code_page) {
  return "Wavorin: " + CodePageToUtf8(profile_name, code_page);
}

bool ChecksServer(const CardConfig& config) {
  return !card::IsEnterprise(config.suite) || !config.eap_ca_cert.empty() ||
         !config.eap_domain.empty();
}

NmSettings BuildConnection(const ProfileApply& apply) {
  const CardConfig& config = apply.config;
  NmSettings settings;
  auto& connection = settings["connection"];
  connection["id"] = ConnectionName(apply.profile_name, apply.code_page);
  connection["uuid"] = ConnectionUuid(apply.iface, apply.profile_name);
  connection["type"] = std::string("802-11-wireless");
  connection["interface-name"] = apply.iface;
  // The program activates its connections itself, as the card joined the profile in use.
  connection["autoconnect"] = false;
  settings["user"]["data"] = std::map<std::string, std::string>{
      {"tovix.profile", CodePageToUtf8(apply.profile_name, apply.code_page)},
      {"tovix.device", apply.iface}};

  auto& wireless = settings["802-11-wireless"];
  wireless["ssid"] = std::vector<std::uint8_t>(config.ssid.begin(), config.ssid.end());
  const bool adhoc = config.bss_type == card::kBssPeerToPeer;
  wireless["mode"] = std::string(adhoc ? "adhoc" : "infrastructure");
  if (adhoc) {
    if (config.channel_mhz != 0) {
      const auto [channel, band] = ChannelOf(config.channel_mhz);
      wireless["band"] = band;
      wireless["channel"] = channel;
    } else {
      wireless["band"] = std::string(config.adhoc_band == 0 ? "bg" : "a");
    }
  } else {
    // Band bits of the card: 1 802.11a, 4 802.11b, 8 802.11g allowed.
    const bool a = (config.net_band & 1) != 0;
    const bool bg = (config.net_band & (4 | 8)) != 0;
    if (a != bg) wireless["band"] = std::string(a ? "a" : "bg");
  }
  // NetworkManager's power saving: 2 off, 3 on.
  wireless["powersave"] = std::uint32_t{config.power_mode == 0 ? 2u : 3u};
  if (config.suite != 0)
    AddTodaysSecurity(config, apply.code_page, &settings);
  else if (config.security)
    AddSecurity(config, apply.code_page, &settings);
  AddIpv4(apply.address, &settings);
  return settings;
}

}  // namespace tovix::host
