// `CSetIpProperty`: the editor's "IP Setting" page (dialog 153), shown with "IpSwitching"
// on: the address automatic or fixed with mask and gateway, the DNS servers automatic or
// up to two fixed ones.
#pragma once

#include "editor/base_property_page.h"
#include "editor/profile_values.h"

class QCheckBox;

namespace tovix::editor {

class CIpAddressCtrl;

class CSetIpProperty : public CBasePropertyPage {
  Q_OBJECT

 public:
  explicit CSetIpProperty(CSetProperty& sheet);

  IpValues values;

  void OnOK() override;
  void Validate() override;
  // Leaving the editor with Cancel.
  void OnCancel();
  // The checks; refuses with a box and the focus on the control.
  bool CheckValues();

  CIpAddressCtrl* Address(int id) const;

 protected:
  void OnInitDialog() override;
  QWidget* MakeControl(const resources::ControlTemplate& control, QWidget* parent) override;

 private:
  void ApplyAddressRule();
  void ApplyDnsRule();
  void OnFieldChanged(int id, int field, int value);

  QCheckBox* dhcp_ = nullptr;
  QCheckBox* dns_auto_ = nullptr;
};

}  // namespace tovix::editor
