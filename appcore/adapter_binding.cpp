#include "appcore/adapter_binding.h"

#include <shared_mutex>

#include "adapter/link_status.h"
#include "adapter/radio.h"

namespace tovix::app {

namespace {

constexpr std::string_view kWmiNamespace = "\\\\.\\root\\wmi";

class Session final : public PollSession {
 public:
  explicit Session(std::unique_ptr<adapter::WmiConnection> wmi) : wmi_(std::move(wmi)) {}
  void Acquire(LinkContext& context) override { adapter::AcquireLinkStatus(context, wmi_.get()); }

 private:
  std::unique_ptr<adapter::WmiConnection> wmi_;
};

}  // namespace

AdapterBinding::AdapterBinding(platform::System& system, const adapter::PlatformFacts& facts,
                               adapter::FatalErrorReporter report_fatal)
    : system_(system),
      facts_(facts),
      report_fatal_(std::move(report_fatal)),
      list_(system, facts) {}

AdapterBinding::~AdapterBinding() = default;

bool AdapterBinding::ConnectSheetWmi() {
  auto wmi = std::make_unique<adapter::WmiConnection>(system_.wmi, facts_.code_page);
  if (platform::Failed(wmi->Connect(kWmiNamespace))) return false;
  sheet_wmi_ = std::move(wmi);
  list_.set_connection(sheet_wmi_.get());
  return true;
}

int AdapterBinding::LoadAdapters() {
  return list_.LoadAdapters();
}

std::optional<std::vector<std::string>> AdapterBinding::ListAdapterNames() {
  return list_.ListAdapterNames();
}

void AdapterBinding::MakeCurrentAdapter(const std::string& list_name) {
  list_.preferredName = list_name;
  list_.LoadAdapters();
}

bool AdapterBinding::HasCurrentRecord() {
  return list_.FindCurrentAdapter() != nullptr;
}

bool AdapterBinding::IsSupportedModel() {
  const adapter::AdapterRecord* record = list_.FindCurrentAdapter();
  return record != nullptr &&
         adapter::IsSupportedSubsystem(adapter::SubsystemOf(record->matchingDeviceId));
}

bool AdapterBinding::IdentifyAdapter(LinkContext& context, const std::string& instance) {
  adapter::Identification id = adapter::IdentifyAdapter(list_, context, instance);
  device_ = id.device;
  return id.present;
}

bool AdapterBinding::SetAdapterEnabled(bool enable) {
  return adapter::SetAdapterEnabled(system_.devices, list_.serviceName, enable, report_fatal_);
}

bool AdapterBinding::IsDriverLoaded() {
  return adapter::IsDriverLoaded(system_.devices, list_.serviceName);
}

bool AdapterBinding::LocateSharedBlock(LinkContext& context, const std::string& instance_key) {
  return context.sharedBlock.LocateSharedBlock(system_.registry, instance_key).has_value();
}

int AdapterBinding::QueryRadioState(LinkContext& context) {
  adapter::RadioControl radio(system_, facts_);
  if (facts_.WindowsGeneration == adapter::kGeneration98) {
    bool on = false;
    radio.GetSharedBlockRadioState(context.sharedBlock, &on);
    return on ? 1 : 0;
  }
  std::string name;
  {
    std::shared_lock lock(context.lock);
    name = context.info.instanceName;
  }
  std::int32_t state = -1;
  return radio.GetRadioState(name, &state) ? state : -1;
}

void AdapterBinding::SetRadioAll(bool on) {
  adapter::RadioControl radio(system_, facts_);
  if (facts_.WindowsGeneration == adapter::kGeneration98) {
    radio.SetSharedBlockRadioAll(on);
    return;
  }
  // The adapters that failed are not told: the next poll shows the real state.
  std::vector<std::string> switched, failed;
  radio.SetRadioAll(on, &switched, &failed);
}

std::vector<std::string> AdapterBinding::CurrentAdapterInstances() {
  // The records as the registry has them now, in a list of their own: the sheet's records,
  // on which an open editor's change waits to be stored, are not rebuilt for an export.
  adapter::AdapterList fresh(system_, facts_, sheet_wmi_.get());
  fresh.preferredName = list_.preferredName;
  fresh.LoadAdapters();
  std::vector<std::string> instances;
  std::string current;
  if (!fresh.CurrentAdapterName(current)) return instances;
  for (const auto& record : fresh.records)
    if (record->listName == current) instances.push_back(record->instanceKey);
  return instances;
}

void AdapterBinding::ReloadAndSaveStores() {
  list_.LoadAdapters();
  list_.SaveAll(false);
}

std::unique_ptr<PollSession> AdapterBinding::OpenPollSession(bool with_wmi) {
  std::unique_ptr<adapter::WmiConnection> wmi;
  if (with_wmi) {
    wmi = std::make_unique<adapter::WmiConnection>(system_.wmi, facts_.code_page);
    if (platform::Failed(wmi->Connect(kWmiNamespace))) wmi.reset();  // not an error
  }
  return std::make_unique<Session>(std::move(wmi));
}

void AdapterBinding::UpdateDisplayedStatus(LinkContext& context) {
  adapter::UpdateDisplayedStatus(context);
}

void AdapterBinding::RestartSupportedAdapters() {
  adapter::RestartSupportedAdapters(system_.devices, facts_);
}

}  // namespace tovix::app
