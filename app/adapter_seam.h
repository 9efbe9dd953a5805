// What the main sheet and its data-collection thread ask of the adapter logic, behind
// one small interface: the sheet keeps the algorithms of its own messages and timers,
// the adapter logic keeps discovery, identification, acquisition and the device calls.
// Production binds it to the adapter library (adapter_binding.h); tests script it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/status_lock.h"

namespace tovix::app {

// Identity of the selected adapter (the fields the sheet itself reads).
struct AdapterInfo {
  std::string instanceName;
  std::string deviceName;
  std::string macAddress;
  std::string serviceName;
  std::string fileVersion;
};

// One snapshot of the link (the fields the sheet itself reads).
struct LinkStatus {
  int hasData = 0;
  std::uint32_t xmitOk = 0;
  std::uint32_t rcvOk = 0;
};

// Everything `StatusLock` guards.
struct SheetStatus {
  StatusLock lock;
  AdapterInfo info;
  bool adapterPresent = false;
  std::array<LinkStatus, 2> history;  // older first
  LinkStatus current;

  // Two empty snapshots and an empty current one (caller holds the lock exclusively).
  void ResetHistory() {
    history = {};
    current = {};
  }
};

// The data-collection thread's side: its own WMI connection, used by that thread only.
class PollSession {
 public:
  virtual ~PollSession() = default;
  // One acquisition cycle into `status` (history of two under the lock). An exception
  // ends the thread (fatal error 30).
  virtual void Acquire(SheetStatus& status) = 0;
};

class AdapterLogic {
 public:
  virtual ~AdapterLogic() = default;

  // --- user-interface thread
  // The sheet's WMI connection to "\\.\root\wmi"; false when it cannot connect.
  virtual bool ConnectSheetWmi() = 0;
  // The adapter records with their profile stores; their number.
  virtual int LoadAdapters() = 0;
  // The instance names to offer, in order; nothing when the enumeration failed.
  virtual std::optional<std::vector<std::string>> ListAdapterNames() = 0;
  // Makes `list_name` the current adapter of the records and reloads them.
  virtual void MakeCurrentAdapter(const std::string& list_name) = 0;
  virtual bool HasCurrentRecord() = 0;
  virtual bool IsSupportedModel() = 0;  // the current record's board is one of the eight
  // Fills `info` for `instance` (the caller holds StatusLock exclusively and has stopped
  // polling); true when the adapter is present (on 2000/XP: found and not disabled, its
  // device-information record then kept for the toggle).
  virtual bool IdentifyAdapter(const std::string& instance, AdapterInfo* info) = 0;
  virtual void FreeDeviceRecord() = 0;
  // Disables or enables the current adapter's device; false on failure.
  virtual bool SetAdapterEnabled(bool enable) = 0;
  // The selected adapter's device node has its driver loaded.
  virtual bool IsDriverLoaded() = 0;
  // Windows 98: finds the driver's shared status block of the adapter with this
  // instance key ("0001"); false when there is none.
  virtual bool LocateSharedBlock(const std::string& instance_key) = 0;
  // The current adapter's radio state: 1 on.
  virtual int QueryRadioState() = 0;

  // --- data-collection thread
  // With `with_wmi` the session connects its own WmiConnection (going on without one
  // when that fails).
  virtual std::unique_ptr<PollSession> OpenPollSession(bool with_wmi) = 0;
  // Derives the displayed snapshot from the history: totals, or with `data_display`
  // false the per-poll differences.
  virtual void UpdateDisplayedStatus(SheetStatus& status, bool data_display) = 0;
};

}  // namespace tovix::app
