// The two small dialogs of the profile and group commands: what to add
// (`CAddKindDlg`, dialog 160) and the 5 GHz indoor-use warning (`CIndoorWarningDlg`,
// dialog 156).
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

#include "profiles/profile_store.h"
#include "profiles/wlan_profile.h"

namespace tovix::pages {

// "Additional Networks": a new profile (0) or a new group (1).
class CAddKindDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxProfiles = profiles::kMaxProfiles;
  static constexpr int kMaxGroups = profiles::kMaxGroups;

  CAddKindDlg(int profiles, int groups, QWidget* parent);
  int choice() const { return choice_; }

 protected:
  void accept() override;

 private:
  int choice_ = -1;
};

// "Warning": 5 GHz wireless LAN is for indoor use only, with "Never show this message
// again.".
class CIndoorWarningDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CIndoorWarningDlg(QWidget* parent);
  bool never_again() const;

  // Whether the warning is due: the regulatory domain is 64 and "11aNeverNortice" is off,
  // for a profile whose band is not 2.4 GHz only (`NetBand` 0), or for a wireless-mode
  // index other than 2 (2.4 GHz only).
  static bool NeedsIndoorWarning(std::int32_t regulatory_domain, bool never_notice,
                                 const profiles::WlanProfile* profile);
  static bool NeedsIndoorWarning(std::int32_t regulatory_domain, bool never_notice,
                                 int wireless_mode_index);
};

}  // namespace tovix::pages
