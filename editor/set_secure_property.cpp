/*
 * Edits a profile's security: five keys with a priority key, a login for dynamic mode, or the
 * fields of the newer modes shown in the same place. UpdateData moves everything between the
 * controls and values in either direction, and UpdateStates derives from values what is visible
 * and enabled. Handlers therefore save first, change values, and then refresh the controls. Keys
 * are addressed by a code, 0 for the unique key and 1 to 4 for the shared ones, which indexes the
 * id tables, forms_ and values.keys alike. On OK or Connect, CheckKeys saves once more and refuses
 * the first problem it finds.
 */
#include "editor/set_secure_property.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "editor/ansi_text.h"
#include "editor/set_property.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "ui/restricted_edit.h"

namespace tovix::editor {

namespace {

// Ids are unique only within one dialog: 1012 is the password here and a check box on the IP page.
constexpr int kIdMode = 1007, kIdPriority = 1008, kIdLeap = 1186, kIdUser = 1011,
              kIdPassword = 1012, kIdGroupBox = 1061, kIdPriorityLabel = 1062, kIdUserLabel = 1167,
              kIdPasswordLabel = 1168;
// Per key (unique, shared 1-4): length list, ASC and HEX buttons, key edit.
constexpr int kLength[kKeyCount] = {1009, 1027, 1015, 1019, 1023};
// The button ids form no regular series, so a key's controls must be looked up by code in these
// tables and not computed.
constexpr int kAsc[kKeyCount] = {1058, 1060, 1016, 1020, 1024};
constexpr int kHex[kKeyCount] = {1059, 1013, 1017, 1021, 1025};
constexpr int kKey[kKeyCount] = {1010, 1014, 1018, 1022, 1026};
// Today's security.
constexpr int kIdPassphrase = 1202, kIdEapMethod = 1204, kIdInner = 1206, kIdIdentity = 1208,
              kIdAnonymous = 1210, kIdEapPassword = 1212, kIdServerCheck = 1214, kIdDomain = 1216,
              kIdCaCert = 1218, kIdBrowse = 1219;
constexpr int kPersonalIds[] = {1201, 1202};
constexpr int kEnterpriseIds[] = {1203, 1204, 1205, 1206, 1207, 1208, 1209, 1210, 1211,
                                  1212, 1213, 1214, 1215, 1216, 1217, 1218, 1219};
constexpr int kInnerMschapv2Row = 0, kInnerPapRow = 1;  // positions in the inner list
constexpr int kModalDialog = 1;
// The longest secret the store scrambles.
constexpr int kEapPasswordMax = 120;

std::size_t At(int code) {
  return static_cast<std::size_t>(code);
}

}  // namespace

void CPriorityCombo::showPopup() {
  // The signal goes out before the list opens, so the page can refill it with the keys typed up to
  // now.
  emit AboutToOpen();
  QComboBox::showPopup();
}

CSetSecureProperty::CSetSecureProperty(CSetProperty& sheet)
    : CBasePropertyPage(resources::kDialogEncryption, sheet) {}

// Every edit later cast to CRestrictedEdit has to be listed here; OnInitDialog and KeyEdit cast
// without checking.
QWidget* CSetSecureProperty::MakeControl(const resources::ControlTemplate& c, QWidget* parent) {
  if (c.id == kIdPriority) return new CPriorityCombo(parent);
  if (c.id == kIdPassword || c.id == kIdPassphrase || c.id == kIdEapPassword)
    return new ui::CRestrictedEdit(parent);
  for (const int id : kKey)
    if (c.id == id) return new ui::CRestrictedEdit(parent);
  return nullptr;
}

QComboBox* CSetSecureProperty::Combo(int id) const {
  return static_cast<QComboBox*>(Item(id));
}

ui::CRestrictedEdit* CSetSecureProperty::KeyEdit(int code) const {
  return static_cast<ui::CRestrictedEdit*>(Item(kKey[code]));
}

// Relies on the five string ids being consecutive: code 3 loads kStrUniqueKey + 3, "Shared Key 3".
QString CSetSecureProperty::KeyName(int code) const {
  // "Unique Key", then "Shared Key 1" ... 4
  return resources::LoadString(resources::kStrUniqueKey + code);
}

// Reads the basic page's stored member and not its list, so it is as current as that page's last
// save.
bool CSetSecureProperty::AccessPointMode() const {
  return sheet().basic().values.network_mode == 0;
}

void CSetSecureProperty::OnInitDialog() {
  CBasePropertyPage::OnInitDialog();
  priority_ = static_cast<CPriorityCombo*>(Item(kIdPriority));
  leap_ = static_cast<QCheckBox*>(Item(kIdLeap));
  user_ = static_cast<QLineEdit*>(Item(kIdUser));
  password_ = static_cast<ui::CRestrictedEdit*>(Item(kIdPassword));
  user_->setMaxLength(128);
  password_->setMaxLength(128);
  password_->SetMode(ui::CRestrictedEdit::kPrintable);
  password_->SetPasswordStyle(true);
  passphrase_ = static_cast<ui::CRestrictedEdit*>(Item(kIdPassphrase));
  passphrase_->setMaxLength(64);
  // Passphrases and passwords of today may hold spaces.
  passphrase_->SetMode(ui::CRestrictedEdit::kPrintableSpace);
  passphrase_->SetPasswordStyle(true);
  eap_password_ = static_cast<ui::CRestrictedEdit*>(Item(kIdEapPassword));
  eap_password_->setMaxLength(kEapPasswordMax);
  eap_password_->SetMode(ui::CRestrictedEdit::kPrintableSpace);
  eap_password_->SetPasswordStyle(true);
  for (const int id : {kIdIdentity, kIdAnonymous, kIdDomain})
    static_cast<QLineEdit*>(Item(id))->setMaxLength(static_cast<int>(card::kEapTextWidth) - 1);
  static_cast<QLineEdit*>(Item(kIdCaCert))->setMaxLength(static_cast<int>(card::kEapPathWidth) - 1);
  // Must come before UpdateData(false), which selects the mode by the item data set here.
  FillModeList();

  for (int code = 0; code < kKeyCount; ++code) {
    forms_[code] = new QButtonGroup(this);
    forms_[code]->addButton(static_cast<QRadioButton*>(Item(kAsc[code])), 0);
    forms_[code]->addButton(static_cast<QRadioButton*>(Item(kHex[code])), 1);
    KeyValues& key = values.keys[At(code)];
    // Only 0 (ASC) and 1 (HEX) have a button, so any other stored form becomes ASC before the
    // buttons are set.
    if (key.form != 0 && key.form != 1) key.form = 0;
    // The list works with an index while the profile keeps bits; CheckKeys converts back with
    // KeyBits.
    key.length_index = KeyLengthIndex(key.bits);
    KeyEdit(code)->SetPasswordStyle(true);
    KeyEdit(code)->SetMode(key.form == 1 ? ui::CRestrictedEdit::kHex
                                         : ui::CRestrictedEdit::kPrintable);
    ApplyLimit(code);
  }
  UpdateData(false);
  FillPriorityList();
  UpdateStates();

  // Connected after the first fill. The activated signal comes only from a user's choice, so the
  // setCurrentIndex calls in UpdateData do not start these handlers again.
  for (const int id : {kIdEapMethod, kIdServerCheck}) {
    connect(Combo(id), &QComboBox::activated, this, [this] {
      Handle([this] {
        UpdateData(true);
        UpdateStates();
      });
    });
  }
  connect(static_cast<QPushButton*>(Item(kIdBrowse)), &QPushButton::clicked, this,
          [this] { Handle([this] { OnBrowseCertificate(); }); });
  connect(Combo(kIdMode), &QComboBox::activated, this, [this] {
    Handle([this] {
      UpdateData(true);
      UpdateStates();
    });
  });
  connect(leap_, &QCheckBox::clicked, this, [this] {
    Handle([this] {
      UpdateData(true);
      UpdateStates();
    });
  });
  for (int code = 0; code < kKeyCount; ++code) {
    // On the toggle, not the click: a screen reader's toggle action changes the form without
    // a click. Setting the buttons from the values toggles nothing new and is passed over.
    connect(forms_[code], &QButtonGroup::idToggled, this, [this, code](int id, bool checked) {
      // Going from ASC to HEX reports (0, false) and then (1, true). Only the second passes,
      // because the stored form is still 0. When UpdateData sets a button from values, the id
      // equals the stored form and nothing runs.
      if (checked && id != values.keys[At(code)].form)
        Handle([this, code] { OnFormChanged(code); });
    });
    connect(Combo(kLength[code]), &QComboBox::activated, this,
            [this, code] { Handle([this, code] { OnLengthChanged(code); }); });
  }
  connect(priority_, &CPriorityCombo::AboutToOpen, this, [this] {
    Handle([this] {
      UpdateData(true);
      FillPriorityList();
    });
  });
  connect(priority_, &QComboBox::activated, this, [this] {
    Handle([this] {
      UpdateData(true);
      const int row = priority_->currentIndex();
      // Keeps the key's code and not its row, because rows shift whenever a key is filled or
      // emptied.
      values.priority_key = row < 0 ? -1 : priority_->itemData(row).toInt();
    });
  });
}

// Each entry carries its mode number as item data. Modes the card lacks are left out, so beyond
// the template's entries a row number says nothing about the mode.
void CSetSecureProperty::FillModeList() {
  QComboBox* list = Combo(kIdMode);
  // The template's three keep their texts; today's follow when the card has them.
  for (int mode = 0; mode < list->count(); ++mode) list->setItemData(mode, mode);
  const int original = list->count();
  for (int mode = kModeSuiteBase + 1; mode <= kModeLast; ++mode) {
    // The profile's own mode is listed even when the card does not offer it. Otherwise findData
    // would return -1, and the next save would overwrite the stored mode with -1.
    if (CardOffersMode(sheet().card_suites, mode) || mode == values.encryption_mode)
      list->addItem(resources::LoadString(ModeString(mode)), mode);
  }
  // Today's names are longer than the template's list is wide: it grows to show them.
  if (list->count() > original) {
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    list->resize(std::max(list->width(), list->sizeHint().width()), list->height());
  }
}

void CSetSecureProperty::OnBrowseCertificate() {
  // Saves the typed fields first, since the UpdateData(false) at the end writes every control from
  // values.
  UpdateData(true);
  QFileDialog dialog(this, resources::LoadString(resources::kStrCertificateCaption),
                     FromAnsi(values.eap_ca_cert),
                     resources::LoadString(resources::kStrCertificateFilter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  // On the sheet's modal stack, so that the program's end closes it before the editor.
  host().PushModal(kModalDialog, &dialog);
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  // Popped before the early return, so the modal stack is balanced when the user cancels too.
  host().PopModal();
  if (!chosen) return;
  values.eap_ca_cert = ToAnsi(dialog.selectedFiles().front());
  // Choosing a file also switches the server check to the certificate, which keeps the file's
  // fields enabled in UpdateStates.
  values.server_check = 1;
  UpdateData(false);
  UpdateStates();
}

// Uses the form and length in values, so both must be saved before the call.
void CSetSecureProperty::ApplyLimit(int code) {
  const KeyValues& key = values.keys[At(code)];
  KeyEdit(code)->setMaxLength(KeyLimit(key.form, key.length_index));
}

void CSetSecureProperty::OnFormChanged(int code) {
  UpdateData(true);
  // A text typed in one form is not carried over to the other. The edit is emptied before its mode
  // and limit change, so neither is applied to old characters.
  values.keys[At(code)].text.clear();
  UpdateData(false);
  KeyEdit(code)->SetMode(values.keys[At(code)].form == 1 ? ui::CRestrictedEdit::kHex
                                                         : ui::CRestrictedEdit::kPrintable);
  ApplyLimit(code);
}

void CSetSecureProperty::OnLengthChanged(int code) {
  UpdateData(true);
  // CheckKeys accepts a key only at exactly the selected length, so a new length starts from an
  // empty key.
  values.keys[At(code)].text.clear();
  ApplyLimit(code);
  UpdateData(false);
}

void CSetSecureProperty::OnSetActive() {
  // Read before the base call, which creates the controls on the first activation. OnInitDialog
  // has just filled them then, so saving them back is needed only on later visits.
  const bool first = !created();
  CBasePropertyPage::OnSetActive();
  if (!first) UpdateData(true);
  FillPriorityList();
  UpdateStates();
}

// The unique key is offered only in network mode 0, so a change of mode adds it to the priority
// list or removes it and switches its controls.
void CSetSecureProperty::OnNetworkModeChanged() {
  FillPriorityList();
  UpdateStates();
}

void CSetSecureProperty::UpdateData(bool save) {
  if (save) {
    const int row = Combo(kIdMode)->currentIndex();
    // The item data gives the mode; with no selection the mode becomes -1.
    values.encryption_mode = row < 0 ? row : Combo(kIdMode)->itemData(row).toInt();
    values.priority_index = priority_->currentIndex();
    for (int code = 0; code < kKeyCount; ++code) {
      KeyValues& key = values.keys[At(code)];
      key.form = forms_[code]->checkedId();
      key.text = ToAnsi(KeyEdit(code)->text());
      key.length_index = Combo(kLength[code])->currentIndex();
    }
    values.leap_enabled = leap_->isChecked();
    values.leap_user = ToAnsi(user_->text());
    values.leap_password = ToAnsi(password_->text());
    values.passphrase = ToAnsi(passphrase_->text());
    // The row itself is saved as the value, here and for the inner method and the server check.
    // The order of these lists must therefore agree with the card constants that the load branch
    // compares with. No selection counts as row 0.
    values.eap_method = std::max(0, Combo(kIdEapMethod)->currentIndex());
    values.eap_inner = std::max(0, Combo(kIdInner)->currentIndex());
    values.eap_identity = ToAnsi(static_cast<QLineEdit*>(Item(kIdIdentity))->text());
    values.eap_anonymous_identity = ToAnsi(static_cast<QLineEdit*>(Item(kIdAnonymous))->text());
    values.eap_password = ToAnsi(eap_password_->text());
    values.server_check = std::max(0, Combo(kIdServerCheck)->currentIndex());
    values.eap_domain = ToAnsi(static_cast<QLineEdit*>(Item(kIdDomain))->text());
    values.eap_ca_cert = ToAnsi(static_cast<QLineEdit*>(Item(kIdCaCert))->text());
  } else {
    Combo(kIdMode)->setCurrentIndex(Combo(kIdMode)->findData(values.encryption_mode));
    priority_->setCurrentIndex(values.priority_index);
    for (int code = 0; code < kKeyCount; ++code) {
      const KeyValues& key = values.keys[At(code)];
      // button returns null for an id outside the group, in which case the buttons stay as they
      // are.
      if (QAbstractButton* form = forms_[code]->button(key.form)) form->setChecked(true);
      Combo(kLength[code])->setCurrentIndex(key.length_index);
      KeyEdit(code)->SetText(FromAnsi(key.text));
    }
    leap_->setChecked(values.leap_enabled);
    user_->setText(FromAnsi(values.leap_user));
    password_->SetText(FromAnsi(values.leap_password));
    passphrase_->SetText(FromAnsi(values.passphrase));
    Combo(kIdEapMethod)->setCurrentIndex(values.eap_method == card::kEapTtls ? 1 : 0);
    QComboBox* inner = Combo(kIdInner);
    // Rebuilt on every load because PAP is offered only with TTLS. Switching from TTLS with PAP to
    // the other method selects row 0, and the next save stores that, so returning to TTLS shows
    // MSCHAPv2.
    inner->clear();
    inner->addItem(QStringLiteral("MSCHAPv2"));
    if (values.eap_method == card::kEapTtls) inner->addItem(QStringLiteral("PAP"));
    inner->setCurrentIndex(values.eap_method == card::kEapTtls &&
                                   values.eap_inner == card::kInnerPap
                               ? kInnerPapRow
                               : kInnerMschapv2Row);
    static_cast<QLineEdit*>(Item(kIdIdentity))->setText(FromAnsi(values.eap_identity));
    static_cast<QLineEdit*>(Item(kIdAnonymous))->setText(FromAnsi(values.eap_anonymous_identity));
    eap_password_->SetText(FromAnsi(values.eap_password));
    Combo(kIdServerCheck)->setCurrentIndex(values.server_check == 1 ? 1 : 0);
    static_cast<QLineEdit*>(Item(kIdDomain))->setText(FromAnsi(values.eap_domain));
    static_cast<QLineEdit*>(Item(kIdCaCert))->setText(FromAnsi(values.eap_ca_cert));
  }
}

// Lists only keys that have text, with the code as item data: with shared keys 2 and 4 filled
// outside network mode 0, rows 0 and 1 carry codes 2 and 4. It reads values, so freshly typed keys
// appear only after a save.
void CSetSecureProperty::FillPriorityList() {
  priority_->clear();
  if (AccessPointMode() && !values.keys[kUniqueKey].text.empty())
    priority_->addItem(KeyName(kUniqueKey), kUniqueKey);
  for (int code = 1; code < kKeyCount; ++code)
    if (!values.keys[At(code)].text.empty()) priority_->addItem(KeyName(code), code);
  // QComboBox selects the first item added to an empty list; this undoes that, so a missing
  // priority key is not replaced silently.
  priority_->setCurrentIndex(-1);
  // If the chosen key has been emptied, nothing is selected, but priority_key stays and the choice
  // returns once the key has text again.
  values.priority_index = priority_->findData(values.priority_key);
  if (values.priority_key < 0) values.priority_index = -1;
  priority_->setCurrentIndex(values.priority_index);
}

// Works from values alone. A nonzero suite hides the key and login controls and shows those for a
// passphrase or an enterprise login; with suite 0 the key controls are visible and mode 0 disables
// them.
void CSetSecureProperty::UpdateStates() {
  const int mode = values.encryption_mode;
  // Today's modes show their own fields in the keys' place.
  const int suite = SuiteOfMode(mode);
  const bool today = suite != 0;
  for (const int id :
       {kIdPriority, kIdPriorityLabel, 1164, 1165, 1166, 1158, 1159, 1160, 1161, 1162, 1163})
    Item(id)->setVisible(!today);
  for (int code = 0; code < kKeyCount; ++code)
    for (const int id : {kLength[code], kAsc[code], kHex[code], kKey[code]})
      Item(id)->setVisible(!today);
  // LEAP belongs to the original's Dynamic Setting: out of sight beside today's login.
  for (const int id : {kIdLeap, kIdUserLabel, kIdUser, kIdPasswordLabel, kIdPassword})
    Item(id)->setVisible(!today);
  for (const int id : kPersonalIds) Item(id)->setVisible(card::IsPersonal(suite));
  for (const int id : kEnterpriseIds) Item(id)->setVisible(card::IsEnterprise(suite));
  // The reload rebuilds the inner list for the chosen method. It writes every control, so text not
  // yet saved into values is replaced.
  if (card::IsEnterprise(suite)) {
    // PAP only inside TTLS's tunnel; the server is checked one way or the other.
    UpdateData(false);
    const bool by_file = values.server_check == 1;
    for (const int id : {1217, kIdCaCert, kIdBrowse}) Item(id)->setEnabled(by_file);
  }
  const bool on = mode != 0 && !today;
  priority_->setEnabled(on);
  Item(kIdPriorityLabel)->setEnabled(on);
  Item(kIdGroupBox)->setEnabled(on || (today && suite != card::kProfileOwe));
  const bool unique = on && AccessPointMode();
  for (int code = 0; code < kKeyCount; ++code) {
    // The unique key needs network mode 0 as well as a key mode; the shared keys need only the key
    // mode.
    const bool enabled = code == kUniqueKey ? unique : on;
    for (const int id : {kLength[code], kAsc[code], kHex[code], kKey[code]})
      Item(id)->setEnabled(enabled);
  }
  for (int id = 1158; id <= 1166; ++id) Item(id)->setEnabled(on);
  const bool dynamic = mode == 2;
  leap_->setEnabled(dynamic);
  // The login fields open only in mode 2 with the LEAP box checked, the same condition under which
  // CheckKeys demands a user and a password.
  const bool login = dynamic && values.leap_enabled;
  for (const int id : {kIdUserLabel, kIdUser, kIdPasswordLabel, kIdPassword})
    Item(id)->setEnabled(login);
  FillPriorityList();
}

// Expects values to be freshly saved, as CheckKeys does before calling. Suites that are neither
// personal nor enterprise pass without a check.
bool CSetSecureProperty::CheckTodaysSecurity() {
  const int suite = SuiteOfMode(values.encryption_mode);
  if (card::IsPersonal(suite) && !PassphraseAcceptable(values.passphrase)) {
    Refuse(resources::LoadString(resources::kStrBadPassphrase), passphrase_);
    return false;
  }
  if (!card::IsEnterprise(suite)) return true;
  if (values.eap_identity.empty()) {
    Refuse(resources::LoadString(resources::kStrNoIdentity), Item(kIdIdentity));
    return false;
  }
  if (values.eap_password.empty()) {
    Refuse(resources::LoadString(resources::kStrNoEapPassword), eap_password_);
    return false;
  }
  // A login sent to a server nobody checked is a login given away: no profile skips it.
  if (values.server_check == 0 && values.eap_domain.empty()) {
    Refuse(resources::LoadString(resources::kStrNoServerCheck), Item(kIdDomain));
    return false;
  }
  // With the certificate chosen the domain may stay empty; with server check 0 it is the domain
  // that is required.
  if (values.server_check == 1) {
    if (values.eap_ca_cert.empty()) {
      Refuse(resources::LoadString(resources::kStrNoServerCheck), Item(kIdCaCert));
      return false;
    }
    if (!QFileInfo(FromAnsi(values.eap_ca_cert)).isReadable()) {
      Refuse(resources::LoadString(resources::kStrCertificateUnreadable), Item(kIdCaCert));
      return false;
    }
  }
  return true;
}

bool CSetSecureProperty::CheckKeys() {
  MessageBoxOpenScope box_open(host());
  UpdateData(true);
  // The newer modes leave here, so their profiles keep the key bits and priority key they came
  // with.
  if (SuiteOfMode(values.encryption_mode) != 0) return CheckTodaysSecurity();
  bool result = true;
  for (KeyValues& key : values.keys) key.bits = KeyBits(key.length_index);
  const int mode = values.encryption_mode;
  const bool ap = AccessPointMode();
  const auto length = [this](int code) {
    return static_cast<int>(values.keys[At(code)].text.size());
  };
  const auto limit = [this](int code) {
    const KeyValues& key = values.keys[At(code)];
    return KeyLimit(key.form, key.length_index);
  };
  // Complete means exactly as long as the form and length allow: with a limit of 13, 12 characters
  // are not enough.
  const auto complete = [&](int code) { return length(code) == limit(code); };

  // A unique key left over from network mode 0 does not count in another mode, where its field is
  // disabled.
  bool any_key = ap && length(kUniqueKey) > 0;
  for (int code = 1; code < kKeyCount; ++code) any_key = any_key || length(code) > 0;
  const int row = priority_->currentIndex();
  // Mode 2 may go without any key, but once a key is typed or a priority is selected it follows
  // the same rules as the other key modes.
  const bool dynamic_without_keys = mode == 2 && !any_key && row < 0;

  const auto refuse = [&](const QString& text, QWidget* field) {
    Refuse(text, field);
    result = false;
  };
  if (!dynamic_without_keys && mode != 0) {
    if (row < 0) {
      refuse(resources::LoadString(resources::kStrNoPriorityKey), priority_);
      return result;
    }
    // The chosen row leads to the key's code, and that key must be complete before any other is
    // looked at.
    const int code = priority_->itemData(row).toInt();
    values.priority_key = code;
    if (!complete(code)) {
      refuse(
          resources::FormatMessage(resources::LoadString(resources::kStrBadKey), {KeyName(code)}),
          KeyEdit(code));
      return result;
    }
    // A unique key as priority also needs at least one complete shared key. If none is, the focus
    // goes to Shared Key 1.
    if (code == kUniqueKey) {
      bool shared = false;
      for (int n = 1; n < kKeyCount; ++n) shared = shared || complete(n);
      if (!shared) {
        refuse(resources::LoadString(resources::kStrApNeedsSharedKey), KeyEdit(1));
        return result;
      }
    }
  }
  if (mode == 2 && values.leap_enabled) {
    if (values.leap_user.empty()) {
      refuse(resources::LoadString(resources::kStrLeapNoUser), user_);
      return result;
    }
    if (values.leap_password.empty()) {
      refuse(resources::LoadString(resources::kStrLeapNoPassword), password_);
      return result;
    }
  }
  if (mode != 0) {
    // A key begun but not finished (the unique key only where it is offered).
    for (int code = ap ? 0 : 1; code < kKeyCount; ++code) {
      if (length(code) > 0 && length(code) < limit(code)) {
        refuse(
            resources::FormatMessage(resources::LoadString(resources::kStrBadKey), {KeyName(code)}),
            KeyEdit(code));
        break;
      }
    }
  }
  return result;
}

// Unlike the IP page, this does not test created(): the sheet activates a page without controls
// before calling it.
void CSetSecureProperty::OnOK() {
  if (CheckKeys())
    CBasePropertyPage::OnOK();
  else
    set_valid(false);
}

// Connect calls Validate where OK calls OnOK, so both apply the same checks.
void CSetSecureProperty::Validate() {
  OnOK();
}

}  // namespace tovix::editor
