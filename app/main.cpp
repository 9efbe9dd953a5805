// tovix: the program on the simulated machine of a folder, or on this computer's Wi-Fi.
//
//   tovix [--machine DIR | --host] [--minimized]
//   tovix --autostart on|off | --version | --help
//
// The machine is the folder's (default: $TOVIX_MACHINE, else $XDG_STATE_HOME/tovix/machine),
// made with the embedded default description on first use. --host runs on this computer:
// its cards are the Wi-Fi devices NetworkManager manages, its hive is the user's own
// ($XDG_STATE_HOME/tovix/host, platform/host/host_machine.h). --minimized starts as a
// shortcut set to "Run: Minimized" does: only the notification icon shows. SIGTERM and
// SIGINT close the program as its Exit command does; during the start-up (a box of the
// rights test, say) they end it there, with status 128 + the signal. --autostart off keeps
// the installed autostart entry from starting it at login (for this user), on undoes that.
//
// Exit status: 0 after the Exit command, a signal or a second start; the code of the
// fatal error that ended it (10, 20, 30, 31, 32, 90); 33 when the rights test refused the
// account; 1 when the machine cannot be opened (said on standard error and, with a
// display, in a box) or the start was ended otherwise.
//
// For end-to-end tests, TOVIX_TEST_LOG names a file that gets one line per message box,
// "started" once the window is up, "tip <text>" and "icon <resource>" for each new tip and
// icon of the notification icon, "notify <summary>|<body>" for each desktop notification
// sent, "window visible|minimized|hidden" when the window's state changes after the start
// (a second start brings it back), and "exit <status>" at the end. The log only watches:
// boxes are shown as always. A test that wants its boxes answered unseen says so apart,
// with TOVIX_TEST_ANSWER=yes (Yes to questions, OK to the rest) or =no (No, or Cancel, or OK).
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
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
#include "appcore/autostart.h"
#include "appcore/fatal_error.h"
#include "appcore/platform_facts.h"
#include "platform/clock.h"
#include "platform/host/host_machine.h"
#include "platform/sim/machine_folder.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "tovix_version.h"
#include "winframe/message_box.h"
#include "winframe/ui_blocking.h"

namespace {

constexpr int kExitCannotStart = 1;

void Usage() {
  std::printf(
      "Usage: tovix [--machine DIR | --host] [--minimized]\n"
      "       tovix --autostart on|off\n"
      "Wavorin, the wireless LAN card's manager: a notification icon and a window.\n"
      "\n"
      "  --machine DIR       the simulated machine's folder (default: %s)\n"
      "  --host              this computer's Wi-Fi through NetworkManager (hive in %s)\n"
      "  --minimized         start with only the notification icon\n"
      "  --autostart on|off  whether tovix starts at your login (off: %s says so)\n"
      "  -h, --help          this text\n"
      "  --version           the version\n",
      tovix::sim::DefaultMachineFolder().c_str(), tovix::host::DefaultHostFolder().c_str(),
      tovix::app::UserAutostartFile().c_str());
}

int UsageError(const std::string& why) {
  std::fprintf(stderr, "tovix: %s\nTry 'tovix --help'.\n", why.c_str());
  return 2;
}

int Autostart(const std::string& value) {
  if (value != "on" && value != "off")
    return UsageError("--autostart takes on or off, not \"" + value + "\"");
  std::string error;
  if (!tovix::app::SetAutostart(value == "on", &error)) {
    std::fprintf(stderr, "tovix: %s\n", error.c_str());
    return 1;
  }
  std::printf(value == "on"
                  ? "tovix starts at login (unless the desktop's own settings say otherwise).\n"
                  : "tovix no longer starts at login (%s).\n",
              tovix::app::UserAutostartFile().c_str());
  return 0;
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

// Logs the window's state each time it changes.
class WindowStateLog : public QObject {
 public:
  WindowStateLog(QWidget* window, TestLog& log) : window_(window), log_(log), last_(State()) {
    window_->installEventFilter(this);
  }
  ~WindowStateLog() override {
    if (window_) window_->removeEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowStateChange || type == QEvent::Show || type == QEvent::Hide) {
      if (const QString now = State(); now != last_) log_.Line("window " + (last_ = now));
    }
    return false;
  }

 private:
  QString State() const {
    return !window_->isVisible() ? "hidden" : window_->isMinimized() ? "minimized" : "visible";
  }

  QPointer<QWidget> window_;
  TestLog& log_;
  QString last_;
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

int AnswerFor(tovix::frame::MessageBoxStyle style, bool yes) {
  using namespace tovix::frame;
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
  tovix::frame::AppMessageBox(tovix::resources::FormatMessage(
                                  tovix::resources::LoadString(tovix::resources::kStrCannotStart),
                                  {QString::fromStdString(error)}),
                              tovix::frame::kMbOk | tovix::frame::kMbIconError);
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  bool on_host = false;
  tovix::app::StartOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option's value comes as the next argument or after "=".
    auto value_of = [&](const std::string& name, std::string* value) {
      if (arg.rfind(name + "=", 0) == 0) {
        *value = arg.substr(name.size() + 1);
        return true;
      }
      if (arg != name) return false;
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        *value = argv[++i];
      } else {
        value->clear();
      }
      return true;
    };
    std::string value;
    if (value_of("--machine", &value)) {
      if (value.empty()) return UsageError("--machine needs the machine's folder: --machine DIR");
      folder = value;
    } else if (value_of("--autostart", &value)) {
      return Autostart(value);
    } else if (arg == "--host") {
      on_host = true;
    } else if (arg == "--minimized") {
      options.show_command = tovix::app::kSwShowMinNoActive;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (arg == "--version") {
      std::printf("tovix (Wavorin) %s\n", TOVIX_VERSION);
      return 0;
    } else {
      return UsageError("unknown argument " + arg);
    }
  }
  if (on_host && !folder.empty()) return UsageError("--host and --machine exclude each other");
  const bool display = HasDisplay();
  if (!display) {
    std::fprintf(stderr,
                 "tovix: no display (DISPLAY is not set); running without a visible window. "
                 "scripts/run.sh starts a virtual display to look at it.\n");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  QApplication application(argc, argv);
  // The menu's entry: the desktop ties the windows and the icon to it.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(tovix::app::kDesktopId));
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // The name the desktop knows the program by is set with its caption (InitInstance).

  TestLog log;
  if (const std::optional<bool> yes = TestAnswer()) {
    tovix::frame::SetMessageBoxHook([yes = *yes](const tovix::frame::MessageBoxRequest& box) {
      return AnswerFor(box.style, yes);
    });
  }
  if (log) {
    tovix::frame::SetMessageBoxObserver([&log](const tovix::frame::MessageBoxRequest& box) {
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
    if (tovix::frame::WaitingMessageBoxes() > 0 || tovix::frame::UiBlocking::Active()) {
      QTimer::singleShot(10, close_when_free);
      return;
    }
    if (!running || started_app == nullptr) return;  // the start-up sees the ending itself
    tovix::app::CMainSheet* sheet = started_app->main_sheet();
    if (sheet != nullptr && !sheet->window_destroyed())
      sheet->OnCommand(tovix::frame::kCmdExit);
    else
      QApplication::quit();
  };
  QObject::connect(&terminate, &QSocketNotifier::activated, [&] {
    char byte = 0;
    if (::read(g_signal_pipe[0], &byte, 1) == 1 && !running && ending_signal == 0)
      ending_signal = static_cast<unsigned char>(byte);
    tovix::frame::EndMessageBoxes();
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
  if (host) {
    environment.watch_connect_failures = [&host](tovix::platform::ConnectFailureListener l) {
      host->WatchConnectFailures(std::move(l));
    };
    environment.missing_permission = [&host] { return host->MissingPermission(); };
  }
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
      std::optional<WindowStateLog> window_log;
      if (log && sheet != nullptr) window_log.emplace(sheet, log);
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
