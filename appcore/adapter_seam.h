// What the main sheet and its data-collection thread ask of the adapter logic, behind
// one small interface: the sheet keeps the algorithms of its own messages and timers,
// the adapter logic keeps discovery, identification, acquisition and the device calls.
// Production binds it to the adapter library (adapter_binding.h); tests script it.
//
// `adapter::LinkContext` holds what `StatusLock` (its `lock`) guards: `AdapterInfo`, the
// history of two snapshots and the displayed one. The lock is not re-entrant: a holder
// never takes it again and never runs anything that may wait (a box, a nested event loop,
// the thread's handshake) while holding it; `SettingsLock` is never held while it is taken.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapter/adapter_list.h"
#include "adapter/link_status.h"
#include "platform/card/driver_contract.h"

namespace tovix::app {

using adapter::AdapterInfo;
using adapter::LinkContext;
using adapter::LinkStatus;

// The data-collection thread's side: its own WMI connection, used by that thread only.
class PollSession {
 public:
  virtual ~PollSession() = default;
  // One acquisition cycle into the history. An exception ends the thread (fatal 30).
  virtual void Acquire(LinkContext& context) = 0;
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
  // Resets the history and fills the context's `AdapterInfo` for `instance`; the caller
  // holds the lock exclusively and has stopped polling. True when the adapter is
  // present (on 2000/XP: found and not disabled; its device record is then kept).
  virtual bool IdentifyAdapter(LinkContext& context, const std::string& instance) = 0;
  virtual void FreeDeviceRecord() = 0;
  // Disables or enables the current adapter's device; false on failure.
  virtual bool SetAdapterEnabled(bool enable) = 0;
  // The selected adapter's device node has its driver loaded.
  virtual bool IsDriverLoaded() = 0;
  // Windows 98: finds the driver's shared status block of the adapter with this
  // instance key ("0001"); false when there is none.
  virtual bool LocateSharedBlock(LinkContext& context, const std::string& instance_key) = 0;
  // The current adapter's radio state (1 on); -1 when it cannot be read.
  virtual int QueryRadioState(LinkContext& context) = 0;
  // Switches the radio of every adapter (through the shared blocks on 98 first edition).
  virtual void SetRadioAll(bool on) = 0;
  // Asks the current adapter's driver to scan, through the sheet's connection (nothing
  // without one); results come with the following polls.
  virtual void RequestScan(LinkContext& context) = 0;
  // What the selected adapter's card can do.
  virtual card::Abilities CardAbilities(LinkContext& context) {
    (void)context;
    return card::kOriginalAbilities;
  }
  // Rewrites every adapter's store, all or nothing (profiles::RegistryFailure on a failure);
  // with `apply_now` the current adapter's profile in use goes to its driver at once.
  virtual void SaveAll(bool apply_now) = 0;
  // Windows 95/98/Me: restarts every supported adapter's device (a user exception when
  // none is found).
  virtual void RestartSupportedAdapters() = 0;
  // The current adapter's link is up, through the sheet's connection.
  virtual bool IsLinkUp(LinkContext& context) = 0;
  // The current adapter's record (identity and profile store); null without one.
  virtual adapter::AdapterRecord* CurrentRecord() = 0;
  // Counts every load of the records (the reloads above included): a record or store taken
  // before is gone once the count has changed.
  virtual std::uint64_t RecordsLoaded() const = 0;
  // Reloads the records from the registry and names the instance keys of those whose list
  // name is the current adapter's (what a settings export writes).
  virtual std::vector<std::string> CurrentAdapterInstances() = 0;
  // Reloads the records and saves every store again without applying it (after an import).
  virtual void ReloadAndSaveStores() = 0;

  // --- data-collection thread
  // With `with_wmi` the session connects its own WmiConnection (going on without one
  // when that fails).
  virtual std::unique_ptr<PollSession> OpenPollSession(bool with_wmi) = 0;
  // The displayed snapshot from the history, by the context's "DataDisplay".
  virtual void UpdateDisplayedStatus(LinkContext& context) = 0;
};

}  // namespace tovix::app
