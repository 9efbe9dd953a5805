// `CSetProperty`: the modal property sheet in which the user creates or changes one
// profile ("Detail Setting"). Pages: Basic Setting, Encryption Setting and, with
// "IpSwitching" on, IP Setting. The opener fills the pages' members (`SetValues`, or
// `LoadProfile` for a stored profile), runs the sheet, and after OK reads the members
// back (`Values`, `StoreProfile`) together with `connect_pressed` and `closed_for_exit`.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "editor/editor_host.h"
#include "editor/profile_values.h"
#include "editor/set_basic_property.h"
#include "editor/set_ip_property.h"
#include "editor/set_secure_property.h"
#include "platform/card/driver_contract.h"
#include "profiles/wlan_profile.h"

class QPushButton;
class QTabWidget;

namespace tovix::frame {
class PopupClickThrough;
}

namespace tovix::editor {

// Posted by a page's Enter key: the editor's Connect.
inline constexpr std::uint32_t kMsgEnterConnect = 0x0C03;

inline constexpr int kIdConnectButton = 1157;
inline constexpr int kIdOkButton = 1180;
inline constexpr int kIdCancelButton = 2;

class CSetProperty : public QDialog {
  Q_OBJECT

 public:
  // `caption_id`: the sheet's caption string (58141 "Detail Setting").
  CSetProperty(int caption_id, EditorHost& host, QWidget* parent = nullptr);
  ~CSetProperty() override;

  EditorHost& host() { return host_; }

  // --- what the opener sets before the run
  int edited_index = -1;  // the edited row of the profile list; -1 a new profile
  const ProfileRows* profile_list = nullptr;
  bool is_new = false;
  bool editable = true;    // false: taken over from a scanned network
  bool is_in_use = false;  // the profile in use: OK is disabled
  int board_class = 0;     // 1: the board is fixed to 5 GHz
  std::uint32_t card_suites = card::kOriginalAbilities.suites;  // what the card can do

  // --- what the opener reads after it
  bool connect_pressed() const { return connect_pressed_; }
  bool closed_for_exit() const { return closed_for_exit_; }

  CSetBasicProperty& basic() { return basic_; }
  const CSetBasicProperty& basic() const { return basic_; }
  CSetSecureProperty& secure() { return secure_; }
  CSetIpProperty& ip() { return ip_; }

  // The pages' members, all at once.
  void SetValues(const EditorValues& values);
  EditorValues Values() const;
  // A stored profile's values into the members / the members into a profile (the
  // channel through the current regulatory domain's list).
  void LoadProfile(const profiles::WlanProfile& profile);
  void StoreProfile(profiles::WlanProfile& profile);

  // The pages added, in order (the IP page only once the sheet opened with it).
  const std::vector<CBasePropertyPage*>& pages() const { return pages_; }
  void SetActivePage(CBasePropertyPage* page);
  CBasePropertyPage* ActivePage() const;

  QPushButton* connect_button() const { return connect_button_; }
  QPushButton* ok_button() const { return ok_button_; }

  // The main sheet's Exit: ends the editor with cancel.
  void CloseForExit();

  // Connect (button 1157, or Enter in a page) and OK (button 1180).
  void OnConnect();
  void OnOK();
  // The basic page's network mode changed: the encryption page adjusts.
  void OnNetworkModeChanged();
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnInitDialog();
  void Activate(CBasePropertyPage* page);
  void WatchKeys(QWidget* widget);
  template <typename F>
  void Handle(F&& handler);

  EditorHost& host_;
  CSetBasicProperty basic_;
  CSetIpProperty ip_;
  CSetSecureProperty secure_;
  std::vector<CBasePropertyPage*> pages_;
  QTabWidget* tabs_ = nullptr;
  QPushButton* connect_button_ = nullptr;
  QPushButton* ok_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  CBasePropertyPage* active_ = nullptr;
  // While the editor shows: a click on its buttons also counts when it closes an open list.
  std::unique_ptr<frame::PopupClickThrough> click_through_;
  bool opened_ = false;
  bool connect_pressed_ = false;
  bool closed_for_exit_ = false;
};

}  // namespace tovix::editor
