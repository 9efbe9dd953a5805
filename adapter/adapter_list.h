// The supported adapters found at start, each with its identity and its profile store.
// Owned by the main sheet; rebuilt only by a new LoadAdapters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/devices.h"
#include "adapter/platform_facts.h"
#include "adapter/wmi_connection.h"
#include "platform/system.h"
#include "profiles/profile_store.h"

namespace tovix::adapter {

// The board class of a supported subsystem ID ("1022168C"), compared as a whole text.
std::optional<int> IsSupportedSubsystem(std::string_view subsystem_id);
// The last eight characters of the upper-cased matching device ID.
std::string SubsystemOf(std::string_view matching_device_id);
// The adapter's driver key under HKEY_LOCAL_MACHINE: NT4 the service's Parameters key,
// NT5 the network class subkey, 98 and 9x the Net class subkey.
std::string DriverKeyPath(WindowsClass cls, std::string_view instance_key);

struct AdapterRecord {
  std::string listName;     // as the adapter box shows it
  std::string instanceKey;  // NT4 the service name, else the four-digit driver subkey
  std::string matchingDeviceId;
  std::string netCfgInstanceId;
  int boardClass = 0;
  std::string driverKey;  // under HKEY_LOCAL_MACHINE
  profiles::ProfileStore store;
};

class AdapterList {
 public:
  // `connection` is the main sheet's (none on NT4 and 98); it writes profiles.
  AdapterList(platform::System& system, const PlatformFacts& facts,
              WmiConnection* connection = nullptr)
      : system_(system), facts_(facts), connection_(connection) {}

  // Rebuilds the records from the machine; returns their number. An adapter without a
  // selected profile in its store is not listed.
  int LoadAdapters();
  // How many times the records have been built: a record or store taken before is gone
  // once this has changed.
  std::uint64_t loads() const { return loads_; }
  // The names the adapter box offers, in candidate order; none when the driver's instances
  // cannot be enumerated (NT5, 9x).
  std::optional<std::vector<std::string>> ListAdapterNames();
  // The preferred adapter's name, or without one the last supported record's.
  bool CurrentAdapterName(std::string& name);
  AdapterRecord* FindCurrentAdapter();
  // Rewrites every store, all or nothing: on a failure no store key changes and
  // profiles::RegistryFailure is raised. With `apply_now` the profile in use of the
  // current adapter is then written into its driver at once.
  void SaveAll(bool apply_now);

  platform::System& system() const { return system_; }
  const PlatformFacts& facts() const { return facts_; }
  WmiConnection* connection() const { return connection_; }
  void set_connection(WmiConnection* connection) { connection_ = connection; }

  std::vector<std::unique_ptr<AdapterRecord>> records;
  bool unsupportedSeen = false;
  std::string preferredName;
  // The driver's service of the identified adapter (AdapterInfo's service name).
  std::string serviceName;

 private:
  struct Candidate {
    std::string name;
    std::string instance_key;
  };
  std::vector<Candidate> NetDevices() const;

  platform::System& system_;
  PlatformFacts facts_;
  WmiConnection* connection_;
  std::uint64_t loads_ = 0;
};

}  // namespace tovix::adapter
