/*
 * Gives the editor's pages a common life cycle: the constructor sets only name, font, style and
 * size, and the controls are built from the template at the first activation. Leaving a page
 * exchanges data only once those controls exist. Enter becomes a message posted to the sheet, and
 * an exception that escapes event handling ends the editor through ReportFatalError.
 */
#include "editor/base_property_page.h"

#include <QKeyEvent>

#include "appcore/fatal_error.h"
#include "editor/set_property.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "winframe/message_box.h"
#include "winframe/window_messages.h"

namespace tovix::editor {

CBasePropertyPage::CBasePropertyPage(int dialog_id, CSetProperty& sheet)
    : dialog_id_(dialog_id), sheet_(sheet) {
  setObjectName(QStringLiteral("page%1").arg(dialog_id));
  setFont(frame::DialogFont());
  setStyleSheet(frame::DialogStyleSheet());
  setFixedSize(frame::MapDialogSize(resources::Dialog(dialog_id).size));
}

QString CBasePropertyPage::Title() const {
  return resources::DialogText(dialog_id_);
}

EditorHost& CBasePropertyPage::host() {
  return sheet_.host();
}

QWidget* CBasePropertyPage::Item(int id) const {
  return frame::DialogItem(this, id);
}

bool CBasePropertyPage::PreTranslateMessage(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  // Only the press posts, so the release that follows does not ask again.
  if (event->type() == QEvent::KeyPress && !host().MessageBoxOpen() && !host().ApplyingProfile())
    frame::PostWindowMessage(&sheet_, kMsgEnterConnect);
  return true;
}

void CBasePropertyPage::OnOK() {
  valid_ = true;
}

void CBasePropertyPage::OnKillActive() {
  if (created_) UpdateData(true);
}

void CBasePropertyPage::OnSetActive() {
  if (!created_) {
    // Set before the build, so an activation arriving during OnInitDialog cannot build the
    // controls twice.
    created_ = true;
    OnInitDialog();
  }
}

void CBasePropertyPage::OnInitDialog() {
  frame::BuildDialogControls(this, resources::Dialog(dialog_id_),
                             [this](const resources::ControlTemplate& c, QWidget* parent) {
                               return MakeControl(c, parent);
                             });
}

QWidget* CBasePropertyPage::MakeControl(const resources::ControlTemplate&, QWidget*) {
  return nullptr;
}

void CBasePropertyPage::Refuse(const QString& text, QWidget* field) {
  ShowWarning(&sheet_, text);
  // The page is activated first, so that the focus goes to a field the user can see.
  sheet_.SetActivePage(this);
  if (field != nullptr) field->setFocus(Qt::OtherFocusReason);
}

void CBasePropertyPage::ReportFatalError(int code) {
  frame::ShowFatalErrorOnce(window(), code);
  host().PostQuit();
  sheet_.reject();
}

bool CBasePropertyPage::event(QEvent* event) {
  // Qt does not support exceptions passing through its event loop, so they stop here and the event
  // counts as handled.
  try {
    return QWidget::event(event);
  } catch (...) {
    ReportFatalError(app::FatalCodeOf(std::current_exception()));
    return true;
  }
}

void ShowWarning(QWidget* owner, const QString& text) {
  frame::ShowMessageBox(owner, text, resources::LoadString(resources::kStrCaptionWarning),
                        frame::kMbOk | frame::kMbIconWarning);
}

}  // namespace tovix::editor
