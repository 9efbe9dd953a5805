#include "app/window_finder.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include "platform/runtime_dir.h"

namespace tovix::app {

namespace {

constexpr char kRestoreRequest[] = "restore\n";

QString SocketPath(const QString& caption) {
  const std::string dir = platform::UserRuntimeDirectory(true);
  if (dir.empty()) return {};
  const QByteArray hash =
      QCryptographicHash::hash(caption.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return QString::fromStdString(dir) + "/window-" + QString::fromLatin1(hash);
}

}  // namespace

WindowBeacon::WindowBeacon(const QString& caption, std::function<void()> restore)
    : restore_(std::move(restore)) {
  const QString path = SocketPath(caption);
  if (path.isEmpty()) return;
  // Only the instance that holds the single-instance lock gets here, so a socket left
  // by a crashed one is stale.
  QLocalServer::removeServer(path);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  server_.listen(path);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        const QByteArray request = socket->readAll();
        if (request.startsWith(kRestoreRequest) && restore_) restore_();
        socket->disconnectFromServer();
      });
    }
  });
}

WindowBeacon::~WindowBeacon() {
  server_.close();
}

bool WindowBeacon::BringBack(const QString& caption) {
  const QString path = SocketPath(caption);
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(2000)) return false;
  socket.write(kRestoreRequest);
  const bool sent = socket.waitForBytesWritten(2000);
  socket.disconnectFromServer();
  return sent;
}

}  // namespace tovix::app
