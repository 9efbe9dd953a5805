// The main sheet's adapter seam bound to the adapter library over a platform `System`.
#pragma once

#include <memory>
#include <optional>

#include "adapter/adapter_list.h"
#include "adapter/apply.h"
#include "adapter/bss_list.h"
#include "adapter/identify.h"
#include "adapter/wmi_connection.h"
#include "appcore/adapter_seam.h"
#include "platform/system.h"

namespace tovix::app {

class AdapterBinding final : public AdapterLogic {
 public:
  // `report_fatal` reports a fatal error code from inside a device step (31).
  AdapterBinding(platform::System& system, const adapter::PlatformFacts& facts,
                 adapter::FatalErrorReporter report_fatal);
  ~AdapterBinding() override;

  bool ConnectSheetWmi() override;
  int LoadAdapters() override;
  std::optional<std::vector<std::string>> ListAdapterNames() override;
  void MakeCurrentAdapter(const std::string& list_name) override;
  bool HasCurrentRecord() override;
  bool IsSupportedModel() override;
  bool IdentifyAdapter(LinkContext& context, const std::string& instance) override;
  void FreeDeviceRecord() override { device_.reset(); }
  bool SetAdapterEnabled(bool enable) override;
  bool IsDriverLoaded() override;
  bool LocateSharedBlock(LinkContext& context, const std::string& instance_key) override;
  int QueryRadioState(LinkContext& context) override;
  void SetRadioAll(bool on) override;
  void RequestScan(LinkContext& context) override {
    adapter::RequestScan(context, sheet_wmi_.get());
  }
  card::Abilities CardAbilities(LinkContext& context) override {
    return adapter::ReadCardAbilities(context, sheet_wmi_.get());
  }
  void SaveAll(bool apply_now) override { list_.SaveAll(apply_now); }
  void RestartSupportedAdapters() override;
  bool IsLinkUp(LinkContext& context) override {
    return adapter::IsLinkUp(context, sheet_wmi_.get());
  }
  adapter::AdapterRecord* CurrentRecord() override { return list_.FindCurrentAdapter(); }
  std::uint64_t RecordsLoaded() const override { return list_.loads(); }
  std::vector<std::string> CurrentAdapterInstances() override;
  void ReloadAndSaveStores() override;
  std::unique_ptr<PollSession> OpenPollSession(bool with_wmi) override;
  void UpdateDisplayedStatus(LinkContext& context) override;

  adapter::AdapterList& list() { return list_; }

 private:
  platform::System& system_;
  const adapter::PlatformFacts facts_;
  adapter::FatalErrorReporter report_fatal_;
  std::unique_ptr<adapter::WmiConnection> sheet_wmi_;
  adapter::AdapterList list_;
  std::optional<adapter::FoundDevice> device_;
};

}  // namespace tovix::app
