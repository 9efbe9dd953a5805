// The bridge to NetworkManager on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set, as
// every D-Bus client takes it). It keeps what NetworkManager reported in a cache fed by
// its signals, so reading the state costs no round trip, and carries out the card's
// requests (scan, radio, connect) without making the caller wait for NetworkManager.
//
// Threads and locks: the bridge's own thread is the only one that touches the bus. It
// applies signals to its working state under `mutex`; a reader (State()) gets an
// immutable copy, made under that lock the first time it asks after a change, and reads
// it with no lock held. Requests are queued under the same lock and
// run on the bridge's thread. The device listener is called on the bridge's thread with
// no lock of the bridge's held, so it may call back into the bridge.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/nm_connection.h"
#include "platform/host/nm_state.h"

namespace tovix::host {

class NmBridge {
 public:
  // Connects and reads NetworkManager's state. Null, with `error` saying what is missing
  // (the system bus, or NetworkManager on it), when it cannot; never waits long.
  static std::unique_ptr<NmBridge> Connect(std::string* error);
  ~NmBridge();
  NmBridge(const NmBridge&) = delete;
  NmBridge& operator=(const NmBridge&) = delete;

  // The state as last reported; never changed once handed out.
  std::shared_ptr<const NmState> State() const;
  // Waits until `ready` holds for the published state, at most `limit`.
  bool WaitFor(const std::function<bool(const NmState&)>& ready,
               std::chrono::milliseconds limit) const;
  // Waits until every request queued so far has been sent and answered, at most `limit`.
  bool Flush(std::chrono::milliseconds limit);

  // A Wi-Fi device appeared (true) or went (false), by its interface name; also for all
  // devices at once when NetworkManager stops or comes back.
  void SetDeviceListener(std::function<void(const std::string& iface, bool present)> listener);

  // NetworkManager refused or failed a connection the program asked for: called on the
  // bridge's thread as the device listener is.
  void SetFailureListener(std::function<void(const NmFailure&)> listener);

  // Requests; none waits for NetworkManager, and one for a device that is gone is dropped.
  void RequestScan(const std::string& iface);
  void SetWirelessEnabled(bool on);
  // Adds the connection, or updates the one with its UUID, and activates it on the
  // device with the strongest access point of its SSID (NetworkManager's choice when
  // none is seen). Until NetworkManager has it active (or gave up) the device's
  // `requested_uuid` names it.
  void Activate(const std::string& iface, NmSettings settings);
  // Tells the failure listener of a connection that was not asked for at all.
  void ReportFailure(NmFailure failure);

 private:
  struct Impl;
  explicit NmBridge(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovix::host
