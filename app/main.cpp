// tovix: the program on the simulated machine of a folder.
//
//   tovix [--machine DIR] [--minimized]
//
// The machine is the folder's (default: $TOVIX_MACHINE, else $XDG_STATE_HOME/tovix/machine),
// made with the embedded default description on first use. --minimized starts as a
// shortcut set to "Run: Minimized" does: only the notification icon shows.
#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/adapter_binding.h"
#include "app/client_app.h"
#include "app/platform_facts.h"
#include "platform/clock.h"
#include "platform/sim/machine_folder.h"

namespace {

void Usage() {
  std::printf(
      "usage: tovix [--machine DIR] [--minimized]\n"
      "  --machine DIR  the simulated machine's folder (default: %s)\n"
      "  --minimized    start with only the notification icon\n",
      tovix::sim::DefaultMachineFolder().c_str());
}

bool HasDisplay() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0') ||
         (platform != nullptr && *platform != '\0');
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  tovix::app::StartOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--machine") == 0 && i + 1 < argc) {
      folder = argv[++i];
    } else if (std::strcmp(argv[i], "--minimized") == 0) {
      options.show_command = tovix::app::kSwShowMinNoActive;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage();
      return 0;
    } else {
      std::fprintf(stderr, "tovix: unknown argument %s\n", argv[i]);
      Usage();
      return 2;
    }
  }
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "tovix: no display (DISPLAY is not set); running without a visible window. "
                 "scripts/run.sh starts a virtual display to look at it.\n");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setApplicationName("tovix");

  tovix::platform::SystemClock clock;
  if (folder.empty()) folder = tovix::sim::DefaultMachineFolder();
  std::string error;
  std::unique_ptr<tovix::sim::SimMachine> machine =
      tovix::sim::OpenMachineFolder(folder, clock, true, &error);
  if (machine == nullptr) {
    std::fprintf(stderr, "tovix: %s\n", error.c_str());
    return 1;
  }

  tovix::platform::System& system = machine->system();
  tovix::app::SheetEnvironment environment{
      system,
      [&system](std::function<void(int)> report_fatal) {
        return std::make_unique<tovix::app::AdapterBinding>(
            system, tovix::app::Facts(), std::move(report_fatal));
      },
      true,
      {}};
  int status = 0;
  {
    tovix::app::CClientApp app(environment);
    if (app.InitInstance(options)) status = QApplication::exec();
    app.ExitInstance();
  }
  return status;
}
