// `CClientApp`: decides whether this start may run at all (one instance per user,
// administrator rights), prepares the process, creates and shows the main sheet.
#pragma once

#include <QPointer>
#include <QString>
#include <memory>

#include "app/main_sheet.h"
#include "appcore/single_instance.h"

namespace tovix::app {

// ShowWindow commands of the start-up.
inline constexpr int kSwShowNormal = 1;
inline constexpr int kSwShowMinNoActive = 7;

inline constexpr char kInstanceMutexName[] = "WAVORIN-ZENDOR";

struct StartOptions {
  int show_command = kSwShowNormal;
  std::optional<bool> tray_available;  // tests: instead of asking the desktop
};

class CClientApp {
 public:
  explicit CClientApp(SheetEnvironment environment);
  ~CClientApp();

  // The start-up sequence; false ends the process before the message loop.
  bool InitInstance(const StartOptions& options = {});
  // Releases the single-instance mutex.
  int ExitInstance();

  CMainSheet* main_sheet() const { return sheet_.data(); }
  bool holds_instance_mutex() const { return mutex_ != nullptr; }

 private:
  SheetEnvironment environment_;
  std::unique_ptr<NamedMutex> mutex_;
  QPointer<CMainSheet> sheet_;
};

}  // namespace tovix::app
