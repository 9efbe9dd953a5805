// The host: the program on this computer, its card the computer's own Wi-Fi through
// NetworkManager. What cannot exist here (the card's driver, WMI, the device manager, the
// Windows version and registry layout the program expects) is the simulated machine's,
// run from a description made for this computer: Windows 2000, one card for each Wi-Fi
// device NetworkManager manages, each card's radio a NetworkManager device (nm_radio.h).
// What Linux has for real is real: the IP helper, starting programs, and the rights
// test, which answers from NetworkManager's permissions for the user.
//
// The host's folder (default $XDG_STATE_HOME/tovix/host) keeps the registry hive, the
// devices installed so far ("devices.json": interface names and their instance keys,
// so that a device keeps its profiles) and the description made from them.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/connect_failures.h"
#include "platform/host/nm_bridge.h"
#include "platform/sim/sim_machine.h"
#include "platform/system.h"

namespace tovix::host {

inline constexpr char kDevicesFile[] = "devices.json";

// $XDG_STATE_HOME/tovix/host, else ~/.local/state/tovix/host.
std::string DefaultHostFolder();

class HostMachine {
 public:
  struct Options {
    std::string folder = DefaultHostFolder();
    std::string statistics = "/sys/class/net";  // the interfaces' counters
    std::string arp_table = "/proc/net/arp";
  };

  // Connects to NetworkManager, installs a card for each Wi-Fi device it manages that
  // has none yet, and starts the machine. Null with `error` when NetworkManager cannot
  // be reached or the folder cannot be used.
  static std::unique_ptr<HostMachine> Open(const Options& options, platform::Clock& clock,
                                           std::string* error);
  ~HostMachine();
  HostMachine(const HostMachine&) = delete;
  HostMachine& operator=(const HostMachine&) = delete;

  platform::System& system();
  sim::SimMachine& machine();
  NmBridge& bridge();
  // The interface name of each card, by card index; "" for a spare card no device took yet.
  const std::vector<std::string>& ifaces() const;
  // NetworkManager's refusals and failures of the connections the cards asked for.
  void WatchConnectFailures(platform::ConnectFailureListener listener);
  // The permission the rights test needs and NetworkManager's answer for it ("no", or
  // "none" when it gave none); an empty name when the user has it.
  std::pair<std::string, std::string> MissingPermission() const;

 private:
  struct Impl;
  explicit HostMachine(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovix::host
