/*
 * Builds two small dialogs from their templates and reads the user's answer back from the radio
 * buttons and the check box. The answers are plain values, so the caller acts on them after the
 * dialog closes; the rule that decides whether the indoor warning is due needs no dialog at all.
 */
#include "pages/network_dialogs.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "resources/dialog_templates.h"
#include "resources/string_table.h"
#include "winframe/dialog_builder.h"

namespace tovix::pages {

namespace {

constexpr int kIdNewProfile = 1038;
constexpr int kIdNewGroup = 1039;
constexpr int kIdNeverAgain = 1182;
constexpr std::int32_t kDomainJapan = 64;

// Null when the control is missing or of another type, so each caller tests the result.
template <class T>
T* Item(const QWidget* dialog, int id) {
  return qobject_cast<T*>(frame::DialogItem(dialog, id));
}

}  // namespace

CAddKindDlg::CAddKindDlg(int profiles, int groups, QWidget* parent) : QDialog(parent) {
  frame::BuildDialogWindow(this, resources::kDialogAddKind);
  auto* profile = Item<QRadioButton>(this, kIdNewProfile);
  auto* group = Item<QRadioButton>(this, kIdNewGroup);
  if (profile == nullptr || group == nullptr) return;
  // At the profile limit only a group can be chosen; below both limits a new profile is
  // preselected.
  if (profiles >= kMaxProfiles) {
    profile->setEnabled(false);
    group->setChecked(true);
  } else if (groups < kMaxGroups) {
    profile->setChecked(true);
  } else {
    group->setEnabled(false);
    profile->setChecked(true);
  }
}

void CAddKindDlg::accept() {
  const auto* profile = Item<QRadioButton>(this, kIdNewProfile);
  choice_ = profile != nullptr && profile->isChecked() ? 0 : 1;
  QDialog::accept();
}

CIndoorWarningDlg::CIndoorWarningDlg(QWidget* parent) : QDialog(parent) {
  frame::BuildDialogWindow(this, resources::kDialogIndoorWarning);
}

bool CIndoorWarningDlg::never_again() const {
  const auto* box = Item<QCheckBox>(this, kIdNeverAgain);
  return box != nullptr && box->isChecked();
}

// Without a profile no warning is due, and the null test comes before the band is read.
bool CIndoorWarningDlg::NeedsIndoorWarning(std::int32_t domain, bool never_notice,
                                           const profiles::WlanProfile* profile) {
  return domain == kDomainJapan && profile != nullptr && profile->NetBand != 0 && !never_notice;
}

bool CIndoorWarningDlg::NeedsIndoorWarning(std::int32_t domain, bool never_notice,
                                           int wireless_mode_index) {
  return domain == kDomainJapan && wireless_mode_index != 2 && !never_notice;
}

}  // namespace tovix::pages
