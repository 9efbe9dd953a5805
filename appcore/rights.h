// `IsAdministrator`: whether the logon account is in the built-in Administrators group
// (an access check of the account's token); on Windows 95/98/Me every account passes.
#pragma once

#include "platform/os_facts.h"

namespace tovix::app {

// The system the rights are asked of; set at start-up next to the platform facts.
void SetRightsSource(const platform::OsFacts* os);

bool IsAdministrator();
bool IsAdministrator(const platform::OsFacts& os);

}  // namespace tovix::app
