// Radio switching records and the hand-over of the adapter between this program and the
// Windows XP wireless configuration service "wzcsvc". The service manages an interface
// when bit 0x8000 of "ControlFlags" in its per-interface key is set; a hand-over flips
// that bit with the service stopped and starts it again ten seconds later.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/system.h"

namespace tovix::app {

inline constexpr std::string_view kWirelessService = "wzcsvc";
inline constexpr std::string_view kWirelessInterfacesKey =
    "SOFTWARE\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\";
inline constexpr std::uint32_t kControlFlagsManaged = 0x8000;
// What a key made by this program for the service holds: not managed.
inline constexpr std::uint32_t kControlFlagsNewKey = 0x00910002;
inline constexpr platform::Millis kHandoverSettle{10000};

// Where "rfstate" is kept for another program to read.
inline constexpr std::string_view kRfStateKey = "SOFTWARE\\Vovuzod\\zodurare\\Settings\\";
// Writes "rfstate" (1 on, 0 off), creating the key when missing.
void WriteRfState(platform::Registry& registry, bool on);

// The service control manager through "advapi32.dll", loaded for the object's lifetime.
class ServiceManager {
 public:
  // Raises platform::UserException when the library, its entry point or the manager
  // cannot be had.
  explicit ServiceManager(platform::System& system);
  ~ServiceManager();
  ServiceManager(const ServiceManager&) = delete;
  ServiceManager& operator=(const ServiceManager&) = delete;

  // The service's current state; 0 when it cannot be opened, -1 when the query fails.
  int QueryState(std::string_view name);
  bool Start(std::string_view name);
  bool Stop(std::string_view name);

 private:
  template <class F>
  bool WithService(std::string_view name, F&& body);

  platform::System& system_;
  platform::Module advapi_ = 0;
  platform::ScHandle manager_ = platform::kNoScHandle;
};

// True while a hand-over runs (the Network page holds back meanwhile).
bool HandoverInProgress();

// Whether the wireless service manages the interface `interface_id` (the adapter's
// network-configuration instance identifier) and runs. A key that cannot be read counts as
// managed: the program then keeps its hands off.
bool WirelessServiceControls(platform::System& system, const std::string& interface_id);

// The hand-overs (Windows XP and later only; the caller checks). `wait` waits on the clock
// while the window keeps painting.
using Wait = std::function<void(platform::Millis)>;
void TakeAdapterFromWirelessService(platform::System& system, const std::string& interface_id,
                                    const Wait& wait);
void HandAdapterToWirelessService(platform::System& system, const std::string& interface_id,
                                  const Wait& wait);

}  // namespace tovix::app
