// Finding the running instance's window by its caption, across processes (FindWindow):
// a window that can be found listens on a local socket named after its caption in the
// user's private runtime folder; a second start connects and asks it to come back.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

namespace tovix::app {

class WindowBeacon : public QObject {
 public:
  // Listens for the caption; `restore` runs on the user-interface thread when asked.
  WindowBeacon(const QString& caption, std::function<void()> restore);
  ~WindowBeacon() override;
  bool listening() const { return server_.isListening(); }

  // Asks the window with this caption to restore itself and come to the front. False
  // when no such window answers.
  static bool BringBack(const QString& caption);

 private:
  QLocalServer server_;
  std::function<void()> restore_;
};

}  // namespace tovix::app
