// A whole simulated Windows PC built from a machine description: the registry hive, the
// cards and their radio world, and one stand-in for each platform service
// (platform/system.h). The program's logic receives `system()`; the machine tool, the
// timeline and tests change the machine through the operations below.
//
// A machine may live in a folder (machine_folder.h). Then a running program's machine
// and the machine tool, in another process, meet in the folder's hive: the tool writes
// what it wants under kMachineKey and the running machine picks it up within
// kControlPeriod on its clock and acts (cards pulled out or put back, the hardware
// switch, access points fading), so the program sees what it would see on Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/card/card_driver.h"
#include "platform/clock.h"
#include "platform/sim/card/radio_world.h"
#include "platform/sim/card/sim_wmi.h"
#include "platform/sim/installer.h"
#include "platform/sim/machine_control.h"
#include "platform/sim/machine_description.h"
#include "platform/system.h"

namespace tovix::sim {

namespace detail {
struct MachineState;
}

// How often a running machine looks for the machine tool's requests: once a second, as
// often as the program polls its card, so that a hidden program idling on it wakes no
// more often for the look than for its own work.
inline constexpr platform::Millis kControlPeriod{1000};

// What a back end puts behind the machine's Windows: the radio of each card's driver and
// the parts of the system it has for real. The simulated machine provides each from its
// description and radio world; the host (platform/host/) from this computer.
struct Backend {
  // The radio behind the card of the description's adapter `card`.
  std::function<std::unique_ptr<card::CardRadio>(std::size_t card, const card::CardDescription&)>
      radio;
  platform::IpHelper* ip_helper = nullptr;
  platform::Processes* processes = nullptr;
  // The rights test: whether the user is the machine's administrator.
  std::function<bool()> administrator;
};

class SimMachine {
 public:
  struct Options {
    // The hive file; ":memory:" for a private one (tests).
    std::string hive_path = ":memory:";
    // Start the cards, the timeline and the watch on the tool's requests. Off: the
    // machine tool's view, which installs and reads but never runs a card.
    bool run = true;
    // The machine folder's lock file, held while the machine runs (machine_folder.h).
    std::string lock_path;
    // What stands behind the machine; the simulated machine's own parts where unset.
    Backend backend;
  };

  // Builds a machine from a description. On an error (in the description, the radio
  // world, or the hive) returns null with `error` naming it; nothing has started then.
  static std::unique_ptr<SimMachine> Create(const nlohmann::json& description,
                                            platform::Clock& clock, const Options& options,
                                            std::string* error);
  ~SimMachine();
  SimMachine(const SimMachine&) = delete;
  SimMachine& operator=(const SimMachine&) = delete;

  // Everything the program's logic needs.
  platform::System& system();
  const MachineDescription& description() const;
  const Layout& layout() const;
  // The hive with the system's own rights (the user's view is system().registry).
  platform::Registry& machine_registry();
  RadioWorld& radio();
  SimWmi& wmi();

  std::size_t card_count() const;
  card::CardDriver& card(std::size_t index);
  bool CardPresent(std::size_t index) const;
  bool CardEnabled(std::size_t index) const;
  // The TCP/IP configuration the card's adapter took at its last start.
  AdapterAddress CardAddress(std::size_t index) const;

  // --- what happens to the machine (all send the notifications Windows would send)
  void PullCard(std::size_t index);
  void InsertCard(std::size_t index);
  void SetHardwareSwitch(std::size_t index, bool on);
  void FadeAp(const std::string& bssid, int level);
  void RemoveAp(const std::string& bssid);
  void ReturnAp(const std::string& bssid);
  void Suspend();
  void Resume();

  // Looks for the machine tool's requests now (a running machine also does so every
  // kControlPeriod on its clock).
  void CheckControl();
  // The notifications' part of CheckControl: whether anything was written since the last
  // look (or whether that cannot be told). Empties their queue.
  bool HiveWritten();
  // Reads the tool's requests and acts on a new generation.
  void ReadRequests();
  // The real-time watcher's loop (MachineState::hive_watcher).
  void WatchHive();

  // ShellExecute calls the program made, "file|parameters" (tests).
  std::vector<std::string> ShellLog() const;

 private:
  explicit SimMachine(std::unique_ptr<detail::MachineState> state);
  // Starts the cards, the timeline and the watch on the tool's requests.
  void Run(const Options& options, platform::Clock& clock);
  void ApplyTimelineEvent(const TimelineEvent& event);
  // Acts on what changed in the tool's requests since `before`.
  void ApplyControl(const ControlState& before, const ControlState& now);

  std::unique_ptr<detail::MachineState> m_;
};

}  // namespace tovix::sim
