// `CBasePropertyPage`: the base of the profile editor's pages. A page is a dialog
// resource inside the editor sheet `CSetProperty`; it moves its controls' values into its
// members (`UpdateData`), checks them (`Validate`), and turns Enter into the editor's
// Connect.
#pragma once

#include <QString>
#include <QWidget>

#include "appcore/fatal_error.h"
#include "editor/editor_host.h"
#include "winframe/dialog_builder.h"

class QKeyEvent;

namespace tovix::editor {

class CSetProperty;

class CBasePropertyPage : public QWidget {
  Q_OBJECT

 public:
  CBasePropertyPage(int dialog_id, CSetProperty& sheet);

  int dialog_id() const { return dialog_id_; }
  QString Title() const;
  QSize sizeHint() const override { return size(); }
  // The page's controls exist (made at its first activation).
  bool created() const { return created_; }
  bool valid() const { return valid_; }
  void set_valid(bool valid) { valid_ = valid; }

  // Virtual operations in the framework's slot order.
  // Enter (key-down) asks the editor for a Connect unless a message box is open or a
  // profile is being applied; Enter's key-down and key-up go no further. True: consumed.
  virtual bool PreTranslateMessage(QKeyEvent* event);
  // The page accepted its values.
  virtual void OnOK();
  // Leaving the page: the controls' values into the members.
  virtual void OnKillActive();
  // Checks the values and sets the valid flag; every page has its own.
  virtual void Validate() {}

  // Activation: makes the controls the first time.
  virtual void OnSetActive();
  // The data exchange: controls into members (`save`) or members into controls.
  virtual void UpdateData(bool /*save*/) {}

  // The handler convention's report: the fatal-error box once, then the program's quit
  // message and the editor ended with cancel.
  void ReportFatalError(int code);

 protected:
  // Dialog initialisation: the template's controls.
  virtual void OnInitDialog();
  // The page's own controls (kinds the builder leaves to the page).
  virtual QWidget* MakeControl(const resources::ControlTemplate& control, QWidget* parent);
  bool event(QEvent* event) override;

  // Runs a handler under the handler convention (codes 20, 90, 10).
  template <typename F>
  void Handle(F&& handler) {
    try {
      handler();
    } catch (...) {
      ReportFatalError(app::FatalCodeOf(std::current_exception()));
    }
  }

  // A refusal: the warning box (caption 58059), then this page shown and `field` focused.
  void Refuse(const QString& text, QWidget* field);
  QWidget* Item(int id) const;

  CSetProperty& sheet() { return sheet_; }
  const CSetProperty& sheet() const { return sheet_; }
  EditorHost& host();

 private:
  const int dialog_id_;
  CSetProperty& sheet_;
  bool created_ = false;
  bool valid_ = false;
};

// Sets the sheet's message-box-open flag for the life of the object (a check's boxes).
class MessageBoxOpenScope {
 public:
  explicit MessageBoxOpenScope(EditorHost& host) : host_(host) { host_.SetMessageBoxOpen(true); }
  ~MessageBoxOpenScope() { host_.SetMessageBoxOpen(false); }
  MessageBoxOpenScope(const MessageBoxOpenScope&) = delete;
  MessageBoxOpenScope& operator=(const MessageBoxOpenScope&) = delete;

 private:
  EditorHost& host_;
};

// The warning box of the editor's checks: caption 58059, warning icon, OK.
void ShowWarning(QWidget* owner, const QString& text);

}  // namespace tovix::editor
