// tovix: the program on the simulated machine of a folder, or on this computer's Wi-Fi.
//
//   tovix [--machine DIR | --host] [--minimized]
//
// The machine is the folder's (default: $TOVIX_MACHINE, else $XDG_STATE_HOME/tovix/machine),
// made with the embedded default description on first use. --host runs on this computer:
// its cards are the Wi-Fi devices NetworkManager manages, its hive is the user's own
// ($XDG_STATE_HOME/tovix/host, platform/host/host_machine.h). --minimized starts as a
// shortcut set to "Run: Minimized" does: only the notification icon shows. SIGTERM and
// SIGINT close the program as its Exit command does; during the start-up (a box of the
// rights test, say) they end it there, with status 128 + the signal.
//
// Exit status: 0 after the Exit command, a signal or a second start; the code of the
// fatal error that ended it (10, 20, 30, 31, 32, 90); 33 when the rights test refused the
// account; 1 when the machine cannot be opened (said on standard error and, with a
// display, in a box) or the start was ended otherwise.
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
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/client_app.h"
#include "app/desktop_notifier.h"
#include "app/tray_icon.h"
#include "appcore/adapter_binding.h"
#include "appcore/fatal_error.h"
#include "appcore/platform_facts.h"
#include "platform/clock.h"
#include "platform/host/host_machine.h"
#include "platform/sim/machine_folder.h"
#include "resources/string_table.h"
#include "winframe/message_box.h"
#include "winframe/ui_blocking.h"

namespace {

constexpr int kStrCannotStart = 58230;
constexpr int kExitCannotStart = 1;

void Usage() {
  std::printf(
      "usage: tovix [--machine DIR | --host] [--minimized]\n"
      "  --machine DIR  the simulated machine's folder (default: %s)\n"
      "  --host         this computer's Wi-Fi through NetworkManager (hive in %s)\n"
      "  --minimized    start with only the notification icon\n",
      tovix::sim::DefaultMachineFolder().c_str(), tovix::host::DefaultHostFolder().c_str());
}

int g_signal_pipe[2] = {-1, -1};

void OnTerminate(int signal) {
  const char byte = static_cast<char>(signal);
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

// The texts before a machine says its code page: the user's language.
tovix::resources::Language UserLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0')
      return std::strncmp(value, "ja", 2) == 0 ? tovix::resources::Language::kJapanese
                                               : tovix::resources::Language::kEnglish;
  }
  return tovix::resources::Language::kEnglish;
}

// A start that cannot open its machine says why on standard error and, for someone who
// started it from a menu, in a box.
void ReportStartFailure(const std::string& error, bool display) {
  std::fprintf(stderr, "tovix: %s\n", error.c_str());
  if (!display) return;
  tovix::resources::SetLanguage(UserLanguage());
  tovix::app::AppMessageBox(
      tovix::resources::FormatMessage(tovix::resources::LoadString(kStrCannotStart),
                                      {QString::fromStdString(error)}),
      tovix::app::kMbOk | tovix::app::kMbIconError);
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
  const bool display = HasDisplay();
  if (!display) {
    std::fprintf(stderr,
                 "tovix: no display (DISPLAY is not set); running without a visible window. "
                 "scripts/run.sh starts a virtual display to look at it.\n");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // The name the desktop knows the program by is set with its caption (InitInstance).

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
  auto finish = [&log](int status) {
    log.Line(QStringLiteral("exit %1").arg(status));
    return status;
  };

  // A signal closes every box at once, from the first one on, and then asks for the close
  // sequence as the Exit command does; one that comes while the start-up runs ends it.
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_pipe);
  QSocketNotifier terminate(g_signal_pipe[0], QSocketNotifier::Read);
  int ending_signal = 0;
  bool running = false;  // the message loop runs
  tovix::app::CClientApp* started_app = nullptr;
  std::function<void()> close_when_free = [&] {
    // A box or a wait on the stack below finishes first; the close runs at the top.
    if (tovix::app::WaitingMessageBoxes() > 0 || tovix::app::UiBlocking::Active()) {
      QTimer::singleShot(10, close_when_free);
      return;
    }
    if (!running || started_app == nullptr) return;  // the start-up sees the ending itself
    tovix::app::CMainSheet* sheet = started_app->main_sheet();
    if (sheet != nullptr && !sheet->window_destroyed())
      sheet->OnCommand(tovix::app::kCmdExit);
    else
      QApplication::quit();
  };
  QObject::connect(&terminate, &QSocketNotifier::activated, [&] {
    char byte = 0;
    if (::read(g_signal_pipe[0], &byte, 1) == 1 && !running && ending_signal == 0)
      ending_signal = static_cast<unsigned char>(byte);
    tovix::app::EndMessageBoxes();
    QTimer::singleShot(0, close_when_free);
  });
  std::signal(SIGTERM, OnTerminate);
  std::signal(SIGINT, OnTerminate);
  // A file that may grow no more (a file-size limit) is a failed write the store reports,
  // as a full disk is, not an end on the spot.
  std::signal(SIGXFSZ, SIG_IGN);

  // One instance per user, found before anything of a machine is made or opened.
  std::unique_ptr<tovix::app::NamedMutex> instance;
  if (tovix::app::CClientApp::ClaimInstance(&instance) == tovix::app::NamedMutex::Result::kExists)
    return finish(0);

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
    ReportStartFailure(error, display);
    return finish(ending_signal != 0 ? 128 + ending_signal : kExitCannotStart);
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
  int status = 0;
  {
    tovix::app::CClientApp app(environment, std::move(instance));
    started_app = &app;
    if (ending_signal == 0 && app.InitInstance(options)) {
      tovix::app::CMainSheet* sheet = app.main_sheet();
      log.Line(sheet == nullptr || sheet->window_destroyed() ? "started closing"
               : !sheet->isVisible()                         ? "started hidden"
               : sheet->isMinimized()                        ? "started minimized"
                                                             : "started visible");
      running = true;
      if (ending_signal != 0) {
        // It came during the start-up and ends it, now that there is a window to close.
        QTimer::singleShot(0, close_when_free);
      }
      status = QApplication::exec();
      if (ending_signal != 0) status = 128 + ending_signal;
    } else {
      status = ending_signal != 0 ? 128 + ending_signal : app.start_status();
    }
    running = false;
    started_app = nullptr;
    app.ExitInstance();
  }
  if (const int code = tovix::app::FirstFatalCode(); code != 0) status = code;
  return finish(status);
}
