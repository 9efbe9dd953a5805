/*
 * Finds the supported adapters through the registry and the device manager, and writes their
 * profile stores back. Loading turns raw candidates into records and keeps those whose subsystem
 * ID stands in a fixed table; the name lookups work on these records, so they find nothing before
 * LoadAdapters has run. The current adapter is not stored but worked out from preferredName at
 * each request. Saving puts all stores into one registry transaction and turns to the driver only
 * after the commit.
 */
#include "adapter/adapter_list.h"

#include <array>
#include <utility>

#include "adapter/apply.h"
#include "adapter/device_file.h"
#include "adapter/devices.h"
#include "adapter/text.h"
#include "platform/reg_key.h"
#include "profiles/key_scrambling.h"
#include "profiles/registry_failure.h"

namespace tovix::adapter {
namespace {

// The ID is the subsystem number followed by the subsystem vendor, four hex digits each. It must
// be upper case, because SubsystemOf upper-cases its result and the comparison is exact.
struct Board {
  std::string_view subsystem;
  int board_class;
};
// The size must match the number of rows: a spare row would hold an empty ID with class 0, and an
// adapter without a matching device ID would then count as supported.
constexpr std::array<Board, 8> kBoards{{
    {"1021168C", 1},
    {"2023168C", 1},
    {"10031B7D", 1},
    {"10061B7D", 1},
    {"1022168C", 0},
    {"2022168C", 0},
    {"10041B7D", 0},
    {"10051B7D", 0},
}};

}  // namespace

// Class 0 is a valid answer, so callers must test the optional itself and not the number in it.
std::optional<int> IsSupportedSubsystem(std::string_view subsystem_id) {
  for (const Board& b : kBoards)
    if (b.subsystem == subsystem_id) return b.board_class;
  return std::nullopt;
}

// Relies on the ID ending in its subsystem part: "pci\ven_168c&dev_0013&subsys_1022168c" gives
// "1022168C". A text of eight characters or fewer comes back whole.
std::string SubsystemOf(std::string_view matching_device_id) {
  const std::string upper = UpperAscii(matching_device_id);
  return upper.size() <= 8 ? upper : upper.substr(upper.size() - 8);
}

// Only the NT5 branch adds a backslash before the instance key, so the other two constants must
// end in their own.
std::string DriverKeyPath(WindowsClass cls, std::string_view instance_key) {
  switch (cls) {
    case WindowsClass::kNt4:
      return std::string(kServicesKey) + std::string(instance_key) + "\\Parameters";
    case WindowsClass::kNt5:
      return std::string(kNtClassKey) + "\\" + std::string(instance_key);
    case WindowsClass::k98:
    case WindowsClass::k9x:
      break;
  }
  return std::string(kNetClassKey9x) + std::string(instance_key);
}

std::vector<AdapterList::Candidate> AdapterList::NetDevices() const {
  std::vector<Candidate> found;
  platform::DeviceManager& devices = system_.devices;
  platform::DeviceSet raw = platform::kNoDeviceSet;
  if (devices.GetClassDevs(&platform::kGuidNetClass, platform::kDigcfPresent, &raw) !=
      platform::kErrorSuccess)
    return found;
  platform::ScopedDeviceSet set(devices, raw);
  const bool prefixed =
      facts_.windows_class() == WindowsClass::k98 || facts_.windows_class() == WindowsClass::k9x;
  ForEachDevice(devices, set.get(), [&](std::uint32_t, const platform::DeviceInfoData& device) {
    std::string id, description, driver, friendly;
    // rfind with position 0 can match only at the start, so this is a prefix test for PCI vendor
    // 168C.
    if (devices.GetDeviceInstanceId(set.get(), device, &id) != platform::kErrorSuccess ||
        id.rfind("PCI\\VEN_168C", 0) != 0)
      return false;
    if (devices.GetDeviceStringProperty(set.get(), device, platform::kSpdrpDeviceDesc,
                                        &description) != platform::kErrorSuccess ||
        devices.GetDeviceStringProperty(set.get(), device, platform::kSpdrpDriver, &driver) !=
            platform::kErrorSuccess)
      return false;
    // The driver property reads like "{class GUID}\0007"; only "0007" is kept. Without a subkey
    // after the last backslash there is no driver key to load from, so the device is passed over.
    const std::size_t slash = driver.rfind('\\');
    if (slash == std::string::npos || slash + 1 == driver.size()) return false;
    const std::string key = driver.substr(slash + 1);
    // The friendly name is optional, so its result is not examined and an empty one falls back to
    // the description.
    devices.GetDeviceStringProperty(set.get(), device, platform::kSpdrpFriendlyName, &friendly);
    std::string name = friendly.empty() ? description : friendly;
    // Two cards of one model share a description; the subkey tells them apart, as in "[0007]Name".
    // ListAdapterNames on 98 compares this same prefixed form.
    if (prefixed) name = "[" + key + "]" + name;
    found.push_back({std::move(name), key});
    return false;
  });
  return found;
}

// Clearing destroys the old records, so a pointer from FindCurrentAdapter or to a store must not
// be kept across this call.
int AdapterList::LoadAdapters() {
  records.clear();
  ++loads_;
  const WindowsClass cls = facts_.windows_class();
  std::vector<Candidate> candidates;
  if (cls == WindowsClass::kNt4) {
    for (std::string& service : ServicesWithParameters(system_.registry, "uniqKey", "TurboEnable"))
      candidates.push_back({service, service});
  } else {
    candidates = NetDevices();
  }

  for (const Candidate& c : candidates) {
    // An empty key would make DriverKeyPath name the parent of all adapters instead of one
    // adapter.
    if (c.instance_key.empty()) continue;
    auto record = std::make_unique<AdapterRecord>();
    record->listName = c.name;
    record->instanceKey = c.instance_key;
    record->driverKey = DriverKeyPath(cls, c.instance_key);
    // Each store reads and scrambles its keys under its own adapter key, so two adapters
    // never share one "CardCfgId".
    profiles::AdapterIdentity identity;
    // Loading comes before the board test because it also delivers the matching device ID that the
    // test needs.
    record->store.Load(system_.registry, platform::kHkeyLocalMachine, record->driverKey, &identity);
    record->matchingDeviceId = std::move(identity.MatchingDeviceId);
    record->netCfgInstanceId = std::move(identity.NetCfgInstanceId);
    const std::optional<int> board = IsSupportedSubsystem(SubsystemOf(record->matchingDeviceId));
    if (!board) continue;
    record->boardClass = *board;
    profiles::KeyScrambler(system_.registry, record->driverKey).EnsureInstallKey();
    records.push_back(std::move(record));
  }
  return static_cast<int>(records.size());
}

// Searches the machine again and offers only names that equal a loaded record's listName exactly.
// No value means the search failed; an empty list means nothing matched.
std::optional<std::vector<std::string>> AdapterList::ListAdapterNames() {
  std::vector<std::string> candidates;
  switch (facts_.windows_class()) {
    case WindowsClass::kNt4:
      for (std::string& service : ServicesWithParameters(system_.registry, "defaultKey", "NetBand"))
        if (OpenDeviceByName(system_.device_files, service))
          candidates.push_back(std::move(service));
      break;
    case WindowsClass::k98:
      for (Candidate& c : NetDevices()) candidates.push_back(std::move(c.name));
      break;
    case WindowsClass::kNt5:
    case WindowsClass::k9x:
      if (connection_ == nullptr || platform::Failed(connection_->EnumerateInstanceNames(
                                        "Vovuzod5000_XmitDataRate", candidates)))
        return std::nullopt;
      break;
  }
  std::vector<std::string> offered;
  for (const std::string& candidate : candidates)
    for (const auto& record : records)
      if (record->listName == candidate) offered.push_back(candidate);
  return offered;
}

// The loop runs to the end, so the last match wins and unsupportedSeen covers all records. Without
// a match, name keeps its previous text.
bool AdapterList::CurrentAdapterName(std::string& name) {
  unsupportedSeen = false;
  bool found = false;
  for (const auto& record : records) {
    if (!IsSupportedSubsystem(SubsystemOf(record->matchingDeviceId))) {
      unsupportedSeen = true;
      continue;
    }
    if (preferredName.empty() || record->listName == preferredName) {
      name = record->listName;
      found = true;
    }
  }
  return found;
}

AdapterRecord* AdapterList::FindCurrentAdapter() {
  std::string name;
  if (!CurrentAdapterName(name)) return nullptr;
  for (const auto& record : records)
    if (EqualsIgnoreAsciiCase(record->listName, name)) return record.get();
  return nullptr;
}

void AdapterList::SaveAll(bool apply_now) {
  platform::Registry& registry = system_.registry;
  {
    // If a Save throws, the block is left without a Commit. The block also ends the transaction
    // before the driver is touched.
    platform::RegistryTransaction transaction(registry);
    if (transaction.begin_result() != platform::kErrorSuccess)
      throw profiles::RegistryFailure("cannot start a registry transaction");
    for (const auto& record : records)
      record->store.Save(registry, platform::kHkeyLocalMachine, record->driverKey);
    if (transaction.Commit() != platform::kErrorSuccess)
      throw profiles::RegistryFailure("registry transaction could not be committed");
  }
  // Only the current adapter's own profile goes to its driver, and only once every store
  // is safely written.
  if (!apply_now) return;
  const AdapterRecord* current = FindCurrentAdapter();
  if (current == nullptr) return;
  const profiles::ProfileStore& store = current->store;
  // The index comes from the store and may point at no profile. With three profiles 0 to 2 pass;
  // for others the stores stay saved and the driver is left alone.
  if (store.currentIndex >= 0 &&
      store.currentIndex < static_cast<std::int32_t>(store.profiles.size()))
    ApplyProfileToDriver(*this, store.profiles[static_cast<std::size_t>(store.currentIndex)]);
}

}  // namespace tovix::adapter
