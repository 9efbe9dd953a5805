// The main sheet as the control pipe sees it: the server's host, the commands' target and
// the settings import's host, over the sheet's own operations. Owned by the sheet; runs on
// its user-interface thread except where PipeHost says otherwise.
#pragma once

#include <memory>

#include "pipe/pipe_commands.h"
#include "pipe/pipe_server.h"
#include "profiles/settings_import.h"

namespace tovix::app {

class CMainSheet;

class SheetPipe final : public pipe::PipeHost,
                        public pipe::PipeCommandTarget,
                        public profiles::ImportHost {
 public:
  explicit SheetPipe(CMainSheet& sheet);
  ~SheetPipe() override;

  bool Start() { return server_.Start(); }
  void Stop() { server_.Stop(); }
  pipe::PipeServer& server() { return server_; }

  // pipe::PipeHost
  void PostPipePending() override;
  void PostPipeCommand(int wparam) override;
  bool IsBusyAnimationShown() override;
  unsigned QueryBusy() override;

  // pipe::PipeCommandTarget
  bool IsRadioOn() override;
  bool IsUsable() override;
  void RadioOn() override;
  void RadioOff() override;
  int WindowsGeneration() override;
  int CoexistenceState() override;
  void HandToWirelessService() override;
  void TakeFromWirelessService() override;
  void Exit() override;
  std::optional<std::string> CurrentAdapterName() override;
  bool ExportSettings(const std::string& file) override;
  std::uint32_t ImportSettings(const std::string& file) override;
  std::string ImportRefusal() override { return import_refusal_; }

  // profiles::ImportHost
  void SwitchRadio(bool on) override;
  void ReloadAndSaveStores() override;
  void ApplySettings(std::uint32_t ip_switching, std::uint32_t auto_profile,
                     std::optional<std::uint32_t> notifications) override;
  void RearmGroupWatch() override;

 private:
  CMainSheet& sheet_;
  pipe::PipeCommands commands_;
  pipe::PipeServer server_;
  std::string import_refusal_;
};

}  // namespace tovix::app
