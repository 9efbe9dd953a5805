// `DUDedovuvPropSheet`: the main window's property sheet. It owns the settings, the
// adapter list and selection, the link snapshots and the data-collection thread, and
// handles the messages that keep them (polling, adapter selection, device changes, the
// adapter toggle). `CMainSheet` derives from it and adds the pages and the rest.
//
// Windows messages become Qt events: a posted message is a `WindowMessage` event, a sent
// one a direct call of `SendMessage`, both through the handler convention (an exception
// is reported as a fatal error at the boundary). Timers run on the platform clock.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appcore/adapter_seam.h"
#include "appcore/data_collection.h"
#include "appcore/platform_facts.h"
#include "appcore/settings.h"
#include "pages/prop_page.h"
#include "platform/connect_failures.h"
#include "platform/system.h"
#include "winframe/ui_blocking.h"
#include "winframe/window_messages.h"
#include "winframe/window_timers.h"

namespace tovix::app {

// What a sheet is built on.
struct SheetEnvironment {
  platform::System& system;
  // Makes the adapter logic; `report_fatal` reports a fatal error code from a device step.
  std::function<std::unique_ptr<AdapterLogic>(std::function<void(int code)> report_fatal)>
      make_logic;
  // Long waits of the user-interface thread run in frame::UiBlocking's nested loop (off in
  // tests on a clock that advances as it sleeps).
  bool nested_waits = true;
  // Posts the quit message; the default ends the application's event loop.
  std::function<void()> post_quit;
  // A machine whose network service refuses or fails connections by itself (the host)
  // tells them here; none on a machine whose card only links or not.
  platform::WatchConnectFailures watch_connect_failures;
  // Where the rights test asks a service (the host's NetworkManager): the permission it
  // refused and its answer, for the box after the refusal; empty names where nothing is
  // known.
  std::function<std::pair<std::string, std::string>()> missing_permission;
};

class DUDedovuvPropSheet : public QWidget, protected pages::PageHost {
  Q_OBJECT

 public:
  // Loads `AppSettings` and saves them back. Any exception shows the fatal-error box and
  // ends the process with exit status 1.
  DUDedovuvPropSheet(const QString& caption, const SheetEnvironment& environment);
  ~DUDedovuvPropSheet() override;

  // Creates the window (WM_CREATE) and runs the opening (dialog initialisation).
  void Create();

  // SendMessage on the user-interface thread; a handler that fails returns 0.
  frame::LResult SendMessage(std::uint32_t message, frame::WParam wparam = 0,
                             frame::LParam lparam = 0);
  void PostMessage(std::uint32_t message, frame::WParam wparam = 0, frame::LParam lparam = 0);

  // The window-kind variant of the fatal-error report: polling stops, the box is shown
  // once per process, then the close sequence runs.
  virtual void ReportFatalError(int code);

  // `GetSettings`, `SetSettings`, `SaveSettings`.
  SettingsSnapshot GetSettings() const { return settings_.Get(); }
  void SetSettings(const SettingsSnapshot& values);
  bool SaveSettings();

  void StartPolling();
  void StopPolling();
  int polling_state() const { return thread_.polling_state(); }
  // Polls that passed without reaching the window (see SetPollFilter).
  long polls_passed() const;
  // Whether a poll's end is worth waking the window for, asked on the data-collection thread.
  struct PollFilter;

  void RefreshAdapterList(bool reselect);

  // --- state, for the pages and the tests
  bool end_at_startup() const { return end_at_startup_; }
  bool window_destroyed() const { return destroyed_; }
  const std::vector<std::string>& adapter_names() const { return adapter_names_; }
  bool adapter_present() const { return adapter_present_; }
  QComboBox* adapter_combo() const { return combo_; }
  QTabWidget* tab_control() const { return tab_; }
  pages::DUDedovuvPropPage* ActivePage() const;
  int ActiveIndex() const;
  frame::WindowTimers& timers() { return timers_; }
  // The controls Tab walks, in order: the adapter row, the page's tabs, the active page's
  // controls as the page orders them, then the sheet's own buttons left to right.
  std::vector<QWidget*> FocusOrder() const;
  // Ctrl+Tab and Ctrl+PgDn (`step` 1), Ctrl+Shift+Tab and Ctrl+PgUp (-1): the next or
  // previous page, from whichever control has the focus.
  void TurnPage(int step);
  LinkContext& link_context() { return context_; }
  platform::System& system() { return system_; }
  AdapterLogic& logic() { return *logic_; }

 protected:
  // --- the handlers, in the order of the base class's message map
  virtual bool OnInitDialog();
  virtual frame::LResult OnMessage(std::uint32_t message, frame::WParam wparam,
                                   frame::LParam lparam,
                                   const platform::DeviceBroadcast* broadcast);
  virtual void OnStatus(frame::LParam event);
  virtual void OnSelectAdapter(int index);
  virtual void OnDeviceChange(std::uint32_t event, const platform::DeviceBroadcast& broadcast);
  virtual void OnToggleAdapter();
  virtual void OnTimer(std::uint32_t id) { (void)id; }
  virtual void OnPowerBroadcast(std::uint32_t event) { (void)event; }
  // frame::WM_CLOSE: the close sequence.
  virtual void OnClose();
  // Removes the window (CMainSheet takes the notification icon away first).
  virtual void DestroyWindow();
  // The control pipe's server start of the opening; false when the pipe or its thread
  // cannot be made (fatal error 10).
  virtual bool StartPipeServer() { return true; }

  // Adds a page (the framework's AddPage).
  void AddPage(pages::DUDedovuvPropPage* page);
  void SetActivePage(int index);
  // The page refresh tick.
  void RefreshActivePage();
  // The page's UpdateStatus with the adapter's identity and the displayed snapshot.
  void UpdatePage(pages::DUDedovuvPropPage& page);
  // Runs a handler body under the handler convention.
  template <class F>
  void Guarded(F&& body) {
    try {
      body();
    } catch (...) {
      ReportFatalError(FatalCodeOfCurrent());
    }
  }
  static int FatalCodeOfCurrent();

  bool event(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

  // pages::PageHost
  frame::LResult SendToSheet(std::uint32_t message, frame::WParam wparam,
                             frame::LParam lparam) override {
    return SendMessage(message, wparam, lparam);
  }
  void PostToSheet(std::uint32_t message, frame::WParam wparam, frame::LParam lparam) override {
    PostMessage(message, wparam, lparam);
  }
  void PageActivated(pages::DUDedovuvPropPage& page) override;
  void SizeSheetToPage(pages::DUDedovuvPropPage& page, int reference_control) override;
  void RemoveNotificationIcon() override {}
  void Wait(platform::Millis duration) override;
  void RunBlocking(const std::function<void()>& step) override;
  profiles::ProfileStore* CurrentStore() override;
  std::uint64_t RecordsLoaded() override { return logic_->RecordsLoaded(); }
  void ReloadCurrentRecord() override;
  SettingsSnapshot Settings() override { return GetSettings(); }
  LinkStatus CurrentLink() override;
  void ClearDeviceChangeDuringModal() override { device_change_during_modal_ = false; }
  platform::System& System() override { return system_; }

  // `wakes` is asked on the data-collection thread at each poll's end: false lets the poll
  // pass without the window hearing of it (its "poll begins" too). Without a filter every
  // poll reaches the window. A sheet that sets one clears it before its own members go.
  void SetPollFilter(std::function<bool()> wakes);

  // The rows of the sheet's own controls that a page's sizing moves (CMainSheet's).
  virtual QPushButton* CloseButton() const { return nullptr; }
  virtual QPushButton* HelpButton() const { return nullptr; }

  platform::System& system_;
  const SheetEnvironment environment_;
  SettingsStore settings_;
  LinkContext context_;
  std::unique_ptr<AdapterLogic> logic_;
  // Made before the thread that shares it.
  std::shared_ptr<PollFilter> poll_filter_;
  DataCollectionThread thread_;
  // Written under the context's lock (StatusLock); a single word, so that a reader that
  // already holds the lock (a page refreshed by the tick asks whether the adapter is
  // usable) need not take it again.
  std::atomic<bool> adapter_present_{false};
  std::vector<std::string> adapter_names_;
  std::array<int, 3> countdowns_{};
  bool classic_9x_ = false;
  bool has_sheet_wmi_ = false;
  bool end_at_startup_ = false;
  bool device_change_during_modal_ = false;
  QPoint saved_position_;

  QTabWidget* tab_ = nullptr;
  QLabel* label_ = nullptr;
  QComboBox* combo_ = nullptr;
  std::vector<pages::DUDedovuvPropPage*> pages_;
  frame::WindowTimers timers_;

 private:
  class DeviceListener;
  void RunOpening();

  std::unique_ptr<DeviceListener> listener_;
  std::uint64_t subscription_ = 0;
  bool window_created_ = false;
  bool closing_ = false;
  bool destroyed_ = false;
  frame::HeldMessages held_{this};
};

}  // namespace tovix::app
