// tovix: the program on the simulated machine of a folder, or on this computer's Wi-Fi.
//
//   tovix [--machine DIR | --host] [--minimized]
//
// The machine is the folder's (default: $TOVIX_MACHINE, else $XDG_STATE_HOME/tovix/machine),
// made with the embedded default description on first use. --host runs on this computer:
// its cards are the Wi-Fi devices NetworkManager manages, its hive is the user's own
// ($XDG_STATE_HOME/tovix/host, platform/host/host_machine.h). --minimized starts as a
// shortcut set to "Run: Minimized" does: only the notification icon shows. SIGTERM and
// SIGINT close the program as its Exit command does.
//
// For end-to-end tests, TOVIX_TEST_LOG names a file that gets one line per message box,
// "started" once the window is up, "tip <text>" and "icon <resource>" for each new tip and
// icon of the notification icon, "notify <summary>|<body>" for each desktop notification
// sent, and "exit <status>" at the end. The log only watches:
// boxes are shown as always. A test that wants its boxes answered unseen says so apart,
// with TOVIX_TEST_ANSWER=yes (Yes to questions, OK to the rest) or =no (No, or Cancel, or OK).
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "appcore/adapter_binding.h"
#include "app/client_app.h"
#include "app/desktop_notifier.h"
#include "winframe/message_box.h"
#include "appcore/platform_facts.h"
#include "app/tray_icon.h"
#include "platform/clock.h"
#include "platform/host/host_machine.h"
#include "platform/sim/machine_folder.h"

namespace {

void Usage() {
  std::printf(
      "usage: tovix [--machine DIR | --host] [--minimized]\n"
      "  --machine DIR  the simulated machine's folder (default: %s)\n"
      "  --host         this computer's Wi-Fi through NetworkManager (hive in %s)\n"
      "  --minimized    start with only the notification icon\n",
      tovix::sim::DefaultMachineFolder().c_str(), tovix::host::DefaultHostFolder().c_str());
}

int g_signal_pipe[2] = {-1, -1};

void OnTerminate(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
}

class TestLog {
 public:
  TestLog() {
    if (const char* path = std::getenv("TOVIX_TEST_LOG"); path != nullptr && *path != '\0')
      file_ = std::fopen(path, "a");
  }
  ~TestLog() {
    if (file_ != nullptr) std::fclose(file_);
  }
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;
  explicit operator bool() const { return file_ != nullptr; }
  void Line(const QString& text) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "%s\n", text.toUtf8().constData());
    std::fflush(file_);
  }

 private:
  std::FILE* file_ = nullptr;
};

// TOVIX_TEST_ANSWER: true for "yes", false for "no", nothing when unset (boxes are shown).
std::optional<bool> TestAnswer() {
  const char* answer = std::getenv("TOVIX_TEST_ANSWER");
  if (answer == nullptr || *answer == '\0') return std::nullopt;
  if (std::strcmp(answer, "yes") == 0) return true;
  if (std::strcmp(answer, "no") == 0) return false;
  std::fprintf(stderr, "tovix: TOVIX_TEST_ANSWER is yes or no, not %s: boxes are shown\n", answer);
  return std::nullopt;
}

int AnswerFor(tovix::app::MessageBoxStyle style, bool yes) {
  using namespace tovix::app;
  switch (style & kMbButtonsMask) {
    case kMbYesNo:
      return yes ? kIdYes : kIdNo;
    case kMbYesNoCancel:
      return yes ? kIdYes : kIdNo;
    case kMbOkCancel:
      return yes ? kIdOk : kIdCancel;
    default:
      return kIdOk;
  }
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
  bool on_host = false;
  tovix::app::StartOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--machine") == 0 && i + 1 < argc) {
      folder = argv[++i];
    } else if (std::strcmp(argv[i], "--host") == 0) {
      on_host = true;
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
  if (on_host && !folder.empty()) {
    std::fprintf(stderr, "tovix: --host and --machine exclude each other\n");
    Usage();
    return 2;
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
  // The name the desktop knows the program by is set with its caption (InitInstance).

  tovix::platform::SystemClock clock;
  std::string error;
  std::unique_ptr<tovix::sim::SimMachine> machine;
  std::unique_ptr<tovix::host::HostMachine> host;
  if (on_host) {
    host = tovix::host::HostMachine::Open({}, clock, &error);
  } else {
    if (folder.empty()) folder = tovix::sim::DefaultMachineFolder();
    machine = tovix::sim::OpenMachineFolder(folder, clock, true, &error);
  }
  if (machine == nullptr && host == nullptr) {
    std::fprintf(stderr, "tovix: %s\n", error.c_str());
    return 1;
  }

  tovix::platform::System& system = host ? host->system() : machine->system();
  tovix::app::SheetEnvironment environment{system,
                                           [&system](std::function<void(int)> report_fatal) {
                                             return std::make_unique<tovix::app::AdapterBinding>(
                                                 system, tovix::app::Facts(),
                                                 std::move(report_fatal));
                                           },
                                           true,
                                           {}};
  if (host) {
    environment.watch_connect_failures = [&host](tovix::platform::ConnectFailureListener l) {
      host->WatchConnectFailures(std::move(l));
    };
    environment.missing_permission = [&host] { return host->MissingPermission(); };
  }
  TestLog log;
  if (const std::optional<bool> yes = TestAnswer()) {
    tovix::app::SetMessageBoxHook([yes = *yes](const tovix::app::MessageBoxRequest& box) {
      return AnswerFor(box.style, yes);
    });
  }
  if (log) {
    tovix::app::SetMessageBoxObserver([&log](const tovix::app::MessageBoxRequest& box) {
      log.Line("box " + box.caption + "|" + QString(box.text).replace('\n', "\\n"));
    });
    tovix::app::TrayIcon::SetTipObserver(
        [&log](const QString& tip) { log.Line("tip " + QString(tip).replace('\n', "\\n")); });
    tovix::app::TrayIcon::SetIconObserver(
        [&log](int id) { log.Line("icon " + QString::number(id)); });
    tovix::app::DesktopNotifier::SetObserver([&log](const tovix::app::DesktopNotification& n) {
      log.Line("notify " + n.summary + "|" + QString(n.body).replace('\n', "\\n"));
    });
  }

  int status = 0;
  {
    tovix::app::CClientApp app(environment);
    // A signal asks for the close sequence, as the Exit command does.
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_pipe);
    QSocketNotifier terminate(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, [&app] {
      char byte;
      [[maybe_unused]] const ssize_t n = ::read(g_signal_pipe[0], &byte, 1);
      if (tovix::app::CMainSheet* sheet = app.main_sheet())
        sheet->OnCommand(tovix::app::kCmdExit);
      else
        QApplication::quit();
    });
    std::signal(SIGTERM, OnTerminate);
    std::signal(SIGINT, OnTerminate);
    if (app.InitInstance(options)) {
      tovix::app::CMainSheet* sheet = app.main_sheet();
      log.Line(sheet == nullptr || sheet->window_destroyed() ? "started closing"
               : !sheet->isVisible()                         ? "started hidden"
               : sheet->isMinimized()                        ? "started minimized"
                                                             : "started visible");
      status = QApplication::exec();
    }
    app.ExitInstance();
  }
  log.Line(QStringLiteral("exit %1").arg(status));
  return status;
}
