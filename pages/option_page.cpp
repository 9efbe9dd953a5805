#include "pages/option_page.h"

#include "resources/dialog_templates.h"

namespace tovix::pages {

COptionPage::COptionPage(PageHost& host) : DUDedovuvPropPage(resources::kDialogOptions, host) {}

void COptionPage::UpdateStatus(const adapter::AdapterInfo&, const adapter::LinkStatus&) {
  ++refreshes_;
}

void COptionPage::SizeOnActivate() {
  host().SizeSheetToPage(*this, 1173);
}

}  // namespace tovix::pages
