#include "appcore/coexistence.h"

#include "platform/reg_key.h"
#include "platform/user_exception.h"

namespace tovix::app {

namespace {

bool handover_in_progress = false;

class HandoverScope {
 public:
  HandoverScope() { handover_in_progress = true; }
  ~HandoverScope() { handover_in_progress = false; }
  HandoverScope(const HandoverScope&) = delete;
  HandoverScope& operator=(const HandoverScope&) = delete;
};

std::string InterfaceKey(const std::string& interface_id) {
  return std::string(kWirelessInterfacesKey) + interface_id;
}

// "ControlFlags" of an open interface key; a missing value counts as 0.
std::uint32_t ControlFlags(platform::Registry& registry, platform::HKey key) {
  std::uint32_t flags = 0;
  if (registry.GetDword(key, "ControlFlags", &flags) != platform::kErrorSuccess) flags = 0;
  return flags;
}

bool RunningOrPaused(int state) {
  return state == static_cast<int>(platform::kServiceRunning) ||
         state == static_cast<int>(platform::kServicePaused);
}

// Stops the service, writes the flags, lets the service see the change after the settle
// time, and starts it again.
void Restart(platform::System& system, platform::Registry& registry, platform::HKey key,
             std::uint32_t flags, const Wait& wait) {
  {
    ServiceManager services(system);
    if (RunningOrPaused(services.QueryState(kWirelessService))) services.Stop(kWirelessService);
  }
  registry.SetDword(key, "ControlFlags", flags);
  wait(kHandoverSettle);
  ServiceManager(system).Start(kWirelessService);
}

}  // namespace

void WriteRfState(platform::Registry& registry, bool on) {
  platform::HKey key = platform::kNoKey;
  if (registry.CreateKey(platform::kHkeyCurrentUser, kRfStateKey, platform::kKeyAllAccess, &key) !=
      platform::kErrorSuccess)
    return;
  const platform::RegKey close(registry, key);
  registry.SetDword(key, "rfstate", on ? 1 : 0);
}

// ------------------------------------------------------------------ ServiceManager

ServiceManager::ServiceManager(platform::System& system) : system_(system) {
  if (system_.libraries.LoadLibrary("advapi32.dll", &advapi_) != platform::kErrorSuccess)
    throw platform::UserException("advapi32.dll cannot be loaded");
  if (system_.libraries.FindEntryPoint(advapi_, "OpenSCManagerA") != platform::kErrorSuccess ||
      system_.services.OpenManager(platform::kScManagerConnect, &manager_) !=
          platform::kErrorSuccess) {
    system_.libraries.FreeLibrary(advapi_);
    throw platform::UserException("the service control manager cannot be opened");
  }
}

ServiceManager::~ServiceManager() {
  system_.services.CloseHandle(manager_);
  system_.libraries.FreeLibrary(advapi_);
}

template <class F>
bool ServiceManager::WithService(std::string_view name, F&& body) {
  constexpr std::uint32_t kAccess =
      platform::kServiceQueryStatus | platform::kServiceStart | platform::kServiceStop;
  platform::ScHandle service = platform::kNoScHandle;
  if (system_.services.OpenService(manager_, name, kAccess, &service) != platform::kErrorSuccess)
    return false;
  body(service);
  system_.services.CloseHandle(service);
  return true;
}

int ServiceManager::QueryState(std::string_view name) {
  int state = 0;
  WithService(name, [&](platform::ScHandle service) {
    platform::ServiceStatus status;
    state = system_.services.QueryStatus(service, &status) == platform::kErrorSuccess
                ? static_cast<int>(status.current_state)
                : -1;
  });
  return state;
}

bool ServiceManager::Start(std::string_view name) {
  bool ok = false;
  WithService(name, [&](platform::ScHandle service) {
    ok = system_.services.Start(service) == platform::kErrorSuccess;
  });
  return ok;
}

bool ServiceManager::Stop(std::string_view name) {
  bool ok = false;
  WithService(name, [&](platform::ScHandle service) {
    platform::ServiceStatus status;
    ok = system_.services.Control(service, platform::kServiceControlStop, &status) ==
         platform::kErrorSuccess;
  });
  return ok;
}

// ------------------------------------------------------------------ hand-overs

bool HandoverInProgress() {
  return handover_in_progress;
}

bool WirelessServiceControls(platform::System& system, const std::string& interface_id) {
  platform::Registry& registry = system.registry;
  platform::HKey key = platform::kNoKey;
  if (registry.OpenKey(platform::kHkeyLocalMachine, InterfaceKey(interface_id), platform::kKeyRead,
                       &key) != platform::kErrorSuccess)
    return true;
  const platform::RegKey close(registry, key);
  if ((ControlFlags(registry, key) & kControlFlagsManaged) == 0) return false;
  return ServiceManager(system).QueryState(kWirelessService) ==
         static_cast<int>(platform::kServiceRunning);
}

void TakeAdapterFromWirelessService(platform::System& system, const std::string& interface_id,
                                    const Wait& wait) {
  const HandoverScope scope;
  platform::Registry& registry = system.registry;
  platform::HKey key = platform::kNoKey;
  bool created = false;
  if (registry.CreateKey(platform::kHkeyLocalMachine, InterfaceKey(interface_id),
                         platform::kKeyAllAccess, &key, &created) != platform::kErrorSuccess)
    return;
  const platform::RegKey close(registry, key);
  const std::uint32_t flags = ControlFlags(registry, key);
  if (created)
    Restart(system, registry, key, kControlFlagsNewKey, wait);
  else if ((flags & kControlFlagsManaged) != 0)
    Restart(system, registry, key, flags & ~kControlFlagsManaged, wait);
}

void HandAdapterToWirelessService(platform::System& system, const std::string& interface_id,
                                  const Wait& wait) {
  const HandoverScope scope;
  platform::Registry& registry = system.registry;
  platform::HKey key = platform::kNoKey;
  if (registry.OpenKey(platform::kHkeyLocalMachine, InterfaceKey(interface_id),
                       platform::kKeyAllAccess, &key) != platform::kErrorSuccess)
    return;
  const platform::RegKey close(registry, key);
  const std::uint32_t flags = ControlFlags(registry, key);
  if ((flags & kControlFlagsManaged) == 0) {
    Restart(system, registry, key, flags | kControlFlagsManaged, wait);
    return;
  }
  ServiceManager services(system);
  if (services.QueryState(kWirelessService) == static_cast<int>(platform::kServiceStopped))
    services.Start(kWirelessService);
}

}  // namespace tovix::app
