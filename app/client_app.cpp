#include "app/client_app.h"

#include <QCoreApplication>
#include <cstdio>

#include "appcore/fatal_error.h"
#include "appcore/platform_facts.h"
#include "appcore/rights.h"
#include "platform/user_exception.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "winframe/message_box.h"

namespace tovix::app {

using namespace frame;  // the app builds its windows from the frame

namespace {
constexpr int kEndedStart = 1;
}

NamedMutex::Result CClientApp::ClaimInstance(std::unique_ptr<NamedMutex>* mutex) {
  const NamedMutex::Result result = NamedMutex::Acquire(kInstanceMutexName, mutex);
  switch (result) {
    case NamedMutex::Result::kExists:
      WindowBeacon::BringBack(resources::LoadString(resources::kStrAppName));
      break;
    case NamedMutex::Result::kFailed:
      std::fprintf(stderr, "tovix: no private runtime folder; a second start is not detected\n");
      break;
    case NamedMutex::Result::kCreated:
      break;
  }
  return result;
}

CClientApp::CClientApp(SheetEnvironment environment, std::unique_ptr<NamedMutex> mutex)
    : environment_(std::move(environment)), mutex_(std::move(mutex)) {}

CClientApp::~CClientApp() {
  delete sheet_.data();
  ExitInstance();
}

bool CClientApp::InitInstance(const StartOptions& options) {
  platform::System& system = environment_.system;
  // The texts follow the machine's code page from the first one on.
  resources::SetLanguage(resources::LanguageForCodePage(system.os.AnsiCodePage()));
  const QString caption = resources::LoadString(resources::kStrAppName);
  // The product's name is also the program's name to the desktop: StatusNotifierItem trays
  // show it as the icon's title in their settings.
  QCoreApplication::setApplicationName(caption);

  if (mutex_ == nullptr && ClaimInstance(&mutex_) == NamedMutex::Result::kExists) {
    start_status_ = 0;
    return false;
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
      ShowMessageBox(nullptr, resources::LoadString(resources::kStrNoRights),
                     resources::LoadString(resources::kStrCaptionError), kMbOk | kMbIconError);
      // Which of the service's permissions is missing, and how a user gets it.
      if (environment_.missing_permission) {
        const auto [permission, answer] = environment_.missing_permission();
        if (!permission.empty())
          ShowMessageBox(nullptr,
                         resources::FormatMessage(
                             resources::LoadString(resources::kStrNoPermission),
                             {QString::fromStdString(permission), QString::fromStdString(answer)}),
                         resources::LoadString(resources::kStrCaptionInformation),
                         kMbOk | kMbIconInformation);
      }
      start_status_ = kFatalRights;
      return false;
    }
  } catch (...) {
    start_status_ = FatalCodeOf(std::current_exception());
    ShowFatalErrorOnce(sheet, start_status_);
    return false;
  }

  try {
    SetMainWindow(sheet);
    sheet->Create();
    if (sheet->end_at_startup()) {
      start_status_ = kEndedStart;
      return false;
    }
    if (!sheet->window_destroyed()) sheet->ShowAtStart(options.show_command);
    return true;
  } catch (const platform::UserException&) {
    start_status_ = kEndedStart;
    return false;
  } catch (...) {
    start_status_ = kFatalUnexpected;
    ShowFatalErrorOnce(sheet, kFatalUnexpected);
    return false;
  }
}

int CClientApp::ExitInstance() {
  mutex_.reset();
  return 0;
}

}  // namespace tovix::app
