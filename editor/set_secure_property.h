// `CSetSecureProperty`: page 1 of the profile editor, "Encryption Setting" (dialog 154):
// encryption off, static or dynamic keys; one unique and four shared keys, each 40, 104
// or 128 bits as characters or hexadecimal digits; the priority key used for sending; the
// LEAP login. Keys and the password stay as entered here (shown masked); the store
// scrambles them.
#pragma once

#include <QComboBox>

#include "editor/base_property_page.h"
#include "editor/profile_values.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;

namespace tovix::ui {
class CRestrictedEdit;
}

namespace tovix::editor {

// The priority list: opening it first takes in the keys typed meanwhile.
class CPriorityCombo : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  void showPopup() override;

 signals:
  void AboutToOpen();
};

class CSetSecureProperty : public CBasePropertyPage {
  Q_OBJECT

 public:
  explicit CSetSecureProperty(CSetProperty& sheet);

  SecureValues values;

  void OnOK() override;
  void Validate() override;
  void OnSetActive() override;
  void UpdateData(bool save) override;

  // The basic page's network mode changed.
  void OnNetworkModeChanged();
  void FillPriorityList();
  void UpdateStates();
  // The checks of the keys and the LEAP login; refuses with a box and the focus on the field.
  bool CheckKeys();

  // The edit of key `code` (0 unique, 1-4 shared).
  ui::CRestrictedEdit* KeyEdit(int code) const;

 protected:
  void OnInitDialog() override;
  QWidget* MakeControl(const resources::ControlTemplate& control, QWidget* parent) override;

 private:
  bool AccessPointMode() const;
  // The list's entries: the original three, then today's modes the card can do.
  void FillModeList();
  bool CheckTodaysSecurity();
  void OnBrowseCertificate();
  // A key's form or length changed: the key is emptied and its edit takes the new limit.
  void OnFormChanged(int code);
  void OnLengthChanged(int code);
  void ApplyLimit(int code);
  QComboBox* Combo(int id) const;
  QString KeyName(int code) const;

  QButtonGroup* forms_[kKeyCount] = {};
  CPriorityCombo* priority_ = nullptr;
  QCheckBox* leap_ = nullptr;
  QLineEdit* user_ = nullptr;
  ui::CRestrictedEdit* password_ = nullptr;
  ui::CRestrictedEdit* passphrase_ = nullptr;
  ui::CRestrictedEdit* eap_password_ = nullptr;
};

}  // namespace tovix::editor
