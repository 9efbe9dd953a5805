/*
 * Carries an IP configuration from the values member into the controls and, once checked, back
 * again. OnInitDialog fills the controls and connects them last; from then on the two check boxes
 * decide which fields are open, with the DNS rule depending on the address rule. While the user
 * types, OnFieldChanged only warns and proposes a mask. The address texts return to values in
 * CheckValues, which OnOK and Validate both run and which stops at the first refusal.
 */
#include "editor/set_ip_property.h"

#include <QCheckBox>

#include "editor/ip_address_ctrl.h"
#include "editor/set_property.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"

namespace tovix::editor {

namespace {

constexpr int kIdDhcp = 1000, kIdDnsAuto = 1012, kIdAddress = 1152, kIdMask = 1153,
              kIdGateway = 1154, kIdPreferred = 1155, kIdAlternate = 1156;
constexpr int kIdAddressLabels[] = {1175, 1176, 1177};
constexpr int kIdDnsLabels[] = {1178, 1179};
constexpr int kControls[] = {kIdAddress, kIdMask, kIdGateway, kIdPreferred, kIdAlternate};

bool Full(const CIpAddressCtrl* c) {
  return c->FilledCount() == 4;
}
bool Partial(const CIpAddressCtrl* c) {
  return c->FilledCount() > 0 && c->FilledCount() < 4;
}
bool Loopback(const CIpAddressCtrl* c) {
  return c->Fields()[0] == 127;
}
std::uint32_t Value(const CIpAddressCtrl* c) {
  std::uint32_t v = 0;
  for (const int f : c->Fields()) v = (v << 8) | static_cast<std::uint32_t>(std::max(f, 0));
  return v;
}
// A one bit after a zero bit, from the most significant bit down.
bool Contiguous(std::uint32_t mask) {
  const std::uint32_t inverted = ~mask;
  return (inverted & (inverted + 1)) == 0;
}

}  // namespace

CSetIpProperty::CSetIpProperty(CSetProperty& sheet)
    : CBasePropertyPage(resources::kDialogIpSetting, sheet) {}

QWidget* CSetIpProperty::MakeControl(const resources::ControlTemplate& c, QWidget* parent) {
  for (const int id : kControls)
    if (c.id == id) return new CIpAddressCtrl(parent);
  return nullptr;
}

// The cast holds only for the ids in kControls, which MakeControl creates as CIpAddressCtrl.
CIpAddressCtrl* CSetIpProperty::Address(int id) const {
  return static_cast<CIpAddressCtrl*>(Item(id));
}

void CSetIpProperty::OnInitDialog() {
  CBasePropertyPage::OnInitDialog();
  dhcp_ = static_cast<QCheckBox*>(Item(kIdDhcp));
  dns_auto_ = static_cast<QCheckBox*>(Item(kIdDnsAuto));
  dhcp_->setChecked(values.dhcp);
  dns_auto_->setChecked(values.dns_auto);
  // The address rule can clear the automatic DNS box, and the DNS rule reads that box, so they run
  // in this order.
  ApplyAddressRule();
  ApplyDnsRule();

  Address(kIdAddress)->SetText(values.address);
  Address(kIdMask)->SetText(values.mask);
  Address(kIdGateway)->SetText(values.gateway);
  // Two servers are stored as "first,second". Without a comma the whole text goes to the preferred
  // field, so an alternate stored alone comes back as the preferred one.
  const std::size_t comma = values.dns.find(',');
  if (comma != std::string::npos) {
    Address(kIdPreferred)->SetText(values.dns.substr(0, comma));
    Address(kIdAlternate)->SetText(values.dns.substr(comma + 1));
  } else {
    Address(kIdPreferred)->SetText(values.dns);
  }
  for (const int id : {kIdAddress, kIdGateway, kIdPreferred, kIdAlternate})
    Address(id)->SetFieldRange(0, 1, 223);
  for (const int id : kControls) Address(id)->SetPasteRefused(true);

  connect(dhcp_, &QCheckBox::clicked, this, [this] {
    Handle([this] {
      ApplyAddressRule();
      ApplyDnsRule();
    });
  });
  connect(dns_auto_, &QCheckBox::clicked, this, [this] { Handle([this] { ApplyDnsRule(); }); });
  // Connected after the texts are set, so filling the controls raises no warnings and proposes no
  // mask.
  for (const int id : kControls)
    connect(Address(id), &CIpAddressCtrl::FieldChanged, this, [this, id](int field, int value) {
      Handle([&] { OnFieldChanged(id, field, value); });
    });
}

void CSetIpProperty::ApplyAddressRule() {
  const bool automatic = dhcp_->isChecked();
  for (const int id : {kIdAddress, kIdMask, kIdGateway}) Item(id)->setEnabled(!automatic);
  for (const int id : kIdAddressLabels) Item(id)->setEnabled(!automatic);
  // Turning automatic addressing back on only unlocks the DNS box; it stays unchecked until the
  // user checks it.
  if (automatic) {
    dns_auto_->setEnabled(true);
  } else {
    // A fixed address always has fixed DNS servers.
    dns_auto_->setChecked(false);
    dns_auto_->setEnabled(false);
    values.dns_auto = false;
  }
}

void CSetIpProperty::ApplyDnsRule() {
  const bool fixed = !dns_auto_->isChecked();
  for (const int id : {kIdPreferred, kIdAlternate}) Item(id)->setEnabled(fixed);
  for (const int id : kIdDnsLabels) Item(id)->setEnabled(fixed);
}

void CSetIpProperty::OnFieldChanged(int id, int field, int value) {
  // CheckValues and the warning below hold a MessageBoxOpenScope, so a field change reported while
  // a box is up cannot open a second one.
  if (host().MessageBoxOpen()) return;
  CIpAddressCtrl* control = Address(id);
  if (value != CIpAddressCtrl::kBlank) {
    QString refusal;
    if (field == 0 && id != kIdMask && (value < 1 || value > 223))
      refusal = resources::FormatMessage(resources::LoadString(resources::kStrBadFirstOctet),
                                         {QString::number(value)});
    else if (value > 255)
      refusal = resources::FormatMessage(resources::LoadString(resources::kStrBadOctet),
                                         {QString::number(value)});
    if (!refusal.isEmpty()) {
      {
        MessageBoxOpenScope box_open(host());
        ShowWarning(&sheet(), refusal);
      }
      control->SetFieldFocus(field);
    }
  }
  // A complete address with no mask yet gets its class's mask.
  CIpAddressCtrl* mask = Address(kIdMask);
  if (id == kIdAddress && Full(control) && mask->IsBlank()) {
    const int first = control->Fields()[0];
    mask->SetAddress(first <= 127   ? std::array<int, 4>{255, 0, 0, 0}
                     : first <= 191 ? std::array<int, 4>{255, 255, 0, 0}
                                    : std::array<int, 4>{255, 255, 255, 0});
  }
}

bool CSetIpProperty::CheckValues() {
  MessageBoxOpenScope box_open(host());
  values.dhcp = dhcp_->isChecked();
  values.dns_auto = dns_auto_->isChecked();
  CIpAddressCtrl* address = Address(kIdAddress);
  CIpAddressCtrl* mask = Address(kIdMask);
  CIpAddressCtrl* gateway = Address(kIdGateway);
  CIpAddressCtrl* preferred = Address(kIdPreferred);
  CIpAddressCtrl* alternate = Address(kIdAlternate);
  const auto refuse = [this](int text, CIpAddressCtrl* control) {
    Refuse(resources::LoadString(text), control);
    return false;
  };
  // With automatic addressing the stored address, mask and gateway stay as they were; the DNS text
  // is likewise kept when DNS is automatic.
  if (!values.dhcp) {
    if (address->IsBlank()) return refuse(resources::kStrBadIpAddress, address);
    if (mask->IsBlank()) return refuse(resources::kStrBadSubnetMask, mask);
    if (!Full(address) || Loopback(address)) return refuse(resources::kStrBadIpAddress, address);
    // The host part comes first, with the mask's blank fields as 0.
    if ((Value(address) & ~Value(mask)) == 0) return refuse(resources::kStrBadIpAddress, address);
    if (!Full(mask) || !Contiguous(Value(mask))) return refuse(resources::kStrBadSubnetMask, mask);
    // A gateway may be left blank, which is stored as an empty string, but not half filled or
    // starting with 127.
    if (Partial(gateway) || (Full(gateway) && Loopback(gateway)))
      return refuse(resources::kStrBadGateway, gateway);
    values.address = address->Text();
    values.mask = mask->Text();
    values.gateway = gateway->IsBlank() ? std::string() : gateway->Text();
  }
  if (!values.dns_auto) {
    if (Partial(preferred) || (Full(preferred) && Loopback(preferred)))
      return refuse(resources::kStrBadPrimaryDns, preferred);
    if (Partial(alternate) || (Full(alternate) && Loopback(alternate)))
      return refuse(resources::kStrBadSecondaryDns, alternate);
    if (Full(preferred) && Full(alternate))
      values.dns = preferred->Text() + "," + alternate->Text();
    else if (Full(preferred))
      values.dns = preferred->Text();
    else if (Full(alternate))
      values.dns = alternate->Text();
    else
      values.dns.clear();
  }
  return true;
}

void CSetIpProperty::OnOK() {
  // Without controls there is nothing to read, so the values pass on unchecked.
  if (!created()) {
    CBasePropertyPage::OnOK();
    return;
  }
  if (CheckValues()) {
    for (const int id : kControls) Address(id)->SetPasteRefused(false);
    CBasePropertyPage::OnOK();
  } else {
    set_valid(false);
  }
}

void CSetIpProperty::Validate() {
  OnOK();
}

void CSetIpProperty::OnCancel() {
  // The sheet calls this on every cancel, even when the page was never added and has no controls.
  if (!created()) return;
  for (const int id : kControls) Address(id)->SetPasteRefused(false);
}

}  // namespace tovix::editor
