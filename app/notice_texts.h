// What the desktop notifications say: the texts of each notice the sheet raises.
#pragma once

#include <QString>

#include "app/desktop_notifier.h"
#include "appcore/notices.h"

namespace tovix::app {

// `profile`: the name of the profile in use, empty when there is none.
DesktopNotification NoticeNotification(const Notice& notice, const QString& profile);
// The profile in use whose IP address could not be set, and why.
DesktopNotification IpNotSetNotification(const QString& profile, const QString& reason);

}  // namespace tovix::app
