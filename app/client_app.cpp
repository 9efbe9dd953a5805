#include "app/client_app.h"

#include <QCoreApplication>
#include <cstdio>

#include "appcore/fatal_error.h"
#include "winframe/message_box.h"
#include "appcore/platform_facts.h"
#include "appcore/rights.h"
#include "platform/user_exception.h"
#include "resources/string_table.h"

namespace tovix::app {

CClientApp::CClientApp(SheetEnvironment environment) : environment_(std::move(environment)) {}

CClientApp::~CClientApp() {
  delete sheet_.data();
  ExitInstance();
}

bool CClientApp::InitInstance(const StartOptions& options) {
  platform::System& system = environment_.system;
  // The texts follow the machine's code page from the first one on.
  resources::SetLanguage(resources::LanguageForCodePage(system.os.AnsiCodePage()));
  const QString caption = resources::LoadString(46);
  // The product's name is also the program's name to the desktop: StatusNotifierItem trays
  // show it as the icon's title in their settings.
  QCoreApplication::setApplicationName(caption);

  switch (NamedMutex::Acquire(kInstanceMutexName, &mutex_)) {
    case NamedMutex::Result::kExists:
      WindowBeacon::BringBack(caption);
      return false;
    case NamedMutex::Result::kFailed:
      std::fprintf(stderr, "tovix: no private runtime folder; a second start is not detected\n");
      break;
    case NamedMutex::Result::kCreated:
      break;
  }
  // COM, its security and Windows Sockets have no counterpart on this platform: the WMI
  // stand-in needs no apartment and the ping of the access-point search opens its own
  // sockets.
  SetPlatformFacts(ComputePlatformFacts(system.os));
  SetRightsSource(&system.os);

  // Deleted by ~CClientApp, once the message loop has ended.
  auto* sheet = new CMainSheet(caption, environment_, options.tray_available);
  sheet_ = sheet;

  try {
    if (!IsAdministrator()) {
      ShowMessageBox(nullptr, resources::LoadString(58164), resources::LoadString(kStrCaptionError),
                     kMbOk | kMbIconError);
      // Which of the service's permissions is missing, and how a user gets it.
      if (environment_.missing_permission) {
        const auto [permission, answer] = environment_.missing_permission();
        if (!permission.empty())
          ShowMessageBox(nullptr,
                         resources::FormatMessage(resources::LoadString(58246),
                                                  {QString::fromStdString(permission),
                                                   QString::fromStdString(answer)}),
                         resources::LoadString(kStrCaptionInformation), kMbOk | kMbIconInformation);
      }
      return false;
    }
  } catch (...) {
    ShowFatalErrorOnce(sheet, FatalCodeOf(std::current_exception()));
    return false;
  }

  try {
    SetMainWindow(sheet);
    sheet->Create();
    if (sheet->end_at_startup()) return false;
    if (!sheet->window_destroyed()) sheet->ShowAtStart(options.show_command);
    return true;
  } catch (const platform::UserException&) {
    return false;
  } catch (...) {
    ShowFatalErrorOnce(sheet, kFatalUnexpected);
    return false;
  }
}

int CClientApp::ExitInstance() {
  mutex_.reset();
  return 0;
}

}  // namespace tovix::app
