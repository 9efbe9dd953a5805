/*
 * Runs the manager's main window: three pages in a tab, the buttons below them and the
 * notification icon's menu. Buttons, menu items and F1 don't act directly but post messages, which
 * OnMessage and OnCommand carry out. Device broadcasts, timers and status events arrive by their
 * own handlers and update the current adapter, the icon, the pages and the desktop notices. The
 * modal stack, message_box_open_ and version_open_ record which windows lie over the sheet; they
 * decide what is enabled and what comes to the front. OnInitDialog sets up the adapter before it
 * starts polling, and DestroyWindow stops the pipe server before the rest goes.
 */
#include "app/main_sheet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMoveEvent>
#include <QShortcut>
#include <QUrl>
#include <shared_mutex>
#include <tuple>

#include "adapter/channels.h"
#include "app/help_window.h"
#include "app/notice_texts.h"
#include "app/sheet_pipe.h"
#include "app/version_dialog.h"
#include "appcore/browser.h"
#include "appcore/coexistence.h"
#include "appcore/fatal_error.h"
#include "appcore/rights.h"
#include "editor/set_property.h"
#include "ipsettings/ip_switch.h"
#include "platform/reg_key.h"
#include "resources/artwork.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "winframe/dialog_builder.h"
#include "winframe/message_box.h"
#include "winframe/ui_blocking.h"

namespace tovix::app {

using namespace frame;  // the app builds its windows from the frame

namespace {

// Each number serves twice: as the button's object name and as the command its click posts, which
// OnCommand switches on.
constexpr int kIdCloseButton = 2000;
constexpr int kIdHelpButton = 2003;
// The show commands that ShowAtStart counts as a minimised start; the program's --minimized option
// arrives as the last of them.
constexpr int kSwShowMinimized = 2;
constexpr int kSwMinimize = 6;
constexpr int kSwShowMinNoActive = 7;

bool DefaultHelpViewer(const QString& page) {
  OpenHelpPage(page);
  return true;
}

// Made on first use and handed out by reference, so that SetHelpViewerForTesting can replace the
// viewer OnHelp calls.
std::function<bool(const QString&)>& HelpViewer() {
  static std::function<bool(const QString&)> viewer = DefaultHelpViewer;
  return viewer;
}

// The instance key inside the brackets of a 98 adapter name, "[0001]Description".
std::string BracketedKey(const QString& text) {
  // For "[0001]Description" open is 0 and close is 5, so mid(1, 4) gives "0001". A text without
  // either bracket, the empty text of an empty list included, gives an empty key.
  const qsizetype open = text.indexOf(u'[');
  const qsizetype close = text.indexOf(u']', open + 1);
  if (open < 0 || close < 0) return {};
  return text.mid(open + 1, close - open - 1).toStdString();
}

}  // namespace

CMainSheet::CMainSheet(const QString& caption, const SheetEnvironment& environment,
                       std::optional<bool> tray_available)
    : DUDedovuvPropSheet(caption, environment),
      general_(new pages::CGeneralPage(*this)),
      network_(new pages::CNetworkPage(*this)),
      options_(new pages::COptionPage(*this)),
      tray_(tray_available),
      notices_(environment.system.clock.Now()),
      notifier_(tray_),
      busy_(std::make_unique<BusyAnimation>(this, environment.system.clock,
                                            [this] { BringToFront(); })) {
  // The order fixes the page numbers used below: 0 is the general page, 1 the network page, 2 the
  // options.
  AddPage(general_);
  AddPage(network_);
  AddPage(options_);
  busy_->set_centre_on_screen(WindowsGeneration() == kGenerationXp);
  beacon_ = std::make_unique<WindowBeacon>(caption, [this] { Guarded([&] { Restore(); }); });
  SetPollFilter([this] { return PollWakesWindow(); });
  if (environment.watch_connect_failures) {
    // The listener doesn't touch the window itself. It copies the failure into a queued call,
    // which runs later from the event loop of the sheet's own thread and is dropped if the sheet
    // is destroyed first.
    environment.watch_connect_failures([this](const platform::ConnectFailure& failure) {
      QMetaObject::invokeMethod(
          this, [this, failure] { Guarded([&] { ConnectFailed(failure); }); },
          Qt::QueuedConnection);
    });
  }
}

// The pipe's threads end with the sheet; the data-collection thread may outlive this part.
CMainSheet::~CMainSheet() {
  // The listener and the filter both hold this sheet's address, so both are taken back before its
  // members go; a later call would reach a destroyed object.
  if (environment_.watch_connect_failures) environment_.watch_connect_failures(nullptr);
  SetPollFilter({});
}

// Just the beginning and the end of a poll count. Other UM_STATUS events, such as a pipe request,
// are treated as something that may change the icon.
bool CMainSheet::IsPollMessage(std::uint32_t message, LParam event) {
  return message == UM_STATUS && (event == kStatusPollBegins || event == kStatusPollEnded);
}

// The flag falls at once, while the counter lets event() see that something arrived during a
// handler, even in a nested call.
void CMainSheet::NoteOtherEvent() {
  ++other_events_;
  polls_may_pass_ = false;
}

bool CMainSheet::event(QEvent* event) {
  const auto* m = event->type() == WindowMessage::EventType()
                      ? static_cast<const WindowMessage*>(event)
                      : nullptr;
  // Messages are noted as they are handled (OnMessage), put off or not.
  if (m == nullptr) NoteOtherEvent();
  // Worked out before the base class handles the event, as is the snapshot of the counter below.
  const bool poll_ended =
      m != nullptr && m->message() == UM_STATUS && m->lparam() == kStatusPollEnded;
  // If the counter stands at 7 here and the handler makes the window take another message, it ends
  // at 8; the comparison then fails and polls_may_pass_ stays false, as NoteOtherEvent left it.
  // Clearing icon_settled_ means a value found afterwards was set during this very event.
  const std::uint64_t others = other_events_;
  icon_settled_.reset();
  const bool handled = DUDedovuvPropSheet::event(event);
  // A poll's end handled by an icon update, and nothing else reached the window meanwhile
  // (a page may ask it things on the way).
  if (poll_ended && icon_settled_ && other_events_ == others)
    polls_may_pass_ =
        *icon_settled_ && !isVisible() && !(network_->created() && network_->IsScanning());
  return handled;
}

// ------------------------------------------------------------------ opening

bool CMainSheet::OnInitDialog() {
  if (!DUDedovuvPropSheet::OnInitDialog()) return false;

  const QString selected = adapter_combo()->currentText();
  if (WindowsGeneration() == kGeneration98) {
    // On Windows 98 the program depends on this block. Without it the start ends here, before
    // polling and the notification icon begin, and end_at_startup_ marks the reason for the false
    // result.
    shared_block_found_ = logic_->LocateSharedBlock(context_, BracketedKey(selected));
    if (!shared_block_found_) {
      SheetMessageBox(resources::LoadString(resources::kStrModuleNotInstalled),
                      resources::LoadString(resources::kStrCaptionWarning), kMbOk | kMbIconWarning);
      end_at_startup_ = true;
      return false;
    }
  }

  // The adapter is made current first, since the questions about the model and the radio further
  // down concern the current one. OnSelectAdapter keeps the same order.
  logic_->MakeCurrentAdapter(selected.toStdString());
  supported_model_ = logic_->IsSupportedModel();
  opened_ = true;
  if (adapter_combo()->count() > 0) StartPolling();

  AddNotificationIcon();

  const QFont font = DialogFont();
  // A QRect made from two points includes its lower right corner, hence the two subtractions. At a
  // scale of one to one the row runs from 380 to 400, which is 21 high, and row(259, 325) is 66
  // wide.
  const auto row = [](int left, int right) {
    return QRect(QPoint(left, ScaleLength(380)), QPoint(right - 1, ScaleLength(401) - 1));
  };
  close_button_ = new QPushButton(resources::LoadString(resources::kStrClose), this);
  close_button_->setObjectName(QString::number(kIdCloseButton));
  close_button_->setGeometry(row(ScaleTextLength(259), ScaleTextLength(325)));
  indoor_label_ = new QLabel(resources::LoadString(resources::kStrIndoorOnly), this);
  indoor_label_->setObjectName(QString::number(0xFFFF));
  indoor_label_->setGeometry(row(8, ScaleTextLength(226)));
  indoor_label_->setStyleSheet("color: #b3261e;");
  indoor_label_->hide();
  help_button_ = new QPushButton(resources::LoadString(resources::kStrHelp), this);
  help_button_->setObjectName(QString::number(kIdHelpButton));
  help_button_->setGeometry(row(ScaleTextLength(161), ScaleTextLength(227)));
  for (QWidget* w : {static_cast<QWidget*>(close_button_), static_cast<QWidget*>(indoor_label_),
                     static_cast<QWidget*>(help_button_)})
    w->setFont(font);
  close_button_->show();
  help_button_->show();
  // Posting lets the click handler return before the command runs, and gives the button the same
  // path through OnMessage as a menu item.
  connect(close_button_, &QPushButton::clicked, this,
          [this] { PostMessage(WM_COMMAND, kIdCloseButton); });
  connect(help_button_, &QPushButton::clicked, this,
          [this] { PostMessage(WM_COMMAND, kIdHelpButton); });
  // F1 anywhere in the window is the system's WM_HELP.
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  f1->setContext(Qt::WindowShortcut);
  connect(f1, &QShortcut::activated, this, [this] { PostMessage(WM_HELP); });
  tab_->move(tab_->x(), tab_->y() + ScaleLength(28));

  // Only an answer of 1 counts as on; other values leave the radio shown as off. Without a current
  // record there is no card to ask, and radio_on_ keeps its initial value.
  if (logic_->HasCurrentRecord()) radio_on_ = logic_->QueryRadioState(context_) == 1;

  // ArmGroupWatch runs while the network page is the active one. Going back to page 0 afterwards
  // makes the window open on the general page.
  general_->OnSetActive();
  SetActivePage(1);
  network_->ArmGroupWatch();
  SetActivePage(0);
  return true;
}

// ------------------------------------------------------------------ messages

LResult CMainSheet::OnMessage(std::uint32_t message, WParam wparam, LParam lparam,
                              const platform::DeviceBroadcast* broadcast) {
  // Whatever else reaches the window, posted or sent, may change what the icon's next
  // update shows.
  if (!IsPollMessage(message, lparam)) NoteOtherEvent();
  switch (message) {
    // The answer is 1 only for a usable adapter whose radio is on; an unusable one reports off
    // whatever radio_on_ says. IsManagerInControl relies on that before it asks for a restart.
    case UM_IS_RADIO_ON:
      return IsUsable() && radio_on_ ? 1 : 0;
    case UM_IS_USABLE:
      return IsUsable() ? 1 : 0;
    case UM_BUSY:
      // The sense is the reverse of what one may expect: 0 shows the animation, with lparam
      // choosing what it says, and anything else hides it.
      if (wparam == 0)
        busy_->Show(static_cast<int>(lparam));
      else
        busy_->Hide();
      return 0;
    case UM_RESTART_ADAPTER:
      // A restart is two toggles. With restart_pending_ set, the first pass queues a toggle and
      // this message again; the second pass finds the flag cleared and queues just the other
      // toggle. The order is thus toggle, restart, toggle. Were the flag not cleared, the message
      // would post itself without end.
      PostMessage(UM_TOGGLE_ADAPTER);
      if (restart_pending_) {
        SendMessage(UM_BUSY, 0, kBusySetupConfirmed);
        PostMessage(UM_RESTART_ADAPTER);
      }
      restart_pending_ = false;
      return 0;
    case UM_RESET_NETWORK_PAGE:
      if (network_->created()) network_->Reset(static_cast<int>(wparam));
      return 0;
    case UM_CLOSE_VERSION:
      if (QDialog* dialog = version_dialog_) dialog->accept();
      return 0;
    case WM_HELP:
      OnHelp();
      return 1;
    case WM_KILLFOCUS:
      if (ActiveIndex() == 0) tab_->setFocus();
      return 0;
    case UM_MODAL:
      OnModal(wparam, lparam);
      return 0;
    // The three states are separate bits, so a message box over a dialog reports both.
    case UM_QUERY_BUSY:
      return (ModalOpen() ? kBusyModalDialog : 0) | (message_box_open_ ? kBusyMessageBox : 0) |
             (version_open_ ? kBusyVersionDialog : 0);
    case UM_TRAY:
      OnTray(lparam);
      return 0;
    case UM_PIPE_COMMAND:
      // There is no pipe before StartPipeServer has run, so a command that comes earlier is
      // dropped.
      if (pipe_ != nullptr) pipe_->server().ServePipeCommand(static_cast<int>(wparam));
      return 0;
    case WM_COMMAND:
      OnCommand(static_cast<std::uint32_t>(wparam));
      return 0;
    default:
      return DUDedovuvPropSheet::OnMessage(message, wparam, lparam, broadcast);
  }
}

void CMainSheet::OnStatus(LParam event) {
  // During a scan a status event first puts the scanning text in the tray; when a poll has ended,
  // the icon update follows and has the last word. The base class gets the event after both.
  if (network_->created() && network_->IsScanning())
    ShowInTray(resources::kSignalNoLink, resources::LoadString(resources::kStrAvailableScanning));
  if (event == kStatusPollEnded) UpdateNotificationIcon();
  if (event == kStatusPipeRequest && pipe_ != nullptr) pipe_->server().StartRelay();
  DUDedovuvPropSheet::OnStatus(event);
}

void CMainSheet::OnModal(WParam kind, LParam dialog) {
  // A nonzero kind opens an entry, with lparam carrying the dialog's address; kind 0 closes the
  // topmost. The top is at modal_count_ - 1: with the editor and a warning over it the count is 2,
  // and the warning sits at index 1. A close with nothing open is ignored.
  if (kind == kModalDialog || kind == kModalEditor) {
    // A dialog over another (the editor's indoor warning) must not forget what the card did
    // while the one below was open: that one's change is still to be discarded.
    if (modal_count_ == 0) device_change_during_modal_ = false;
    if (modal_count_ < static_cast<int>(modal_stack_.size()))
      modal_stack_[static_cast<std::size_t>(modal_count_++)] = {reinterpret_cast<QWidget*>(dialog),
                                                                kind};
  } else if (kind == 0 && modal_count_ > 0) {
    modal_stack_[static_cast<std::size_t>(--modal_count_)] = {};
  }
}

// What counts as usable depends on the system: after NT 4 the card must be present, on 98 the
// shared block must have been found, and on the rest a name in the adapter list is enough. An
// unsupported model is refused before these tests.
bool CMainSheet::IsUsable() {
  if (!supported_model_) return false;
  if (IsNtFamily() && !IsNt4()) return adapter_present();
  if (WindowsGeneration() == kGeneration98) return shared_block_found_;
  return !adapter_names_.empty();
}

// ------------------------------------------------------------------ adapters and devices

void CMainSheet::OnSelectAdapter(int index) {
  DUDedovuvPropSheet::OnSelectAdapter(index);
  // An index outside the list, such as -1 when it is empty, becomes an empty name, so that what
  // was known of the former adapter is replaced rather than kept.
  const QString text =
      index >= 0 && index < adapter_combo()->count() ? adapter_combo()->itemText(index) : QString();
  logic_->MakeCurrentAdapter(text.toStdString());
  supported_model_ = logic_->IsSupportedModel();
  if (WindowsGeneration() == kGeneration98)
    shared_block_found_ = logic_->LocateSharedBlock(context_, BracketedKey(text));
  if (network_->created()) {
    network_->Reset(pages::kResetBoth);
    if (polling_state() != kPollingRunning) StartPolling();
  }
}

void CMainSheet::OnDeviceChange(std::uint32_t event, const platform::DeviceBroadcast& broadcast) {
  DUDedovuvPropSheet::OnDeviceChange(event, broadcast);
  const std::uint32_t type = broadcast.device_type;
  const bool arrival = event == platform::kDbtDeviceArrival;
  const bool removal = event == platform::kDbtDeviceRemoveComplete;
  // The two families announce a card differently. NT systems use a device interface for both
  // directions, while 95, 98 and Me send a device node on arrival and a net device on removal.
  // Other broadcasts get no further than the base class.
  const bool handled = IsNtFamily()
                           ? type == platform::kDbtDevtypDeviceInterface && (arrival || removal)
                           : (arrival && type == platform::kDbtDevtypDevNode) ||
                                 (removal && type == platform::kDbtDevtypNet);
  if (!handled) return;
  Notify(notices_.DeviceChanged(arrival, system_.clock.Now()));
  // The driver is asked rather than the event believed, since the broadcast may concern another
  // device. The question comes before the lock is taken, so that readers of the context wait just
  // for the assignment.
  const bool loaded = logic_->IsDriverLoaded();
  {
    std::unique_lock lock(context_.lock);
    adapter_present_ = loaded;
  }
  WaitCursor wait;
  // Remembers that the card changed under an open dialog or box. OnModal clears this when a first
  // dialog opens, but not for one on top of it.
  device_change_during_modal_ = ModalOpen() || message_box_open_;
  const bool me = WindowsGeneration() == kGenerationMe;
  // Outside Me an arrival leaves a running timer alone; on Me it starts the wait afresh. With
  // arrivals at 0 and 3 seconds the lists are refreshed at 4 seconds elsewhere, but at 9 on Me.
  const platform::Millis settle(me ? 6000 : 4000);
  if (arrival) {
    if (adapter_names_.empty()) return;
    timers_.Kill(kTimerRemoval);
    if (!timers_.IsArmed(kTimerArrival) || me) timers_.Set(kTimerArrival, settle);
  } else {
    if (!timers_.IsArmed(kTimerRemoval)) timers_.Set(kTimerRemoval, platform::Millis(2000));
    if (adapter_names_.empty() && network_->created()) network_->ResetLists();
  }
}

void CMainSheet::OnToggleAdapter() {
  if (ErrorReported()) return;
  // Told before the toggle, so that the device broadcast it causes can be known as the program's
  // own. The argument is the direction: a card now present is about to go, hence false.
  if (IsNtFamily() && !IsNt4()) notices_.OwnDeviceChange(!adapter_present(), system_.clock.Now());
  WaitCursor wait;
  DUDedovuvPropSheet::OnToggleAdapter();
}

void CMainSheet::OnTimer(std::uint32_t id) {
  switch (id) {
    case kTimerRemoval:
      // With polling stopped no poll would end by itself, so its end is posted to get the
      // notification icon updated. This case doesn't kill the timer; an arrival does, in
      // OnDeviceChange.
      if (polling_state() == kPollingStopped) PostMessage(UM_STATUS, 0, kStatusPollEnded);
      if (adapter_names_.empty() && network_->created()) network_->ResetLists();
      break;
    case kTimerArrival:
      ArrivalSettle();
      break;
    case kTimerResume:
      timers_.Kill(kTimerResume);
      RefreshAdapterList(true);
      break;
    case kTimerNetworkWatch:
      // The fallback, 90 seconds after a requested restart, for a card whose arrival was not
      // announced. If the arrival timer is running, that one does the settling; otherwise it
      // happens here, which also takes the busy animation down.
      timers_.Kill(kTimerNetworkWatch);
      if (adapter_names_.empty()) RefreshAdapterList(true);
      if (!timers_.IsArmed(kTimerArrival)) ArrivalSettle();
      break;
    case kTimerSwitchCheck:
      timers_.Kill(kTimerSwitchCheck);
      CheckWirelessSwitch();
      break;
    case kTimerNotices:
      // Must come before Notify: ArmNoticeCheck skips a due time equal to the remembered one, and
      // this timer has already been used up.
      notice_check_.reset();
      Notify(notices_.Check(IsGroupSwitching(), system_.clock.Now()));
      break;
    default:
      break;
  }
}

void CMainSheet::ArrivalSettle() {
  if (WindowsGeneration() == kGeneration98)
    shared_block_found_ =
        logic_->LocateSharedBlock(context_, BracketedKey(adapter_combo()->currentText()));
  // The lists are brought up to date before the busy animation is hidden (a wparam of 1), so the
  // user doesn't get the window back with the old state.
  if (network_->created()) network_->RefreshListsAndState();
  timers_.Kill(kTimerArrival);
  SendMessage(UM_BUSY, 1, 0);
}

void CMainSheet::OnPowerBroadcast(std::uint32_t event) {
  // One wake-up can bring several of these events. They share a timer, so the adapter list is
  // refreshed once, ten seconds on, when the devices have had time to return.
  if (event == platform::kPbtApmResumeCritical || event == platform::kPbtApmResumeSuspend ||
      event == platform::kPbtApmResumeAutomatic)
    timers_.Set(kTimerResume, platform::Millis(10000), false);
}

void CMainSheet::CheckWirelessSwitch() {
  // RadioOn sets radio_on_ at once and arms this check for two seconds later. Finding it false by
  // then means the radio went off again, and the warning follows only if the user's stored setting
  // still asks for it to be on. A missing key or value gives no warning.
  if (radio_on_) return;
  std::uint32_t wanted = 0;
  platform::HKey key = platform::kNoKey;
  if (system_.registry.OpenKey(platform::kHkeyCurrentUser, kSettingsKey, platform::kKeyRead,
                               &key) != platform::kErrorSuccess)
    return;
  // Declared after the open has succeeded, it closes the key on each way out from here.
  const platform::RegKey close(system_.registry, key);
  if (system_.registry.GetDword(key, "radioEnable", &wanted) == platform::kErrorSuccess &&
      wanted == 1)
    SheetMessageBox(resources::LoadString(resources::kStrRadioSwitchOff),
                    resources::LoadString(resources::kStrCaptionWarning), kMbOk | kMbIconWarning);
}

// ------------------------------------------------------------------ desktop notifications

void CMainSheet::Notify(const std::optional<Notice>& notice) {
  // Done even without a notice, because the call to notices_ that produced the argument may have
  // moved the time of the next check.
  ArmNoticeCheck();
  if (!notice) return;
  const profiles::ProfileStore* store = CurrentStore();
  Notify(NoticeNotification(*notice, store != nullptr ? AnsiText(store->currentName) : QString()));
}

void CMainSheet::ConnectFailed(const platform::ConnectFailure& failure) {
  using Kind = platform::ConnectFailure::Kind;
  const int body = failure.kind == Kind::kRefused         ? resources::kStrConnectRefused
                   : failure.kind == Kind::kNotPermitted  ? resources::kStrConnectNotPermitted
                   : failure.kind == Kind::kTimedOut      ? resources::kStrConnectTimedOut
                   : failure.kind == Kind::kNoNetworkName ? resources::kStrConnectNoNetworkName
                                                          : resources::kStrConnectFailed;
  const QString profile = QString::fromStdString(failure.profile);
  const QString text = resources::FormatMessage(resources::LoadString(body),
                                                {profile, QString::fromStdString(failure.reason)});
  // With notifications turned off the failure still has to be told, so it comes in a message box
  // instead.
  if (GetSettings().Notifications) {
    notifier_.Show({resources::FormatMessage(
                        resources::LoadString(resources::kStrNoticeNotConnected), {profile}),
                    text, QStringLiteral("network.error")});
    return;
  }
  SheetMessageBox(text, resources::LoadString(resources::kStrCaptionWarning),
                  kMbOk | kMbIconWarning);
}

void CMainSheet::Notify(const DesktopNotification& notification) {
  if (GetSettings().Notifications) notifier_.Show(notification);
}

void CMainSheet::ArmNoticeCheck() {
  // The due time is a point on the clock, the timer wants a delay: due at 12000 with the clock at
  // 11500 gives 500 ms, and a time already past gives 0 instead of a negative wait. An unchanged
  // due time leaves the running timer alone.
  const std::optional<platform::Millis> due = notices_.NextCheck();
  if (due == notice_check_) return;
  notice_check_ = due;
  if (!due) {
    timers_.Kill(kTimerNotices);
    return;
  }
  timers_.Set(kTimerNotices, std::max(platform::Millis(0), *due - system_.clock.Now()), false);
}

void CMainSheet::GroupWalkEnded(const std::string& group, const std::string& member,
                                bool connected) {
  Notify(notices_.GroupWalkEnded(group, member, connected));
}

// ------------------------------------------------------------------ menus

namespace {

QAction* AddCommand(QMenu& menu, CMainSheet* sheet, std::uint32_t command) {
  // The command number finds the text in the resources and becomes the object name by which
  // FindCommand gets the item back.
  QAction* action = menu.addAction(resources::MenuText(145, QString::number(command)));
  action->setObjectName(QString::number(command));
  QObject::connect(action, &QAction::triggered, sheet,
                   [sheet, command] { sheet->PostMessage(WM_COMMAND, command); });
  return action;
}

// The search goes down into submenus, which is how ApplyMenuRules reaches the two radio commands
// inside the radio popup.
QAction* FindCommand(const QMenu& menu, std::uint32_t command) {
  return menu.findChild<QAction*>(QString::number(command));
}

// Popup 0 of menu 145.
void FillMenu145(QMenu& menu, CMainSheet* sheet) {
  menu.clear();
  // The positions matter: Open is item 0 and the radio popup item 1. TrayMenu passes that 1 on,
  // and CaptionMenu deletes Open and passes 0.
  AddCommand(menu, sheet, kCmdOpen);
  QMenu* radio = menu.addMenu(resources::MenuText(145, QStringLiteral("P1")));
  radio->setObjectName(QStringLiteral("radio"));
  for (std::uint32_t command : {kCmdRadioOn, kCmdRadioOff})
    AddCommand(*radio, sheet, command)->setCheckable(true);
  for (std::uint32_t command : {kCmdHelp, kCmdVersion, kCmdHotspot, kCmdNotifications, kCmdExit})
    AddCommand(menu, sheet, command);
  FindCommand(menu, kCmdNotifications)->setCheckable(true);
}

}  // namespace

QMenu* CMainSheet::TrayMenu() {
  QMenu& menu = *tray_.menu();
  FillMenu145(menu, this);
  // After a fatal error the menu still comes up, but with its items disabled and without the
  // rules, which would question the adapter.
  if (ErrorReported()) {
    for (QAction* action : menu.actions()) action->setEnabled(false);
    return &menu;
  }
  tray_menu_tracking_ = true;
  ApplyMenuRules(menu, 1);
  return &menu;
}

std::unique_ptr<QMenu> CMainSheet::CaptionMenu() {
  auto menu = std::make_unique<QMenu>(this);
  FillMenu145(*menu, this);
  delete menu->actions().front();
  ApplyMenuRules(*menu, 0);
  return menu;
}

void CMainSheet::ApplyMenuRules(QMenu& menu, int radio_position) {
  // Asked once and used twice, because the question has an effect: when the adapter has just come
  // back from the system's wireless service, it queues a restart of the card.
  const bool in_control = IsManagerInControl();
  if (QAction* help = FindCommand(menu, kCmdHelp)) help->setEnabled(true);
  if (QAction* version = FindCommand(menu, kCmdVersion)) version->setEnabled(!version_open_);
  if (QAction* exit = FindCommand(menu, kCmdExit))
    exit->setEnabled(!message_box_open_ && !NetworkBusy());
  const QList<QAction*> items = menu.actions();
  if (radio_position >= 0 && radio_position < items.size())
    items[radio_position]->setEnabled(IsAdministrator() && IsUsable() && in_control &&
                                      !NetworkBusy());
  if (QAction* on = FindCommand(menu, kCmdRadioOn)) on->setChecked(radio_on_);
  if (QAction* off = FindCommand(menu, kCmdRadioOff)) off->setChecked(!radio_on_);
  if (QAction* hotspot = FindCommand(menu, kCmdHotspot))
    hotspot->setEnabled(radio_on_ && in_control && !HotspotUrl().empty());
  if (QAction* notifications = FindCommand(menu, kCmdNotifications))
    notifications->setChecked(GetSettings().Notifications);
}

void CMainSheet::contextMenuEvent(QContextMenuEvent* event) {
  // The desktop owns the caption: its menu comes up on a right click anywhere on the
  // window that has no menu of its own.
  if (ErrorReported()) return;
  Guarded([&] {
    BringToFront();
    CaptionMenu()->exec(event->globalPos());
  });
}

// ------------------------------------------------------------------ radio and coexistence

void CMainSheet::SwitchRadio(bool on) {
  // Announced before the radio goes off, so that the lost connection can be put down to the
  // program. RadioOn and RadioOff have already returned if nothing would change.
  if (!on) notices_.RadioSwitchedOffByProgram();
  logic_->SetRadioAll(on);
  radio_on_ = on;
  WriteRfState(system_.registry, on);
}

void CMainSheet::RadioOn(bool check_switch) {
  if (radio_on_) return;
  SwitchRadio(true);
  if (ActiveIndex() == 1 && network_->created()) network_->Reset(pages::kResetBoth);
  if (check_switch) timers_.Set(kTimerSwitchCheck, platform::Millis(2000), false);
}

void CMainSheet::RadioOff() {
  if (!radio_on_) return;
  SwitchRadio(false);
  if (ActiveIndex() == 1 && network_->created()) network_->Reset(pages::kResetBoth);
}

void CMainSheet::ShowStateNow() {
  UpdateNotificationIcon();
  // A hidden window gets just its icon updated.
  pages::DUDedovuvPropPage* page = isVisible() ? ActivePage() : nullptr;
  if (page == nullptr) return;
  UpdatePage(*page);
}

bool CMainSheet::IsManagerInControl() {
  if (WindowsGeneration() < kGenerationXp) return true;
  const adapter::AdapterRecord* record = logic_->CurrentRecord();
  if (record == nullptr || WirelessServiceControls(system_, record->netCfgInstanceId)) {
    coexistence_state_ = 0;
    return false;
  }
  // coexistence_state_ holds the last answer, so the restart is queued on the change from 0 to 1
  // and not on later calls: answers of no, yes, yes queue one restart, at the first yes.
  // CoexistenceNow asks the same without this effect.
  if (coexistence_state_ == 0 && SendMessage(UM_IS_RADIO_ON) != 0) {
    restart_pending_ = true;
    PostMessage(UM_RESTART_ADAPTER);
  }
  coexistence_state_ = 1;
  return true;
}

int CMainSheet::CoexistenceNow() {
  if (WindowsGeneration() < kGenerationXp) return 1;
  const adapter::AdapterRecord* record = logic_->CurrentRecord();
  return record != nullptr && !WirelessServiceControls(system_, record->netCfgInstanceId) ? 1 : 0;
}

void CMainSheet::TakeAdapterFromWirelessService() {
  if (WindowsGeneration() < kGenerationXp) return;
  // The app:: below is needed, since the member's own name hides the free function it calls. The
  // same holds in HandAdapterToWirelessService.
  if (const adapter::AdapterRecord* record = logic_->CurrentRecord())
    app::TakeAdapterFromWirelessService(system_, record->netCfgInstanceId,
                                        [this](platform::Millis d) { Wait(d); });
}

void CMainSheet::HandAdapterToWirelessService() {
  if (WindowsGeneration() < kGenerationXp) return;
  if (const adapter::AdapterRecord* record = logic_->CurrentRecord())
    app::HandAdapterToWirelessService(system_, record->netCfgInstanceId,
                                      [this](platform::Millis d) { Wait(d); });
}

std::optional<pages::PageHost::ProfileSelection> CMainSheet::CurrentProfileSelection() {
  const adapter::AdapterRecord* record = logic_->CurrentRecord();
  if (record == nullptr) return std::nullopt;
  const profiles::ProfileStore& store = record->store;
  ProfileSelection selection;
  selection.index = store.selectedIndex;
  selection.selected_name = store.selectedName;
  // The stored index and name are both passed on, with the name now found at that index, so a
  // caller can see whether they still agree. An index outside the list leaves name_at_index at its
  // default.
  if (store.selectedIndex >= 0 && store.selectedIndex < static_cast<int>(store.profiles.size()))
    selection.name_at_index =
        store.profiles[static_cast<std::size_t>(store.selectedIndex)].ConfigurationName;
  return selection;
}

void CMainSheet::StoreSettings(const SettingsSnapshot& values) {
  SetSettings(values);
  SaveSettings();
}

int CMainSheet::BoardClass() {
  const adapter::AdapterRecord* record = logic_->CurrentRecord();
  return record == nullptr ? 0 : record->boardClass;
}

void CMainSheet::RequestAdapterRestart() {
  // The notices hear of the attempt first. The flag makes the posted message do both toggles, and
  // the watch settles things if the card's return goes unnoticed.
  notices_.ConnectStarted(system_.clock.Now());
  restart_pending_ = true;
  PostMessage(UM_RESTART_ADAPTER);
  ArmAdapterWatch();
}

void CMainSheet::RestartSupportedAdapters() {
  const platform::Millis now = system_.clock.Now();
  notices_.ConnectStarted(now);
  // A restart takes the card away and brings it back, so both directions are announced as the
  // program's own before it begins.
  notices_.OwnDeviceChange(false, now);
  notices_.OwnDeviceChange(true, now);
  logic_->RestartSupportedAdapters();
}

void CMainSheet::ArmAdapterWatch() {
  timers_.Set(kTimerNetworkWatch, platform::Millis(90000), false);
}

void CMainSheet::SwitchIpAddress(const profiles::WlanProfile& profile, bool in_walk) {
  const adapter::AdapterRecord* record = logic_->CurrentRecord();
  if (record == nullptr) return;
  // The NT family names the adapter by its configuration instance, 95/98/Me by the
  // instance key in its list name.
  const std::string name = IsNtFamily() ? record->netCfgInstanceId
                                        : ipsettings::AdapterNameFromListName(record->listName);
  const ipsettings::IpSwitchResult result =
      ipsettings::SwitchIpAddress(system_, WindowsGeneration(), name, profile);
  if (result.ok()) {
    // A success forgets the last failure, so that the same one is reported anew if it returns.
    last_ip_failure_.clear();
    return;
  }
  const int reason = result.status == ipsettings::IpSwitchStatus::kAccessDenied
                         ? resources::kStrIpReasonRights
                     : result.status == ipsettings::IpSwitchStatus::kAdapterNotFound
                         ? resources::kStrIpReasonNoAdapter
                         : resources::kStrIpReasonRefused;
  const QString profile_name = AnsiText(profile.ConfigurationName);
  // Profile and reason together identify a failure. A walk through a group may meet the same one
  // again and again; it is told once, until another failure or a success comes between. Outside a
  // walk it is reported each time.
  const QString failure = profile_name + QChar(u'\n') + QString::number(reason);
  if (in_walk && failure == last_ip_failure_) return;
  last_ip_failure_ = failure;
  ReportIpAddressNotSet(profile_name, resources::LoadString(reason));
}

void CMainSheet::ReportIpAddressNotSet(const QString& profile, const QString& reason) {
  Notify(IpNotSetNotification(profile, reason));
  // The box is modeless so that the profile switch that got here can go on without waiting for an
  // answer. It appears even when desktop notifications are turned off.
  ShowMessageBoxModeless(
      this,
      resources::FormatMessage(resources::LoadString(resources::kStrIpNotSetInUse),
                               {profile, reason}),
      resources::LoadString(resources::kStrCaptionWarning), kMbOk | kMbIconWarning);
}

std::string CMainSheet::HotspotUrl() {
  const adapter::AdapterRecord* record = logic_->CurrentRecord();
  if (record == nullptr) return {};
  const profiles::ProfileStore& store = record->store;
  // This is the profile in use, not the selected one CurrentProfileSelection reports. With none in
  // use the result is empty, and ApplyMenuRules then disables the hotspot item.
  if (store.currentIndex < 0 || store.currentIndex >= static_cast<int>(store.profiles.size()))
    return {};
  return store.profiles[static_cast<std::size_t>(store.currentIndex)].HotspotURL;
}

// ------------------------------------------------------------------ commands

void CMainSheet::OnCommand(std::uint32_t command) {
  switch (command) {
    case kCmdOpen:
      OnOpen();
      break;
    case kCmdExit:
      OnExit();
      break;
    case kCmdHelp:
    case kIdHelpButton:
      OnHelp();
      break;
    case kCmdVersion:
      OnVersion();
      break;
    case kCmdHotspot:
      OnHotspot();
      break;
    case kCmdRadioOn:
      RadioOn();
      break;
    case kCmdRadioOff:
      RadioOff();
      break;
    case kCmdNotifications: {
      // The whole set is copied and one value flipped, so that storing it keeps the other settings
      // as they are.
      SettingsSnapshot values = GetSettings();
      values.Notifications = !values.Notifications;
      StoreSettings(values);
      break;
    }
    case kIdCloseButton:
      CloseToNotificationArea();
      break;
    default:
      break;
  }
}

void CMainSheet::OnOpen() {
  // A window coming back from hidden or minimised starts on the general page; one already on the
  // screen keeps its page.
  if (isMinimized() || !isVisible()) {
    showNormal();
    SetActivePage(0);
  }
  BringToFront();
}

void CMainSheet::Restore() {
  showNormal();
  raise();
  activateWindow();
}

QWidget* CMainSheet::FindMessageBox() const {
  const QStringList captions = {resources::LoadString(resources::kStrCaptionConfirmation),
                                resources::LoadString(resources::kStrCaptionInformation),
                                resources::LoadString(resources::kStrCaptionWarning),
                                resources::LoadString(resources::kStrCaptionError)};
  // The sheet keeps no pointer to its boxes, so an open one is recognised by its class and by one
  // of the four captions.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible() &&
        captions.contains(w->windowTitle()))
      return w;
  return nullptr;
}

void CMainSheet::BringToFront() {
  QWidget* target = this;
  // The order follows what may lie on top: the version dialog, then a message box, then the
  // topmost modal dialog. Raising the sheet alone would bring up a window that takes no input
  // while one of these is open. If the expected window isn't found, the sheet itself is raised.
  if (version_open_) {
    if (version_dialog_ != nullptr) target = version_dialog_;
  } else if (message_box_open_) {
    if (QWidget* box = FindMessageBox()) target = box;
  } else if (ModalOpen() && modal_stack_[static_cast<std::size_t>(modal_count_ - 1)].dialog) {
    target = modal_stack_[static_cast<std::size_t>(modal_count_ - 1)].dialog;
  }
  target->raise();
  target->activateWindow();
}

void CMainSheet::OnExit() {
  if (QDialog* dialog = version_dialog_) dialog->reject();
  // Dialogs are ended from the top down, so that one opened from another goes first.
  for (int i = modal_count_ - 1; i >= 0; --i) {
    const ModalEntry& entry = modal_stack_[static_cast<std::size_t>(i)];
    // The editor is told it ends for the exit, so that its command stops there.
    if (auto* editor = qobject_cast<editor::CSetProperty*>(entry.dialog);
        editor != nullptr && entry.kind == kModalEditor)
      editor->CloseForExit();
    else if (auto* dialog = qobject_cast<QDialog*>(entry.dialog))
      dialog->reject();
  }
  // Posted, not sent: the dialogs' own loops are still on the stack and must return before the
  // window closes.
  PostMessage(WM_CLOSE);
}

void CMainSheet::SetHelpViewerForTesting(std::function<bool(const QString&)> viewer) {
  // No viewer: the program's own again.
  HelpViewer() = viewer ? std::move(viewer) : DefaultHelpViewer;
}

QString CMainSheet::HelpFile() {
  return HelpFolder(QCoreApplication::applicationFilePath());
}

void CMainSheet::OnHelp() {
  const QString file = HelpFile();
  const QString topic = HelpTopic(file);
  // A viewer that cannot show the page gives way to the help window; only missing pages
  // are a message. The box is a plain application box (no icon, so the caption rule's
  // "Warning"), not one of the sheet's own.
  if (QFileInfo::exists(topic)) {
    HelpViewer()(topic);
    return;
  }
  AppMessageBox(
      resources::FormatMessage(resources::LoadString(resources::kStrHelpNotFound), {file}), kMbOk,
      this);
}

void CMainSheet::OnVersion() {
  QString driver;
  {
    // The version is copied and the lock released before the dialog opens. The dialog runs until
    // the user closes it, and holding the lock that long would stop OnDeviceChange and other
    // writers.
    std::shared_lock lock(context_.lock);
    driver = QString::fromStdString(context_.info.fileVersion);
  }
  version_open_ = true;
  // A box already open is disabled so that the version dialog alone takes input; it is enabled
  // again once that closes.
  if (QWidget* box = message_box_open_ ? FindMessageBox() : nullptr) box->setEnabled(false);
  {
    CVersionDlg dialog(driver, this);
    version_dialog_ = &dialog;
    dialog.exec();
  }
  if (ModalOpen()) {
    // With a modal dialog still open underneath, the sheet must be disabled again and input given
    // back to that dialog, unless a message box stands above it, which the next block deals with.
    setEnabled(false);
    QWidget* top = modal_stack_[static_cast<std::size_t>(modal_count_ - 1)].dialog;
    if (top != nullptr && !message_box_open_) {
      top->setEnabled(true);
      top->raise();
      top->activateWindow();
    }
  }
  if (QWidget* box = message_box_open_ ? FindMessageBox() : nullptr) {
    box->setEnabled(true);
    box->raise();
    box->activateWindow();
  }
  version_open_ = false;
}

void CMainSheet::OnHotspot() {
  // As with ShellExecute on Windows, a result of 32 or less means the open failed.
  if (system_.processes.ShellOpen(HttpHandlerBrowser(system_.registry), HotspotUrl()) <= 32)
    SheetMessageBox(resources::LoadString(resources::kStrBrowserFailed),
                    resources::LoadString(resources::kStrCaptionWarning), kMbOk | kMbIconWarning);
}

int CMainSheet::SheetMessageBox(const QString& text, const QString& caption,
                                MessageBoxStyle style) {
  // Set for as long as the box is up: BringToFront, the Exit menu item and UM_QUERY_BUSY go by it.
  // An empty caption leaves the choice of title to AppMessageBox.
  message_box_open_ = true;
  const int answer = caption.isEmpty() ? AppMessageBox(text, style, this)
                                       : ShowMessageBox(this, text, caption, style);
  message_box_open_ = false;
  return answer;
}

// ------------------------------------------------------------------ window

void CMainSheet::ShowAtStart(int show_command) {
  const bool minimised = show_command == kSwShowMinimized || show_command == kSwMinimize ||
                         show_command == kSwShowMinNoActive;
  if (!minimised) {
    show();
  } else if (!tray_.added()) {
    // Without a notification area a hidden window could not be reached again.
    showMinimized();
  }
}

void CMainSheet::CloseToNotificationArea() {
  showMinimized();
  // Hidden only when there is an icon to bring it back with; otherwise it stays minimised in the
  // desktop's window list.
  if (tray_.added()) hide();
}

void CMainSheet::closeEvent(QCloseEvent* event) {
  // The desktop's close button doesn't end the program. It sends the window to the notification
  // area, or does nothing while a modal dialog is open; the real end comes from OnExit's WM_CLOSE.
  event->ignore();
  if (!ModalOpen()) Guarded([&] { CloseToNotificationArea(); });
}

void CMainSheet::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  SendMessage(WM_KILLFOCUS);
}

void CMainSheet::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The window losing the keyboard to another one is its focus going.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
    SendMessage(WM_KILLFOCUS);
}

void CMainSheet::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Positions reported while the window is hidden or minimised are not places the user chose, so
  // they don't replace the saved one.
  if (isVisible() && !isMinimized()) saved_position_ = pos();
}

bool CMainSheet::StartPipeServer() {
  pipe_ = std::make_unique<SheetPipe>(*this);
  return pipe_->Start();
}

void CMainSheet::DestroyWindow() {
  // The pipe stops first, so that no request comes in for a window being taken apart. The icon,
  // the beacon and the busy window follow, and the base class ends the window itself last.
  if (pipe_ != nullptr) pipe_->Stop();
  tray_.Remove();
  beacon_.reset();
  delete busy_->window();
  DUDedovuvPropSheet::DestroyWindow();
}

}  // namespace tovix::app
