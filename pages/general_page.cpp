#include "pages/general_page.h"

#include "resources/dialog_templates.h"

namespace tovix::pages {

CGeneralPage::CGeneralPage(PageHost& host) : DUDedovuvPropPage(resources::kDialogGeneral, host) {}

void CGeneralPage::UpdateStatus(const adapter::AdapterInfo&, const adapter::LinkStatus&) {
  ++refreshes_;
}

void CGeneralPage::SizeOnActivate() {
  host().SizeSheetToPage(*this, 1169);
}

}  // namespace tovix::pages
