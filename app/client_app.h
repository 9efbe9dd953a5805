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
  // The single-instance test of the start-up, on its own: a program takes it before it
  // makes or opens anything of its machine. kExists: the running instance was asked to
  // come back.
  static NamedMutex::Result ClaimInstance(std::unique_ptr<NamedMutex>* mutex);

  // `mutex`: the instance already claimed (ClaimInstance), or none to claim it in InitInstance.
  explicit CClientApp(SheetEnvironment environment, std::unique_ptr<NamedMutex> mutex = nullptr);
  ~CClientApp();

  // The start-up sequence; false ends the process before the message loop.
  bool InitInstance(const StartOptions& options = {});
  // After InitInstance returned false: the process's exit status. 0 when another instance
  // runs; otherwise the start was ended, and says so: the code of its fatal error (33 for
  // the rights refusal), or 1.
  int start_status() const { return start_status_; }
  // Releases the single-instance mutex.
  int ExitInstance();

  CMainSheet* main_sheet() const { return sheet_.data(); }
  bool holds_instance_mutex() const { return mutex_ != nullptr; }

 private:
  SheetEnvironment environment_;
  std::unique_ptr<NamedMutex> mutex_;
  QPointer<CMainSheet> sheet_;
  int start_status_ = 0;
};

}  // namespace tovix::app
