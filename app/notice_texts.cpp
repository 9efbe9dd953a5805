/*
 * Builds desktop notifications from two texts of the string table and a category name such as
 * network.connected. The notice's kind picks the strings, and its names or the profile fill them
 * in. Both public functions go through one helper and keep no state between calls.
 */
#include "app/notice_texts.h"

#include <initializer_list>

#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "winframe/dialog_builder.h"

namespace tovix::app {

using namespace frame;  // the app builds its windows from the frame

namespace {

// A string without arguments still passes through FormatMessage, with an empty list, so it is
// treated as a format too.
QString Text(int id, std::initializer_list<QString> args = {}) {
  return resources::FormatMessage(resources::LoadString(id), args);
}

}  // namespace

DesktopNotification NoticeNotification(const Notice& notice, const QString& profile) {
  const QString ssid = AnsiText(notice.ssid);
  const QString group = AnsiText(notice.group);
  const QString member = AnsiText(notice.member);
  switch (notice.kind) {
    case NoticeKind::kConnected:
      // An empty profile leaves the second text empty, instead of a profile line with a blank
      // name.
      return {Text(resources::kStrNoticeConnected, {ssid}),
              profile.isEmpty() ? QString() : Text(resources::kStrNoticeProfile, {profile}),
              QStringLiteral("network.connected")};
    case NoticeKind::kLinkLost:
      // Without a network name the profile stands in: ssid "" and profile "Home" put "Home" in the
      // text.
      return {Text(resources::kStrNoticeLinkLost),
              Text(resources::kStrNoticeLinkLostText, {ssid.isEmpty() ? profile : ssid}),
              QStringLiteral("network.disconnected")};
    case NoticeKind::kGroupMemberKept:
      return {Text(resources::kStrNoticeGroup, {group}),
              Text(resources::kStrNoticeGroupConnected, {member}),
              QStringLiteral("network.connected")};
    case NoticeKind::kGroupNoneConnected:
      return {Text(resources::kStrNoticeGroup, {group}),
              Text(resources::kStrNoticeGroupNoMember, {member}), QStringLiteral("network.error")};
    case NoticeKind::kCardRemoved:
      return {Text(resources::kStrNoticeCardRemoved), Text(resources::kStrNoticeCardRemovedText),
              QStringLiteral("device.removed")};
    case NoticeKind::kCardInserted:
      return {Text(resources::kStrNoticeCardInserted), Text(resources::kStrNoticeCardInsertedText),
              QStringLiteral("device.added")};
    case NoticeKind::kRadioSwitchedOff:
      return {Text(resources::kStrNoticeRadioOff), Text(resources::kStrRadioSwitchOff),
              QStringLiteral("device")};
  }
  // With no default label, a compiler can warn of an enumerator left out above; such a kind gets a
  // value-initialised notification.
  return {};
}

DesktopNotification IpNotSetNotification(const QString& profile, const QString& reason) {
  return {Text(resources::kStrNoticeIpNotSet),
          Text(resources::kStrNoticeIpNotSetText, {profile, reason}),
          QStringLiteral("network.error")};
}

}  // namespace tovix::app
