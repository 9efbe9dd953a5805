/*
 * Delivers a notification over the session bus, or through the tray icon when the bus is not
 * connected or the answer shows that no service took the call. Show drives it all: the observer is
 * told first, the bus is taken if none is held yet, the service's capabilities are requested, and
 * then Notify goes out. Both answers come back later through watchers owned by the notifier, so
 * none is handled after its destruction. The capabilities answer sets body_markup_, which decides
 * whether later bodies are escaped.
 */
#include "app/desktop_notifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>

#include "app/tray_icon.h"
#include "resources/artwork.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"

namespace tovix::app {

// The "image-data" hint: an image as raw RGBA rows.
struct NotificationImage {
  int width = 0;
  int height = 0;
  // Bytes from the start of one row to the next. A picture 48 pixels wide with 4 channels of 8
  // bits has 192.
  int row_stride = 0;
  bool has_alpha = true;
  int bits_per_sample = 8;
  int channels = 4;
  QByteArray data;
};

// The order and types written here make up the D-Bus signature (iiibiiay) that the service expects
// for this hint, so reordering or retyping a field changes the message.
QDBusArgument& operator<<(QDBusArgument& out, const NotificationImage& image) {
  out.beginStructure();
  out << image.width << image.height << image.row_stride << image.has_alpha << image.bits_per_sample
      << image.channels << image.data;
  out.endStructure();
  return out;
}

// Registering the type with QtDBus needs this direction too. The fields must be read in exactly
// the order in which they are written above.
const QDBusArgument& operator>>(const QDBusArgument& in, NotificationImage& image) {
  in.beginStructure();
  in >> image.width >> image.height >> image.row_stride >> image.has_alpha >>
      image.bits_per_sample >> image.channels >> image.data;
  in.endStructure();
  return in;
}

}  // namespace tovix::app

// The macro has to stand at global scope, which is why the namespace is closed before it and
// reopened after.
Q_DECLARE_METATYPE(tovix::app::NotificationImage)

namespace tovix::app {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// A service that has not answered by then has had its chance; the call is forgotten.
constexpr int kCallTimeoutMs = 10000;
constexpr int kTrayMessageMs = 10000;
constexpr int kImageSize = 48;

std::function<void(const DesktopNotification&)>& Observer() {
  static std::function<void(const DesktopNotification&)> observer;
  return observer;
}

const NotificationImage& ProgramImage() {
  static const NotificationImage image = [] {
    // QtDBus can marshal the structure only once it is registered. Show fetches this image before
    // it sends the call, so the registration is in place by then.
    qDBusRegisterMetaType<NotificationImage>();
    const QImage picture = resources::LoadIcon(resources::kIconApplication)
                               .pixmap(kImageSize, kImageSize)
                               .toImage()
                               .convertToFormat(QImage::Format_RGBA8888);
    NotificationImage raw;
    raw.width = picture.width();
    raw.height = picture.height();
    raw.row_stride = static_cast<int>(picture.bytesPerLine());
    // This QByteArray constructor copies the pixels. That matters because the picture they come
    // from is destroyed when the lambda returns.
    raw.data = QByteArray(reinterpret_cast<const char*>(picture.constBits()),
                          static_cast<qsizetype>(picture.sizeInBytes()));
    return raw;
  }();
  return image;
}

// The answer says that no service is there to show it (none on the bus, none that could
// be started, or one without the call), rather than that one failed or took too long.
bool NobodyToShowIt(const QDBusError& error) {
  switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::Disconnected:
      return true;
    default:
      // QDBusError has no type of its own for the errors of starting a service, so they are told
      // by their name. A timeout ends here as false: a slow service may still show the message,
      // and the tray would then repeat it.
      return error.name().startsWith(QStringLiteral("org.freedesktop.DBus.Error.Spawn."));
  }
}

}  // namespace

void DesktopNotifier::SetObserver(std::function<void(const DesktopNotification&)> observer) {
  Observer() = std::move(observer);
}

DesktopNotifier::DesktopNotifier(TrayIcon& tray, std::optional<QDBusConnection> bus)
    : tray_(tray), bus_(std::move(bus)) {}

void DesktopNotifier::Show(const DesktopNotification& notification) {
  if (Observer()) Observer()(notification);
  // Once taken, the connection is kept, but whether it is connected is checked again for each
  // notification.
  if (!bus_) bus_ = QDBusConnection::sessionBus();
  if (!bus_->isConnected()) {
    ShowInTray(notification);
    return;
  }
  // This request leaves before Notify, but its answer is handled only in the event loop. The
  // notification being sent therefore still uses the current value of body_markup_.
  if (!capabilities_asked_) AskCapabilities();
  QVariantMap hints;
  hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ProgramImage()));
  if (!notification.category.isEmpty())
    hints.insert(QStringLiteral("category"), notification.category);
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // Arguments go by position: program name, id of a notification to replace (0 for none), icon
  // name (empty, as the image travels in the hints), summary, body, actions, hints, and -1 to let
  // the service choose the duration. The id must be unsigned, hence 0u.
  call << resources::LoadString(resources::kStrAppName) << 0u << QString() << notification.summary
       << (body_markup_ ? notification.body.toHtmlEscaped() : notification.body) << QStringList()
       << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, kCallTimeoutMs), this);
  // The notification is captured by value because the caller's object may be gone when the answer
  // arrives.
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, notification](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            if (done->isError() && NobodyToShowIt(done->error())) ShowInTray(notification);
          });
}

void DesktopNotifier::AskCapabilities() {
  // Set before the answer is there, so that further notifications sent meanwhile do not ask again.
  // A failed answer clears it and leaves body_markup_ as it was.
  capabilities_asked_ = true;
  const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    const QDBusPendingReply<QStringList> reply = *done;
    if (reply.isValid())
      body_markup_ = reply.value().contains(QStringLiteral("body-markup"));
    else
      capabilities_asked_ = false;  // asked again with the next notification
  });
}

// The body goes in unescaped, unlike the one sent to a markup-reading service. An empty body adds
// no line break after the summary.
void DesktopNotifier::ShowInTray(const DesktopNotification& notification) {
  // The balloon's title is the program's name: the summary heads its text.
  const QString text = notification.body.isEmpty()
                           ? notification.summary
                           : notification.summary + QChar(u'\n') + notification.body;
  tray_.ShowMessage(resources::LoadString(resources::kStrAppName), text,
                    resources::LoadIcon(resources::kIconApplication), kTrayMessageMs);
}

}  // namespace tovix::app
