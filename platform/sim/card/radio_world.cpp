/*
 * Keeps the simulated cells that a card can hear, built from a JSON description. FromJson walks
 * the description through Fields, and a FieldError thrown deep in a parser ends there as one
 * "path: message" text and a null result. After construction only the levels and removed flags
 * change, under mutex_; the descriptions stay as they were, so IndexOf reads them without the
 * lock. Audible and Find hand out Cells that point into cells_, so a Cell must not outlive its
 * world. ReportedLevel adds a drift that can be repeated from the seed.
 */
#include "platform/sim/card/radio_world.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string_view>

#include "platform/card/driver_contract.h"

namespace tovix::sim {

namespace {

using nlohmann::json;

// 5 GHz channel numbers a cell may use.
constexpr int k5GHzChannels[] = {34,  36,  38,  40,  42,  44,  46,  48,  50,  52,  56,
                                 58,  60,  64,  100, 104, 108, 112, 116, 120, 124, 128,
                                 132, 136, 140, 149, 152, 153, 157, 160, 161, 165};

// The SplitMix64 step: it spreads a small change of the input over all 64 bits. Unsigned
// arithmetic wraps by definition, so the same input gives the same result on every platform.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A description fault: the field's path and what is wrong with it.
struct FieldError {
  std::string path;
  std::string message;
};

// A JSON object with the path that led to it, so that a fault names its place, as in
// "radio.bss[2].signal". It holds the object by reference: the JSON must outlive it.
class Fields {
 public:
  Fields(const json& object, std::string path) : object_(object), path_(std::move(path)) {
    if (!object_.is_object()) throw FieldError{path_, "expected an object"};
  }

  // Refuses fields not named in `known`, so that a misspelt one is not silently ignored.
  void OnlyThese(std::initializer_list<const char*> known) const {
    for (const auto& item : object_.items()) {
      const std::string& name = item.key();  // a structured binding cannot be captured in C++20
      if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; })) {
        throw FieldError{Path(name), "unknown field"};
      }
    }
  }

  bool Has(const char* name) const { return object_.contains(name); }
  const json& Get(const char* name) const { return object_.at(name); }
  std::string Path(const std::string& name) const { return path_ + "." + name; }

  // The fallback stands in only for an absent field. One that is there with the wrong type, null
  // included, is a fault; Integer and Bool keep the same rule.
  std::string String(const char* name, const std::string& fallback, bool required = false) const {
    if (!Has(name)) {
      if (required) throw FieldError{Path(name), "missing"};
      return fallback;
    }
    const json& v = Get(name);
    if (!v.is_string()) throw FieldError{Path(name), "expected a string"};
    return v.get<std::string>();
  }

  // The range is tested on a given value only, so the fallback is returned as it is. A number
  // written as 3.0 is refused, since the JSON library holds it as floating point.
  std::int64_t Integer(const char* name, std::int64_t fallback, std::int64_t lo, std::int64_t hi,
                       bool required = false) const {
    if (!Has(name)) {
      if (required) throw FieldError{Path(name), "missing"};
      return fallback;
    }
    const json& v = Get(name);
    if (!v.is_number_integer()) throw FieldError{Path(name), "expected an integer"};
    const std::int64_t n = v.get<std::int64_t>();
    if (n < lo || n > hi) {
      throw FieldError{Path(name), "expected " + std::to_string(lo) + " to " + std::to_string(hi)};
    }
    return n;
  }

  bool Bool(const char* name, bool fallback) const {
    if (!Has(name)) return fallback;
    const json& v = Get(name);
    if (!v.is_boolean()) throw FieldError{Path(name), "expected true or false"};
    return v.get<bool>();
  }

 private:
  const json& object_;
  std::string path_;
};

// {"hex": "0123456789"} or {"text": "abcde"}: 5, 13 or 16 bytes.
KeyBytes ParseKey(const json& value, const std::string& path) {
  const Fields f(value, path);
  f.OnlyThese({"hex", "text"});
  // Equal answers mean that both are given or neither is.
  if (f.Has("hex") == f.Has("text")) throw FieldError{path, "expected one of hex or text"};
  KeyBytes key;
  if (f.Has("hex")) {
    const std::string hex = f.String("hex", "");
    if (hex.size() % 2 != 0) throw FieldError{f.Path("hex"), "expected pairs of hex digits"};
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const int hi = card::HexDigit(hex[i]);
      const int lo = card::HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) throw FieldError{f.Path("hex"), "expected hex digits"};
      // Two digits make one byte: "1F" gives 1 * 16 + 15 = 31.
      key.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
  } else {
    const std::string text = f.String("text", "");
    key.assign(text.begin(), text.end());
  }
  // Counted in bytes after decoding, so ten hex digits and five characters of text both pass as a
  // 5-byte key.
  if (key.size() != 5 && key.size() != 13 && key.size() != 16) {
    throw FieldError{path, "a key has 5, 13 or 16 bytes (40, 104 or 128 bits)"};
  }
  return key;
}

// Returns a word with the frequency in MHz and flag bits beside it, taken ready-made from
// "channel_word" or worked out from a channel number and its band.
std::uint32_t ParseChannel(const Fields& f) {
  if (f.Has("channel") == f.Has("channel_word")) {
    throw FieldError{f.Path("channel"), "expected one of channel or channel_word"};
  }
  if (f.Has("channel_word")) {
    const auto word = static_cast<std::uint32_t>(f.Integer("channel_word", 0, 0, 0xFFFFFFFFll));
    // Only the frequency part is checked; the other bits of a given word go through unchanged.
    const std::uint32_t mhz = ChannelMhz(word);
    // 6 GHz as well: a card of today's cells.
    if (!((mhz >= 2400 && mhz <= 2500) || (mhz >= 4900 && mhz <= 7125))) {
      throw FieldError{f.Path("channel_word"), "frequency outside the 2.4, 5 and 6 GHz bands"};
    }
    return word;
  }
  const int n = static_cast<int>(f.Integer("channel", 0, 1, 165));
  // Without a band the number decides: channel 6 is taken as "b" and gives 2437 MHz, channel 36 as
  // "a" and gives 5180 MHz.
  const std::string band = f.String("band", n <= 14 ? "b" : "a");
  if (band == "b" || band == "g") {
    if (n > 14) throw FieldError{f.Path("channel"), "2.4 GHz channels are 1 to 14"};
    // Channel 14 lies off the 5 MHz grid: the formula would give 2477 instead of 2484.
    const std::uint32_t mhz = n == 14 ? 2484 : 2407 + 5 * n;
    return mhz | (band == "g" ? kChannel11g : 0);
  }
  if (band == "a" || band == "t") {
    if (std::find(std::begin(k5GHzChannels), std::end(k5GHzChannels), n) ==
        std::end(k5GHzChannels)) {
      throw FieldError{f.Path("channel"), "not a 5 GHz channel"};
    }
    return (5000 + 5 * n) | (band == "t" ? kChannelTurbo : 0);
  }
  throw FieldError{f.Path("band"), "expected \"a\", \"b\", \"g\" or \"t\""};
}

bool IsDottedIpv4(const std::string& text) {
  unsigned a, b, c, d;
  char tail;
  return std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) == 4 && a < 256 &&
         b < 256 && c < 256 && d < 256;
}

// "security": one of the suites of today, or several joined by "/" (a WPA2/WPA3 cell:
// "wpa2-personal/wpa3-personal"), with its passphrase or its EAP login.
void ParseSecurity(const Fields& f, BssDescription* bss) {
  static const std::pair<std::string_view, std::uint32_t> kNames[] = {
      {"wpa2-personal", card::kSuiteWpa2Personal},
      {"wpa3-personal", card::kSuiteWpa3Personal},
      {"wpa2-enterprise", card::kSuiteWpa2Enterprise},
      {"wpa3-enterprise", card::kSuiteWpa3Enterprise},
      {"owe", card::kSuiteOwe}};
  const std::string text = f.String("security", "", true);
  std::string_view rest = text;
  // Takes one name per turn, up to the next slash, and collects the bits:
  // "wpa2-personal/wpa3-personal" sets two. An empty text makes no turn and leaves no suite, which
  // the count of families below refuses.
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    std::uint32_t bit = 0;
    for (const auto& [n, b] : kNames)
      if (n == name) bit = b;
    if (bit == 0) {
      throw FieldError{f.Path("security"),
                       "expected wpa2-personal, wpa3-personal, wpa2-enterprise, wpa3-enterprise "
                       "or owe, joined by /"};
    }
    bss->suites |= bit;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  const bool personal = (bss->suites & (card::kSuiteWpa2Personal | card::kSuiteWpa3Personal)) != 0;
  const bool enterprise =
      (bss->suites & (card::kSuiteWpa2Enterprise | card::kSuiteWpa3Enterprise)) != 0;
  // Each family counts as 0 or 1 and exactly one must be present. WPA2 and WPA3 personal together
  // count once; personal with owe makes 2 and fails.
  if (personal + enterprise + ((bss->suites & card::kSuiteOwe) != 0) != 1) {
    throw FieldError{f.Path("security"), "personal, enterprise and owe do not mix"};
  }
  if (personal) {
    bss->passphrase = f.String("passphrase", "", true);
    if (bss->passphrase.size() < 8 || bss->passphrase.size() > 64) {
      throw FieldError{f.Path("passphrase"), "8 to 63 characters, or 64 hexadecimal digits"};
    }
  } else if (f.Has("passphrase")) {
    throw FieldError{f.Path("passphrase"), "only a personal cell has one"};
  }
  if (enterprise) {
    const Fields eap(f.Get("eap"), f.Path("eap"));
    eap.OnlyThese({"method", "identity", "password", "server_domain"});
    const std::string method = eap.String("method", "PEAP");
    if (method != "PEAP" && method != "TTLS") throw FieldError{eap.Path("method"), "PEAP or TTLS"};
    bss->eap_method = method == "TTLS" ? card::kEapTtls : card::kEapPeap;
    bss->eap_identity = eap.String("identity", "", true);
    bss->eap_password = eap.String("password", "", true);
    bss->server_domain = eap.String("server_domain", "", true);
  } else if (f.Has("eap")) {
    throw FieldError{f.Path("eap"), "only an enterprise cell has one"};
  }
}

// Reads one cell and checks its fields against each other. The order matters: WEP keys are settled
// before LEAP, both before "security", and the privacy rules come last because they rest on all of
// these.
BssDescription ParseBss(const json& value, const std::string& path) {
  const Fields f(value, path);
  f.OnlyThese({"ssid", "bssid", "channel", "band", "channel_word", "network_type", "privacy",
               "hidden", "wep", "leap", "security", "passphrase", "eap", "signal", "drift",
               "uplink_loss", "ap_ip"});
  BssDescription bss;
  bss.ssid = f.String("ssid", "", true);
  if (bss.ssid.size() > 32) throw FieldError{f.Path("ssid"), "at most 32 bytes"};
  if (!ParseMac(f.String("bssid", "", true), &bss.bssid)) {
    throw FieldError{f.Path("bssid"), "expected six hex bytes as 00-0B-6B-00-00-01"};
  }
  bss.channel_word = ParseChannel(f);
  const std::string type = f.String("network_type", "infrastructure");
  if (type == "infrastructure") {
    bss.network_type = kNetworkInfrastructure;
  } else if (type == "peer-to-peer") {
    bss.network_type = kNetworkPeerToPeer;
  } else {
    throw FieldError{f.Path("network_type"), "expected \"infrastructure\" or \"peer-to-peer\""};
  }
  bss.hidden = f.Bool("hidden", false);
  bss.signal = static_cast<int>(f.Integer("signal", 40, 0, 100));
  bss.drift = static_cast<int>(f.Integer("drift", 0, 0, 20));
  bss.uplink_loss = static_cast<int>(f.Integer("uplink_loss", 0, 0, 100));
  bss.ap_ip = f.String("ap_ip", "");
  if (!bss.ap_ip.empty() && !IsDottedIpv4(bss.ap_ip)) {
    throw FieldError{f.Path("ap_ip"), "expected a dotted IPv4 address"};
  }

  bool has_keys = false;
  if (f.Has("wep")) {
    const Fields wep(f.Get("wep"), f.Path("wep"));
    wep.OnlyThese({"keys", "unique_key"});
    if (wep.Has("keys")) {
      const json& keys = wep.Get("keys");
      if (!keys.is_array() || keys.size() > 4) {
        throw FieldError{wep.Path("keys"), "expected an array of up to 4 keys"};
      }
      for (std::size_t i = 0; i < keys.size(); ++i) {
        // A null holds its place: [null, key] leaves slot 0 empty and puts the key in slot 1, so
        // the index of a key is kept.
        if (keys[i].is_null()) continue;
        bss.wep_keys[i] = ParseKey(keys[i], wep.Path("keys") + "[" + std::to_string(i) + "]");
        has_keys = true;
      }
    }
    if (wep.Has("unique_key")) {
      // The unique key has slot 4, right after the four that the array may fill.
      bss.wep_keys[4] = ParseKey(wep.Get("unique_key"), wep.Path("unique_key"));
      has_keys = true;
    }
    // An empty array or one of nulls ends here, so from now on a cell with a "wep" section has at
    // least one key.
    if (!has_keys) throw FieldError{f.Path("wep"), "no key given"};
  }
  if (f.Has("leap")) {
    if (has_keys) throw FieldError{f.Path("leap"), "a cell demands either wep keys or leap"};
    const Fields leap(f.Get("leap"), f.Path("leap"));
    leap.OnlyThese({"user", "password"});
    bss.leap = true;
    bss.leap_user = leap.String("user", "", true);
    bss.leap_password = leap.String("password", "", true);
    if (bss.leap_user.empty() || bss.leap_user.size() > 63) {
      throw FieldError{leap.Path("user"), "1 to 63 characters"};
    }
    if (bss.leap_password.empty() || bss.leap_password.size() > 63) {
      throw FieldError{leap.Path("password"), "1 to 63 characters"};
    }
  }

  const bool secured = has_keys || bss.leap;
  if (f.Has("security")) {
    if (secured)
      throw FieldError{f.Path("security"), "a cell demands wep keys, leap or a security"};
    ParseSecurity(f, &bss);
    if (f.Has("privacy")) throw FieldError{f.Path("privacy"), "given by the security"};
    bss.privacy = 1;
    // Leaves before the privacy rules below: they know only WEP keys and LEAP, and would refuse
    // this cell's privacy of 1.
    return bss;
  }
  if (f.Has("passphrase") || f.Has("eap")) {
    throw FieldError{f.Path(f.Has("eap") ? "eap" : "passphrase"), "needs a security"};
  }
  // Left out, privacy follows from the keys or LEAP. Given, it may be a boolean or a number from 0
  // to 3, and the two tests below make it agree with them: zero without, nonzero with.
  if (!f.Has("privacy")) {
    bss.privacy = secured ? 1 : 0;
  } else if (f.Get("privacy").is_boolean()) {
    bss.privacy = f.Get("privacy").get<bool>() ? 1 : 0;
  } else {
    bss.privacy = static_cast<std::uint32_t>(f.Integer("privacy", 0, 0, 3));
  }
  if (bss.privacy == 0 && secured) {
    throw FieldError{f.Path("privacy"), "off, but wep keys or leap are given"};
  }
  if (bss.privacy != 0 && !secured) {
    throw FieldError{f.Path("privacy"), "on, but neither wep keys nor leap are given"};
  }
  return bss;
}

}  // namespace

// levels_ and removed_ run parallel to cells_: index i means the same cell in all three, so they
// must keep the same length.
RadioWorld::RadioWorld(std::vector<BssDescription> cells, RadioTiming timing, std::uint64_t seed,
                       platform::Clock& clock)
    : cells_(std::move(cells)), timing_(timing), seed_(seed), clock_(clock) {
  for (const auto& c : cells_) {
    levels_.push_back(c.signal);
    removed_.push_back(false);
  }
}

// A null section and one without "bss" both give a world with no cells, not a failure. Null is
// returned only for a faulty description, and `error` may be null when the reason is not wanted.
std::unique_ptr<RadioWorld> RadioWorld::FromJson(const json& radio, platform::Clock& clock,
                                                 std::string* error) {
  if (radio.is_null()) {  // no radio section: nothing in range
    return std::make_unique<RadioWorld>(std::vector<BssDescription>{}, RadioTiming{}, 1, clock);
  }
  try {
    const Fields f(radio, "radio");
    f.OnlyThese({"seed", "scan_delay_ms", "association_delay_ms", "rescan_interval_ms", "bss"});
    const auto seed = static_cast<std::uint64_t>(f.Integer("seed", 1, 0, INT64_MAX));
    RadioTiming timing;
    timing.scan_delay = platform::Millis(f.Integer("scan_delay_ms", 1500, 0, 600'000));
    timing.association_delay = platform::Millis(f.Integer("association_delay_ms", 500, 0, 600'000));
    timing.rescan_interval = platform::Millis(f.Integer("rescan_interval_ms", 5000, 100, 600'000));
    std::vector<BssDescription> cells;
    if (f.Has("bss")) {
      const json& list = f.Get("bss");
      if (!list.is_array()) throw FieldError{"radio.bss", "expected an array"};
      std::set<MacAddress> seen;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string path = "radio.bss[" + std::to_string(i) + "]";
        cells.push_back(ParseBss(list[i], path));
        // The insert reports false for an address already seen. Unique addresses are what lets
        // IndexOf and Find stop at the first match.
        if (!seen.insert(cells.back().bssid).second) {
          throw FieldError{path + ".bssid", "used by an earlier cell"};
        }
      }
    }
    return std::make_unique<RadioWorld>(std::move(cells), timing, seed, clock);
  } catch (const FieldError& e) {
    if (error) *error = e.path + ": " + e.message;
    return nullptr;
  }
}

// Gives -1 for text that is not a MAC address as well as for an unknown one, so the methods below
// quietly ignore both. A removed cell is still found, which Restore depends on.
int RadioWorld::IndexOf(const std::string& bssid) const {
  MacAddress mac;
  if (!ParseMac(bssid, &mac)) return -1;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i].bssid == mac) return static_cast<int>(i);
  }
  return -1;
}

// Levels are held to 0 to 100: 130 becomes 100 and -5 becomes 0. At 0 the cell is no longer heard,
// and a removed cell stays removed whatever level it gets.
void RadioWorld::SetSignal(const std::string& bssid, int level) {
  const int i = IndexOf(bssid);
  if (i < 0) return;
  std::lock_guard lock(mutex_);
  levels_[i] = std::clamp(level, 0, 100);
}

// Only sets a flag. Erasing the cell would shift the indexes of those after it and break the
// pointers in Cells already handed out.
void RadioWorld::Remove(const std::string& bssid) {
  const int i = IndexOf(bssid);
  if (i < 0) return;
  std::lock_guard lock(mutex_);
  removed_[i] = true;
}

// Goes back to the described level, not the last one set: a cell described with 40, set to 70,
// removed and restored is at 40.
void RadioWorld::Restore(const std::string& bssid) {
  const int i = IndexOf(bssid);
  if (i < 0) return;
  std::lock_guard lock(mutex_);
  removed_[i] = false;
  levels_[i] = cells_[i].signal;
}

// Asks whether the description names the cell, so it is true for a removed or silent one too; Find
// tells whether it can be heard.
bool RadioWorld::Has(const std::string& bssid) const {
  return IndexOf(bssid) >= 0;
}

// The levels are copies taken under one lock, so the list is a consistent snapshot that later
// changes do not touch.
std::vector<RadioWorld::Cell> RadioWorld::Audible() const {
  std::vector<Cell> out;
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (!removed_[i] && levels_[i] > 0) out.push_back({i, &cells_[i], levels_[i]});
  }
  return out;
}

// Applies the same test as Audible, so a removed cell or one at level 0 gives nullopt. The search
// is by address, and a hidden cell is found like any other.
std::optional<RadioWorld::Cell> RadioWorld::Find(const MacAddress& bssid) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i].bssid == bssid && !removed_[i] && levels_[i] > 0) {
      return Cell{i, &cells_[i], levels_[i]};
    }
  }
  return std::nullopt;
}

// Keeps no state: the same seed, cell, stream and second give the same offset again, and another
// `stream` gets a drift of its own.
int RadioWorld::ReportedLevel(const Cell& cell, platform::Millis t, std::uint32_t stream) const {
  const int drift = cell.description->drift;
  if (drift == 0) return cell.level;
  // Whole seconds: 1200 ms and 1900 ms both give 1, so the offset holds still within a second.
  const auto second = static_cast<std::uint64_t>(t.count() / 1000);
  const std::uint64_t h =
      Mix(seed_ ^ Mix((cell.index << 40) ^ (static_cast<std::uint64_t>(stream) << 32) ^ second));
  // With a drift of 3 the remainder by 7 runs from 0 to 6, and the offset from -3 to 3.
  const int offset = static_cast<int>(h % static_cast<std::uint64_t>(2 * drift + 1)) - drift;
  // A weak cell stops at 0: level 2 with an offset of -3 reports 0, not -1.
  return std::max(0, cell.level + offset);
}

}  // namespace tovix::sim
