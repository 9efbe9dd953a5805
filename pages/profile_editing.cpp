// The commands of the Network page that open the profile editor or the group dialog: Add,
// Modify and Add to profiles. Until those dialogs are part of the program the buttons do
// nothing.
#include "pages/network_page.h"
#include "resources/dialog_templates.h"

namespace tovix::pages {

class CNetworkPage::EditorBridge {};

CNetworkPage::CNetworkPage(PageHost& host) : DUDedovuvPropPage(resources::kDialogNetwork, host) {}
CNetworkPage::~CNetworkPage() = default;

void CNetworkPage::OnAdd() {}
void CNetworkPage::OnModify() {}
void CNetworkPage::OnAddToProfiles() {}

}  // namespace tovix::pages
