// The profile and group commands of the Network page. Until the profile editor and the
// group dialog are part of the program, the command buttons do nothing.
#include "pages/network_page.h"
#include "resources/dialog_templates.h"

namespace tovix::pages {

class CNetworkPage::EditorBridge {};

CNetworkPage::CNetworkPage(PageHost& host) : DUDedovuvPropPage(resources::kDialogNetwork, host) {}
CNetworkPage::~CNetworkPage() = default;

void CNetworkPage::OnAdd() {}
void CNetworkPage::OnModify() {}
void CNetworkPage::OnDelete() {}
void CNetworkPage::OnAddToProfiles() {}
void CNetworkPage::OnConnect() {}

}  // namespace tovix::pages
