/*
 * Switches and reads the radio by one of three routes: the device file on NT 4.0, WMI on the other
 * systems, and the shared memory block through separate methods that the caller must choose.
 * SetRadioAll saves the user's setting, lists the adapters and calls SetRadio for each, which on
 * the WMI route also writes the wanted state to the adapter's driver key. The listed names are in
 * the form that SetRadio and GetRadioState take.
 */
#include "adapter/radio.h"

#include "adapter/device_file.h"
#include "adapter/devices.h"
#include "adapter/text.h"
#include "adapter/wmi_connection.h"
#include "platform/card/driver_contract.h"
#include "platform/reg_key.h"

namespace tovix::adapter {

void RadioControl::RecordSetting(bool on) {
  platform::RegKey settings(system_.registry);
  if (settings.Create(platform::kHkeyCurrentUser, kSettingsKey))
    settings.WriteDword(kRadioEnableValue, on ? 1 : 0);
}

// One adapter's failure does not stop the others: each name goes into exactly one of the two
// lists, so both pointers must be valid. The setting is saved first and stays even when adapters
// refuse.
bool RadioControl::SetRadioAll(bool on, std::vector<std::string>* switched,
                               std::vector<std::string>* failed) {
  RecordSetting(on);
  bool all = true;
  for (const std::string& name : ListRadioAdapters()) {
    const bool ok = SetRadio(name, on ? 1 : 0);
    (ok ? switched : failed)->push_back(name);
    all = all && ok;
  }
  return all;
}

std::vector<std::string> RadioControl::ListRadioAdapters() {
  std::vector<std::string> names;
  if (facts_.IsNt4) {
    // The registry values alone are not enough: a service whose device file cannot be opened is
    // left out.
    for (std::string& service : ServicesWithParameters(system_.registry, "uniqKey", "TurboEnable"))
      if (OpenDeviceByName(system_.device_files, service, kRadioDosNamesBuffer))
        names.push_back(std::move(service));
    return names;
  }
  WmiConnection connection(system_.wmi, facts_.code_page);
  if (!platform::Failed(connection.Connect(kWmiNamespace)))
    connection.EnumerateInstanceNames(kRadioEnableClass, names);
  return names;
}

bool RadioControl::SetRadio(std::string_view name, std::int32_t state) {
  if (facts_.IsNt4) {
    // The driver of NT 4.0 takes no radio request: the query only proves it answers.
    const DeviceFile device = OpenDeviceByName(system_.device_files, name, kRadioDosNamesBuffer);
    std::uint8_t value[4];
    return device && device.QueryExact(kOidRadioState, value, sizeof value);
  }
  WmiConnection connection(system_.wmi, facts_.code_page);
  if (platform::Failed(connection.Connect(kWmiNamespace))) return false;
  const platform::HResult hr =
      connection.PutProperty(name, kRadioEnableClass, "Value", Variant::I4(state));
  // The wanted state survives a restart even when the driver refused it.
  RecordInDriverKey(connection, name, state);
  return !platform::Failed(hr);
}

void RadioControl::RecordInDriverKey(WmiConnection& connection, std::string_view name,
                                     std::int32_t state) {
  std::string key;
  if (facts_.windows_class() == WindowsClass::k98 || facts_.windows_class() == WindowsClass::k9x) {
    // "[0001]Description": the Net subkey is inside the brackets.
    if (name.size() < 6) return;
    // "[0001]Card" gives "0001". No separator is added here, so kNetClassKey9x must bring its own,
    // unlike kNtClassKey below.
    key = std::string(kNetClassKey9x) + std::string(name.substr(1, 4));
  } else {
    // On NT the subkey is not taken from the name but found through the adapter's DeviceName. When
    // either lookup fails, nothing is recorded and SetRadio's result is unaffected.
    Variant device;
    CimType type = platform::kCimEmpty;
    if (!ReadInstanceProperty(connection, "MsNdis_EnumerateAdapter", name, "DeviceName", &type,
                              &device) ||
        device.vt() != platform::kVtBstr)
      return;
    const std::optional<std::string> sub = FindClassKeyByExport(system_.registry, device.str());
    if (!sub) return;
    key = std::string(kNtClassKey) + "\\" + *sub;
  }
  platform::RegKey driver(system_.registry);
  if (driver.Create(platform::kHkeyLocalMachine, key))
    driver.WriteString(kRadioEnableValue, state != 0 ? "1" : "0");
}

bool RadioControl::GetRadioState(std::string_view name, std::int32_t* state) {
  if (facts_.IsNt4) {
    const DeviceFile device = OpenDeviceByName(system_.device_files, name, kRadioDosNamesBuffer);
    std::uint8_t value[4];
    if (!device || !device.QueryExact(kOidRadioState, value, sizeof value)) return false;
    *state = card::LeInt32(value);
    return true;
  }
  WmiConnection connection(system_.wmi, facts_.code_page);
  return !platform::Failed(connection.Connect(kWmiNamespace)) &&
         ReadInstanceInt32(connection, kRadioEnableClass, name, "Value", state);
}

// Without an address or a mapping *state keeps its old value, so the caller must set it
// beforehand.
bool RadioControl::GetSharedBlockRadioState(SharedBlockLocator& locator, bool* state) {
  if (const std::optional<std::uint32_t> address = locator.RereadSharedBlock(system_.registry))
    if (const std::uint8_t* block =
            system_.shared_memory.MapSharedBlock(*address, card::kSharedBlockSize))
      *state = card::LeUint32(block + card::shared::kRadioState) != 0;
  return true;
}

bool RadioControl::SetSharedBlockRadioAll(bool on) {
  RecordSetting(on);
  // Tries subkeys 0000 to 0098; a number without a shared address is skipped, so gaps in the
  // numbering do not end the search.
  for (int i = 0; i <= 98; ++i) {
    const std::string key = Printf("System\\CurrentControlSet\\Services\\Class\\Net\\%04d", i);
    const std::optional<std::uint32_t> address = ReadSharedAddress(system_.registry, key);
    if (!address) continue;
    // The request has its own field, apart from the kRadioState that GetSharedBlockRadioState
    // reads. A block that cannot be mapped is passed over.
    if (std::uint8_t* block =
            system_.shared_memory.MapSharedBlock(*address, card::kSharedBlockSize))
      card::PutLe32(block + card::shared::kRadioRequest, on ? 1 : 0);
  }
  return true;
}

}  // namespace tovix::adapter
