/*
 * Plays the driver of one wireless card: it keeps the settings last given, passes them to the
 * CardRadio and reports the radio's state in the ways each Windows class offers, which are WMI,
 * device queries and a shared memory block. Start reads the registry and sets the radio going;
 * until then, and after Stop, queries and WMI calls are refused. A WMI write goes through WmiPut
 * to Impl::Store, which checks it, keeps it and configures the radio anew. The public methods take
 * the one mutex before they touch changing state or the radio, and the Impl helpers rely on it
 * being held.
 */
#include "platform/card/card_driver.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/card/card_config.h"
#include "platform/card/driver_status.h"
#include "platform/card/wmi_classes.h"

namespace tovix::card {

using platform::HResult;
using platform::Millis;
using platform::Variant;
using platform::WinError;

namespace {

// Ends in a backslash because the instance key is appended directly.
constexpr char kNetClassKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";
// How often the shared block is rewritten, and so the longest a radio request written there
// normally waits to be noticed.
constexpr Millis kSharedRefresh{500};

// Chip revisions the card reports: MAC, baseband, 5 GHz radio, 2.4 GHz radio.
constexpr std::uint16_t kMacRev = 0x0005;
constexpr std::uint16_t kPhyRev = 0x0041;
constexpr std::uint16_t kA5gRev = 0x0017;
constexpr std::uint16_t kA2gRev = 0x0046;

// Boards with the 5 GHz radio only.
constexpr std::string_view k5GHzOnlyBoards[] = {"1021168C", "2023168C", "10031B7D", "10061B7D"};

// The whole text must be hex and fit 16 bits: "1021" gives 0x1021, while empty text, a stray
// character or a fifth significant digit gives 0.
std::uint16_t Hex16(std::string_view text) {
  std::uint16_t v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  return ec == std::errc() && p == text.data() + text.size() ? v : 0;
}

}  // namespace

std::string PciInstanceId(const CardDescription& desc) {
  if (!desc.pci_instance_id.empty()) return desc.pci_instance_id;
  // The slot part of the ID follows the instance key so that two cards differ.
  const std::string& key = desc.instance_key;
  // Takes the last two characters of the instance key, or the whole key when it is shorter: "0007"
  // gives the slot "07F0".
  const std::string slot = key.substr(key.size() >= 2 ? key.size() - 2 : 0) + "F0";
  char text[128];
  std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%s&REV_01\\4&1F7DBC9F&0&%s",
                desc.vendor_id, desc.device_id, desc.subsystem_id.c_str(), slot.c_str());
  return text;
}

// A board that is not in the list counts as dual band, so a new board with the 5 GHz radio only
// must be added there.
bool IsDualBand(const CardDescription& desc) {
  return std::find(std::begin(k5GHzOnlyBoards), std::end(k5GHzOnlyBoards), desc.subsystem_id) ==
         std::end(k5GHzOnlyBoards);
}

// The state lives apart from CardDriver, under a shared pointer, so that the refresh timer can
// hold a weak one. The names, paths and HasWmi depend on constant members and need no lock; the
// methods that use the settings, the radio or the block do.
struct CardDriver::Impl {
  Impl(CardDescription d, WindowsClass c, platform::Clock& clk, platform::Registry& h,
       std::unique_ptr<CardRadio> r)
      : desc(std::move(d)), cls(c), clock(clk), hive(h), radio(std::move(r)) {
    ParseMac(desc.mac, &permanent_mac);
    mac = permanent_mac;
    const bool dual_band = IsDualBand(desc);
    // The subsystem text holds two 16-bit halves, and the second goes first: "1021168C" gives
    // 0x168C, then 0x1021. The text needs at least four characters, since substr(4) throws on a
    // shorter one. A board without the 2.4 GHz radio reports 0 as that radio's revision.
    identity = {desc.vendor_id,
                desc.device_id,
                Hex16(std::string_view(desc.subsystem_id).substr(4)),
                Hex16(std::string_view(desc.subsystem_id).substr(0, 4)),
                kMacRev,
                kPhyRev,
                kA5gRev,
                dual_band ? kA2gRev : std::uint16_t{0}};
    wlan = DefaultWlanValues();
    if (cls == WindowsClass::k98) shared_block = std::make_unique<std::uint8_t[]>(kSharedBlockSize);
  }

  const CardDescription desc;
  const WindowsClass cls;
  platform::Clock& clock;
  platform::Registry& hive;
  MacAddress permanent_mac{};
  std::array<std::uint16_t, 8> identity{};

  mutable std::mutex mutex;  // guards everything below, and every call into the radio
  const std::unique_ptr<CardRadio> radio;
  bool running = false;
  MacAddress mac{};
  std::string device_name;
  std::vector<Variant> wlan;  // "Vovuzod5000_WlanConfig" as last given
  std::uint32_t channel_mhz = 0;
  std::unique_ptr<std::uint8_t[]> shared_block;
  std::uint32_t last_radio_request = 0;
  platform::Clock::TimerId timer = 0;

  // One path per Windows class; Start reads the parameters there, and CipherKey looks there for
  // the card's ID when the settings have none.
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

  // Services are numbered from 1 and instance keys from 0, so key "0007" gives the service name
  // followed by 8. A key without leading digits counts as 0 and gives 1.
  std::string Nt4ServiceInstance() const {
    int number = 0;
    std::from_chars(desc.instance_key.data(), desc.instance_key.data() + desc.instance_key.size(),
                    number);
    return desc.service + std::to_string(number + 1);
  }

  // WMI instances carry this name, except the provider's own. On 9x the key is put in front, as
  // "[0007]" and then the name, which keeps two cards of the same model apart.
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

  // The settings the radio runs with: "Vovuzod5000_WlanConfig" as last given, its keys
  // descrambled with the card's key.
  CardConfig Config() const {
    // Built anew on each call, so it reflects the current settings. The station is `mac`, which a
    // "NetworkAddress" parameter may have set, not the permanent address.
    CardConfig config = DecodeConfig(wlan, channel_mhz, CipherKey(wlan, hive, DriverKeyPath()));
    config.station = mac;
    return config;
  }

  // What the driver reports now: the radio's status with the card's own identity.
  DriverStatus Status() const {
    DriverStatus s = radio->Status();
    s.regulatory_domain = desc.regulatory_domain_raw;
    s.identity = identity;
    return s;
  }

  // The block works both ways: a program writes its radio request into one word, and the driver
  // writes the status. The request is acted on when it differs from the last one seen, so a word
  // changed from 1 to 0 switches the radio off once and not at every refresh. The status is
  // written afterwards, so it already shows the effect. While the card is stopped the request is
  // left alone.
  void RefreshShared() {
    std::uint8_t* block = shared_block.get();
    const std::uint32_t request = LeUint32(block + shared::kRadioRequest);
    if (running && request != last_radio_request) {
      last_radio_request = request;
      radio->SetRadio(request != 0);
    }
    WriteSharedBlock(Status(), *radio->Cells(), block);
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
        // The provider instance goes by the PCI ID instead of the common name; WmiInstanceName
        // must give the same text.
        v[0] = Variant::String(PciInstanceId(desc) + "_0");
        // 9x names its instances after the "[key]" list name, so its provider does too.
        v.push_back(
            Variant::String(cls == WindowsClass::k9x ? InstanceName() : desc.friendly_name));
        v.push_back(Variant::String(desc.description));
        v.push_back(Variant::String(desc.service));
        break;
      case WmiClassId::kEthernetCurrentAddress:
        // The address is wrapped in an embedded object, which has no instance name or active flag
        // and so holds a single value.
        v.push_back(Variant::Object(std::make_shared<DriverWmiObject>(
            GetWmiClass(WmiClassId::kNetworkAddress), std::vector<Variant>{cim::Uint8Array(mac)})));
        break;
      case WmiClassId::kDriverVersion:
      case WmiClassId::kGenDriverVersion:
        v.push_back(cim::Uint16(desc.ndis_driver_version));
        break;
      case WmiClassId::kMediaConnectStatus:
        v.push_back(cim::Uint32(radio->Status().media_connect));
        break;
      case WmiClassId::kXmitDataRate:
        v.push_back(cim::Uint32(radio->Status().xmit_rate));
        break;
      case WmiClassId::kCurrentAddress:
        v.push_back(cim::Uint8Array(mac));
        break;
      case WmiClassId::kDiagEverything:
        AppendDiagValues(Status(), &v);
        break;
      case WmiClassId::kBssidList:
        v.push_back(BssidListValue(*radio->Cells()));
        break;
      case WmiClassId::kBssIdListScan:
        // Nothing to report here: the class exists to be written, which starts a scan in Store.
        v.push_back(cim::Uint32(0));
        break;
      case WmiClassId::kWlanConfig: {
        // Today's security is written, never read back: an instance the program fills with
        // the original's values alone then carries none of it.
        const std::vector<Variant> fresh = DefaultWlanValues();
        // The name and active flag pushed above fill the first two positions, so the stored values
        // follow from kVersion on. From kSecuritySuite to the end the defaults stand in for what
        // is stored.
        v.insert(v.end(), wlan.begin() + wlan::kVersion, wlan.begin() + wlan::kSecuritySuite);
        v.insert(v.end(), fresh.begin() + wlan::kSecuritySuite, fresh.end());
        break;
      }
      case WmiClassId::kCapabilities: {
        const card::Abilities abilities = radio->Abilities();
        v.push_back(cim::Uint32(abilities.suites));
        v.push_back(cim::Uint32(abilities.bands));
        v.push_back(cim::Uint32(abilities.max_rate_kbps));
        break;
      }
      case WmiClassId::kRadioEnable:
        v.push_back(cim::Uint32(radio->Status().radio_state));
        break;
      case WmiClassId::kNetworkAddress:
      case WmiClassId::kBssidEntry:
        // These two exist only inside other instances, so there is none to give.
        return nullptr;
    }
    return std::make_shared<DriverWmiObject>(cls_def, std::move(v));
  }

  HResult Store(const WmiClassDef& cls_def, const platform::WmiObject& object) {
    // Reads a property by its position in the class. The result of Get is not looked at, so a
    // failed read is judged by whatever the Variant then holds.
    const auto value = [&](std::size_t i) {
      Variant v;
      object.Get(cls_def.properties()[i].name, &v, nullptr);
      return v;
    };
    switch (cls_def.id()) {
      case WmiClassId::kBssIdListScan:
        radio->Scan();
        return platform::kSOk;
      case WmiClassId::kRadioEnable:
        // Position 2 is the first value after the name and the active flag.
        radio->SetRadio(cim::ToUint32(value(2)) != 0);
        return platform::kSOk;
      case WmiClassId::kWlanConfig: {
        std::vector<Variant> given(wlan::kCount);
        // Collected in a vector of its own, so a write refused by either check below leaves the
        // settings and the radio as they were. The name and active flag of the caller's object are
        // not taken over.
        for (std::size_t i = wlan::kVersion; i < wlan::kCount; ++i) given[i] = value(i);
        if (!WlanValuesAcceptable(given)) return platform::kWbemEInvalidParameter;
        const auto suite = static_cast<std::int32_t>(cim::ToUint32(given[wlan::kSecuritySuite]));
        // Both sides are bit sets, and one common bit is enough: a suite offering bits 2 and 4
        // passes on a card that has only 4. Suite 0 is exempt, as it stands for the older security
        // settings.
        if (suite != 0 && (card::SuitesOf(suite) & radio->Abilities().suites) == 0)
          return platform::kWbemEInvalidParameter;  // a security this card cannot do
        wlan = std::move(given);
        // Config reads the member, so the new values must be stored first. The channel is still
        // the one read by Start, as a WMI write carries none.
        radio->Configure(Config());
        return platform::kSOk;
      }
      default:
        return platform::kWbemEProviderNotCapable;
    }
  }
};

CardDriver::CardDriver(CardDescription desc, WindowsClass cls, platform::Clock& clock,
                       platform::Registry& hive, std::unique_ptr<CardRadio> radio)
    : impl_(std::make_shared<Impl>(std::move(desc), cls, clock, hive, std::move(radio))) {
  // Without a shared block there is nothing to refresh and no timer, so its ID stays 0 and the
  // destructor has nothing to cancel.
  if (!impl_->shared_block) return;
  // A strong pointer in the callback would keep the state alive for as long as the timer exists;
  // with the weak one a late callback finds nothing and returns.
  std::weak_ptr<Impl> weak = impl_;
  impl_->timer = clock.StartTimer(kSharedRefresh, true, [weak] {
    if (const auto impl = weak.lock()) {
      std::lock_guard lock(impl->mutex);
      impl->RefreshShared();
    }
  });
}

CardDriver::~CardDriver() {
  // Not under the card's lock: a system clock waits here for a running refresh.
  if (impl_->timer != 0) impl_->clock.CancelTimer(impl_->timer);
}

const CardDescription& CardDriver::description() const {
  return impl_->desc;
}
WindowsClass CardDriver::windows_class() const {
  return impl_->cls;
}
std::string CardDriver::DriverKeyPath() const {
  return impl_->DriverKeyPath();
}
std::string CardDriver::Nt4ServiceInstance() const {
  return impl_->Nt4ServiceInstance();
}
std::string CardDriver::InstanceName() const {
  return impl_->InstanceName();
}
bool CardDriver::HasWmi() const {
  return impl_->HasWmi();
}
bool CardDriver::HasDeviceFile() const {
  return impl_->cls != WindowsClass::k9x;
}
bool CardDriver::HasSharedBlock() const {
  return impl_->shared_block != nullptr;
}

// Reads the registry anew each time, so settings given through WMI since the last start are
// replaced by those of the driver key. Settings, channel and address must be in place before the
// radio starts, since Config is built from all three.
void CardDriver::Start() {
  Impl& c = *impl_;
  std::lock_guard lock(c.mutex);
  DriverParameters p = ReadDriverParameters(c.hive, c.DriverKeyPath());
  c.wlan = std::move(p.wlan);
  c.channel_mhz = p.channel_mhz;
  c.mac = p.network_address.value_or(c.permanent_mac);
  c.device_name =
      "\\DEVICE\\" + (p.net_cfg_instance_id.empty() ? c.desc.instance_key : p.net_cfg_instance_id);
  c.running = true;
  c.radio->Start(c.Config(), p.radio_on);
  if (c.shared_block) {
    // The request word and the last request are set to the same value before the first refresh, so
    // it sees no change and does not act on a word left from an earlier run.
    c.last_radio_request = p.radio_on ? 1 : 0;
    PutLe32(c.shared_block.get() + shared::kRadioRequest, c.last_radio_request);
    c.RefreshShared();
  }
}

void CardDriver::Stop() {
  Impl& c = *impl_;
  std::lock_guard lock(c.mutex);
  // Cleared before the refresh, so that it reports the stopped state without passing a waiting
  // request to the stopped radio.
  c.running = false;
  c.radio->Stop();
  if (c.shared_block) c.RefreshShared();
}

bool CardDriver::running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->running;
}

void CardDriver::SetHardwareSwitch(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->radio->SetHardwareSwitch(on);
}

// An answer that does not fit gives kErrorMoreData with the needed size in `returned`, so a caller
// may ask with size 0 first and then again with a buffer. The other errors leave `returned` unset.
WinError CardDriver::QueryGlobalStats(std::uint32_t oid, std::uint8_t* out, std::uint32_t out_size,
                                      std::uint32_t* returned) {
  Impl& c = *impl_;
  if (returned == nullptr) return platform::kErrorInvalidParameter;
  if (!HasDeviceFile()) return platform::kErrorNotSupported;
  std::lock_guard lock(c.mutex);
  if (!c.running) return platform::kErrorGenFailure;

  // Holds the fixed-size answers, the largest being the diagnostic block; the common code at the
  // end checks the size and copies them.
  std::uint8_t fixed[kDiagBlockSize];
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
      PutLe32(fixed, c.radio->Status().radio_state);
      size = 4;
      break;
    case kOidBssList: {
      const auto all = c.radio->Cells();
      // Stands outside the choice below because `cells` is only a view: the trimmed list, like
      // `all`, must live until the entries are written.
      std::vector<ScanEntry> strongest;
      if (all->size() > kDeviceMaxBss) strongest = StrongestEntries(*all, kDeviceMaxBss);
      const std::span<const ScanEntry> cells =
          all->size() > kDeviceMaxBss ? std::span<const ScanEntry>(strongest) : *all;
      size = static_cast<std::uint32_t>(cells.size()) * kBssEntrySize;
      // Written straight to the caller's buffer, since the list can outgrow `fixed`. When it does
      // not fit or there is no buffer, the code after the switch picks the error.
      if (size <= out_size && out != nullptr) {
        WriteBssEntries(cells, out);
        *returned = size;
        return platform::kErrorSuccess;
      }
      break;
    }
    default:
      return platform::kErrorNotSupported;
  }
  if (out_size < size) {
    *returned = size;
    return platform::kErrorMoreData;
  }
  if (size != 0 && out == nullptr) return platform::kErrorInvalidParameter;
  std::memcpy(out, fixed, size);
  *returned = size;
  return platform::kErrorSuccess;
}

// Refreshes first, so the caller starts with current values. The block belongs to the driver and
// stays at the same place for as long as it lives; the timer goes on rewriting it.
std::uint8_t* CardDriver::SharedBlock() {
  Impl& c = *impl_;
  if (!c.shared_block) return nullptr;
  std::lock_guard lock(c.mutex);
  c.RefreshShared();
  return c.shared_block.get();
}

platform::WmiObjectPtr CardDriver::WmiInstance(std::string_view class_name) {
  Impl& c = *impl_;
  const WmiClassDef* cls_def = FindWmiClass(class_name);
  // An unknown class, one without instances, a Windows class without WMI and, below, a stopped
  // card all give null alike.
  if (!cls_def || !cls_def->has_instances() || !c.HasWmi()) return nullptr;
  std::lock_guard lock(c.mutex);
  return c.running ? c.Instance(*cls_def) : nullptr;
}

HResult CardDriver::WmiPut(std::string_view class_name, const platform::WmiObject& object) {
  Impl& c = *impl_;
  const WmiClassDef* cls_def = FindWmiClass(class_name);
  if (!cls_def || !cls_def->has_instances()) return platform::kWbemEInvalidClass;
  std::lock_guard lock(c.mutex);
  // A known class on a stopped card is "not found", while an unknown one is "invalid class" in
  // either state.
  if (!c.running || !c.HasWmi()) return platform::kWbemENotFound;
  return c.Store(*cls_def, object);
}

// Needs no lock and answers for a stopped card too, as the names come from the constant
// description.
std::string CardDriver::WmiInstanceName(std::string_view class_name) const {
  if (platform::WmiNameEquals(class_name, "MSWmi_ProviderInfo")) {
    return PciInstanceId(impl_->desc) + "_0";
  }
  return impl_->InstanceName();
}

// Status and facts are read under one lock, so no change made through this driver can fall between
// them.
CardState CardDriver::State() const {
  Impl& c = *impl_;
  std::lock_guard lock(c.mutex);
  const DriverStatus s = c.radio->Status();
  const RadioFacts facts = c.radio->Facts();
  CardState state;
  state.running = c.running;
  state.radio_on = facts.radio_on;
  state.hardware_switch_on = facts.hardware_switch_on;
  // A media_connect of 0 means connected. Without a connection the cell's name and address stay
  // empty.
  state.associated = s.media_connect == 0;
  state.scanning = facts.scanning;
  if (state.associated) {
    state.ssid = s.ssid;
    state.bssid = MacText(s.bssid);
  }
  state.channel_word = s.channel_word;
  state.rssi = s.rcv_rssi;
  state.xmit_rate = s.xmit_rate;
  state.rcv_rate = s.rcv_rate;
  // Cut to 32 bits, so a larger count wraps: 4294967301 shows as 5.
  state.xmit_ok = static_cast<std::uint32_t>(s.xmit_ok);
  state.rcv_ok = static_cast<std::uint32_t>(s.rcv_ok);
  return state;
}

}  // namespace tovix::card
