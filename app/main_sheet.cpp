#include "app/main_sheet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMoveEvent>
#include <shared_mutex>

#include "adapter/channels.h"
#include "app/dialog_builder.h"
#include "app/fatal_error.h"
#include "app/message_box.h"
#include "app/rights.h"
#include "resources/artwork.h"
#include "resources/string_table.h"

namespace tovix::app {

namespace {

constexpr int kIdCloseButton = 2000;
constexpr int kIdHelpButton = 2003;
constexpr int kSwShowMinimized = 2;
constexpr int kSwMinimize = 6;
constexpr int kSwShowMinNoActive = 7;

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

QIcon Icon(int id) {
  return resources::LoadIcon(id);
}

// The instance key inside the brackets of a 98 adapter name, "[0001]Description".
std::string BracketedKey(const QString& text) {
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
      busy_(std::make_unique<BusyAnimation>(this, environment.system.clock,
                                            [this] { BringToFront(); })) {
  AddPage(general_);
  AddPage(network_);
  AddPage(options_);
  busy_->set_centre_on_screen(WindowsGeneration() == kGenerationXp);
  beacon_ = std::make_unique<WindowBeacon>(caption, [this] { Guarded([&] { Restore(); }); });
}

CMainSheet::~CMainSheet() = default;

// ------------------------------------------------------------------ opening

bool CMainSheet::OnInitDialog() {
  if (!DUDedovuvPropSheet::OnInitDialog()) return false;

  const QString selected = adapter_combo()->currentText();
  if (WindowsGeneration() == kGeneration98) {
    shared_block_found_ = logic_->LocateSharedBlock(context_, BracketedKey(selected));
    if (!shared_block_found_) {
      SheetMessageBox(resources::LoadString(58043), resources::LoadString(kStrCaptionWarning),
                      kMbOk | kMbIconWarning);
      end_at_startup_ = true;
      return false;
    }
  }

  logic_->MakeCurrentAdapter(selected.toStdString());
  supported_model_ = logic_->IsSupportedModel();
  opened_ = true;
  if (adapter_combo()->count() > 0) StartPolling();

  AddNotificationIcon();

  const QFont font = DialogFont();
  const auto row = [](int left, int right) {
    return QRect(QPoint(left, ScaleLength(380)), QPoint(right - 1, ScaleLength(401) - 1));
  };
  close_button_ = new QPushButton(resources::LoadString(58075), this);
  close_button_->setObjectName(QString::number(kIdCloseButton));
  close_button_->setGeometry(row(ScaleTextLength(259), ScaleTextLength(325)));
  indoor_label_ = new QLabel(resources::LoadString(58149), this);
  indoor_label_->setObjectName(QString::number(0xFFFF));
  indoor_label_->setGeometry(row(8, ScaleTextLength(226)));
  indoor_label_->setStyleSheet("color: #b3261e;");
  indoor_label_->hide();
  help_button_ = new QPushButton(resources::LoadString(58172), this);
  help_button_->setObjectName(QString::number(kIdHelpButton));
  help_button_->setGeometry(row(ScaleTextLength(161), ScaleTextLength(227)));
  for (QWidget* w : {static_cast<QWidget*>(close_button_), static_cast<QWidget*>(indoor_label_),
                     static_cast<QWidget*>(help_button_)})
    w->setFont(font);
  close_button_->show();
  help_button_->show();
  connect(close_button_, &QPushButton::clicked, this,
          [this] { PostMessage(WM_COMMAND, kIdCloseButton); });
  connect(help_button_, &QPushButton::clicked, this,
          [this] { PostMessage(WM_COMMAND, kIdHelpButton); });
  tab_->move(tab_->x(), tab_->y() + ScaleLength(28));

  if (logic_->HasCurrentRecord()) radio_on_ = logic_->QueryRadioState(context_) == 1;

  general_->OnSetActive();
  SetActivePage(1);
  network_->ArmGroupWatch();
  SetActivePage(0);
  return true;
}

// ------------------------------------------------------------------ messages

LResult CMainSheet::OnMessage(std::uint32_t message, WParam wparam, LParam lparam,
                              const platform::DeviceBroadcast* broadcast) {
  switch (message) {
    case UM_IS_RADIO_ON:
      return IsUsable() && radio_on_ ? 1 : 0;
    case UM_IS_USABLE:
      return IsUsable() ? 1 : 0;
    case UM_BUSY:
      if (wparam == 0)
        busy_->Show(static_cast<int>(lparam));
      else
        busy_->Hide();
      return 0;
    case UM_RESTART_ADAPTER:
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
      return 0;  // the version dialog closes itself when it exists
    case UM_MODAL:
      OnModal(wparam, lparam);
      return 0;
    case UM_QUERY_BUSY:
      return (ModalOpen() ? kBusyModalDialog : 0) | (message_box_open_ ? kBusyMessageBox : 0) |
             (version_open_ ? kBusyVersionDialog : 0);
    case UM_TRAY:
      OnTray(lparam);
      return 0;
    case WM_COMMAND:
      OnCommand(static_cast<std::uint32_t>(wparam));
      return 0;
    default:
      return DUDedovuvPropSheet::OnMessage(message, wparam, lparam, broadcast);
  }
}

void CMainSheet::OnStatus(LParam event) {
  if (event == kStatusPollEnded) {
    UpdateRadioState();
    UpdateNotificationIcon();
  }
  DUDedovuvPropSheet::OnStatus(event);
}

void CMainSheet::OnModal(WParam kind, LParam dialog) {
  if (kind == kModalDialog || kind == kModalEditor) {
    if (modal_count_ < static_cast<int>(modal_stack_.size()))
      modal_stack_[static_cast<std::size_t>(modal_count_++)] = {reinterpret_cast<QWidget*>(dialog),
                                                                kind};
    device_change_during_modal_ = false;
  } else if (kind == 0 && modal_count_ > 0) {
    modal_stack_[static_cast<std::size_t>(--modal_count_)] = {};
  }
}

bool CMainSheet::IsUsable() {
  if (!supported_model_) return false;
  if (IsNtFamily() && !IsNt4()) return adapter_present();
  if (WindowsGeneration() == kGeneration98) return shared_block_found_;
  return !adapter_names_.empty();
}

// ------------------------------------------------------------------ adapters and devices

void CMainSheet::OnSelectAdapter(int index) {
  DUDedovuvPropSheet::OnSelectAdapter(index);
  const QString text =
      index >= 0 && index < adapter_combo()->count() ? adapter_combo()->itemText(index) : QString();
  logic_->MakeCurrentAdapter(text.toStdString());
  supported_model_ = logic_->IsSupportedModel();
  if (WindowsGeneration() == kGeneration98)
    shared_block_found_ = logic_->LocateSharedBlock(context_, BracketedKey(text));
  if (network_->created()) {
    network_->Reset(3);
    if (polling_state() != kPollingRunning) StartPolling();
  }
}

void CMainSheet::OnDeviceChange(std::uint32_t event, const platform::DeviceBroadcast& broadcast) {
  DUDedovuvPropSheet::OnDeviceChange(event, broadcast);
  const std::uint32_t type = broadcast.device_type;
  const bool arrival = event == platform::kDbtDeviceArrival;
  const bool removal = event == platform::kDbtDeviceRemoveComplete;
  const bool handled = IsNtFamily()
                           ? type == platform::kDbtDevtypDeviceInterface && (arrival || removal)
                           : (arrival && type == platform::kDbtDevtypDevNode) ||
                                 (removal && type == platform::kDbtDevtypNet);
  if (!handled) return;
  const bool loaded = logic_->IsDriverLoaded();
  {
    std::unique_lock lock(context_.lock);
    adapter_present_ = loaded;
  }
  WaitCursor wait;
  device_change_during_modal_ = ModalOpen() || message_box_open_;
  const bool me = WindowsGeneration() == kGenerationMe;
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
  WaitCursor wait;
  DUDedovuvPropSheet::OnToggleAdapter();
}

void CMainSheet::OnTimer(std::uint32_t id) {
  switch (id) {
    case kTimerRemoval:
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
      timers_.Kill(kTimerNetworkWatch);
      if (adapter_names_.empty()) RefreshAdapterList(true);
      if (!timers_.IsArmed(kTimerArrival)) ArrivalSettle();
      break;
    case kTimerSwitchCheck:
      WirelessSwitchCheck();
      break;
    default:
      break;
  }
}

void CMainSheet::ArrivalSettle() {
  if (WindowsGeneration() == kGeneration98)
    shared_block_found_ =
        logic_->LocateSharedBlock(context_, BracketedKey(adapter_combo()->currentText()));
  if (network_->created()) network_->RefreshListsAndState();
  timers_.Kill(kTimerArrival);
  SendMessage(UM_BUSY, 1, 0);
}

void CMainSheet::OnPowerBroadcast(std::uint32_t event) {
  if (event == platform::kPbtApmResumeCritical || event == platform::kPbtApmResumeSuspend ||
      event == platform::kPbtApmResumeAutomatic)
    timers_.Set(kTimerResume, platform::Millis(10000), false);
}

void CMainSheet::WirelessSwitchCheck() {
  timers_.Kill(kTimerSwitchCheck);
  if (radio_on_) return;
  std::uint32_t wanted = 0;
  platform::HKey key = platform::kNoKey;
  if (system_.registry.OpenKey(platform::kHkeyCurrentUser, kSettingsKey, platform::kKeyRead,
                               &key) != platform::kErrorSuccess)
    return;
  const platform::ScopedKey close(system_.registry, key);
  if (system_.registry.GetDword(key, "radioEnable", &wanted) == platform::kErrorSuccess &&
      wanted == 1)
    SheetMessageBox(resources::LoadString(58173), resources::LoadString(kStrCaptionWarning),
                    kMbOk | kMbIconWarning);
}

// ------------------------------------------------------------------ notification icon

void CMainSheet::AddNotificationIcon() {
  tray_.menu()->clear();
  tray_.menu()->addAction(resources::MenuText(145, QString::number(kCmdOpen)), this,
                          [this] { PostMessage(WM_COMMAND, kCmdOpen); });
  tray_.menu()->addSeparator();
  tray_.menu()->addAction(resources::MenuText(145, QString::number(kCmdExit)), this,
                          [this] { PostMessage(WM_COMMAND, kCmdExit); });
  const int tip = IsNtFamily() ? 58070 : 58069;
  tray_.Add(this, Icon(resources::kIconNotInstalled), resources::LoadString(tip), kTrayIconId);
}

void CMainSheet::UpdateRadioState() {
  if (logic_->HasCurrentRecord()) {
    radio_on_ = logic_->QueryRadioState(context_) == 1;
    record_present_ = true;
  } else {
    record_present_ = false;
  }
}

void CMainSheet::UpdateNotificationIcon() {
  if (!IsUsable()) {
    tray_.Modify(Icon(resources::kIconNotInstalled),
                 resources::LoadString(IsNtFamily() ? 58070 : 58069));
    return;
  }
  LinkStatus shown;
  {
    std::shared_lock lock(context_.lock);
    shown = context_.displayed;
  }
  if (!shown.hasData || !radio_on_) {
    tray_.Modify(Icon(radio_on_ ? resources::kIconNoLink : resources::kIconNotInstalled),
                 resources::LoadString(radio_on_ ? 58071 : 58072));
    return;
  }
  const bool connected =
      (shown.validityA & adapter::valid::kMediaConnect) != 0 && shown.mediaConnectStatus == 0;
  if (!connected) {
    tray_.Modify(Icon(resources::kIconNoLink), resources::LoadString(58071));
    return;
  }
  const auto rate = [&](std::uint32_t bit, int mbps) {
    return (shown.validityB & bit) != 0 ? QString::asprintf("%3dMbps", mbps)
                                        : resources::LoadString(57349);
  };
  QString mode = QStringLiteral("--");
  if ((shown.validityB & adapter::valid::kChannel) != 0) {
    const std::string channel = adapter::FormatChannel(shown.currentChannel);
    if (!channel.empty()) mode = QStringLiteral("802.11") + QChar(channel[0]).toLower();
  }
  const int format = IsNtFamily() && !IsNt4() ? 58066 : 58067;
  const QString tip = resources::FormatMessage(resources::LoadString(format),
                                               {QString::fromLatin1(shown.ssidText.c_str()), mode,
                                                rate(adapter::valid::kXmitRate, shown.xmitDataRate),
                                                rate(adapter::valid::kRcvRate, shown.rcvDataRate)});
  tray_.Modify(Icon(resources::kIconApplication), tip);
}

void CMainSheet::OnTray(LParam mouse_message) {
  if (mouse_message == kTrayLeftDoubleClick) {
    OnCommand(kCmdOpen);
  } else if (mouse_message == kTrayRightButtonUp && !ErrorReported()) {
    BringToFront();
  }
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
    case kIdCloseButton:
      CloseToNotificationArea();
      break;
    default:
      break;
  }
}

void CMainSheet::OnOpen() {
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

void CMainSheet::BringToFront() {
  QWidget* target = this;
  if (message_box_open_) {
    const QStringList captions = {resources::LoadString(kStrCaptionConfirmation),
                                  resources::LoadString(kStrCaptionInformation),
                                  resources::LoadString(kStrCaptionWarning),
                                  resources::LoadString(kStrCaptionError)};
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible() &&
          captions.contains(w->windowTitle())) {
        target = w;
        break;
      }
  } else if (ModalOpen() && modal_stack_[static_cast<std::size_t>(modal_count_ - 1)].dialog) {
    target = modal_stack_[static_cast<std::size_t>(modal_count_ - 1)].dialog;
  }
  target->raise();
  target->activateWindow();
}

void CMainSheet::OnExit() {
  for (int i = modal_count_ - 1; i >= 0; --i)
    if (auto* dialog = qobject_cast<QDialog*>(modal_stack_[static_cast<std::size_t>(i)].dialog))
      dialog->reject();
  PostMessage(WM_CLOSE);
}

void CMainSheet::OnHelp() {
  // The program's help file sits beside it, with the program's name and "chm".
  const QFileInfo program(QCoreApplication::applicationFilePath());
  const QString file = program.absolutePath() + "/" + program.completeBaseName() + ".chm";
  if (QFileInfo::exists(file) && system_.processes.ShellOpen(file.toStdString(), "index.html") > 32)
    return;
  SheetMessageBox(resources::FormatMessage(resources::LoadString(58079), {file}), {},
                  kMbOk | kMbIconInformation);
}

int CMainSheet::SheetMessageBox(const QString& text, const QString& caption,
                                MessageBoxStyle style) {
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
  if (tray_.added()) hide();
}

void CMainSheet::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (!ModalOpen()) Guarded([&] { CloseToNotificationArea(); });
}

void CMainSheet::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (isVisible() && !isMinimized()) saved_position_ = pos();
}

void CMainSheet::DestroyWindow() {
  tray_.Remove();
  beacon_.reset();
  delete busy_->window();
  DUDedovuvPropSheet::DestroyWindow();
}

}  // namespace tovix::app
