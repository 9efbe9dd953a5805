// Dovra: sets the handheld's power-management value and says in one line whether that worked.
//
//   Dovra [--handheld DIR] [--read-only] | --help | --version
//
// DIR is the simulated handheld's folder (registry.hive and devices, see handheld.h); by
// default $XDG_STATE_HOME/tovix/handheld. --read-only opens its HKEY_LOCAL_MACHINE as a user
// without administrator rights would, so that no write succeeds.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <iostream>

#include "handheld/dovra/dovra_window.h"
#include "handheld/dovra/resources.h"
#include "tovix_version.h"

int main(int argc, char** argv) {
  namespace dovra = tovix::dovra;
  namespace platform = tovix::platform;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(dovra::LoadString(dovra::kIdsAppName)));
  QApplication::setApplicationVersion(QStringLiteral(TOVIX_VERSION));
  QApplication::setWindowIcon(dovra::AppIcon());

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Sets the handheld's power-management value and says whether that worked.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption handheld_option("handheld", "The simulated handheld's folder.", "DIR",
                                           QString::fromStdString(dovra::DefaultHandheldFolder()));
  const QCommandLineOption read_only_option(
      "read-only", "Open the handheld's HKEY_LOCAL_MACHINE without write access.");
  parser.addOptions({handheld_option, read_only_option});
  parser.process(app);

  const QString folder = parser.value(handheld_option);
  QDir().mkpath(folder);
  const std::string base = QDir(folder).absolutePath().toStdString() + "/";

  platform::HiveOptions options;
  options.administrator = !parser.isSet(read_only_option);
  std::string error;
  // Without a hive every write fails, and the window says so, as it would on the device.
  auto registry = platform::Registry::Open(base + std::string(dovra::kHiveFile), options, &error);
  if (!registry) std::cerr << "Dovra: " << error << '\n';

  platform::SystemClock clock;
  dovra::MessageSteps steps(registry.get(), clock,
                            dovra::DeviceSet::Load(base + std::string(dovra::kDevicesFile)));
  dovra::DovraWindow window(steps);
  window.show();
  return QApplication::exec();
}
