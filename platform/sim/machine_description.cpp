/*
 * Turns the JSON text that describes a simulated machine into a MachineDescription, stopping at
 * the first error and naming its place, as in "adapters[1].mac: used by an earlier adapter".
 * ReadDescriptionText parses the text, ReadDescription walks the top-level object, and the Read
 * helpers take the nested ones, each through a Fields object of its own. Fields records the keys
 * it is asked for, so that Done, called after the reads, can refuse the rest. Defaults are in
 * place before a field is read, and an absent field leaves them alone. The caller's description is
 * assigned only after everything has passed.
 */
#include "platform/sim/machine_description.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <set>

namespace tovix::sim {

using nlohmann::json;

card::WindowsClass ClassOf(WindowsVersion version) {
  switch (version) {
    case WindowsVersion::kNt4:
      return card::WindowsClass::kNt4;
    case WindowsVersion::k2000:
    case WindowsVersion::kXp:
      return card::WindowsClass::kNt5;
    case WindowsVersion::k98:
      return card::WindowsClass::k98;
    // 95, 98 Second Edition and Me end up here; Second Edition does not share the class of the
    // first 98.
    default:
      return card::WindowsClass::k9x;
  }
}

namespace {

// Shares its name with the function VersionName below; inside this unnamed namespace the name
// means the struct.
struct VersionName {
  WindowsVersion version;
  std::string_view name;
  std::string_view title;
  const char* service_pack;  // as the version's GetVersionEx gives it when not described
  const char* windows_directory;
};
// ReadDescription indexes this table with the position found in its own list of names, so both
// must keep the same order: "nt4" is at index 4 in each.
constexpr VersionName kVersions[] = {
    {WindowsVersion::k95, "95", "Windows 95", "", "C:\\WINDOWS"},
    {WindowsVersion::k98, "98", "Windows 98", "", "C:\\WINDOWS"},
    {WindowsVersion::k98Se, "98se", "Windows 98 Second Edition", " A ", "C:\\WINDOWS"},
    {WindowsVersion::kMe, "me", "Windows Me", "", "C:\\WINDOWS"},
    {WindowsVersion::kNt4, "nt4", "Windows NT 4.0", "Service Pack 6", "C:\\WINNT"},
    {WindowsVersion::k2000, "2000", "Windows 2000", "Service Pack 4", "C:\\WINNT"},
    {WindowsVersion::kXp, "xp", "Windows XP", "Service Pack 2", "C:\\WINDOWS"},
};

std::string Lower(std::string_view text) {
  std::string s(text);
  // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
  // char can hold for bytes outside ASCII.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// True for empty text, so callers test the length themselves.
bool IsHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string Upper(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads one JSON object's fields, naming each by its path in errors and refusing
// fields it does not know (a misspelt field would otherwise be silently ignored).
class Fields {
 public:
  // Keeps references to the JSON object and the error text, which must both outlive it. A nested
  // Fields shares the error text but not ok_, so a failure inside it does not stop the parent: the
  // caller has to act on the helper's return value.
  Fields(const json& object, std::string path, std::string* error)
      : object_(object), path_(std::move(path)), error_(error) {
    if (!object_.is_object()) Fail(path_, "expected an object");
  }

  bool ok() const { return ok_; }
  std::string PathOf(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }
  bool Fail(const std::string& path, const std::string& message) {
    // Keeps the first error; later ones are consequences or less relevant. The top-level object
    // has an empty path and is reported as "description".
    if (ok_) *error_ = (path.empty() ? std::string("description") : path) + ": " + message;
    ok_ = false;
    return false;
  }
  bool FailAt(std::string_view key, const std::string& message) {
    return Fail(PathOf(key), message);
  }

  // The value of `key`, or null when absent (or after an error).
  const json* Get(std::string_view key) {
    // Recorded even when the key is absent or reading has already failed, since Done takes this
    // set as the list of allowed fields.
    known_.insert(std::string(key));
    // Makes every read after an error do nothing, which lets callers run through many fields and
    // check once at the end.
    if (!ok_) return nullptr;
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  // The typed readers share this contract: an absent field returns true and leaves `out`
  // untouched, so true does not mean the field was there. After an error they return false.
  bool String(std::string_view key, std::string* out) {
    const json* v = Get(key);
    if (!v) return ok_;
    if (!v->is_string()) return FailAt(key, "expected a string");
    *out = v->get<std::string>();
    return true;
  }
  bool Bool(std::string_view key, bool* out) {
    const json* v = Get(key);
    if (!v) return ok_;
    if (!v->is_boolean()) return FailAt(key, "expected true or false");
    *out = v->get<bool>();
    return true;
  }
  bool Int(std::string_view key, long long min, long long max, long long* out) {
    const json* v = Get(key);
    if (!v) return ok_;
    // Refuses 96.0 as well as "96": the parser keeps a number with a decimal point as floating
    // point.
    if (!v->is_number_integer()) return FailAt(key, "expected a whole number");
    const long long n = v->get<long long>();
    if (n < min || n > max)
      return FailAt(key,
                    "expected a number from " + std::to_string(min) + " to " + std::to_string(max));
    *out = n;
    return true;
  }
  // One of `choices`, compared without regard to case.
  bool Choice(std::string_view key, std::initializer_list<std::string_view> choices, int* out) {
    // Only the input is lowered, so `choices` must be written in lower case. `out` receives the
    // position in the list, which makes the order of the list part of the caller's logic. A bare
    // number such as 2000 is refused; it has to be the string "2000".
    const json* v = Get(key);
    if (!v) return ok_;
    std::string list;
    int i = 0;
    for (std::string_view c : choices) {
      if (v->is_string() && Lower(v->get<std::string>()) == c) {
        *out = i;
        return true;
      }
      list += (i ? ", \"" : "\"") + std::string(c) + "\"";
      ++i;
    }
    return FailAt(key, "expected one of " + list);
  }
  bool Ipv4(std::string_view key, platform::Ipv4* out) {
    const json* v = Get(key);
    if (!v) return ok_;
    // The type test has to come first: get<std::string>() throws on other types, and
    // ReadDescriptionText catches exceptions from the parsing alone.
    if (!v->is_string() || !platform::ParseIpv4(v->get<std::string>(), out))
      return FailAt(key, "expected a dotted IPv4 address like 192.168.0.1");
    return true;
  }
  bool Mac(std::string_view key, std::string* out) {
    const json* v = Get(key);
    if (!v) return ok_;
    std::string text = v->is_string() ? v->get<std::string>() : std::string();
    bool good = text.size() == 17;
    // Positions 2, 5, 8, 11 and 14 hold separators, the other twelve hex digits. Any value that is
    // not a string became empty above and fails on its length.
    for (std::size_t i = 0; good && i < 17; ++i)
      good = (i % 3 == 2) ? (text[i] == '-' || text[i] == ':')
                          : std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    if (!good) return FailAt(key, "expected six hex bytes like 00-03-7F-0A-1B-2C");
    // One spelling for every address, "00:03:7f:0a:1b:2c" becoming "00-03-7F-0A-1B-2C", so that
    // addresses can be compared as text, as the duplicate check in ReadDescription does.
    for (std::size_t i = 2; i < 17; i += 3) text[i] = '-';
    *out = Upper(text);
    return true;
  }
  bool Hex(std::string_view key, std::size_t digits, std::string* out) {
    const json* v = Get(key);
    if (!v) return ok_;
    const std::string text = v->is_string() ? v->get<std::string>() : std::string();
    if (text.size() != digits || !IsHex(text))
      return FailAt(key, "expected " + std::to_string(digits) + " hex digits");
    *out = Upper(text);
    return true;
  }
  // Clears `out` even when the field is absent. ReadDescription reuses one pointer for several
  // lists and would otherwise read the previous list again.
  bool Array(std::string_view key, const json** out) {
    const json* v = Get(key);
    *out = nullptr;
    if (!v) return ok_;
    if (!v->is_array()) return FailAt(key, "expected a list");
    *out = v;
    return true;
  }

  // Ends the reading: a field nobody asked for is an error.
  bool Done() {
    if (!ok_) return false;
    // Must follow all reads, because a field not yet asked for counts as unknown. "comment" is let
    // through in every object, as JSON has no comments of its own.
    for (const auto& [key, value] : object_.items())
      if (!known_.count(key) && key != "comment") return FailAt(key, "unknown field");
    return true;
  }

 private:
  const json& object_;
  std::string path_;
  std::string* error_;
  std::set<std::string> known_;
  bool ok_ = true;
};

std::string Index(const std::string& path, std::size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// "a.b.c.d", each part 0-65535.
bool ParseFourPartVersion(const std::string& text) {
  int parts = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end || parts == 0) {
    unsigned value = 0;
    const auto [next, ec] = std::from_chars(p, end, value);
    if (ec != std::errc() || value > 0xFFFF) return false;
    ++parts;
    p = next;
    if (p == end) break;
    if (*p != '.') return false;
    ++p;
    // Refuses a trailing dot: "3.1.0.107." would otherwise leave the loop with four parts counted
    // and pass.
    if (p == end) return false;
  }
  return parts == 4;
}

// "YYYY-MM-DDTHH:MM:SS".
bool ParseDate(const std::string& text) {
  int y, mo, d, h, mi, s;
  char tail;
  // The final %c catches trailing text: it would make seven conversions, so exactly six means the
  // text ended after the seconds. The length test below refuses short forms such as
  // "2003-6-12T10:15:00", which has 18 characters.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
    return false;
  return text.size() == 19 && y >= 1980 && y <= 2099 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 &&
         h <= 23 && mi <= 59 && s <= 59;
}

// Without the object the defaults stand and the result is success; once it is given, its address
// is required.
bool ReadIp(Fields& parent, std::string_view key, IpSettings* ip, std::string* error) {
  const json* v = parent.Get(key);
  if (!v) return parent.ok();
  Fields f(*v, parent.PathOf(key), error);
  bool has_address = false;
  f.Bool("dhcp", &ip->dhcp);
  if (const json* a = f.Get("address")) {
    has_address = true;
    if (!a->is_string() || !platform::ParseIpv4(a->get<std::string>(), &ip->address))
      return f.FailAt("address", "expected a dotted IPv4 address like 192.168.0.1");
  }
  f.Ipv4("mask", &ip->mask);
  // Get only tests for presence here, so that has_gateway tells "no gateway" from an address;
  // asking for the same key twice is harmless.
  if (f.Get("gateway")) {
    ip->has_gateway = true;
    f.Ipv4("gateway", &ip->gateway);
  }
  // Required with DHCP too, since the described address then serves as the lease.
  if (f.ok() && !has_address) return f.FailAt("address", "missing");
  return f.Done();
}

bool ReadProfile(Fields& parent, ProfileDescription* profile, std::string* error) {
  const json* v = parent.Get("profile");
  if (!v) return parent.ok();
  Fields f(*v, parent.PathOf("profile"), error);
  f.String("name", &profile->name);
  f.String("ssid", &profile->ssid);
  // The stored value runs opposite to the list: 1 is infrastructure, at position 0, and 0 is
  // peer-to-peer, at position 1. The default is converted to a position first and back afterwards,
  // so an absent field keeps it.
  int type = profile->network_type == 1 ? 0 : 1;
  f.Choice("network_type", {"infrastructure", "peer-to-peer"}, &type);
  profile->network_type = type == 0 ? 1 : 0;
  // Here the position itself is stored: 0 for "2.4", 1 for "5", 2 for "both". Reordering the list
  // would change the meaning of the value.
  f.Choice("net_band", {"2.4", "5", "both"}, &profile->net_band);
  f.Choice("adhoc_band", {"2.4", "5"}, &profile->adhoc_band);
  if (f.ok() && profile->name.empty()) return f.FailAt("name", "must not be empty");
  // 32 bytes is the limit of an SSID in 802.11; size() counts bytes, so a non-ASCII character
  // takes more than one.
  if (f.ok() && profile->ssid.size() > 32) return f.FailAt("ssid", "longer than 32 bytes");
  return f.Done();
}

bool ReadAdapter(const json& value, const std::string& path, std::size_t index,
                 AdapterDescription* a, std::string* error) {
  card::CardDescription& c = a->card;
  char text[32];
  // Defaults from the position, set before reading so that the fields can replace them: the first
  // adapter gets key "0001" and a MAC ending in 01. The mask keeps the last byte to two digits.
  std::snprintf(text, sizeof text, "%04zu", index + 1);
  c.instance_key = text;
  std::snprintf(text, sizeof text, "00-03-7F-00-00-%02zX", (index + 1) & 0xFF);
  c.mac = text;

  Fields f(value, path, error);
  f.Hex("subsystem_id", 8, &c.subsystem_id);
  std::string hex;
  // Hex also returns true for an absent field, and std::stoul throws on empty text, so the text is
  // tested too.
  if (f.Hex("vendor_id", 4, &hex) && !hex.empty())
    c.vendor_id = static_cast<std::uint16_t>(std::stoul(hex, nullptr, 16));
  // Without this an absent device_id would take over the digits just read for vendor_id.
  hex.clear();
  if (f.Hex("device_id", 4, &hex) && !hex.empty())
    c.device_id = static_cast<std::uint16_t>(std::stoul(hex, nullptr, 16));
  f.Mac("mac", &c.mac);
  f.String("pci_instance_id", &c.pci_instance_id);
  f.String("description", &c.description);
  f.String("friendly_name", &c.friendly_name);
  if (const json* key = f.Get("instance_key")) {
    const std::string k = key->is_string() ? key->get<std::string>() : std::string();
    if (k.size() != 4 ||
        !std::all_of(k.begin(), k.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      return f.FailAt("instance_key", "expected 4 decimal digits like 0001");
    c.instance_key = k;
  }
  f.String("service", &c.service);
  f.String("driver_file", &c.driver_file);
  // An absent field returns true as well, so the default version is checked too and must itself
  // have four parts. The same goes for driver_date below.
  if (f.String("driver_file_version", &c.driver_file_version) &&
      !ParseFourPartVersion(c.driver_file_version))
    return f.FailAt("driver_file_version", "expected four numbers like 3.1.0.107");
  f.String("driver_version", &c.driver_version);
  if (f.String("driver_date", &c.driver_date) && !ParseDate(c.driver_date))
    return f.FailAt("driver_date", "expected a date and time like 2003-06-12T10:15:00");
  if (const json* v = f.Get("ndis_driver_version")) {
    unsigned major = 0, minor = 0;
    char tail;
    const std::string t = v->is_string() ? v->get<std::string>() : std::string();
    if (std::sscanf(t.c_str(), "%u.%u%c", &major, &minor, &tail) != 2 || major > 255 || minor > 255)
      return f.FailAt("ndis_driver_version", "expected major.minor like 5.1");
    // Major in the high byte, minor in the low one: "5.1" becomes 0x0501. The limit of 255 above
    // keeps each within its byte.
    c.ndis_driver_version = static_cast<std::uint16_t>(major << 8 | minor);
  }
  if (const json* v = f.Get("regulatory_domain")) {
    std::string t = v->is_string() ? v->get<std::string>() : std::string();
    // A bare "0x" is not stripped and then fails as hex because of its "x". At most eight digits
    // remain, which fit 32 bits.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 8 || !IsHex(t))
      return f.FailAt("regulatory_domain", "expected a hex number like 0x4A50");
    c.regulatory_domain_raw = static_cast<std::uint32_t>(std::stoul(t, nullptr, 16));
  }
  int state = 0;
  f.Choice("state", {"enabled", "disabled", "hardware_disabled"}, &state);
  // "disabled" and "hardware_disabled" both clear enabled; the flag below tells them apart. An
  // absent state means enabled.
  c.enabled = state == 0;
  a->hardware_disabled = state == 2;
  f.Bool("present", &c.present);
  int sw = c.hardware_switch_on ? 0 : 1;
  f.Choice("hardware_switch", {"on", "off"}, &sw);
  c.hardware_switch_on = sw == 0;
  int generation = c.abilities == card::kOriginalAbilities ? 0 : 1;
  f.Choice("generation", {"original", "today"}, &generation);
  c.abilities = generation == 0 ? card::kOriginalAbilities : card::kTodaysAbilities;
  f.String("init_file", &a->init_file);
  // Done comes after the nested objects, whose keys are asked for inside the helpers.
  if (!ReadIp(f, "ip", &a->ip, error) || !ReadProfile(f, &a->profile, error) || !f.Done())
    return false;
  // Tested after Done, so a misspelt field name is reported as such before a complaint about the
  // value it failed to set.
  if (c.description.empty()) return f.FailAt("description", "must not be empty");
  if (c.service.empty() || c.service.size() > 8)
    return f.FailAt("service", "expected a service name of 1 to 8 characters");
  if (c.driver_file.empty()) return f.FailAt("driver_file", "must not be empty");
  return true;
}

bool ReadHost(const json& value, const std::string& path, HostDescription* h, std::string* error) {
  Fields f(value, path, error);
  // Ipv4 and Mac accept an absent field, so required ones are probed with Get first.
  if (f.ok() && !f.Get("ip")) return f.FailAt("ip", "missing");
  f.Ipv4("ip", &h->ip);
  if (f.ok() && !f.Get("mac")) return f.FailAt("mac", "missing");
  f.Mac("mac", &h->mac);
  f.Bool("answers_ping", &h->answers_ping);
  f.Bool("in_arp_cache", &h->in_arp_cache);
  return f.Done();
}

bool ReadEvent(const json& value, const std::string& path, std::size_t adapters, TimelineEvent* e,
               std::string* error) {
  using A = TimelineEvent::Action;
  Fields f(value, path, error);
  const json* at = f.Get("at");
  if (!f.ok()) return false;
  if ((!at || !at->is_number() || at->get<double>() < 0 || at->get<double>() > 1e7))
    return f.FailAt("at", "expected the time in seconds from the start, like 90 or 2.5");
  // Seconds to milliseconds, rounded to the nearest: 2.5 gives 2500, and 0.0016 gives 2.
  e->at = platform::Millis(static_cast<long long>(at->get<double>() * 1000 + 0.5));
  int action = -1;
  if (f.ok() && !f.Get("event")) return f.FailAt("event", "missing");
  f.Choice("event",
           {"pull", "insert", "switch_on", "switch_off", "ap_fade", "ap_remove", "ap_return",
            "suspend", "resume"},
           &action);
  // Must return before the cast below, as `action` is still -1 after a failed choice.
  if (!f.ok()) return false;
  // The position in the list above becomes the enum value, so the list and Action have to keep the
  // same order.
  e->action = static_cast<A>(action);
  long long adapter = 0;
  f.Int("adapter", 0, 1000, &adapter);
  e->adapter = static_cast<std::size_t>(adapter);
  const bool ap = e->action == A::kApFade || e->action == A::kApRemove || e->action == A::kApReturn;
  // bssid is asked for in access point events alone, so on "pull" or "suspend" Done refuses it as
  // unknown. The level of "ap_fade" works the same way.
  if (ap) {
    if (f.ok() && !f.Get("bssid")) return f.FailAt("bssid", "missing");
    f.Mac("bssid", &e->bssid);
  }
  if (e->action == A::kApFade) {
    if (f.ok() && !f.Get("level")) return f.FailAt("level", "missing");
    long long level = 0;
    f.Int("level", -200, 200, &level);
    e->level = static_cast<int>(level);
  }
  if (!f.Done()) return false;
  // The number defaults to 0, so "pull" is refused on a machine without adapters even when the
  // field is absent. Access point events skip the test.
  if (!ap && e->adapter >= adapters)
    return f.FailAt("adapter",
                    "no such adapter (the machine has " + std::to_string(adapters) + ")");
  return true;
}

}  // namespace

std::string_view VersionName(WindowsVersion version) {
  for (const auto& v : kVersions)
    if (v.version == version) return v.name;
  return "";
}

std::string_view VersionTitle(WindowsVersion version) {
  for (const auto& v : kVersions)
    if (v.version == version) return v.title;
  return "";
}

bool ReadDescription(const json& value, MachineDescription* out, std::string* error) {
  MachineDescription d;
  Fields f(value, "", error);
  if (f.ok() && !f.Get("windows")) return f.FailAt("windows", "missing");
  int version = 0;
  f.Choice("windows", {"95", "98", "98se", "me", "nt4", "2000", "xp"}, &version);
  // After a failed choice `version` is still 0, a valid index; the error is kept in `f` and ends
  // the reading later.
  d.windows = kVersions[version].version;
  // These defaults depend on the version, so they have to be set after it is known and before the
  // two fields that may replace them.
  d.service_pack = kVersions[version].service_pack;
  d.windows_directory = kVersions[version].windows_directory;
  f.String("service_pack", &d.service_pack);
  f.String("windows_directory", &d.windows_directory);
  f.Bool("administrator", &d.administrator);
  long long n = d.dpi;
  f.Int("dpi", 48, 480, &n);
  d.dpi = static_cast<int>(n);
  if (const json* cp = f.Get("code_page")) {
    if (!cp->is_number_integer() || (cp->get<long long>() != 1252 && cp->get<long long>() != 932 &&
                                     cp->get<long long>() != 65001))
      return f.FailAt("code_page", "expected 1252, 932 or 65001");
    d.code_page = cp->get<std::uint32_t>();
  }
  // `n` still holds the dpi, which an absent time_zone_bias would otherwise pick up.
  n = 0;
  f.Int("time_zone_bias", -840, 840, &n);
  d.time_zone_bias = static_cast<int>(n);
  f.String("title", &d.title);
  if (f.ok() && d.service_pack.size() > 127)
    return f.FailAt("service_pack", "longer than 127 bytes");
  // The size test guards the index after it. A trailing backslash is refused because Layout
  // appends "\system32\drivers" to this path.
  if (f.ok() && (d.windows_directory.size() < 3 || d.windows_directory[1] != ':' ||
                 d.windows_directory.back() == '\\'))
    return f.FailAt("windows_directory", "expected a path like C:\\WINDOWS");

  const json* list = nullptr;
  f.Array("adapters", &list);
  if (list) {
    std::set<std::string> keys, macs;
    for (std::size_t i = 0; i < list->size(); ++i) {
      const std::string path = Index("adapters", i);
      AdapterDescription a;
      if (!ReadAdapter((*list)[i], path, i, &a, error)) return false;
      // Default keys count too: a first adapter set to "0002" collides with the default of the
      // second, which then needs a key of its own.
      if (!keys.insert(a.card.instance_key).second)
        return f.Fail(path + ".instance_key", "used by an earlier adapter");
      if (!macs.insert(a.card.mac).second)
        return f.Fail(path + ".mac", "used by an earlier adapter");
      d.adapters.push_back(std::move(a));
    }
  }
  if (const json* radio = f.Get("radio")) {
    if (!radio->is_object()) return f.FailAt("radio", "expected an object");
    // Kept as JSON; its fields are not examined here.
    d.radio = *radio;
  }
  f.Array("hosts", &list);
  if (list) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      HostDescription h;
      if (!ReadHost((*list)[i], Index("hosts", i), &h, error)) return false;
      d.hosts.push_back(h);
    }
  }
  if (const json* ws = f.Get("wireless_service")) {
    if (d.windows != WindowsVersion::kXp)
      return f.FailAt("wireless_service", "only Windows XP has the wireless service");
    Fields w(*ws, "wireless_service", error);
    int state = 0;
    w.Choice("state", {"running", "stopped", "paused"}, &state);
    // In the order of the choices above, whose position indexes this table.
    static constexpr std::uint32_t kStates[] = {
        platform::kServiceRunning, platform::kServiceStopped, platform::kServicePaused};
    d.wireless_service.state = kStates[state];
    w.Bool("manages_adapters", &d.wireless_service.manages_adapters);
    if (!w.Done()) return false;
  }
  if (const json* libs = f.Get("libraries")) {
    Fields l(*libs, "libraries", error);
    for (auto [key, target] : {std::pair{"missing", &d.missing_libraries},
                               std::pair{"missing_entry_points", &d.missing_entry_points}}) {
      const json* names = nullptr;
      l.Array(key, &names);
      if (!names) continue;
      for (std::size_t i = 0; i < names->size(); ++i) {
        const json& name = (*names)[i];
        // Both lists go through the same loop; entries for missing entry points must also contain
        // the "!" between library and function.
        const bool entry = target == &d.missing_entry_points;
        if (!name.is_string() || name.get<std::string>().empty() ||
            (entry && name.get<std::string>().find('!') == std::string::npos))
          return l.Fail(Index(l.PathOf(key), i),
                        entry ? "expected \"library!EntryPoint\"" : "expected a library name");
        target->push_back(name.get<std::string>());
      }
    }
    if (!l.Done()) return false;
  }
  if (const json* b = f.Get("browser")) {
    Fields br(*b, "browser", error);
    br.String("command", &d.browser.command);
    br.String("runs", &d.browser.runs);
    if (!br.Done()) return false;
  }
  f.Array("timeline", &list);
  if (list) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      TimelineEvent e;
      // The timeline is read after the adapters because its events are checked against their
      // number.
      if (!ReadEvent((*list)[i], Index("timeline", i), d.adapters.size(), &e, error)) return false;
      d.timeline.push_back(e);
    }
  }
  if (!f.Done()) return false;
  *out = std::move(d);
  return true;
}

bool ReadDescriptionText(std::string_view text, MachineDescription* out, json* json_out,
                         std::string* error) {
  json value;
  try {
    value = json::parse(text);
  } catch (const json::exception& e) {
    // e.what() carries the line and column of the fault; a number too large for a double
    // is refused here as well (it is not a parse error to the parser).
    *error = std::string("not valid JSON: ") + e.what();
    return false;
  }
  if (!ReadDescription(value, out, error)) return false;
  // Moved out only after ReadDescription has finished with it; the radio part was copied into the
  // description, so it is unaffected.
  if (json_out) *json_out = std::move(value);
  return true;
}

}  // namespace tovix::sim
