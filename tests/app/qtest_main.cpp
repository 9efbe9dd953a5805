// Runs every registered Qt Test class offscreen, with a private runtime folder and pipe
// names so that the single-instance lock, the window sockets and the pipe are the test's own.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "tests/app/qtest_registry.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir runtime;
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  // No session bus: the sheets' desktop notifications must not reach the user's desktop. A
  // test that wants one starts a bus of its own.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime.path().toLocal8Bit() + "/no-bus");
  // Named events are the user's, machine-wide: the sheets' pipes get names of this process.
  qputenv("TOVIX_PIPE_INSTANCE",
          QByteArray("q") + QByteArray::number(QCoreApplication::applicationPid()));
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  int failed = 0;
  for (const auto& entry : tovix::app::testing::QTestRegistry()) {
    std::unique_ptr<QObject> test = entry.make();
    failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
  }
  return failed == 0 ? 0 : 1;
}
