/*
 * Gathers what can be learned about a chosen adapter and decides whether it is present.
 * IdentifyAdapter runs an Identifier that fills the context's AdapterInfo in a fixed order: WMI on
 * NT5 and 9x or the device file on other systems, then the driver's registry keys, then the
 * driver's file. Later steps read fields that earlier ones set, such as deviceName for the class
 * key and serviceName for the image path, so the order must stay. On NT5 the device manager then
 * has a say in presence; elsewhere a non-empty name is enough.
 */
#include "adapter/identify.h"

#include "adapter/device_file.h"
#include "adapter/devices.h"
#include "adapter/text.h"
#include "platform/reg_key.h"

namespace tovix::adapter {
namespace {

using platform::kHkeyLocalMachine;

// Strings read by the identification live in a key that may or may not open.
std::string TextOf(const platform::RegKey& key, std::string_view name) {
  // A key that did not open or a value that is missing gives an empty text, so callers need not
  // check the key first.
  std::string text;
  ReadText(key, name, text);
  return text;
}

// A string property of the selected instance; fields keep their text when it is none.
void ReadSelectedString(const WmiConnection& connection, std::string_view property,
                        std::string& field) {
  Variant value;
  CimType type = platform::kCimEmpty;
  if (!platform::Failed(connection.GetProperty(property, &type, &value)) &&
      value.vt() == platform::kVtBstr)
    field = value.str();
}

bool Selected(WmiConnection& c, platform::HResult hr) {
  // A call can succeed and still match nothing, so the selection is tested as well as the result.
  // The selecting call is an argument and has therefore finished before has_selection is asked.
  return !platform::Failed(hr) && c.has_selection();
}

// The first six bytes of an array value.
std::optional<std::string> MacOfArray(const Variant& value, bool exactly_six) {
  std::vector<std::uint32_t> bytes;
  // Fewer than six bytes never make an address. An array of eight is refused when exactly_six is
  // set and otherwise cut to its first six.
  if (platform::Failed(ByteArrayToList(value, bytes)) || bytes.size() < 6 ||
      (exactly_six && bytes.size() != 6))
    return std::nullopt;
  std::uint8_t mac[6];
  for (std::size_t i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(bytes[i]);
  return MacText(mac);
}

// Holds references to the list and to the caller's AdapterInfo, so both must outlive it. Results
// go straight into info_ and failures are not reported: a field that could not be read stays as it
// was or becomes empty, depending on the step. connection_ may be null and is tested before use.
class Identifier {
 public:
  Identifier(AdapterList& list, AdapterInfo& info)
      : list_(list),
        sys_(list.system()),
        cls_(list.facts().windows_class()),
        connection_(list.connection()),
        info_(info),
        windows_(sys_.os.WindowsDirectory()) {}

  void ViaWmi();
  void ViaDevice();
  void ReadDriverRegistry();
  void ReadDriverFile();

 private:
  std::string DriversFile(std::string_view file) const {
    return windows_ + "\\system32\\Drivers\\" + std::string(file);
  }
  void SetDeviceId(std::string_view hardware_id) {
    // A hardware id without a usable "DEV_" part leaves the earlier deviceId in place.
    if (std::optional<std::string> id = DeviceIdOf(hardware_id)) info_.deviceId = *id;
  }
  void SetInitFile(const platform::RegKey& key) {
    // Cleared first, so a name from an earlier identification does not survive when the value is
    // missing or the file is not in the Drivers directory.
    info_.initFile.clear();
    const std::string file = TextOf(key, "InitFile");
    if (!file.empty() && sys_.files.Exists(DriversFile(file))) info_.initFile = file;
  }
  void SetDate() {
    platform::FileTime time = 0;
    // driverPath must be set before this runs; when the time cannot be read, driverDate keeps its
    // text.
    if (sys_.files.GetLastWriteTime(info_.driverPath, &time) == platform::kErrorSuccess)
      info_.driverDate = FormatFileDate(time, sys_.os.TimeZoneBiasMinutes());
  }
  std::optional<std::string> ServiceImagePath(std::string_view service) const {
    platform::RegKey key(sys_.registry);
    std::string path;
    // An empty service name is refused before the open, since the path would then name the
    // Services key itself.
    if (service.empty() ||
        !key.Open(kHkeyLocalMachine, std::string(kServicesKey) + std::string(service)) ||
        !ReadText(key, "ImagePath", path))
      return std::nullopt;
    return path;
  }

  AdapterList& list_;
  platform::System& sys_;
  const WindowsClass cls_;
  WmiConnection* connection_;
  AdapterInfo& info_;
  // Initialised from sys_, so it must stay declared after it: members are initialised in
  // declaration order.
  const std::string windows_;
};

void Identifier::ViaWmi() {
  if (connection_ == nullptr) return;
  WmiConnection& c = *connection_;
  const std::string& name = info_.instanceName;
  // ReadSelectedString works on the current selection, so each selecting call must stay directly
  // before the reads that depend on it.
  if (Selected(c, c.SelectInstance("MsNdis_EnumerateAdapter", name)))
    ReadSelectedString(c, "DeviceName", info_.deviceName);
  // The friendly name is tried first. Only when the description matches instead is the provider's
  // own InstanceName stored too.
  if (Selected(c, c.SelectInstanceByProperty("MSWmi_ProviderInfo", "FriendlyName", name))) {
    ReadSelectedString(c, "Service", info_.serviceName);
  } else if (Selected(c, c.SelectInstanceByProperty("MSWmi_ProviderInfo", "Description", name))) {
    ReadSelectedString(c, "Service", info_.serviceName);
    ReadSelectedString(c, "InstanceName", info_.providerInstanceName);
  }
  list_.serviceName = info_.serviceName;

  if (cls_ == WindowsClass::kNt5) {
    // Cleared up front, so that each early return below leaves no address rather than an old one.
    info_.macAddress.clear();
    if (!Selected(c, c.SelectInstance("MSNdis_EthernetCurrentAddress", name))) return;
    Variant address;
    CimType type = platform::kCimEmpty;
    // On NT5 the address is nested: NdisCurrentAddress is an object, and its Address property is
    // the byte array. The value's type is checked at both levels before it is used.
    if (platform::Failed(c.GetProperty("NdisCurrentAddress", &type, &address)) ||
        address.vt() != platform::kVtUnknown || !address.object())
      return;
    Variant bytes;
    if (platform::Failed(GetObjectProperty(address.object(), "Address", &type, &bytes)) ||
        type != (platform::kCimFlagArray | platform::kCimUint8))
      return;
    if (std::optional<std::string> mac = MacOfArray(bytes, true)) info_.macAddress = *mac;
  } else {
    Variant value;
    CimType type = platform::kCimEmpty;
    // Unlike the NT5 branch, a failed read here leaves the earlier macAddress in place.
    if (!ReadInstanceProperty(c, "Vovuzod5000_802dot3CurrentAddress", name, "Value", &type, &value))
      return;
    // Extra bytes are tolerated here, and an address equal to kBroadcastMac is stored as empty.
    if (std::optional<std::string> mac = MacOfArray(value, false))
      info_.macAddress = *mac == kBroadcastMac ? std::string() : *mac;
  }
}

void Identifier::ViaDevice() {
  const std::string& name = info_.instanceName;
  info_.serviceName.clear();
  // The service name is looked for as the instance name less its last one or two characters. For
  // "Card12", "Card1" is tried before "Card", so the longer name wins if both have an ImagePath.
  // The size test keeps at least one character.
  for (std::size_t cut = 1; cut <= 2 && cut < name.size(); ++cut) {
    const std::string service = name.substr(0, name.size() - cut);
    if (ServiceImagePath(service)) {
      info_.serviceName = service;
      break;
    }
  }
  if (const DeviceFile device = OpenDeviceByName(sys_.device_files, name)) {
    std::uint8_t mac[6];
    // If the device does not open or answers with another size, macAddress is left as it was.
    if (device.QueryExact(kOid8023CurrentAddress, mac, sizeof mac)) info_.macAddress = MacText(mac);
  }
}

void Identifier::ReadDriverRegistry() {
  if (cls_ == WindowsClass::kNt5) {
    // deviceName comes from ViaWmi; without it there is nothing to match against the Export
    // values.
    if (info_.deviceName.empty()) return;
    const std::optional<std::string> sub = FindClassKeyByExport(sys_.registry, info_.deviceName);
    if (!sub) return;
    // kNtClassKey has no trailing backslash, so one is added here; kNetClassKey9x below already
    // ends with one.
    const std::string path = std::string(kNtClassKey) + "\\" + *sub;
    platform::RegKey driver(sys_.registry), linkage(sys_.registry);
    // The results of both opens are ignored on purpose of the reads below: TextOf gives an empty
    // text for a closed key, which also replaces an older driverVersion or rootDevice.
    driver.Open(kHkeyLocalMachine, path);
    linkage.Open(kHkeyLocalMachine, path + "\\Linkage");
    info_.classKey = *sub;
    SetDeviceId(TextOf(driver, "ComponentID"));
    info_.driverVersion = TextOf(driver, "DriverVersion");
    SetInitFile(driver);
    info_.rootDevice = TextOf(linkage, "RootDevice");
    return;
  }
  if (cls_ == WindowsClass::kNt4) return;
  const std::string& name = info_.instanceName;
  // On 9x the name carries its class key in brackets: "[0003] Card" gives "0003". Five characters
  // are the least that hold the bracket and four digits.
  if (name.size() < 5 || name[0] != '[') return;
  const std::string key_name = name.substr(1, 4);
  platform::RegKey driver(sys_.registry);
  if (!driver.Open(kHkeyLocalMachine, std::string(kNetClassKey9x) + key_name)) return;
  info_.classKey = key_name;
  platform::RegKey ndi(sys_.registry);
  if (driver.OpenSub("Ndi", ndi)) SetDeviceId(TextOf(ndi, "DeviceID"));
  SetInitFile(driver);
  const std::string file = TextOf(driver, "NTMPDriver");
  if (!file.empty()) {
    // ReadDriverFile keeps this path unless the service has an ImagePath, which then replaces it.
    info_.driverPath = DriversFile(file);
    if (sys_.files.Exists(info_.driverPath)) SetDate();
  }
}

void Identifier::ReadDriverFile() {
  if (cls_ == WindowsClass::kNt5 || cls_ == WindowsClass::k9x) {
    std::int16_t version = 0;
    const bool nt5 = cls_ == WindowsClass::kNt5;
    if (connection_ != nullptr &&
        ReadInstanceInt16(*connection_,
                          nt5 ? "MSNdis_DriverVersion" : "Vovuzod5000_GenDriverVersion",
                          info_.instanceName, nt5 ? "NdisDriverVersion" : "Value", &version)) {
      // Made unsigned before the shift, so a value with its top bit set is not sign-extended.
      // 0x0501 prints as "5.1"; the digits are hexadecimal, so 0x050A prints as "5.a".
      const auto word = static_cast<std::uint16_t>(version);
      info_.ndisVersion = Printf("%1x.%1x", word >> 8, word & 0xFF);
    }
    // Here ImagePath is taken as relative to the Windows directory, so a backslash joins the two.
    if (const auto image = ServiceImagePath(info_.serviceName))
      info_.driverPath = windows_ + "\\" + *image;
  } else {
    if (const DeviceFile device = OpenDeviceByName(sys_.device_files, info_.instanceName)) {
      std::uint8_t word[2];
      // The driver's two bytes come low byte first: 01 05 prints as "5.1".
      if (device.QueryExact(kOidGenDriverVersion, word, sizeof word))
        info_.ndisVersion = Printf("%1x.%1x", word[1], word[0]);
    }
    // The path is "\SystemRoot\..." on these systems.
    constexpr std::size_t kSystemRootLength = 11;
    // Dropping the 11 characters of "\SystemRoot" leaves the next backslash to join the paths. The
    // min keeps substr from throwing when the path is shorter than that.
    if (const auto image = ServiceImagePath(info_.serviceName))
      info_.driverPath = windows_ + image->substr(std::min(image->size(), kSystemRootLength));
  }
  // Date and version are read only from a file that exists; otherwise both keep their earlier
  // text.
  if (info_.driverPath.empty() || !sys_.files.Exists(info_.driverPath)) return;
  SetDate();
  platform::FixedFileVersion version;
  if (sys_.files.GetFileVersion(info_.driverPath, &version) == platform::kErrorSuccess)
    info_.fileVersion = FormatFileVersion(version);
}

}  // namespace

std::optional<std::string> DeviceIdOf(std::string_view hardware_id) {
  const std::string upper = UpperAscii(hardware_id);
  const std::size_t p = upper.find("DEV_");
  // The four characters after "DEV_" end at p + 7, which must lie inside the text. "dev_001b"
  // gives "001B", while "dev_001" gives nothing.
  if (p == std::string::npos || p + 7 >= upper.size()) return std::nullopt;
  return upper.substr(p + 4, 4);
}

std::string FormatFileVersion(const platform::FixedFileVersion& v) {
  // Each 32-bit half packs two 16-bit numbers, high one first: ms 0x00050001 and ls 0x0A280000
  // give "5.1.2600.0".
  return Printf("%d.%d.%d.%d", static_cast<int>(v.ms >> 16), static_cast<int>(v.ms & 0xFFFF),
                static_cast<int>(v.ls >> 16), static_cast<int>(v.ls & 0xFFFF));
}

std::string FormatFileDate(platform::FileTime time, int bias_minutes) {
  // FILETIME counts 100 ns from 1601-01-01 UTC; local time = UTC - bias.
  constexpr std::int64_t kSecondsTo1970 = 11644473600;
  // The bias is in minutes and positive west of UTC: 300 takes five hours off.
  const std::int64_t local = static_cast<std::int64_t>(time / 10'000'000) - kSecondsTo1970 -
                             static_cast<std::int64_t>(bias_minutes) * 60;
  std::int64_t days = local / 86400;
  std::int64_t seconds = local % 86400;
  // C++ division truncates toward zero, so a time before 1970 leaves a negative remainder. One
  // second before gives day 0 and -1, corrected here to day -1 and 86399, which is 23:59:59.
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  // Days since 1970-01-01 to a civil date (proleptic Gregorian).
  const std::int64_t z = days + 719468;
  // z counts days from 1 March of year 0, so a leap day ends its year. An era is 400 years or
  // 146097 days, and the adjustment rounds the division down for negative z. Day 0 gives z 719468,
  // era 4 and doe 135080.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing by 365: doe 135080 gives year 369 of the
  // era, and the next line gives day 306 of that year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them span 153 days. Day 306 gives mp 10 and day 1,
  // which is 1 January.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next calendar year: 369 + 1600 + 1 = 1970.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return Printf("%02d %s %d %02d:%02d:%02d", static_cast<int>(day), kMonths[month - 1],
                static_cast<int>(year), static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

Identification IdentifyAdapter(AdapterList& list, LinkContext& context,
                               const std::string& instance_name) {
  context.ResetHistory();
  AdapterInfo& info = context.info;
  info.instanceName = instance_name;
  const WindowsClass cls = list.facts().windows_class();
  Identifier identifier(list, info);
  if (cls == WindowsClass::kNt5 || cls == WindowsClass::k9x)
    identifier.ViaWmi();
  else
    identifier.ViaDevice();
  identifier.ReadDriverRegistry();
  identifier.ReadDriverFile();
  // The driver needs a moment after the queries before polling begins.
  list.system().clock.Sleep(platform::Millis(100));

  Identification result;
  if (info.instanceName.empty()) return result;
  if (cls != WindowsClass::kNt5) {
    result.present = true;
    return result;
  }
  platform::DeviceManager& devices = list.system().devices;
  // On NT5 an adapter with no known service, or one whose device is disabled, is reported as not
  // present.
  if (info.serviceName.empty() || IsAdapterDisabled(devices, info.serviceName)) return result;
  result.present = true;
  // A device that is not found does not count as disabled, so present can be true while
  // result.device stays empty.
  if (const ServiceDevice found(devices, info.serviceName); found.found())
    result.device = FoundDevice{found.device(), found.index()};
  return result;
}

}  // namespace tovix::adapter
