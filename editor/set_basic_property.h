// `CSetBasicProperty`: page 0 of the profile editor, "Basic Setting" (dialog 131): the
// profile's name, network name, network mode, band, Peer-to-Peer start band, channel,
// power save, transmit power, preamble and HotSpot URL. What is open depends on each
// other, on the board class and on the card's regulatory domain code.
#pragma once

#include <QStringList>
#include <vector>

#include "editor/base_property_page.h"
#include "editor/profile_values.h"

class QComboBox;
class QLineEdit;

namespace tovix::ui {
class CRestrictedEdit;
}

namespace tovix::editor {

// The string ids of the channel list shown for a band and regulatory domain: "Auto
// Selection" first. `use_5ghz` picks the 5 GHz lists (16, 48, 64); the 2.4 GHz list is
// offered under 16, 48, 64 and 96; otherwise "Auto Selection" alone.
std::vector<int> ChannelListStrings(bool use_5ghz, std::int32_t domain);

class CSetBasicProperty : public CBasePropertyPage {
  Q_OBJECT

 public:
  explicit CSetBasicProperty(CSetProperty& sheet);

  BasicValues values;

  void OnOK() override;
  void Validate() override;
  void UpdateData(bool save) override;

  // Refills the channel list for the current band and domain and selects entry 0.
  void FillChannels();
  // Enables and fixes the lists by board class, band, network mode and domain.
  void UpdateStates();
  // The checks before the profile is accepted; refuses with a box and the focus on the field.
  bool CheckValues();

 protected:
  void OnInitDialog() override;
  QWidget* MakeControl(const resources::ControlTemplate& control, QWidget* parent) override;

 private:
  QComboBox* Combo(int id) const;
  // "select": the member and the list's selection together.
  void Select(int id, int& member, int index);
  // A channel list is in use that has entries for the current band.
  bool channel_list_open_ = false;
  QLineEdit* name_edit_ = nullptr;
  ui::CRestrictedEdit* ssid_edit_ = nullptr;
  // The SSID of the scanned network a new profile is made from, byte for byte: the field
  // only shows it (its filter would drop what it cannot hold, and an empty name joins any
  // network).
  std::string scan_ssid_;
  QLineEdit* url_edit_ = nullptr;
};

}  // namespace tovix::editor
