// `DUDedovuvPropPage`: the base of the main window's three pages. A page is a dialog
// resource shown inside the main sheet; it talks to the sheet through `PageHost` (the
// sheet's messages and the few things a page does to the sheet window) and is refreshed
// by the sheet's page refresh tick through `UpdateStatus`.
#pragma once

#include <QIcon>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "adapter/adapter_info.h"
#include "adapter/link_status.h"
#include "app/window_messages.h"
#include "platform/clock.h"

namespace tovix::pages {

class DUDedovuvPropPage;

class PageHost {
 public:
  // SendMessage to the sheet (user-interface thread).
  virtual app::LResult SendToSheet(std::uint32_t message, app::WParam wparam = 0,
                                   app::LParam lparam = 0) = 0;
  virtual void PostToSheet(std::uint32_t message, app::WParam wparam = 0,
                           app::LParam lparam = 0) = 0;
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
    int index = -1;                // the record's selected profile index
    std::string selected_name;     // the record's selected profile name
    std::string name_at_index;     // the name of the profile at that index ("" when none)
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
