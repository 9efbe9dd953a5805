#include "app/sheet_pipe.h"

#include <QTabWidget>

#include "app/main_sheet.h"
#include "appcore/platform_facts.h"
#include "profiles/settings_export.h"
#include "winframe/ui_blocking.h"

namespace tovix::app {

using namespace frame;  // the app builds its windows from the frame

SheetPipe::SheetPipe(CMainSheet& sheet)
    : sheet_(sheet), commands_(*this), server_(*this, commands_, sheet.system().clock) {}

SheetPipe::~SheetPipe() {
  server_.Stop();
}

// ------------------------------------------------------------------ PipeHost

void SheetPipe::PostPipePending() {
  sheet_.PostMessage(UM_STATUS, 0, kStatusPipeRequest);
}

void SheetPipe::PostPipeCommand(int wparam) {
  sheet_.PostMessage(UM_PIPE_COMMAND, static_cast<WParam>(wparam));
}

bool SheetPipe::IsBusyAnimationShown() {
  return sheet_.busy().shown();
}

unsigned SheetPipe::QueryBusy() {
  return static_cast<unsigned>(sheet_.SendMessage(UM_QUERY_BUSY));
}

// ------------------------------------------------------------------ PipeCommandTarget

bool SheetPipe::IsRadioOn() {
  return sheet_.radio_on();
}

bool SheetPipe::IsUsable() {
  return sheet_.IsUsable();
}

void SheetPipe::RadioOn() {
  sheet_.RadioOn();
  sheet_.StartPolling();
}

void SheetPipe::RadioOff() {
  sheet_.RadioOff();
  sheet_.StopPolling();
  // No poll follows to show the radio off: show it now.
  sheet_.ShowStateNow();
}

int SheetPipe::WindowsGeneration() {
  return app::WindowsGeneration();
}

int SheetPipe::CoexistenceState() {
  // Read as it is now, without the coexistence test's own step (restarting the adapter
  // when control came back), which no pipe request asks for: the next menu or page does it.
  return sheet_.CoexistenceNow();
}

void SheetPipe::HandToWirelessService() {
  const WaitCursor wait;
  sheet_.HandAdapterToWirelessService();
}

void SheetPipe::TakeFromWirelessService() {
  const WaitCursor wait;
  sheet_.TakeAdapterFromWirelessService();
}

void SheetPipe::Exit() {
  sheet_.OnCommand(kCmdExit);
}

std::optional<std::string> SheetPipe::CurrentAdapterName() {
  const adapter::AdapterRecord* record = sheet_.logic().CurrentRecord();
  if (record == nullptr) return std::nullopt;
  return record->listName;
}

bool SheetPipe::ExportSettings(const std::string& file) {
  return profiles::ExportSettings(sheet_.system().registry, file,
                                  [this] { return sheet_.logic().CurrentAdapterInstances(); });
}

std::uint32_t SheetPipe::ImportSettings(const std::string& file) {
  import_refusal_.clear();
  return static_cast<std::uint32_t>(
      profiles::ImportSettings(sheet_.system().registry, file, *this, &import_refusal_));
}

// ------------------------------------------------------------------ ImportHost

void SheetPipe::SwitchRadio(bool on) {
  if (on)
    sheet_.RadioOn(false);
  else
    sheet_.RadioOff();
  if (sheet_.ActiveIndex() == 0) sheet_.tab_control()->setFocus();
}

void SheetPipe::ReloadAndSaveStores() {
  sheet_.logic().ReloadAndSaveStores();
}

void SheetPipe::ApplySettings(std::uint32_t ip_switching, std::uint32_t auto_profile,
                              std::optional<std::uint32_t> notifications) {
  SettingsSnapshot values = sheet_.GetSettings();
  values.IpSwitching = SwitchOn(ip_switching);
  values.AutoProfile = SwitchOn(auto_profile);
  if (notifications) values.Notifications = SwitchOn(*notifications);
  // The page's values take the boxes up at the next click on one of them.
  if (pages::COptionPage* page = sheet_.option_page())
    page->SetImportedBoxes(values.IpSwitching, values.AutoProfile);
  sheet_.SetSettings(values);
  sheet_.SaveSettings();
}

void SheetPipe::RearmGroupWatch() {
  const adapter::AdapterRecord* record = sheet_.logic().CurrentRecord();
  pages::CNetworkPage* page = sheet_.network_page();
  if (record != nullptr && !record->store.groupName.empty()) {
    page->ArmGroupWatch();
  } else if (page->created()) {
    // No group is in use any more: its watch stops.
    page->timers().Kill(pages::CNetworkPage::kTimerCheck);
  }
}

}  // namespace tovix::app
