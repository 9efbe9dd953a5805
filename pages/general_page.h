// `CGeneralPage`: page 0 of the main sheet, "General Information" (dialog 129): the radio
// switch, the connection status and the connected network.
#pragma once

#include "pages/prop_page.h"

namespace tovix::pages {

class CGeneralPage : public DUDedovuvPropPage {
  Q_OBJECT

 public:
  explicit CGeneralPage(PageHost& host);
  void UpdateStatus(const adapter::AdapterInfo& info, const adapter::LinkStatus& status) override;
  // Refreshes counted (for the sheet's tests of its refresh periods).
  int refreshes() const { return refreshes_; }

 protected:
  void SizeOnActivate() override;

 private:
  int refreshes_ = 0;
};

}  // namespace tovix::pages
