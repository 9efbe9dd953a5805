/*
 * Builds a page from its dialog resource in two stages: construction sets the font, style and
 * fixed size, and the first activation creates the controls. An exception that reaches the page's
 * event handler ends in the fatal-error shut-down.
 */
#include "pages/prop_page.h"

#include "appcore/fatal_error.h"
#include "resources/string_table.h"
#include "winframe/dialog_builder.h"
#include "winframe/message_box.h"

namespace tovix::pages {

DUDedovuvPropPage::DUDedovuvPropPage(int dialog_id, PageHost& host)
    : dialog_id_(dialog_id), host_(host) {
  setObjectName(QStringLiteral("page%1").arg(dialog_id));
  setFont(frame::DialogFont());
  setStyleSheet(frame::DialogStyleSheet());
  setFixedSize(frame::MapDialogSize(resources::Dialog(dialog_id).size));
}

QString DUDedovuvPropPage::Title() const {
  return resources::DialogText(dialog_id_);
}

void DUDedovuvPropPage::OnOK() {
  host_.SendToSheet(frame::WM_CLOSE);
}

void DUDedovuvPropPage::OnSetActive() {
  if (!created_) {
    // Set before the call, so a nested activation, or one after OnInitDialog threw, does not build
    // the controls twice.
    created_ = true;
    OnInitDialog();
  }
  SizeOnActivate();
  host_.PageActivated(*this);
}

void DUDedovuvPropPage::OnInitDialog() {
  frame::BuildDialogControls(this, resources::Dialog(dialog_id_));
}

void DUDedovuvPropPage::ReportFatalError(int code) {
  host_.SendToSheet(frame::UM_STATUS, 0, app::kStatusStopPolling);
  frame::ShowFatalErrorOnce(window(), code, QString::fromUtf8("エラー"));
  host_.RemoveNotificationIcon();
  host_.SendToSheet(frame::WM_CLOSE);
}

bool DUDedovuvPropPage::event(QEvent* event) {
  // Qt does not support exceptions passing through its event loop, so they stop here and the event
  // counts as handled.
  try {
    return QWidget::event(event);
  } catch (...) {
    ReportFatalError(app::FatalCodeOf(std::current_exception()));
    return true;
  }
}

}  // namespace tovix::pages
