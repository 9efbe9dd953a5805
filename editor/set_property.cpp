/*
 * Runs the profile editor as a dialog around three member pages, the IP page joining only when the
 * setting asks for it. The first show activates each page once so that its controls exist, then
 * returns to the basic page. After that, tab changes go through Activate, key events pass the
 * active page first, and the handlers run inside Handle. OnConnect and OnOK walk the pages in
 * order and stop at the first invalid one, so the dialog is accepted only when every page agrees.
 */
#include "editor/set_property.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "winframe/dialog_builder.h"
#include "winframe/popup_click.h"
#include "winframe/window_messages.h"

namespace tovix::editor {

namespace {

QPushButton* MakeButton(QWidget* parent, int id, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::number(id));
  // QDialog lets Enter press an auto-default button. Turning that off leaves Enter to the pages,
  // which post kMsgEnterConnect.
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setFont(frame::DialogFont());
  // The size of a property sheet's buttons (50 x 14 dialog units).
  button->setFixedSize(frame::MapDialogSize({50, 14}));
  return button;
}

}  // namespace

// Qt does not support exceptions leaving a slot or event handler, so they are caught here and
// turned into a fatal code. The basic page reports them whichever page failed.
template <typename F>
void CSetProperty::Handle(F&& handler) {
  try {
    handler();
  } catch (...) {
    basic_.ReportFatalError(app::FatalCodeOf(std::current_exception()));
  }
}

CSetProperty::CSetProperty(int caption_id, EditorHost& host, QWidget* parent)
    : QDialog(parent != nullptr ? parent : host.SheetWindow()),
      host_(host),
      basic_(*this),
      ip_(*this),
      secure_(*this) {
  setObjectName(QStringLiteral("editor"));
  setWindowTitle(resources::LoadString(caption_id));
  setFont(frame::DialogFont());
  setModal(true);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tabs"));
  tabs_->setFont(frame::DialogFont());
  tabs_->addTab(&basic_, basic_.Title());
  tabs_->addTab(&secure_, secure_.Title());
  pages_ = {&basic_, &secure_};

  // Connect where the framework's OK stood, OK where Cancel stood, Cancel where Help stood.
  connect_button_ =
      MakeButton(this, kIdConnectButton, resources::LoadString(resources::kStrConnect));
  ok_button_ = MakeButton(this, kIdOkButton, resources::LoadString(resources::kStrOk));
  cancel_button_ = MakeButton(this, kIdCancelButton, resources::DialogText(0, QStringLiteral("2")));
  connect(connect_button_, &QPushButton::clicked, this,
          [this] { Handle([this] { OnConnect(); }); });
  connect(ok_button_, &QPushButton::clicked, this, [this] { Handle([this] { OnOK(); }); });
  // reject is virtual, so this reaches the override below, which also resets the IP page.
  connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(connect_button_);
  buttons->addWidget(ok_button_);
  buttons->addWidget(cancel_button_);
  auto* layout = new QVBoxLayout(this);
  const int margin = frame::MapDialogSize({4, 4}).width();
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->addWidget(tabs_);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setTabOrder(tabs_, connect_button_);
  setTabOrder(connect_button_, ok_button_);
  setTabOrder(ok_button_, cancel_button_);

  // Runs for tab changes by the user. The old page is told it is losing the focus before the new
  // one becomes active.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    Handle([this, index] {
      if (!opened_) return;
      auto* page = static_cast<CBasePropertyPage*>(tabs_->widget(index));
      if (page == nullptr || page == active_) return;
      if (active_ != nullptr) active_->OnKillActive();
      Activate(page);
    });
  });
}

// Removing a page changes the current tab. With the signal still connected, that would activate
// another page in the middle of destruction.
CSetProperty::~CSetProperty() {
  // The pages are members: take them out of the tab widget before it goes.
  disconnect(tabs_, nullptr, this, nullptr);
  for (CBasePropertyPage* page : pages_) page->setParent(nullptr);
}

// Has to run before the first show: the encryption and IP pages copy these members into their
// controls when they are created.
void CSetProperty::SetValues(const EditorValues& values) {
  basic_.values = values.basic;
  secure_.values = values.secure;
  ip_.values = values.ip;
}

EditorValues CSetProperty::Values() const {
  return {basic_.values, secure_.values, ip_.values};
}

void CSetProperty::LoadProfile(const profiles::WlanProfile& profile) {
  SetValues(LoadValues(profile, host_.RegulatoryDomain()));
}

void CSetProperty::StoreProfile(profiles::WlanProfile& profile) {
  StoreValues(Values(), host_.RegulatoryDomain(), profile);
}

void CSetProperty::showEvent(QShowEvent* event) {
  if (!opened_) {
    // Set before the work starts, so a later show does not add the IP tab or build the pages
    // again. The opener's fields, such as is_in_use, must be set by then.
    opened_ = true;
    Handle([this] { OnInitDialog(); });
  }
  click_through_ = std::make_unique<frame::PopupClickThrough>(this);
  QDialog::showEvent(event);
}

void CSetProperty::hideEvent(QHideEvent* event) {
  click_through_.reset();
  QDialog::hideEvent(event);
}

void CSetProperty::OnInitDialog() {
  if (host_.Settings().IpSwitching) {
    tabs_->addTab(&ip_, ip_.Title());
    pages_.push_back(&ip_);
  }
  if (is_in_use) ok_button_->setEnabled(false);
  // Every page once, in order, then the first: every page's controls exist from now on.
  for (CBasePropertyPage* page : pages_) Activate(page);
  // The loop leaves the last page active, so this sends it OnKillActive and then activates the
  // basic page a second time.
  SetActivePage(&basic_);
  // Comes last because findChildren sees only the widgets that exist at this moment.
  WatchKeys(this);
}

// Does not tell the previous page that it is leaving; callers that need that call OnKillActive
// first.
void CSetProperty::Activate(CBasePropertyPage* page) {
  active_ = page;
  if (tabs_->currentWidget() != page) {
    // Without the blocker, currentChanged would run the tab handler in the middle of this switch.
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentWidget(page);
  }
  page->OnSetActive();
}

void CSetProperty::SetActivePage(CBasePropertyPage* page) {
  if (page == active_ && tabs_->currentWidget() == page) return;
  if (active_ != nullptr && active_ != page) active_->OnKillActive();
  Activate(page);
}

CBasePropertyPage* CSetProperty::ActivePage() const {
  return active_;
}

void CSetProperty::WatchKeys(QWidget* widget) {
  widget->installEventFilter(this);
  for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool CSetProperty::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F1) {
      if (event->type() == QEvent::KeyPress) host_.ShowHelp();
      // The release is swallowed as well, so no control sees half of an F1 stroke.
      return true;
    }
    if (active_ != nullptr) {
      bool consumed = false;
      Handle([&] { consumed = active_->PreTranslateMessage(key); });
      if (consumed) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool CSetProperty::event(QEvent* event) {
  if (event->type() == frame::WindowMessage::EventType()) {
    // The message is posted, so it can arrive after the sheet has closed; it is then dropped.
    if (static_cast<frame::WindowMessage*>(event)->message() == kMsgEnterConnect && isVisible())
      Handle([this] { OnConnect(); });
    return true;
  }
  return QDialog::event(event);
}

void CSetProperty::OnConnect() {
  for (CBasePropertyPage* page : pages_) {
    // Validation reads the controls, so a page without them is created first.
    if (!page->created()) page->OnSetActive();
    page->Validate();
    if (!page->valid()) return;
  }
  connect_pressed_ = true;
  const app::SettingsSnapshot settings = host_.Settings();
  // The 5 GHz indoor-use warning: a 5 GHz-capable wireless mode under domain 64.
  if (host_.RegulatoryDomain() == 64 && basic_.values.wireless_mode != 2 &&
      !settings.NeverNortice11a) {
    // Declining keeps the editor open and marks all pages invalid again, although each had just
    // passed.
    if (!host_.RunIndoorWarning(this)) {
      connect_pressed_ = false;
      for (CBasePropertyPage* page : pages_) page->set_valid(false);
    }
  }
  if (connect_pressed_) accept();
}

void CSetProperty::OnOK() {
  // The opener tells saving from saving and connecting by this flag, so OK clears it.
  connect_pressed_ = false;
  for (CBasePropertyPage* page : pages_) {
    if (!page->created()) page->OnSetActive();
    page->OnOK();
    if (!page->valid()) return;
  }
  accept();
}

// The encryption page reads the mode from the basic page's values, so these must hold the new mode
// before the call. Creating the page here changes neither the shown tab nor active_.
void CSetProperty::OnNetworkModeChanged() {
  // (The sheet is not disabled meanwhile: nothing can re-enter here, and disabling it
  // would take the focus from the list the user is in.)
  if (!secure_.created()) secure_.OnSetActive();
  secure_.OnNetworkModeChanged();
}

// Cancel, Escape and CloseForExit all end here. The pages' members are not rolled back, so after a
// cancel Values may hold part of the edits.
void CSetProperty::reject() {
  ip_.OnCancel();
  QDialog::reject();
}

void CSetProperty::CloseForExit() {
  closed_for_exit_ = true;
  reject();
}

}  // namespace tovix::editor
