#include "platform/sim/card/virtual_card.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/sim/card/card_config.h"
#include "platform/sim/card/driver_status.h"
#include "platform/sim/card/wmi_classes.h"

namespace tovix::sim {

using platform::HResult;
using platform::Millis;
using platform::Variant;
using platform::WinError;

namespace {

constexpr char kNetClassKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";
constexpr Millis kSharedRefresh{500};

// Boards with the 5 GHz radio only.
constexpr std::string_view k5GHzOnlyBoards[] = {"1021168C", "2023168C", "10031B7D", "10061B7D"};

// Chip revisions the card reports: MAC, baseband, 5 GHz radio, 2.4 GHz radio.
constexpr std::uint16_t kMacRev = 0x0005;
constexpr std::uint16_t kPhyRev = 0x0041;
constexpr std::uint16_t kA5gRev = 0x0017;
constexpr std::uint16_t kA2gRev = 0x0046;

std::uint16_t Hex16(std::string_view text) {
  std::uint16_t v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  return ec == std::errc() && p == text.data() + text.size() ? v : 0;
}

// Band bits of the configuration: 1 802.11a, 2 turbo, 4 802.11b, 8 802.11g allowed.
bool BandAllowed(std::uint32_t net_band, std::uint32_t word, bool dual_band) {
  if ((net_band & (1 | 4 | 8)) == 0) net_band |= 1 | 4;  // no band chosen: a and b
  if (Is5GHz(word)) return (net_band & 1) && ((word & kChannelTurbo) != 0) == ((net_band & 2) != 0);
  return dual_band && (net_band & (4 | 8));
}

// The rate a link runs at for a signal level, in Mbps.
std::uint32_t RateFor(int level, std::uint32_t word, std::uint32_t net_band) {
  struct Step {
    int level;
    std::uint32_t rate;
  };
  static constexpr Step kOfdm[] = {{35, 54}, {30, 48}, {25, 36}, {20, 24},
                                   {15, 18}, {10, 12}, {6, 9},   {0, 6}};
  static constexpr Step kCck[] = {{20, 11}, {12, 5}, {8, 2}, {0, 1}};
  const bool ofdm = Is5GHz(word) || ((word & kChannel11g) && (net_band & 8));
  const std::span<const Step> steps =
      ofdm ? std::span<const Step>(kOfdm) : std::span<const Step>(kCck);
  std::uint32_t rate = steps.back().rate;
  for (const Step& s : steps) {
    if (level >= s.level) {
      rate = s.rate;
      break;
    }
  }
  return (word & kChannelTurbo) ? rate * 2 : rate;
}

struct Link {
  bool own_cell = false;
  MacAddress bssid{};
  std::string ssid;
  std::uint32_t channel_word = 0;
  std::uint32_t network_type = 0;
  std::uint32_t privacy = 0;
  bool leap = false;
  Millis since{0};
};

}  // namespace

std::string PciInstanceId(const CardDescription& desc) {
  if (!desc.pci_instance_id.empty()) return desc.pci_instance_id;
  // The slot part of the ID follows the instance key so that two cards differ.
  const std::string& key = desc.instance_key;
  const std::string slot = key.substr(key.size() >= 2 ? key.size() - 2 : 0) + "F0";
  char text[128];
  std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%s&REV_01\\4&1F7DBC9F&0&%s",
                desc.vendor_id, desc.device_id, desc.subsystem_id.c_str(), slot.c_str());
  return text;
}

struct VirtualCard::Impl {
  Impl(CardDescription d, WindowsClass c, platform::Clock& clk, platform::Registry& h,
       RadioWorld& w)
      : desc(std::move(d)), cls(c), clock(clk), hive(h), world(w) {
    ParseMac(desc.mac, &permanent_mac);
    mac = permanent_mac;
    hardware_switch = desc.hardware_switch_on;
    dual_band = std::find(std::begin(k5GHzOnlyBoards), std::end(k5GHzOnlyBoards),
                          desc.subsystem_id) == std::end(k5GHzOnlyBoards);
    wlan = DefaultWlanValues();
    if (cls == WindowsClass::k98) shared = std::make_unique<std::uint8_t[]>(kSharedBlockSize);
  }

  const CardDescription desc;
  const WindowsClass cls;
  platform::Clock& clock;
  platform::Registry& hive;
  RadioWorld& world;
  bool dual_band = true;
  MacAddress permanent_mac{};

  mutable std::mutex mutex;  // guards everything below
  Millis now{0};
  bool running = false;
  bool radio_on = true;
  bool hardware_switch = true;
  MacAddress mac{};
  std::string device_name;
  std::vector<Variant> wlan;  // "Vovuzod5000_WlanConfig" as last given
  std::uint32_t channel_mhz = 0;
  CardConfig config;
  std::optional<Millis> scan_done_at;
  std::optional<Millis> join_at;
  std::optional<Millis> search_at;  // next search while without a link
  bool join_own_cell = false;
  MacAddress join_target{};
  std::vector<ScanEntry> scan_results;
  std::optional<Link> link;
  Millis connected_before{0};  // time linked before the current link, since the start
  std::unique_ptr<std::uint8_t[]> shared;
  std::uint32_t last_radio_request = 0;
  platform::Clock::TimerId timer = 0;

  std::string DriverKeyPath() const {
    switch (cls) {
      case WindowsClass::kNt4:
        return "SYSTEM\\CurrentControlSet\\Services\\" + Nt4ServiceInstance() + "\\Parameters";
      case WindowsClass::kNt5:
        return kNetClassKey + desc.instance_key;
      case WindowsClass::k98:
      case WindowsClass::k9x:
        break;
    }
    return "SYSTEM\\CurrentControlSet\\Services\\Class\\Net\\" + desc.instance_key;
  }

  std::string Nt4ServiceInstance() const {
    int number = 0;
    std::from_chars(desc.instance_key.data(), desc.instance_key.data() + desc.instance_key.size(),
                    number);
    return desc.service + std::to_string(number + 1);
  }

  std::string InstanceName() const {
    const std::string& name = desc.friendly_name.empty() ? desc.description : desc.friendly_name;
    switch (cls) {
      case WindowsClass::kNt4:
        return Nt4ServiceInstance();
      case WindowsClass::kNt5:
        return name;
      case WindowsClass::k98:
      case WindowsClass::k9x:
        break;
    }
    return "[" + desc.instance_key + "]" + name;
  }

  bool HasWmi() const { return cls == WindowsClass::kNt5 || cls == WindowsClass::k9x; }
  bool RadioActive() const { return running && radio_on && hardware_switch; }

  // --- the radio, worked lazily: events due up to `t` happen in time order.

  void Advance(Millis t) {
    t = std::max(t, now);
    while (running) {
      std::optional<Millis> next;
      int which = -1;
      const std::optional<Millis>* events[] = {&scan_done_at, &join_at, &search_at};
      for (int i = 0; i < 3; ++i) {
        if (*events[i] && (!next || **events[i] < *next)) {
          next = *events[i];
          which = i;
        }
      }
      if (!next || *next > t) break;
      now = *next;
      CheckLink();
      switch (which) {
        case 0:
          scan_done_at.reset();
          FinishScan();
          break;
        case 1:
          join_at.reset();
          FinishJoin();
          break;
        default:
          search_at.reset();
          StartScan();
          break;
      }
    }
    now = t;
    CheckLink();
  }

  void StartScan() {
    if (!RadioActive() || scan_done_at) return;
    search_at.reset();
    scan_done_at = now + world.timing().scan_delay;
  }

  void FinishScan() {
    const std::vector<RadioWorld::Cell> cells = world.Audible();
    scan_results.clear();
    for (const auto& cell : cells) {
      const BssDescription& d = *cell.description;
      if (!dual_band && !Is5GHz(d.channel_word)) continue;
      scan_results.push_back(MakeScanEntry(d, world.ReportedLevel(cell, now)));
    }
    if (link || join_at) return;
    const RadioWorld::Cell* best = nullptr;
    for (const auto& cell : cells) {
      if (Matches(*cell.description, cell.level) && (!best || cell.level > best->level)) {
        best = &cell;
      }
    }
    if (best) {
      join_own_cell = false;
      join_target = best->description->bssid;
      join_at = now + world.timing().association_delay;
    } else if (config.bss_type == 2 && !config.ssid.empty()) {
      join_own_cell = true;  // nobody to join: start a Peer-to-Peer cell of our own
      join_at = now + world.timing().association_delay;
    } else {
      search_at = now + world.timing().rescan_interval;
    }
  }

  void FinishJoin() {
    if (join_own_cell) {
      Link l;
      l.own_cell = true;
      l.bssid = mac;
      l.bssid[0] = static_cast<std::uint8_t>((mac[0] & 0xFC) | 0x02);  // locally administered
      l.ssid = config.ssid;
      l.channel_word = config.channel_mhz                      ? config.channel_mhz
                       : (config.adhoc_band == 0 && dual_band) ? 2412u
                                                               : 5180u;
      l.network_type = kNetworkPeerToPeer;
      l.privacy = config.security ? 1 : 0;
      l.since = now;
      link = l;
      return;
    }
    const auto cell = world.Find(join_target);
    if (!cell || !Matches(*cell->description, cell->level)) {
      StartScan();  // it went while we were joining
      return;
    }
    const BssDescription& d = *cell->description;
    link = Link{false, d.bssid, d.ssid, d.channel_word, d.network_type, d.privacy, d.leap, now};
  }

  void CheckLink() {
    if (!link) return;
    if (!RadioActive()) {
      DropLink();
      return;
    }
    if (link->own_cell) return;
    const auto cell = world.Find(link->bssid);
    if (!cell || cell->level < kLossLevel) {
      DropLink();
      StartScan();
    }
  }

  void DropLink() {
    if (!link) return;
    connected_before += now - link->since;
    link.reset();
  }

  // The radio went on or off (switch, request, start, stop).
  void RadioChanged(bool was_active) {
    const bool active = RadioActive();
    if (was_active && !active) {
      DropLink();
      scan_done_at.reset();
      join_at.reset();
      search_at.reset();
      scan_results.clear();
    } else if (!was_active && active) {
      StartScan();
    }
  }

  // Runs a change of running, radio or switch and lets the radio follow it.
  template <typename Change>
  void ChangeRadio(Change change) {
    const bool was = RadioActive();
    change();
    RadioChanged(was);
  }
  void SetRadio(bool on) {
    ChangeRadio([&] { radio_on = on; });
  }

  // New settings: the link is given up and the card searches with them.
  void Reconfigure() {
    config = DecodeConfig(wlan, channel_mhz, CipherKey(wlan, hive, DriverKeyPath()));
    DropLink();
    join_at.reset();
    search_at.reset();
    StartScan();
  }

  bool Matches(const BssDescription& d, int level) const {
    if (level < kJoinLevel || !BandAllowed(config.net_band, d.channel_word, dual_band))
      return false;
    if (config.bss_type == 1 && d.network_type != kNetworkInfrastructure) return false;
    if (config.bss_type == 2 && d.network_type != kNetworkPeerToPeer) return false;
    if (config.ssid.empty() ? d.hidden : config.ssid != d.ssid) return false;
    if (config.bss_type == 2 && config.channel_mhz != 0 &&
        ChannelMhz(d.channel_word) != config.channel_mhz) {
      return false;
    }
    return SecurityMatches(d);
  }

  bool SecurityMatches(const BssDescription& d) const {
    const bool leap = config.security && config.leap;
    if (d.leap) {
      return leap && config.leap_user == d.leap_user && config.leap_password == d.leap_password;
    }
    if (leap) return false;
    if (d.privacy == 0) return !config.security;
    if (!config.security) return d.privacy == 3;  // "automatic" takes open stations too
    const std::uint32_t k = config.default_key;
    return k <= 4 && !config.keys[k].empty() && config.keys[k] == d.wep_keys[k];
  }

  // --- what the driver reports now.

  DriverStatus Status() const {
    DriverStatus s;
    s.radio_state = RadioActive() ? 1 : 0;
    s.regulatory_domain = desc.regulatory_domain_raw;
    s.identity = {desc.vendor_id,
                  desc.device_id,
                  Hex16(std::string_view(desc.subsystem_id).substr(4)),
                  Hex16(std::string_view(desc.subsystem_id).substr(0, 4)),
                  kMacRev,
                  kPhyRev,
                  kA5gRev,
                  dual_band ? kA2gRev : std::uint16_t{0}};
    s.network_type = config.bss_type == 2 ? kNetworkPeerToPeer : kNetworkInfrastructure;
    s.station_state = !RadioActive() ? kStationRadioOff
                      : link         ? (link->own_cell ? kStationOwnCell : kStationAssociated)
                      : join_at      ? kStationJoining
                                     : kStationSearching;
    const Millis connected = connected_before + (link ? now - link->since : Millis(0));
    const bool encrypted = link && link->privacy != 0 && config.security;
    CountTraffic(static_cast<std::uint64_t>(connected.count()), encrypted, &s);
    if (!link) return s;

    s.media_connect = 0;
    s.channel_word = link->channel_word;
    s.turbo = (link->channel_word & kChannelTurbo) ? 1 : 0;
    s.bssid = link->bssid;
    s.ssid = link->ssid;
    s.network_type = link->network_type;
    s.encryption = !encrypted ? kEncryptionNone : link->leap ? kEncryptionLeap : kEncryptionWep;
    s.powersave = link->network_type == kNetworkInfrastructure ? config.power_mode : 0;
    if (!link->own_cell) {
      if (const auto cell = world.Find(link->bssid)) {
        s.rcv_rssi = world.ReportedLevel(*cell, now, 0);
        s.ack_rssi = world.ReportedLevel(*cell, now, 1);
      }
    }
    s.rcv_rate = RateFor(s.rcv_rssi, link->channel_word, config.net_band);
    s.xmit_rate = RateFor(s.ack_rssi, link->channel_word, config.net_band);
    return s;
  }

  void RefreshShared() {
    std::uint8_t* block = shared.get();
    const std::uint32_t request = GetLe32(block + kSharedRadioRequestOffset);
    if (running && request != last_radio_request) {
      last_radio_request = request;
      SetRadio(request != 0);
    }
    WriteSharedBlock(Status(), scan_results, block);
  }

  // --- WMI

  platform::WmiObjectPtr Instance(const WmiClassDef& cls_def) const {
    std::vector<Variant> v;
    v.reserve(cls_def.properties().size());
    v.push_back(Variant::String(InstanceName()));
    v.push_back(cim::Boolean(true));
    switch (cls_def.id()) {
      case WmiClassId::kEnumerateAdapter:
        v.push_back(Variant::String(device_name));
        break;
      case WmiClassId::kProviderInfo:
        v[0] = Variant::String(PciInstanceId(desc) + "_0");
        // 9x names its instances after the "[key]" list name, so its provider does too.
        v.push_back(
            Variant::String(cls == WindowsClass::k9x ? InstanceName() : desc.friendly_name));
        v.push_back(Variant::String(desc.description));
        v.push_back(Variant::String(desc.service));
        break;
      case WmiClassId::kEthernetCurrentAddress:
        v.push_back(Variant::Object(std::make_shared<SimWmiObject>(
            GetWmiClass(WmiClassId::kNetworkAddress), std::vector<Variant>{cim::Uint8Array(mac)})));
        break;
      case WmiClassId::kDriverVersion:
      case WmiClassId::kGenDriverVersion:
        v.push_back(cim::Uint16(desc.ndis_driver_version));
        break;
      case WmiClassId::kMediaConnectStatus:
        v.push_back(cim::Uint32(link ? 0 : 1));
        break;
      case WmiClassId::kXmitDataRate:
        v.push_back(cim::Uint32(Status().xmit_rate));
        break;
      case WmiClassId::kCurrentAddress:
        v.push_back(cim::Uint8Array(mac));
        break;
      case WmiClassId::kDiagEverything:
        AppendDiagValues(Status(), &v);
        break;
      case WmiClassId::kBssidList:
        v.push_back(BssidListValue(scan_results));
        break;
      case WmiClassId::kBssIdListScan:
        v.push_back(cim::Uint32(0));
        break;
      case WmiClassId::kWlanConfig:
        v.insert(v.end(), wlan.begin() + wlan::kVersion, wlan.end());
        break;
      case WmiClassId::kRadioEnable:
        v.push_back(cim::Uint32(RadioActive() ? 1 : 0));
        break;
      case WmiClassId::kNetworkAddress:
      case WmiClassId::kBssidEntry:
        return nullptr;
    }
    return std::make_shared<SimWmiObject>(cls_def, std::move(v));
  }

  HResult Store(const WmiClassDef& cls_def, const platform::WmiObject& object) {
    const auto value = [&](std::size_t i) {
      Variant v;
      object.Get(cls_def.properties()[i].name, &v, nullptr);
      return v;
    };
    switch (cls_def.id()) {
      case WmiClassId::kBssIdListScan:
        StartScan();
        return platform::kSOk;
      case WmiClassId::kRadioEnable:
        SetRadio(cim::ToUint32(value(2)) != 0);
        return platform::kSOk;
      case WmiClassId::kWlanConfig: {
        std::vector<Variant> given(wlan::kCount);
        for (std::size_t i = wlan::kVersion; i < wlan::kCount; ++i) given[i] = value(i);
        if (!WlanValuesAcceptable(given)) return platform::kWbemEInvalidParameter;
        wlan = std::move(given);
        Reconfigure();
        return platform::kSOk;
      }
      default:
        return platform::kWbemEProviderNotCapable;
    }
  }
};

VirtualCard::VirtualCard(CardDescription desc, WindowsClass cls, platform::Clock& clock,
                         platform::Registry& hive, RadioWorld& world)
    : impl_(std::make_shared<Impl>(std::move(desc), cls, clock, hive, world)) {
  if (!impl_->shared) return;
  std::weak_ptr<Impl> weak = impl_;
  impl_->timer = clock.StartTimer(kSharedRefresh, true, [weak] {
    if (const auto impl = weak.lock()) {
      std::lock_guard lock(impl->mutex);
      impl->Advance(impl->clock.Now());
      impl->RefreshShared();
    }
  });
}

VirtualCard::~VirtualCard() {
  // Not under the card's lock: a system clock waits here for a running refresh.
  if (impl_->timer != 0) impl_->clock.CancelTimer(impl_->timer);
}

const CardDescription& VirtualCard::description() const {
  return impl_->desc;
}
WindowsClass VirtualCard::windows_class() const {
  return impl_->cls;
}
std::string VirtualCard::DriverKeyPath() const {
  return impl_->DriverKeyPath();
}
std::string VirtualCard::Nt4ServiceInstance() const {
  return impl_->Nt4ServiceInstance();
}
std::string VirtualCard::InstanceName() const {
  return impl_->InstanceName();
}
bool VirtualCard::HasWmi() const {
  return impl_->HasWmi();
}
bool VirtualCard::HasDeviceFile() const {
  return impl_->cls != WindowsClass::k9x;
}
bool VirtualCard::HasSharedBlock() const {
  return impl_->shared != nullptr;
}

void VirtualCard::Start() {
  Impl& c = *impl_;
  std::lock_guard lock(c.mutex);
  c.Advance(c.clock.Now());
  DriverParameters p = ReadDriverParameters(c.hive, c.DriverKeyPath());
  c.wlan = std::move(p.wlan);
  c.channel_mhz = p.channel_mhz;
  c.mac = p.network_address.value_or(c.permanent_mac);
  c.device_name =
      "\\DEVICE\\" + (p.net_cfg_instance_id.empty() ? c.desc.instance_key : p.net_cfg_instance_id);
  // A restarted driver begins afresh: no link, no cells seen, counters from zero.
  c.DropLink();
  c.scan_done_at.reset();
  c.join_at.reset();
  c.search_at.reset();
  c.scan_results.clear();
  c.connected_before = Millis(0);
  c.running = true;
  c.radio_on = p.radio_on;
  c.config = DecodeConfig(c.wlan, c.channel_mhz, CipherKey(c.wlan, c.hive, c.DriverKeyPath()));
  c.StartScan();
  if (c.shared) {
    c.last_radio_request = c.radio_on ? 1 : 0;
    PutLe32(c.shared.get() + kSharedRadioRequestOffset, c.last_radio_request);
    c.RefreshShared();
  }
}

void VirtualCard::Stop() {
  Impl& c = *impl_;
  std::lock_guard lock(c.mutex);
  c.Advance(c.clock.Now());
  c.ChangeRadio([&] { c.running = false; });
  if (c.shared) c.RefreshShared();
}

bool VirtualCard::running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->running;
}

void VirtualCard::SetHardwareSwitch(bool on) {
  Impl& c = *impl_;
  std::lock_guard lock(c.mutex);
  c.Advance(c.clock.Now());
  c.ChangeRadio([&] { c.hardware_switch = on; });
}

WinError VirtualCard::QueryGlobalStats(std::uint32_t oid, std::uint8_t* out, std::uint32_t out_size,
                                       std::uint32_t* returned) {
  Impl& c = *impl_;
  if (returned == nullptr) return platform::kErrorInvalidParameter;
  if (!HasDeviceFile()) return platform::kErrorNotSupported;
  std::lock_guard lock(c.mutex);
  c.Advance(c.clock.Now());
  if (!c.running) return platform::kErrorGenFailure;

  std::uint8_t fixed[kDiagBlockSize];
  std::vector<std::uint8_t> list;
  const std::uint8_t* answer = fixed;
  std::uint32_t size = 0;
  switch (oid) {
    case kOid8023CurrentAddress:
      std::copy(c.mac.begin(), c.mac.end(), fixed);
      size = 6;
      break;
    case kOidGenDriverVersion:
      PutLe16(fixed, c.desc.ndis_driver_version);
      size = 2;
      break;
    case kOidDiagBlock:
      WriteDiagBlock(c.Status(), fixed);
      size = kDiagBlockSize;
      break;
    case kOidRadioState:
      PutLe32(fixed, c.RadioActive() ? 1 : 0);
      size = 4;
      break;
    case kOidBssList:
      size = static_cast<std::uint32_t>(c.scan_results.size()) * kBssEntrySize;
      if (size <= out_size && out != nullptr) {
        WriteBssEntries(c.scan_results, out);
        *returned = size;
        return platform::kErrorSuccess;
      }
      break;
    default:
      return platform::kErrorNotSupported;
  }
  if (out_size < size) {
    *returned = size;
    return platform::kErrorMoreData;
  }
  if (size != 0 && out == nullptr) return platform::kErrorInvalidParameter;
  std::memcpy(out, answer, size);
  *returned = size;
  return platform::kErrorSuccess;
}

std::uint8_t* VirtualCard::SharedBlock() {
  Impl& c = *impl_;
  if (!c.shared) return nullptr;
  std::lock_guard lock(c.mutex);
  c.Advance(c.clock.Now());
  c.RefreshShared();
  return c.shared.get();
}

platform::WmiObjectPtr VirtualCard::WmiInstance(std::string_view class_name) {
  Impl& c = *impl_;
  const WmiClassDef* cls_def = FindWmiClass(class_name);
  if (!cls_def || !cls_def->has_instances() || !c.HasWmi()) return nullptr;
  std::lock_guard lock(c.mutex);
  c.Advance(c.clock.Now());
  return c.running ? c.Instance(*cls_def) : nullptr;
}

HResult VirtualCard::WmiPut(std::string_view class_name, const platform::WmiObject& object) {
  Impl& c = *impl_;
  const WmiClassDef* cls_def = FindWmiClass(class_name);
  if (!cls_def || !cls_def->has_instances()) return platform::kWbemEInvalidClass;
  std::lock_guard lock(c.mutex);
  c.Advance(c.clock.Now());
  if (!c.running || !c.HasWmi()) return platform::kWbemENotFound;
  return c.Store(*cls_def, object);
}

std::string VirtualCard::WmiInstanceName(std::string_view class_name) const {
  if (platform::WmiNameEquals(class_name, "MSWmi_ProviderInfo")) {
    return PciInstanceId(impl_->desc) + "_0";
  }
  return impl_->InstanceName();
}

CardState VirtualCard::State() const {
  Impl& c = *impl_;
  std::lock_guard lock(c.mutex);
  c.Advance(c.clock.Now());
  const DriverStatus s = c.Status();
  CardState state;
  state.running = c.running;
  state.radio_on = c.radio_on;
  state.hardware_switch_on = c.hardware_switch;
  state.associated = c.link.has_value();
  state.scanning = c.scan_done_at.has_value();
  if (c.link) {
    state.ssid = c.link->ssid;
    state.bssid = MacText(c.link->bssid);
  }
  state.channel_word = s.channel_word;
  state.rssi = s.rcv_rssi;
  state.xmit_rate = s.xmit_rate;
  state.rcv_rate = s.rcv_rate;
  state.xmit_ok = static_cast<std::uint32_t>(s.xmit_ok);
  state.rcv_ok = static_cast<std::uint32_t>(s.rcv_ok);
  return state;
}

}  // namespace tovix::sim
