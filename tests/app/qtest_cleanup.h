// What the Qt test classes of one program share and a test may change: the language, the
// help viewer, the message-box hook and observer, the tray's observers, the fatal-error
// claim and the main window.
// Each class's cleanup() puts them back after every test, passed or failed, so a failure
// does not spill into the tests after it.
#pragma once

#include "app/main_sheet.h"
#include "appcore/fatal_error.h"
#include "resources/string_table.h"
#include "winframe/message_box.h"

namespace tovix::app::testing {

inline void ResetSharedState() {
  resources::SetLanguage(resources::Language::kEnglish);
  CMainSheet::SetHelpViewerForTesting({});
  frame::SetMessageBoxHook({});
  frame::SetMessageBoxObserver({});
  frame::ResetMessageBoxesEndedForTesting();
  TrayIcon::SetTipObserver({});
  TrayIcon::SetIconObserver({});
  ResetErrorReportedForTesting();
  frame::SetMainWindow(nullptr);
}

}  // namespace tovix::app::testing
