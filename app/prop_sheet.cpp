#include "app/prop_sheet.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "appcore/fatal_error.h"
#include "platform/user_exception.h"
#include "resources/artwork.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "winframe/dialog_builder.h"
#include "winframe/message_box.h"
#include "winframe/ui_blocking.h"

namespace tovix::app {

using namespace frame;  // the app builds its windows from the frame

namespace {

constexpr int kMaxArrivalRetries = 300;
constexpr platform::Millis kRetryPause{100};
constexpr platform::Millis kCloseWait{10000};
constexpr int kDisableAttempts = 5;
constexpr platform::Millis kDisablePause{200};

// Ids of the property sheet's standard buttons.
constexpr int kIdOkButton = 1;
constexpr int kIdCancelButton = 2;
constexpr int kIdHelpButton = 9;
constexpr int kIdAdapterList = 2001;
constexpr int kIdAdapterLabel = 2002;

std::function<void()> DefaultQuit() {
  return [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
}

}  // namespace

struct DUDedovuvPropSheet::PollFilter {
  std::mutex mutex;
  std::function<bool()> wakes;
  std::atomic<long> passed{0};

  bool Wakes() {
    std::lock_guard lock(mutex);
    if (!wakes || wakes()) return true;
    ++passed;
    return false;
  }
};

namespace {

// UM_STATUS from the data-collection thread (called on that thread). "A poll begins"
// changes nothing on the screen by itself (the scanning tip it shows is shown again, and
// replaced, by the poll's end a moment later): it goes out together with the poll's end,
// in one posted event, so that a poll wakes the window once. (Two posts wake it twice when
// it runs on another core: it takes the first before the second is in.)
std::function<void(int)> ThreadStatusPoster(
    QObject* window, std::shared_ptr<DUDedovuvPropSheet::PollFilter> filter) {
  auto began = std::make_shared<std::atomic<bool>>(false);
  return [window, began, filter](int event) {
    if (event == kStatusPollBegins) {
      *began = true;
      return;
    }
    if (event != kStatusPollEnded) {
      PostWindowMessage(window, UM_STATUS, 0, event);
      return;
    }
    const bool with_begin = began->exchange(false);
    if (!filter->Wakes()) return;
    if (!with_begin) {
      PostWindowMessage(window, UM_STATUS, 0, event);
      return;
    }
    QMetaObject::invokeMethod(
        window,
        [window] {
          for (const int e : {kStatusPollBegins, kStatusPollEnded}) {
            WindowMessage message(UM_STATUS, 0, e);
            QCoreApplication::sendEvent(window, &message);
          }
        },
        Qt::QueuedConnection);
  };
}

}  // namespace

// Broadcasts arrive on a thread of the machine's: each becomes a posted message.
class DUDedovuvPropSheet::DeviceListener final : public platform::NotificationListener {
 public:
  explicit DeviceListener(QObject* window) : window_(window) {}
  void OnDeviceChange(const platform::DeviceBroadcast& broadcast) override {
    QCoreApplication::postEvent(window_, new WindowMessage(broadcast.event, broadcast));
  }
  void OnPowerBroadcast(std::uint32_t event) override {
    PostWindowMessage(window_, WM_POWERBROADCAST, event, 0);
  }

 private:
  QObject* window_;
};

int DUDedovuvPropSheet::FatalCodeOfCurrent() {
  return FatalCodeOf(std::current_exception());
}

DUDedovuvPropSheet::DUDedovuvPropSheet(const QString& caption, const SheetEnvironment& env) try
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      system_(env.system),
      environment_(env),
      settings_(LoadAppSettings(env.system.registry)),
      context_(env.system, Facts()),
      logic_(env.make_logic([this](int code) { ReportFatalError(code); })),
      poll_filter_(std::make_shared<PollFilter>()),
      thread_({*logic_, context_, settings_, env.system.clock,
               ThreadStatusPoster(this, poll_filter_), Facts().has_wmi()}),
      timers_(this, env.system.clock) {
  setWindowTitle(caption);
  setWindowIcon(resources::LoadIcon(resources::kIconApplication));
  setFont(DialogFont());
  settings_.Save(system_.registry);
  classic_9x_ = !IsNtFamily() && WindowsGeneration() != kGeneration98;
  context_.dataDisplay = settings_.Get().DataDisplay ? 1 : 0;
  context_.refreshAdapters9x = [this] { PostWindowMessage(this, UM_REFRESH_ADAPTERS_9X); };
  context_.startPolling = [this] { SendMessage(UM_STATUS, 0, kStatusStartPolling); };
  // The driver's first failure is told from the thread, which then ends. The box is the
  // user-interface thread's: queued ahead of the thread's failure message, and never
  // waited for, since that thread may itself be waiting for the thread.
  context_.showDriverFailure = [this](const std::string& error_text) {
    // String 1 of the string set in use; its "%s" is the system's text of the error.
    QString text = resources::LoadString(resources::kStrDriverInfoFailed);
    text.replace(QStringLiteral("%s"), QString::fromLocal8Bit(error_text));
    QMetaObject::invokeMethod(
        this, [this, text] { AppMessageBox(text, kMbOk, this); }, Qt::QueuedConnection);
  };
  tab_ = new QTabWidget(this);
  tab_->setObjectName("tabcontrol");
  tab_->setUsesScrollButtons(false);
  for (const auto& [keys, step] :
       {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, step = step] { TurnPage(step); });
  }
  connect(tab_, &QTabWidget::currentChanged, this, [this](int index) {
    // Pages are activated once the sheet's window exists, as the framework does.
    if (window_created_ && index >= 0 && index < static_cast<int>(pages_.size()))
      Guarded([&] { pages_[static_cast<std::size_t>(index)]->OnSetActive(); });
  });
} catch (...) {
  ShowFatalErrorOnce(nullptr, FatalCodeOf(std::current_exception()));
  std::fflush(stdout);
  std::_Exit(1);
}

DUDedovuvPropSheet::~DUDedovuvPropSheet() {
  if (subscription_ != 0) system_.notifications.Unsubscribe(subscription_);
  timers_.KillAll();
}

void DUDedovuvPropSheet::SetPollFilter(std::function<bool()> wakes) {
  std::lock_guard lock(poll_filter_->mutex);
  poll_filter_->wakes = std::move(wakes);
}

long DUDedovuvPropSheet::polls_passed() const {
  return poll_filter_->passed;
}

void DUDedovuvPropSheet::AddPage(pages::DUDedovuvPropPage* page) {
  pages_.push_back(page);
  tab_->addTab(page, page->Title());
}

pages::DUDedovuvPropPage* DUDedovuvPropSheet::ActivePage() const {
  const int i = ActiveIndex();
  return i < 0 ? nullptr : pages_[static_cast<std::size_t>(i)];
}

int DUDedovuvPropSheet::ActiveIndex() const {
  const int i = tab_->currentIndex();
  return i >= 0 && i < static_cast<int>(pages_.size()) ? i : -1;
}

void DUDedovuvPropSheet::SetActivePage(int index) {
  if (tab_->currentIndex() == index)
    pages_[static_cast<std::size_t>(index)]->OnSetActive();
  else
    tab_->setCurrentIndex(index);
}

// ------------------------------------------------------------------ creation and opening

void DUDedovuvPropSheet::Create() {
  window_created_ = true;
  // The framework's sheet: the tab control at its margin, the pages inside.
  const QRect margin = MapDialogRect(QRect(7, 7, 0, 0));
  tab_->move(margin.topLeft());
  tab_->adjustSize();
  // The standard buttons exist, hidden and disabled below.
  for (int id : {kIdOkButton, kIdCancelButton, kIdHelpButton}) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::number(id));
  }
  QRect client(0, 0, tab_->width() + 2 * margin.left(), tab_->height() + 2 * margin.top());
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    client.moveCenter(screen->availableGeometry().center());
  // WM_CREATE: up by 14 pixels and 28 pixels taller, room for the adapter row.
  client.adjust(0, -14, 0, 14);
  setGeometry(client);
  saved_position_ = pos();
  listener_ = std::make_unique<DeviceListener>(this);
  subscription_ = system_.notifications.Subscribe(listener_.get());
  Guarded([&] { RunOpening(); });
}

void DUDedovuvPropSheet::RunOpening() {
  if (!OnInitDialog()) return;
}

bool DUDedovuvPropSheet::OnInitDialog() {
  countdowns_ = {};
  if (!pages_.empty()) SetActivePage(0);
  logic_->LoadAdapters();

  if (!IsNt4() && WindowsGeneration() != kGeneration98) {
    if (!logic_->ConnectSheetWmi()) {
      ReportFatalError(kFatalWmi);
      return false;
    }
    has_sheet_wmi_ = true;
  }

  // The adapter label and the drop-down list across the top.
  const bool mb = Facts().multibyte;
  label_ = new QLabel(resources::LoadString(resources::kStrAdapter), this);
  label_->setObjectName(QString::number(kIdAdapterLabel));
  label_->setGeometry(QRect(QPoint(ScaleTextLength(8), ScaleLength(12)),
                            QPoint(ScaleLength(60) - 1, ScaleLength(24) - 1)));
  label_->show();
  combo_ = new QComboBox(this);
  combo_->setObjectName(QString::number(kIdAdapterList));
  const int list_left = label_->width() + 20 + (mb ? 10 : 0);
  const int list_right = width() - 8 - (mb ? 30 : 0);
  combo_->setGeometry(list_left, ScaleLength(8), list_right - list_left,
                      combo_->sizeHint().height());
  combo_->setMaxVisibleItems(std::max(
      1, (ScaleLength(120) - ScaleLength(8)) / std::max(1, combo_->fontMetrics().height() + 4)));
  combo_->show();
  connect(combo_, &QComboBox::activated, this,
          [this](int index) { PostMessage(UM_SELECT_ADAPTER, 0, index); });
  for (int id : {kIdOkButton, kIdCancelButton, kIdHelpButton}) {
    if (auto* button = findChild<QPushButton*>(QString::number(id))) {
      button->hide();
      button->setEnabled(false);
    }
  }

  if (!thread_.Start()) {
    ReportFatalError(kFatalUnexpected);
    return false;
  }
  if (mb && !IsNt4()) {
    // The thread must not get an input-method window; the entry point is looked up at
    // run time and its absence abandons the opening.
    platform::Module imm = platform::kNoModule;
    const bool found =
        system_.libraries.LoadLibrary("imm32.dll", &imm) == platform::kErrorSuccess &&
        system_.libraries.FindEntryPoint(imm, "ImmDisableIME") == platform::kErrorSuccess;
    if (imm != platform::kNoModule) system_.libraries.FreeLibrary(imm);
    if (!found) throw platform::UserException("imm32.dll!ImmDisableIME is missing");
  }
  if (!StartPipeServer()) {
    ReportFatalError(kFatalUnexpected);
    return false;
  }

  RefreshAdapterList(false);
  if (combo_->count() > 0) {
    combo_->setCurrentIndex(0);
    DUDedovuvPropSheet::OnSelectAdapter(0);
  }

  if (!IsNt4()) {
    platform::Module user32 = platform::kNoModule;
    if (system_.libraries.LoadLibrary("user32", &user32) == platform::kErrorSuccess) {
      if (system_.libraries.FindEntryPoint(user32, "RegisterDeviceNotificationA") ==
          platform::kErrorSuccess)
        system_.notifications.RegisterDeviceInterface(subscription_, platform::kGuidNdisLanClass);
      system_.libraries.FreeLibrary(user32);
    }
  }
  return true;
}

// ------------------------------------------------------------------ messages

LResult DUDedovuvPropSheet::SendMessage(std::uint32_t message, WParam wparam, LParam lparam) {
  LResult result = 0;
  Guarded([&] { result = OnMessage(message, wparam, lparam, nullptr); });
  return result;
}

void DUDedovuvPropSheet::PostMessage(std::uint32_t message, WParam wparam, LParam lparam) {
  PostWindowMessage(this, message, wparam, lparam);
}

bool DUDedovuvPropSheet::event(QEvent* event) {
  if (event->type() == WindowMessage::EventType()) {
    const auto& m = *static_cast<WindowMessage*>(event);
    if (destroyed_ || held_.HoldDuringWait(m)) return true;
    Guarded([&] { OnMessage(m.message(), m.wparam(), m.lparam(), m.broadcast()); });
    return true;
  }
  try {
    return QWidget::event(event);
  } catch (...) {
    ReportFatalError(FatalCodeOfCurrent());
    return true;
  }
}

LResult DUDedovuvPropSheet::OnMessage(std::uint32_t message, WParam wparam, LParam lparam,
                                      const platform::DeviceBroadcast* broadcast) {
  switch (message) {
    case UM_STATUS:
      OnStatus(lparam);
      return 0;
    case UM_SELECT_ADAPTER:
      OnSelectAdapter(static_cast<int>(lparam));
      return 0;
    case UM_RELAYOUT: {
      if (combo_ == nullptr) return 0;
      RefreshActivePage();
      const int w = width() - 16 - (Facts().multibyte ? 12 : 0) - label_->width() - 8;
      combo_->resize(w, combo_->height());
      return 0;
    }
    case UM_REFRESH_ADAPTERS_9X:
      if (IsNtFamily()) return 0;
      StopPolling();
      RefreshAdapterList(true);
      return 0;
    case UM_TOGGLE_ADAPTER:
      OnToggleAdapter();
      return 0;
    case UM_SCAN:
      logic_->RequestScan(context_);
      return 0;
    case WM_DEVICECHANGE:
      if (broadcast != nullptr) OnDeviceChange(static_cast<std::uint32_t>(wparam), *broadcast);
      return 1;
    case WM_POWERBROADCAST:
      OnPowerBroadcast(static_cast<std::uint32_t>(wparam));
      return 1;
    case WM_TIMER:
      if (timers_.Deliver(static_cast<std::uint32_t>(wparam), static_cast<std::uintptr_t>(lparam)))
        OnTimer(static_cast<std::uint32_t>(wparam));
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    default:
      return 0;
  }
}

void DUDedovuvPropSheet::OnStatus(LParam event) {
  switch (event) {
    case kStatusStartPolling:
      StartPolling();
      break;
    case kStatusPollEnded:
      RefreshActivePage();
      break;
    case kStatusStopPolling:
      StopPolling();
      break;
    case kStatusThreadFailed:
      ReportFatalError(kFatalWmi);
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------------ settings and polling

void DUDedovuvPropSheet::SetSettings(const SettingsSnapshot& values) {
  countdowns_ = {};
  const SettingsStore::Change change = settings_.Set(values);
  if (change.poll_period) thread_.SettingsChanged();
  if (change.data_display) {
    context_.dataDisplay = values.DataDisplay ? 1 : 0;
    logic_->UpdateDisplayedStatus(context_);
    RefreshActivePage();
  }
}

bool DUDedovuvPropSheet::SaveSettings() {
  return settings_.Save(system_.registry);
}

void DUDedovuvPropSheet::StartPolling() {
  thread_.StartPolling([this] { countdowns_ = {}; });
}

void DUDedovuvPropSheet::StopPolling() {
  thread_.StopPolling();
}

void DUDedovuvPropSheet::RefreshActivePage() {
  if (!isVisible()) return;
  pages::DUDedovuvPropPage* page = ActivePage();
  if (page == nullptr) return;
  const SettingsSnapshot s = settings_.Get();
  const int index = ActiveIndex();
  int& countdown = countdowns_[static_cast<std::size_t>(index)];
  const int period = index == 2 ? s.GrpRefreshInterval : s.disp_interval_time;
  if (countdown <= 0) {
    countdown = period - 1;
    UpdatePage(*page);
  } else {
    --countdown;
  }
}

profiles::ProfileStore* DUDedovuvPropSheet::CurrentStore() {
  adapter::AdapterRecord* record = logic_->CurrentRecord();
  return record == nullptr ? nullptr : &record->store;
}

void DUDedovuvPropSheet::ReloadCurrentRecord() {
  logic_->MakeCurrentAdapter(combo_->currentText().toStdString());
}

LinkStatus DUDedovuvPropSheet::CurrentLink() {
  std::shared_lock lock(context_.lock);
  return context_.displayed;
}

void DUDedovuvPropSheet::RunBlocking(const std::function<void()>& step) {
  if (environment_.nested_waits)
    UiBlocking::Run(step);
  else
    step();
}

void DUDedovuvPropSheet::UpdatePage(pages::DUDedovuvPropPage& page) {
  // The page gets a copy taken under StatusLock and runs without it: a page may show a
  // box (its fatal-error report), whose event loop goes on delivering the sheet's messages,
  // and a device change or adapter selection among them takes the lock exclusively on
  // this very thread; the data-collection thread, too, must be able to file its poll
  // while the page waits for it to stop.
  AdapterInfo info;
  LinkStatus shown;
  {
    std::shared_lock lock(context_.lock);
    info = context_.info;
    shown = context_.displayed;
  }
  page.UpdateStatus(info, shown);
}

void DUDedovuvPropSheet::Wait(platform::Millis duration) {
  if (environment_.nested_waits)
    UiBlocking::Sleep(system_.clock, duration);
  else
    system_.clock.Sleep(duration);
}

// ------------------------------------------------------------------ adapters

void DUDedovuvPropSheet::RefreshAdapterList(bool reselect) {
  if (!has_sheet_wmi_ && !IsNt4() && WindowsGeneration() != kGeneration98) return;
  const std::optional<std::vector<std::string>> names = logic_->ListAdapterNames();
  if (!names) {
    {
      std::unique_lock lock(context_.lock);
      LinkStatus& shown = context_.displayed;
      shown.validityA = shown.validityB = shown.validityC = shown.validityD = shown.validityE =
          shown.validityF = 0;
    }
    RefreshActivePage();
    adapter_names_.clear();
    combo_->clear();
    return;
  }
  adapter_names_ = *names;
  const QString remembered = combo_->currentText();
  combo_->clear();
  for (const auto& name : adapter_names_) combo_->addItem(QString::fromStdString(name));
  combo_->setCurrentIndex(-1);
  if (!reselect) return;
  if (combo_->count() > 0) {
    // The adapter shown is the one opened: when the remembered one went (a device pulled
    // out), the first of those left, not a blank list over an open adapter.
    int index = 0;
    if (!remembered.isEmpty()) {
      const int found = combo_->findText(remembered, Qt::MatchStartsWith);
      if (found >= 0) index = found;
    }
    combo_->setCurrentIndex(index);
    SendMessage(UM_SELECT_ADAPTER, 0, index);
  }
  RefreshActivePage();
}

void DUDedovuvPropSheet::OnSelectAdapter(int index) {
  StopPolling();
  const std::string instance =
      index >= 0 && index < combo_->count() ? combo_->itemText(index).toStdString() : std::string();
  std::unique_lock lock(context_.lock);
  context_.ResetHistory();
  // Identification ends with its own 100 ms settle wait.
  const bool present = !instance.empty() && logic_->IdentifyAdapter(context_, instance);
  adapter_present_ = present;
  if (present) StartPolling();
}

void DUDedovuvPropSheet::OnDeviceChange(std::uint32_t event,
                                        const platform::DeviceBroadcast& broadcast) {
  const bool accepted = IsNtFamily() ? broadcast.device_type == platform::kDbtDevtypDeviceInterface
                                     : broadcast.device_type == platform::kDbtDevtypDevNode ||
                                           broadcast.device_type == platform::kDbtDevtypNet;
  if (!accepted) return;
  if (event == platform::kDbtDeviceArrival) {
    logic_->LoadAdapters();
    for (int i = 0; i < kMaxArrivalRetries; ++i) {
      RefreshAdapterList(true);
      if (polling_state() == kPollingRunning) break;
      Wait(kRetryPause);
    }
  } else if (event == platform::kDbtDeviceRemoveComplete) {
    StopPolling();
    RefreshAdapterList(true);
  }
}

void DUDedovuvPropSheet::OnToggleAdapter() {
  if (!IsNtFamily() || IsNt4()) return;
  if (adapter_present()) {
    StopPolling();
    logic_->FreeDeviceRecord();
    for (int attempt = 1;; ++attempt) {
      if (logic_->SetAdapterEnabled(false)) {
        std::unique_lock lock(context_.lock);
        adapter_present_ = false;
        return;
      }
      if (attempt == kDisableAttempts) {
        ReportFatalError(kFatalDisableAdapter);
        return;
      }
      Wait(kDisablePause);
    }
  }
  // Enabling reports its failure (31) itself; the toggle is then abandoned.
  if (!logic_->SetAdapterEnabled(true))
    throw platform::UserException("enabling the adapter failed");
  {
    std::unique_lock lock(context_.lock);
    adapter_present_ = true;
  }
  if (adapter_names_.empty()) {
    for (int i = 0; i < kMaxArrivalRetries; ++i) {
      RefreshAdapterList(true);
      if (polling_state() == kPollingRunning) break;
      Wait(kRetryPause);
    }
  }
  if (polling_state() != kPollingRunning) StartPolling();
}

// ------------------------------------------------------------------ fatal errors and closing

void DUDedovuvPropSheet::ReportFatalError(int code) {
  StopPolling();
  ShowFatalErrorOnce(this, code);
  OnClose();
}

void DUDedovuvPropSheet::OnClose() {
  if (closing_) return;
  closing_ = true;
  thread_.SignalQuit();
  thread_.WaitForEnd(kCloseWait);
  DestroyWindow();
  (environment_.post_quit ? environment_.post_quit : DefaultQuit())();
}

void DUDedovuvPropSheet::DestroyWindow() {
  destroyed_ = true;
  hide();
  timers_.KillAll();
  if (subscription_ != 0) {
    system_.notifications.Unsubscribe(subscription_);
    subscription_ = 0;
  }
  // The object itself is deleted by its owner once the message loop has ended, never from
  // inside it: the close may come in a box's loop over a dialog of a page's command (a
  // signal, the pipe, Exit), and the dialog, a child of this window, lives on that
  // command's stack until the command returns.
}

// ------------------------------------------------------------------ keyboard

std::vector<QWidget*> DUDedovuvPropSheet::FocusOrder() const {
  const auto takes_tab = [this](QWidget* w) {
    return w != nullptr && w->isVisibleTo(this) && w->isEnabled() &&
           (w->focusPolicy() & Qt::TabFocus) != 0;
  };
  std::vector<QWidget*> order;
  if (takes_tab(combo_)) order.push_back(combo_);
  if (takes_tab(tab_->tabBar())) order.push_back(tab_->tabBar());
  // The page's own order is its focus chain (the pages set it where the template's order
  // is not the reading order).
  if (QWidget* page = ActivePage()) {
    for (QWidget* w = page->nextInFocusChain(); w != page && w != nullptr;
         w = w->nextInFocusChain()) {
      if (page->isAncestorOf(w) && w->focusProxy() == nullptr && takes_tab(w) &&
          std::find(order.begin(), order.end(), w) == order.end())
        order.push_back(w);
    }
  }
  std::vector<QPushButton*> buttons = {HelpButton(), CloseButton()};
  std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) {
    return (a != nullptr ? a->x() : 0) < (b != nullptr ? b->x() : 0);
  });
  for (QPushButton* b : buttons)
    if (takes_tab(b)) order.push_back(b);
  return order;
}

bool DUDedovuvPropSheet::focusNextPrevChild(bool next) {
  const std::vector<QWidget*> order = FocusOrder();
  QWidget* focus = QApplication::focusWidget();
  const auto at = std::find_if(order.begin(), order.end(), [focus](QWidget* w) {
    return focus != nullptr && (w == focus || w->isAncestorOf(focus));
  });
  if (at == order.end()) return QWidget::focusNextPrevChild(next);
  const auto n = static_cast<std::ptrdiff_t>(order.size());
  const std::ptrdiff_t i = (at - order.begin() + (next ? 1 : n - 1)) % n;
  order[static_cast<std::size_t>(i)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void DUDedovuvPropSheet::TurnPage(int step) {
  const int count = tab_->count();
  if (count == 0 || !tab_->isEnabled()) return;
  QWidget* focus = QApplication::focusWidget();
  const bool in_page =
      focus != nullptr && ActivePage() != nullptr && ActivePage()->isAncestorOf(focus);
  tab_->setCurrentIndex((tab_->currentIndex() + step + count) % count);
  // Focus inside the page that went goes to the tabs, as a property sheet's does.
  if (in_page || focus == nullptr || !focus->isVisible())
    tab_->tabBar()->setFocus(Qt::TabFocusReason);
}

// ------------------------------------------------------------------ geometry

void DUDedovuvPropSheet::SizeSheetToPage(pages::DUDedovuvPropPage& page, int reference_control) {
  QWidget* reference = DialogItem(&page, reference_control);
  if (reference == nullptr) return;
  const int sheet_margin = reference->mapTo(this, QPoint(0, 0)).x();
  const int tab_margin = reference->mapTo(tab_, QPoint(0, 0)).x();
  const int w = reference->width();
  // A property sheet has the fixed size of its page: a window manager offers no resize
  // that would leave blank space or clip the page.
  setFixedSize(w + 2 * sheet_margin, height());
  tab_->resize(w + 2 * tab_margin, tab_->height());
  QPushButton* close = CloseButton();
  QPushButton* help = HelpButton();
  if (close == nullptr || help == nullptr) return;
  constexpr int kSystemEdge = 2;
  const int page_right = page.mapTo(this, QPoint(page.width(), 0)).x();
  close->move(page_right + kSystemEdge - close->width(), close->y());
  help->move(close->x() - 10 - help->width(), help->y());
}

void DUDedovuvPropSheet::PageActivated(pages::DUDedovuvPropPage&) {
  const QPushButton* close = CloseButton();
  move(saved_position_);
  if (close != nullptr) setFixedSize(width(), close->geometry().bottom() + 1 + ScaleLength(8));
  if (const QScreen* s = screen()) {
    const QRect desktop = s->availableGeometry();
    const QRect frame = frameGeometry();
    int shift = 0;
    if (frame.right() > desktop.right()) shift = desktop.right() - frame.right();
    if (frame.left() + shift < desktop.left()) shift = desktop.left() - frame.left();
    if (shift != 0) {
      move(pos() + QPoint(shift, 0));
      saved_position_ = pos();
    }
  }
  PostMessage(UM_RELAYOUT);
  device_change_during_modal_ = false;
}

}  // namespace tovix::app
