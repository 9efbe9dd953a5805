#include "pages/network_page.h"

#include "resources/dialog_templates.h"

namespace tovix::pages {

CNetworkPage::CNetworkPage(PageHost& host) : DUDedovuvPropPage(resources::kDialogNetwork, host) {}

void CNetworkPage::UpdateStatus(const adapter::AdapterInfo&, const adapter::LinkStatus&) {
  ++refreshes_;
}

void CNetworkPage::Reset(int code) {
  ++resets_;
  last_reset_code_ = code;
}

void CNetworkPage::ResetLists() {
  ++list_resets_;
}

void CNetworkPage::RefreshListsAndState() {
  ++list_refreshes_;
}

void CNetworkPage::SizeOnActivate() {
  host().SizeSheetToPage(*this, 1171);
}

}  // namespace tovix::pages
