/*
 * Keeps the graph interval and three switches in step between the page's controls, its int fields
 * and the host. InitDialog builds the controls, fills them from the settings and connects their
 * signals last. A slider move or a click on one of the two settings boxes then changes a snapshot
 * of the settings and stores it back whole; the wireless box instead hands the adapter over or
 * takes it back. Status updates test again who controls the adapter, set which controls are
 * enabled and feed the open graph.
 */
#include "pages/option_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <exception>

#include "appcore/fatal_error.h"
#include "appcore/platform_facts.h"
#include "appcore/rights.h"
#include "pages/graph_dlg.h"
#include "pages/network_page.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "winframe/dialog_builder.h"
#include "winframe/message_box_style.h"
#include "winframe/ui_blocking.h"
#include "winframe/window_messages.h"

namespace tovix::pages {

namespace {

constexpr frame::WParam kModalDialog = 1;

// Every control of the page but the hidden placeholder.
constexpr int kAllControls[] = {1037, 1126, 1128, 1125, 1068, 1069, 1080, 1081, 1070, 1082,
                                1083, 1071, 1078, 1072, 1066, 1183, 1174, 1184, 1181};

std::function<void(CGraphDlg&)>& GraphRunner() {
  static std::function<void(CGraphDlg&)> runner;
  return runner;
}

}  // namespace

// ------------------------------------------------------------------ slider

CIntervalSlider::CIntervalSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

// ------------------------------------------------------------------ page

int COptionPage::IntervalIndex(int seconds) {
  // 10 gives position 4 and 60 gives 7; 7 is not in the table and gives 0, the one-second
  // position.
  for (std::size_t i = 0; i < kIntervals.size(); ++i)
    if (kIntervals[i] == seconds) return static_cast<int>(i);
  return 0;
}

COptionPage::COptionPage(PageHost& host) : DUDedovuvPropPage(resources::kDialogOptions, host) {}

COptionPage::~COptionPage() = default;

void COptionPage::SetGraphRunnerForTesting(std::function<void(CGraphDlg&)> runner) {
  GraphRunner() = std::move(runner);
}

QWidget* COptionPage::Item(int id) const {
  return frame::DialogItem(this, id);
}

QCheckBox* COptionPage::Box(int id) const {
  return qobject_cast<QCheckBox*>(Item(id));
}

template <class F>
void COptionPage::Guarded(F&& handler) {
  // An exception from a guarded slot is caught here and reported by its fatal code, so it does not
  // unwind into Qt's signal delivery.
  try {
    handler();
  } catch (...) {
    ReportFatalError(app::FatalCodeOf(std::current_exception()));
  }
}

void COptionPage::OnInitDialog() {
  Guarded([this] { InitDialog(); });
}

void COptionPage::InitDialog() {
  frame::BuildDialogControls(this, resources::Dialog(dialog_id()),
                             [this](const resources::ControlTemplate& control, QWidget* parent) {
                               // slider_ is set as a side effect of the build, and the code below
                               // uses it without a null test. The dialog template must therefore
                               // contain kIdSlider.
                               if (control.id != kIdSlider) return static_cast<QWidget*>(nullptr);
                               slider_ = new CIntervalSlider(parent);
                               return static_cast<QWidget*>(slider_);
                             });
  // Setting the range and the start value sends no valueChanged, so the label and the stored
  // settings are brought up to date by hand further down.
  slider_->blockSignals(true);
  slider_->setRange(0, static_cast<int>(kIntervals.size()) - 1);
  slider_->setPageStep(1);
  slider_->setTickPosition(QSlider::TicksAbove);
  slider_->setTickInterval(1);

  app::SettingsSnapshot values = host().Settings();
  slider_->setValue(IntervalIndex(values.GrpRefreshInterval));
  slider_->blockSignals(false);
  ip_switching_ = values.IpSwitching ? 1 : 0;
  profile_group_ = values.AutoProfile ? 1 : 0;

  // A stored interval outside the table lands on position 0 and is saved as such.
  const int v = kIntervals[static_cast<std::size_t>(slider_->value())];
  if (auto* label = qobject_cast<QLabel*>(Item(kIdValue))) label->setText(QString::number(v));
  // Interval and span are kept equal, here and in OnSliderMoved: a stored interval of 7 is
  // replaced by 1 in both.
  values.GrpRefreshInterval = v;
  values.GrpDisplaySpan = v;
  host().StoreSettings(values);

  if (app::WindowsGeneration() < app::kGenerationXp) {
    if (QWidget* box = Item(kIdWirelessService)) box->hide();
  } else {
    // The field is the inverse of the manager's control: 1 means the manager does not have the
    // adapter. On systems before XP the box is hidden and the field stays 0.
    wireless_service_ = host().IsManagerInControl() ? 0 : 1;
  }
  WriteBoxes();

  connect(slider_, &QSlider::valueChanged, this, [this] { Guarded([this] { OnSliderMoved(); }); });
  if (auto* exec = qobject_cast<QPushButton*>(Item(kIdExecDisp)))
    connect(exec, &QPushButton::clicked, this, [this] { Guarded([this] { OnExecDisp(); }); });
  // The three boxes have no guard of their own: a failure there is the framework's.
  if (QCheckBox* box = Box(kIdIpSwitching))
    connect(box, &QCheckBox::clicked, this, [this] { OnIpSwitching(); });
  if (QCheckBox* box = Box(kIdProfileGroup))
    connect(box, &QCheckBox::clicked, this, [this] { OnProfileGroup(); });
  if (QCheckBox* box = Box(kIdWirelessService))
    connect(box, &QCheckBox::clicked, this, [this] { OnWirelessService(); });
}

void COptionPage::OnSetActive() {
  Guarded([this] { DUDedovuvPropPage::OnSetActive(); });
}

void COptionPage::SizeOnActivate() {
  host().SizeSheetToPage(*this, kIdPlaceholder);
  UpdateStates();
}

void COptionPage::ReadBoxes() {
  // Box gives null when the control is missing or is not a check box; the field then keeps its
  // earlier value.
  if (QCheckBox* box = Box(kIdIpSwitching)) ip_switching_ = box->isChecked() ? 1 : 0;
  if (QCheckBox* box = Box(kIdProfileGroup)) profile_group_ = box->isChecked() ? 1 : 0;
  if (QCheckBox* box = Box(kIdWirelessService)) wireless_service_ = box->isChecked() ? 1 : 0;
}

// setChecked does not emit clicked, the signal the handlers are connected to. Boxes can be
// rewritten here without storing settings or moving the adapter.
void COptionPage::WriteBoxes() {
  if (QCheckBox* box = Box(kIdIpSwitching)) box->setChecked(ip_switching_ != 0);
  if (QCheckBox* box = Box(kIdProfileGroup)) box->setChecked(profile_group_ != 0);
  if (QCheckBox* box = Box(kIdWirelessService)) box->setChecked(wireless_service_ != 0);
}

void COptionPage::SetImportedBoxes(bool ip_switching, bool auto_profile) {
  if (!created()) return;
  if (QCheckBox* box = Box(kIdIpSwitching)) box->setChecked(ip_switching);
  if (QCheckBox* box = Box(kIdProfileGroup)) box->setChecked(auto_profile);
}

// ------------------------------------------------------------------ refresh

void COptionPage::UpdateStates() {
  if (!created()) return;
  radio_on_ = host().SendToSheet(frame::UM_IS_RADIO_ON) != 0;
  // All the listed controls take the radio's state first, and the rules below only disable. Run
  // before this loop, their work would be undone by it. With the radio off there is nothing left
  // for them to do.
  for (const int id : kAllControls)
    if (QWidget* w = Item(id)) w->setEnabled(radio_on_);
  if (!radio_on_) return;
  // IP switching and profile groups are the user's own settings. Handing the card to the
  // system's wireless service rewrites that service's machine-wide interface flags and
  // restarts it: that needs the rights.
  if (!app::IsAdministrator())
    if (QWidget* box = Item(kIdWirelessService)) box->setEnabled(false);
  // A walk is connecting: nothing may change under it, but the interval may.
  if (host().IsGroupSwitching())
    for (const int id : {kIdExecDisp, kIdIpSwitching, kIdProfileGroup, kIdWirelessService})
      if (QWidget* w = Item(id)) w->setEnabled(false);
}

void COptionPage::UpdateStatus(const adapter::AdapterInfo&, const adapter::LinkStatus& status) {
  ++refreshes_;
  if (!created()) return;
  Guarded([&] {
    if (app::WindowsGeneration() >= app::kGenerationXp) {
      // Control of the adapter can change without a click on this page, so the field is compared
      // with the host's answer and the boxes are rewritten only when the two disagree.
      const bool in_control = host().IsManagerInControl();
      if (in_control && wireless_service_ == 1) {
        wireless_service_ = 0;
        WriteBoxes();
      } else if (!in_control && wireless_service_ == 0) {
        wireless_service_ = 1;
        WriteBoxes();
      }
    }
    UpdateStates();
    // graph_open_ turns true before graph_ is set, so both are tested. While the radio is off the
    // graph gets no new status.
    if (graph_open_ && graph_ && host().SendToSheet(frame::UM_IS_RADIO_ON) != 0)
      graph_->UpdateGraph(status);
  });
}

// ------------------------------------------------------------------ controls

void COptionPage::OnSliderMoved() {
  // The range set in InitDialog keeps the position within 0 to 7, so the index is valid; position
  // 4 gives 10 seconds.
  const int v = kIntervals[static_cast<std::size_t>(slider_->value())];
  if (auto* label = qobject_cast<QLabel*>(Item(kIdValue))) label->setText(QString::number(v));
  app::SettingsSnapshot values = host().Settings();
  values.GrpRefreshInterval = v;
  values.GrpDisplaySpan = v;
  host().StoreSettings(values);
}

void COptionPage::OnExecDisp() {
  graph_open_ = true;
  // The two guards run in reverse order, on an exception as well as on a normal return. Popped
  // withdraws the dialog from the sheet, deletes it and clears graph_ through its reference; then
  // Closed resets graph_open_.
  struct Closed {
    bool& open;
    ~Closed() { open = false; }
  } closed{graph_open_};
  auto* dialog = new CGraphDlg(host(), window());
  graph_ = dialog;
  host().SendToSheet(frame::UM_MODAL, kModalDialog,
                     static_cast<frame::LParam>(reinterpret_cast<std::intptr_t>(dialog)));
  struct Popped {
    PageHost& host;
    CGraphDlg*& dialog;
    ~Popped() {
      host.SendToSheet(frame::UM_MODAL, 0, 0);
      delete dialog;
      dialog = nullptr;
    }
  } popped{host(), graph_};
  if (GraphRunner())
    GraphRunner()(*dialog);
  else
    dialog->exec();
}

void COptionPage::OnIpSwitching() {
  ReadBoxes();
  app::SettingsSnapshot values = host().Settings();
  values.IpSwitching = ip_switching_ != 0;
  host().StoreSettings(values);
}

void COptionPage::OnProfileGroup() {
  // The card may have gone since the last refresh enabled the box: nothing to act on.
  const profiles::ProfileStore* store = host().CurrentStore();
  ReadBoxes();
  // Switching on is accepted at any time, switching off only when there is no store or its
  // groupName is empty. Otherwise nothing is stored: the warning is shown, and the field and the
  // box go back to on.
  if (profile_group_ == 1 || store == nullptr || store->groupName.empty()) {
    app::SettingsSnapshot values = host().Settings();
    values.AutoProfile = profile_group_ != 0;
    host().StoreSettings(values);
    host().SendToSheet(frame::UM_RESET_NETWORK_PAGE, kResetProfiles);
    return;
  }
  host().SheetMessageBox(resources::LoadString(resources::kStrGroupInUse),
                         resources::LoadString(resources::kStrCaptionWarning),
                         frame::kMbOk | frame::kMbIconWarning);
  profile_group_ = 1;
  WriteBoxes();
}

void COptionPage::OnWirelessService() {
  const frame::WaitCursor wait;
  ReadBoxes();
  // Without a current adapter record there is no adapter to hand over; the box goes back
  // to what the coexistence test says at the next refresh.
  if (host().CurrentStore() == nullptr) return;
  // No settings are stored here. The box is derived from IsManagerInControl when the page is built
  // and at later refreshes, so a handover that did not take effect shows up there.
  if (wireless_service_ == 1)
    host().HandAdapterToWirelessService();
  else
    host().TakeAdapterFromWirelessService();
}

}  // namespace tovix::pages
