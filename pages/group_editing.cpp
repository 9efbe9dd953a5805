// The group commands of the Network page (Add a group, Modify a group row) arrive with the
// group dialog; until then they do nothing.
#include "pages/network_page.h"

namespace tovix::pages {

void CNetworkPage::OnAddGroup(profiles::ProfileStore&) {}
void CNetworkPage::OnModifyGroup(profiles::ProfileStore&, const std::string&) {}

}  // namespace tovix::pages
