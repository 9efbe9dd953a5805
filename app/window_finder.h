// Finding the running instance's window by its caption, across processes (FindWindow):
// a window that can be found listens on a local socket named after its caption in the
// user's private runtime folder; a second start connects and asks it to come back.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace tovix::app {

class WindowBeacon : public QObject {
 public:
  // Listens for the caption; `restore` runs on the user-interface thread when asked.
  WindowBeacon(const QString& caption, std::function<void()> restore);
  ~WindowBeacon() override;
  bool listening() const { return listen_fd_ >= 0; }

  // Asks the window with this caption to restore itself and come to the front. False
  // when no such window answers.
  static bool BringBack(const QString& caption);

  // Where the window with this caption listens; empty without a private runtime folder.
  static std::string SocketPath(const QString& caption);

 private:
  void Accept();

  std::function<void()> restore_;
  std::string path_;
  int listen_fd_ = -1;
  std::unique_ptr<QSocketNotifier> listening_;
};

}  // namespace tovix::app
