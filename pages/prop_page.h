// `DUDedovuvPropPage`: the base of the main window's three pages. A page is a dialog
// resource shown inside the main sheet; it talks to the sheet through `PageHost` (the
// sheet's messages and the few things a page does to the sheet window) and is refreshed
// by the sheet's page refresh tick through `UpdateStatus`.
#pragma once

#include <QIcon>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "adapter/adapter_info.h"
#include "adapter/link_status.h"
#include "appcore/settings.h"
#include "platform/card/driver_contract.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "profiles/profile_store.h"
#include "winframe/message_box_style.h"
#include "winframe/window_messages.h"

namespace tovix::pages {

class DUDedovuvPropPage;

class PageHost {
 public:
  // SendMessage to the sheet (user-interface thread).
  virtual frame::LResult SendToSheet(std::uint32_t message, frame::WParam wparam = 0,
                                     frame::LParam lparam = 0) = 0;
  virtual void PostToSheet(std::uint32_t message, frame::WParam wparam = 0,
                           frame::LParam lparam = 0) = 0;
  // The common activation handling: repositions the sheet and posts UM_RELAYOUT.
  virtual void PageActivated(DUDedovuvPropPage& page) = 0;
  // A page's own sizing: the sheet as wide as the page's reference control plus its
  // margins, the Close and Help buttons at the page's right edge.
  virtual void SizeSheetToPage(DUDedovuvPropPage& page, int reference_control) = 0;
  // Removes the notification icon (a page's fatal-error shut-down).
  virtual void RemoveNotificationIcon() = 0;

  // --- what the pages read of the sheet and of the adapter it shows
  // The signal icon of `level` 0-6 in the set of the link history's older entry
  // (infrastructure or Peer-to-Peer, band 'B' or not); `big` the standard size, else 16 x 16.
  virtual QIcon SignalIcon(int level, bool big) = 0;
  // The coexistence test: this program, not the Windows XP wireless service, controls the
  // adapter (always true before XP).
  virtual bool IsManagerInControl() = 0;
  // The Network page is busy connecting.
  virtual bool NetworkBusy() = 0;
  // The current adapter record's profile selection; none without a record.
  struct ProfileSelection {
    int index = -1;             // the record's selected profile index
    std::string selected_name;  // the record's selected profile name
    std::string name_at_index;  // the name of the profile at that index ("" when none)
  };
  virtual std::optional<ProfileSelection> CurrentProfileSelection() = 0;
  // Switches the radio of every adapter at the driver (the shared-block way on the first
  // edition of 98), writes "rfstate" and sets the sheet's radio-on flag to `on`.
  virtual void SwitchRadio(bool on) = 0;
  // The clock the sheet's and the pages' timers run on.
  virtual platform::Clock& Clock() = 0;
  // The wireless-switch check: warns (58173) when the radio is off though the user asked
  // for it on, with the sheet's message-box-open flag set meanwhile.
  virtual void CheckWirelessSwitch() = 0;

  // --- what the Network page and its commands need
  // Waits on the clock from the user-interface thread, painting meanwhile; the sheet's
  // own messages posted during the wait run after the handler that waits has returned.
  virtual void Wait(platform::Millis duration) = 0;
  // Runs a long step off the user-interface thread while that thread paints, as Wait does.
  virtual void RunBlocking(const std::function<void()>& step) = 0;
  // The current adapter record's profile store; null without a record.
  virtual profiles::ProfileStore* CurrentStore() = 0;
  // Counts the loads of the adapter records: a store `CurrentStore` gave is gone once the
  // count has changed (device changes, resume, a settings import or export reload them).
  virtual std::uint64_t RecordsLoaded() = 0;
  // Reloads the current adapter record's store and board data from the registry.
  virtual void ReloadCurrentRecord() = 0;
  virtual app::SettingsSnapshot Settings() = 0;
  // A copy of the displayed snapshot, taken under StatusLock: never call it from
  // `UpdateStatus`, which runs under that lock.
  virtual adapter::LinkStatus CurrentLink() = 0;
  // A message box of the sheet, with the sheet's message-box-open flag set meanwhile.
  virtual int SheetMessageBox(const QString& text, const QString& caption,
                              frame::MessageBoxStyle style) = 0;
  // Clears the sheet's device-change-during-modal flag (after a page's modal dialog).
  virtual void ClearDeviceChangeDuringModal() = 0;
  virtual platform::System& System() = 0;

  // --- what the profile and group commands need
  virtual bool MessageBoxOpen() = 0;
  virtual void SetMessageBoxOpen(bool open) = 0;
  // The card was removed or inserted while a dialog of a page was open.
  virtual bool DeviceChangedDuringModal() = 0;
  // `SettingsSnapshot` set and saved ("11aNeverNortice" from the indoor warning).
  virtual void StoreSettings(const app::SettingsSnapshot& values) = 0;
  // The current adapter record's board class (1: fixed to 5 GHz); 0 without a record.
  virtual int BoardClass() = 0;
  // What the current adapter's card can do (the original card's without a record).
  virtual card::Abilities CardAbilities() { return card::kOriginalAbilities; }
  // Every adapter's store saved (all or nothing; a failure raises); with `apply_now` the
  // profile in use goes to the driver at once.
  virtual void SaveAllStores(bool apply_now) = 0;
  // Windows 95/98/Me: the supported adapters disabled and enabled again.
  virtual void RestartSupportedAdapters() = 0;
  // Windows 2000/XP: the adapter's device is restarted once this command has returned; the
  // adapter watch (timer 1027) is armed.
  virtual void RequestAdapterRestart() = 0;
  // Arms the adapter watch (timer 1027) alone.
  virtual void ArmAdapterWatch() = 0;
  // The link of the current adapter is up (asked of the driver, or on 9x and NT 4.0 of a
  // fresh poll).
  virtual bool IsLinkUp() = 0;
  // The TCP/IP configuration of the current adapter from `profile` (IP switching). A failure
  // leaves the connect as it is and is told without waiting for the user; a group walk's
  // (`in_walk`, repeated at every lost link) only when it is not the one told last.
  virtual void SwitchIpAddress(const profiles::WlanProfile& profile, bool in_walk) = 0;

  // A group walk ended: `member` (bytes of the store) is the profile in use now, the one
  // that linked (`connected`) or, when none did, the group's first.
  virtual void GroupWalkEnded(const std::string& group, const std::string& member, bool connected) {
    (void)group, (void)member, (void)connected;
  }

  // --- what the Optional Functions page needs
  // The Network page is walking the group in use.
  virtual bool IsGroupSwitching() = 0;
  // Hands the current adapter to the XP wireless service, or takes it back; each blocks
  // about 10 s while the service restarts. Nothing before XP or without a current record.
  virtual void HandAdapterToWirelessService() = 0;
  virtual void TakeAdapterFromWirelessService() = 0;

 protected:
  ~PageHost() = default;
};

class DUDedovuvPropPage : public QWidget {
  Q_OBJECT

 public:
  DUDedovuvPropPage(int dialog_id, PageHost& host);

  int dialog_id() const { return dialog_id_; }
  QString Title() const;
  // A dialog page is as large as its resource.
  QSize sizeHint() const override { return size(); }
  // The page's controls exist (the framework creates them at the first activation).
  bool created() const { return created_; }

  // Virtual operations in the framework's slot order.
  // The page's OK handling: closes the sheet.
  virtual void OnOK();
  // Activation: creates the controls the first time, the page's own sizing, then the
  // common handling of the sheet.
  virtual void OnSetActive();
  // A refresh from the sheet's page refresh tick.
  virtual void UpdateStatus(const adapter::AdapterInfo& info,
                            const adapter::LinkStatus& status) = 0;

  // The page variant of the fatal-error report: polling stops first, the box has the
  // fixed caption, then the notification icon goes and the sheet closes.
  void ReportFatalError(int code);

 protected:
  // Dialog initialisation: the template's controls.
  virtual void OnInitDialog();
  // The page's sizing at activation (the control whose width is the page's).
  virtual void SizeOnActivate() {}
  bool event(QEvent* event) override;

  PageHost& host() { return host_; }

 private:
  const int dialog_id_;
  PageHost& host_;
  bool created_ = false;
};

}  // namespace tovix::pages
