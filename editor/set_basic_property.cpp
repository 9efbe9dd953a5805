/*
 * Runs the Basic Setting page. The choices live twice, in the page's lists and in values, and
 * UpdateData copies between them in either direction. When the user picks a network mode, wireless
 * mode or band, the handler first saves the lists into values; FillChannels then rebuilds the
 * channel list, and UpdateStates enables controls and replaces choices the combination rules out.
 * Both work from values and the regulatory domain, UpdateStates also from the card's board class.
 * On OK, CheckValues saves once more and refuses the first problem it finds.
 */
#include "editor/set_basic_property.h"

#include <QComboBox>
#include <QLineEdit>

#include "adapter/link_status.h"
#include "appcore/platform_facts.h"
#include "editor/ansi_text.h"
#include "editor/set_property.h"
#include "platform/utf8_text.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "ui/restricted_edit.h"
#include "winframe/dialog_builder.h"

namespace tovix::editor {

namespace {

constexpr int kIdName = 1002, kIdSsid = 1003, kIdWirelessMode = 1004, kIdPowerSave = 1005,
              kIdAdHocBand = 1006, kIdUrl = 1010, kIdTurbo = 1011, kIdNetworkMode = 1028,
              kIdChannel = 1029, kIdScanMode = 1136, kIdTransmitPower = 1137, kIdPreamble = 1139,
              kIdQos = 1140, kIdTurboLabel = 1142;

constexpr int kDomainRestricted = 96;  // every country but the one coded 0x4A50

}  // namespace

// Row 0 is Auto Selection and the 5 GHz rows must follow the order of Channels5GHz, because
// IndexToChannel converts the chosen row: under domain 16 row 9 is channel 149. A domain without
// channels for the band leaves just row 0.
std::vector<int> ChannelListStrings(bool use_5ghz, std::int32_t domain) {
  std::vector<int> ids{resources::kStrChannelAutoSelection};
  if (use_5ghz) {
    switch (domain) {
      case 16:
        ids.insert(ids.end(), {resources::kStrChannelLabel36, resources::kStrChannelLabel40,
                               resources::kStrChannelLabel44, resources::kStrChannelLabel48,
                               resources::kStrChannelLabel52, resources::kStrChannelLabel56,
                               resources::kStrChannelLabel60, resources::kStrChannelLabel64,
                               resources::kStrChannelLabel149, resources::kStrChannelLabel153,
                               resources::kStrChannelLabel157, resources::kStrChannelLabel161});
        break;
      case 48:
        ids.insert(ids.end(), {resources::kStrChannelLabel36, resources::kStrChannelLabel40,
                               resources::kStrChannelLabel44, resources::kStrChannelLabel48,
                               resources::kStrChannelLabel52, resources::kStrChannelLabel56,
                               resources::kStrChannelLabel60, resources::kStrChannelLabel64});
        // Counts on the labels from 100 to 140 having consecutive string ids in channel order.
        for (int id = resources::kStrChannelLabel100; id <= resources::kStrChannelLabel140; ++id)
          ids.push_back(id);
        break;
      case 64:
        ids.insert(ids.end(), {resources::kStrChannelLabel34, resources::kStrChannelLabel38,
                               resources::kStrChannelLabel42, resources::kStrChannelLabel46});
        break;
      case adapter::kDomainOfToday:
        ids.insert(ids.end(), {resources::kStrChannelLabel36, resources::kStrChannelLabel40,
                               resources::kStrChannelLabel44, resources::kStrChannelLabel48,
                               resources::kStrChannelLabel149, resources::kStrChannelLabel153,
                               resources::kStrChannelLabel157, resources::kStrChannelLabel161,
                               resources::kStrChannelLabel165});
        break;
      default:
        break;
    }
  } else if (domain == 16 || domain == 48 || domain == 64 || domain == 96 ||
             domain == adapter::kDomainOfToday) {
    for (int id = resources::kStrChannelLabel1; id <= resources::kStrChannelLabel13; ++id)
      ids.push_back(id);
  }
  return ids;
}

CSetBasicProperty::CSetBasicProperty(CSetProperty& sheet)
    : CBasePropertyPage(resources::kDialogBasicSetting, sheet) {}

QWidget* CSetBasicProperty::MakeControl(const resources::ControlTemplate& c, QWidget* parent) {
  // OnInitDialog casts this control to CRestrictedEdit without a check, so it has to be created as
  // one here.
  if (c.id == kIdSsid) return new ui::CRestrictedEdit(parent);
  return nullptr;
}

QComboBox* CSetBasicProperty::Combo(int id) const {
  return static_cast<QComboBox*>(Item(id));
}

// Sets value and list together, so the next UpdateData(true) reads back the same choice. The
// activated signal fires only for the user's own picks, so this does not start the handlers again.
void CSetBasicProperty::Select(int id, int& member, int index) {
  member = index;
  Combo(id)->setCurrentIndex(index);
}

void CSetBasicProperty::OnInitDialog() {
  CBasePropertyPage::OnInitDialog();
  name_edit_ = static_cast<QLineEdit*>(Item(kIdName));
  ssid_edit_ = static_cast<ui::CRestrictedEdit*>(Item(kIdSsid));
  url_edit_ = static_cast<QLineEdit*>(Item(kIdUrl));
  name_edit_->setMaxLength(64);
  ssid_edit_->setMaxLength(32);
  url_edit_->setMaxLength(128);
  ssid_edit_->SetMode(ui::CRestrictedEdit::kPrintableSpace);
  // setMaxLength counts UTF-16 units, but an SSID holds at most 32 bytes, which UTF-8 text can
  // exceed with fewer characters.
  if (app::Facts().code_page == platform::kCodePageUtf8) ssid_edit_->SetUtf8(32);
  const bool editable = sheet().editable;
  // Must be set before UpdateData, which then shows this name as display text and saves these
  // exact bytes instead of reading the field back.
  if (!editable) scan_ssid_ = values.network_name;
  UpdateData(false);

  // Taken over from a scanned network: the network name is the network's, unless it had none.
  if (!editable) ssid_edit_->setEnabled(scan_ssid_.empty());
  Combo(kIdNetworkMode)->setEnabled(editable);
  Combo(kIdPowerSave)->setEnabled(editable);

  FillChannels();
  UpdateStates();
  // FillChannels has left the channel list at row 0; this puts the loaded channel back. For
  // AccessPoint, UpdateStates has already set it to 0.
  UpdateData(false);

  const auto on = [this](int id, auto&& handler) {
    connect(Combo(id), &QComboBox::activated, this, [this, handler] { Handle(handler); });
  };
  on(kIdNetworkMode, [this] {
    UpdateData(true);
    FillChannels();
    UpdateStates();
    sheet().OnNetworkModeChanged();
  });
  on(kIdWirelessMode, [this] {
    UpdateData(true);
    // UpdateStates goes first here: outside the restricted domain, choosing 5 GHz makes it set
    // adhoc_band to 0, and FillChannels needs that to list 5 GHz channels. Coming from 2.4 GHz the
    // band is still 1, so the other order would list channels 1 to 13.
    UpdateStates();
    FillChannels();
  });
  const auto band_or_turbo = [this] {
    UpdateData(true);
    // FillChannels goes first because UpdateStates reads channel_list_open_ to decide whether the
    // channel can be chosen.
    FillChannels();
    UpdateStates();
  };
  on(kIdAdHocBand, band_or_turbo);
  on(kIdTurbo, band_or_turbo);
}

void CSetBasicProperty::UpdateData(bool save) {
  struct Binding {
    int id;
    int BasicValues::*member;
  };
  static constexpr Binding kLists[] = {
      {kIdNetworkMode, &BasicValues::network_mode},
      {kIdPowerSave, &BasicValues::power_save},
      {kIdChannel, &BasicValues::channel},
      {kIdTurbo, &BasicValues::turbo},
      {kIdWirelessMode, &BasicValues::wireless_mode},
      {kIdTransmitPower, &BasicValues::transmit_power},
      {kIdScanMode, &BasicValues::scan_mode},
      {kIdQos, &BasicValues::qos},
      {kIdPreamble, &BasicValues::preamble},
      {kIdAdHocBand, &BasicValues::adhoc_band},
  };
  if (save) {
    values.profile_name = ToAnsi(name_edit_->text());
    values.network_name = scan_ssid_.empty() ? ToAnsi(ssid_edit_->text()) : scan_ssid_;
    values.hotspot_url = ToAnsi(url_edit_->text());
    for (const Binding& b : kLists) {
      // The hidden turbo list keeps the state's value (2: off), which it cannot show.
      if (b.id == kIdTurbo && Combo(b.id)->currentIndex() < 0) continue;
      values.*b.member = Combo(b.id)->currentIndex();
    }
  } else {
    name_edit_->setText(FromAnsi(values.profile_name));
    if (scan_ssid_.empty())
      ssid_edit_->SetText(FromAnsi(values.network_name));
    else
      ssid_edit_->setText(frame::SsidText(scan_ssid_));
    url_edit_->setText(FromAnsi(values.hotspot_url));
    for (const Binding& b : kLists) Combo(b.id)->setCurrentIndex(values.*b.member);
  }
}

void CSetBasicProperty::FillChannels() {
  const std::int32_t domain = host().RegulatoryDomain();
  const bool five =
      (values.wireless_mode == 0 || values.wireless_mode == 1) && values.adhoc_band == 0;
  QComboBox* list = Combo(kIdChannel);
  list->clear();
  const std::vector<int> ids = ChannelListStrings(five, domain);
  for (const int id : ids) list->addItem(resources::LoadString(id));
  // The earlier row is not kept, since it means another channel in another list: row 1 is channel
  // 1 at 2.4 GHz but 36 under domain 16 at 5 GHz. values.channel follows at the next
  // UpdateData(true).
  list->setCurrentIndex(0);
  channel_list_open_ = ids.size() > 1;
  if (!channel_list_open_) list->setEnabled(false);
}

// Works in three stages: board class, wireless mode, network mode. Each later stage reads values
// the earlier ones may have forced and can override their enabling, so the order matters.
void CSetBasicProperty::UpdateStates() {
  const bool e = sheet().editable;
  const std::int32_t domain = host().RegulatoryDomain();
  const bool restricted = domain == kDomainRestricted;
  QComboBox* wireless = Combo(kIdWirelessMode);
  QComboBox* band = Combo(kIdAdHocBand);
  QComboBox* mode = Combo(kIdNetworkMode);
  QComboBox* preamble = Combo(kIdPreamble);
  QComboBox* channel = Combo(kIdChannel);
  QComboBox* power = Combo(kIdPowerSave);

  // This board class is held at 5 GHz; setting wireless_mode here makes the switch below take its
  // 5 GHz case.
  if (sheet().board_class == 1) {
    wireless->setEnabled(false);
    Select(kIdWirelessMode, values.wireless_mode, 1);
    band->setEnabled(false);
    Select(kIdAdHocBand, values.adhoc_band, 0);
    if (restricted) {
      Select(kIdNetworkMode, values.network_mode, 0);
      mode->setEnabled(false);
    }
  } else {
    wireless->setEnabled(true);
    band->setEnabled(e);
  }

  switch (values.wireless_mode) {
    case 1:  // 5 GHz
      preamble->setEnabled(false);
      Select(kIdPreamble, values.preamble, 1);
      band->setEnabled(false);
      Select(kIdAdHocBand, values.adhoc_band, 0);
      // In the restricted domain 5 GHz goes with AccessPoint only, so Peer-to-Peer is switched
      // over and the locked band shows 2.4 GHz.
      if (restricted) {
        Select(kIdNetworkMode, values.network_mode, 0);
        mode->setEnabled(false);
        Select(kIdAdHocBand, values.adhoc_band, 1);
      }
      break;
    case 0:  // Auto
      preamble->setEnabled(e);
      band->setEnabled(true);
      if (restricted) mode->setEnabled(true);
      break;
    default:  // 2.4 GHz
      preamble->setEnabled(e);
      band->setEnabled(false);
      Select(kIdAdHocBand, values.adhoc_band, 1);
      if (restricted) mode->setEnabled(e);
      break;
  }

  if (values.network_mode == 0) {  // AccessPoint: the network chooses the channel
    Select(kIdChannel, values.channel, 0);
    channel->setEnabled(false);
    power->setEnabled(true);
    band->setEnabled(false);
    if (values.wireless_mode == 0) Select(kIdAdHocBand, values.adhoc_band, restricted ? 1 : 0);
  } else {  // Peer-to-Peer
    channel->setEnabled(!restricted && e && channel_list_open_);
    Select(kIdPowerSave, values.power_save, 0);
    power->setEnabled(false);
    if (values.wireless_mode == 0) {
      band->setEnabled(true);
      if (restricted) {
        Select(kIdAdHocBand, values.adhoc_band, 1);
        band->setEnabled(false);
      }
    } else {
      band->setEnabled(false);
    }
  }

  Combo(kIdTurbo)->setVisible(false);
  Item(kIdTurboLabel)->setVisible(false);
  // The value is pinned to 2 while the list shows no row. UpdateData(true) skips this list at -1,
  // so the 2 survives, and StoreValues writes it as 0.
  values.turbo = 2;
  Combo(kIdTurbo)->setCurrentIndex(-1);
  Combo(kIdQos)->setEnabled(e);
  Combo(kIdScanMode)->setEnabled(e);
  Combo(kIdTransmitPower)->setEnabled(true);
}

bool CSetBasicProperty::CheckValues() {
  MessageBoxOpenScope box_open(host());
  UpdateData(true);
  bool valid = true;

  if (IsBlankName(values.profile_name)) {
    Refuse(resources::LoadString(resources::kStrNoProfileName), name_edit_);
    valid = false;
  }
  // Another row of the list with the same name (the edited profile's own row excepted).
  if (valid && sheet().profile_list != nullptr) {
    const ProfileRows& rows = *sheet().profile_list;
    for (int row = 0; row < rows.RowCount(); ++row) {
      // A new profile has no row of its own, so is_new switches the exception off and every row is
      // compared.
      if (!sheet().is_new && row == sheet().edited_index) continue;
      if (rows.RowText(row, 0) == values.profile_name) {
        Refuse(resources::LoadString(resources::kStrProfileNameTaken), name_edit_);
        valid = false;
        break;
      }
    }
  }
  if (valid && values.network_mode == 1 && values.network_name.empty()) {
    Refuse(resources::LoadString(resources::kStrNoSsid), ssid_edit_);
    valid = false;
  }
  // Peer-to-Peer in the restricted domain has to be set to 2.4 GHz: UpdateStates already turns 5
  // GHz into AccessPoint, and Auto is refused here.
  if (valid && host().RegulatoryDomain() == kDomainRestricted &&
      Combo(kIdWirelessMode)->currentIndex() == 0 && Combo(kIdNetworkMode)->currentIndex() == 1) {
    Refuse(resources::LoadString(resources::kStrNoAutoPeerToPeer), Combo(kIdWirelessMode));
    valid = false;
  }
  return valid;
}

void CSetBasicProperty::OnOK() {
  if (CheckValues())
    CBasePropertyPage::OnOK();
  else
    set_valid(false);
}

void CSetBasicProperty::Validate() {
  // Takes the whole OnOK path, so a page that passes also runs the base class's OnOK and one that
  // fails is marked invalid.
  OnOK();
}

}  // namespace tovix::editor
