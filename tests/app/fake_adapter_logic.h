// A scripted adapter logic for the sheet and thread tests: adapters that come and go,
// failures on demand, and a count of polls that a test can wait for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "appcore/adapter_seam.h"

namespace tovix::app::testing {

class FakeAdapterLogic : public AdapterLogic {
 public:
  // --- the script
  bool wmi_available = true;
  std::vector<std::string> records = {"Wireless LAN Card a/b"};  // loaded adapter records
  std::vector<std::string> present = {"Wireless LAN Card a/b"};  // instance names on the machine
  bool enumeration_fails = false;
  bool supported = true;
  bool disabled = false;     // the device is disabled in the device manager
  int disable_failures = 0;  // this many disable attempts fail first
  bool enable_fails = false;
  bool driver_loaded = true;
  bool shared_block = true;
  int radio_state = 1;
  bool link_up = true;  // IsLinkUp's answer
  // Called inside each acquisition (on the thread); may block or throw.
  std::function<void()> on_acquire;
  // The same, with the context the acquisition fills.
  std::function<void(LinkContext&)> on_acquire_context;
  // Shapes each fresh snapshot (on the thread) after the counters are filled in.
  std::function<void(LinkStatus&)> link;
  // Called by IdentifyAdapter (user-interface thread); may throw.
  std::function<void()> on_identify;
  // Called by RestartSupportedAdapters (user-interface thread).
  std::function<void()> on_restart;
  // The sheet's fatal-error report, as the binding gets it (enabling reports 31 itself).
  std::function<void(int)> report_fatal;

  // --- what happened
  std::vector<std::string> calls;  // user-interface thread calls, in order

  bool ConnectSheetWmi() override { return Log("ConnectSheetWmi"), wmi_available; }
  int LoadAdapters() override {
    Log("LoadAdapters");
    ++loads_;
    return static_cast<int>(records.size());
  }
  std::optional<std::vector<std::string>> ListAdapterNames() override {
    Log("ListAdapterNames");
    if (enumeration_fails) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& p : present)
      for (const auto& r : records)
        if (p == r) names.push_back(p);
    return names;
  }
  void MakeCurrentAdapter(const std::string& name) override {
    Log("MakeCurrentAdapter " + name);
    ++loads_;
    current_ = name;
  }
  bool HasCurrentRecord() override {
    for (const auto& r : records)
      if (r == current_ || current_.empty()) return !records.empty();
    return false;
  }
  bool IsSupportedModel() override { return supported && HasCurrentRecord(); }
  bool IdentifyAdapter(LinkContext& context, const std::string& instance) override {
    Log("IdentifyAdapter " + instance);
    if (on_identify) on_identify();
    context.ResetHistory();
    context.info.instanceName = instance;
    context.info.serviceName = "VOVUZ50";
    context.info.macAddress = "00-03-7F-00-00-01";
    bool found = false;
    for (const auto& p : present) found = found || p == instance;
    return found && !disabled;
  }
  void FreeDeviceRecord() override { Log("FreeDeviceRecord"); }
  bool SetAdapterEnabled(bool enable) override {
    Log(enable ? "Enable" : "Disable");
    if (enable) {
      if (enable_fails) {
        if (report_fatal) report_fatal(31);
        return false;
      }
      disabled = false;
      return true;
    }
    if (disable_failures > 0) {
      --disable_failures;
      return false;
    }
    disabled = true;
    return true;
  }
  bool IsDriverLoaded() override { return driver_loaded; }
  bool LocateSharedBlock(LinkContext&, const std::string& key) override {
    Log("LocateSharedBlock " + key);
    return shared_block;
  }
  int QueryRadioState(LinkContext&) override { return radio_state; }
  void RequestScan(LinkContext&) override { Log("RequestScan"); }
  void SaveAll(bool apply_now) override { Log(apply_now ? "SaveAll(apply)" : "SaveAll"); }
  void RestartSupportedAdapters() override {
    Log("RestartSupportedAdapters");
    if (on_restart) on_restart();
  }
  bool IsLinkUp(LinkContext&) override { return Log("IsLinkUp"), link_up; }
  void SetRadioAll(bool on) override {
    Log(on ? "RadioOn" : "RadioOff");
    radio_state = on ? 1 : 0;
  }
  adapter::AdapterRecord* CurrentRecord() override {
    if (!HasCurrentRecord()) return nullptr;
    record_.listName = current_;
    return &record_;
  }
  std::vector<std::string> CurrentAdapterInstances() override {
    Log("CurrentAdapterInstances");
    ++loads_;
    return {};
  }
  void ReloadAndSaveStores() override {
    Log("ReloadAndSaveStores");
    ++loads_;
  }
  std::uint64_t RecordsLoaded() const override { return loads_; }
  // What CurrentRecord gives (its name is the current adapter's).
  adapter::AdapterRecord& record() { return record_; }

  std::unique_ptr<PollSession> OpenPollSession(bool with_wmi) override {
    {
      std::lock_guard lock(mutex_);
      sessions_with_wmi_.push_back(with_wmi);
    }
    return std::make_unique<Session>(*this);
  }
  void UpdateDisplayedStatus(LinkContext& context) override {
    adapter::UpdateDisplayedStatus(context);
    std::lock_guard guard(mutex_);
    last_data_display_ = context.dataDisplay != 0;
  }

  // --- for the test
  int polls() const {
    std::lock_guard lock(mutex_);
    return polls_;
  }
  // Waits (in real time, a synchronisation only) until `n` polls have finished.
  bool WaitForPolls(int n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return polls_ >= n; });
  }
  std::vector<bool> sessions_with_wmi() const {
    std::lock_guard lock(mutex_);
    return sessions_with_wmi_;
  }
  bool last_data_display() const {
    std::lock_guard lock(mutex_);
    return last_data_display_;
  }
  // Counter values the next acquisitions report.
  std::uint32_t counter = 100;

 private:
  adapter::AdapterRecord record_ = [] {
    adapter::AdapterRecord r;
    r.netCfgInstanceId = "{5E0A9C41-6F2B-4D1E-9A3C-0B7D2E4F6A81}";
    return r;
  }();
  class Session : public PollSession {
   public:
    explicit Session(FakeAdapterLogic& logic) : logic_(logic) {}
    void Acquire(LinkContext& context) override {
      if (logic_.on_acquire) logic_.on_acquire();
      if (logic_.on_acquire_context) logic_.on_acquire_context(context);
      LinkStatus fresh;
      fresh.hasData = 1;
      {
        std::lock_guard lock(logic_.mutex_);
        logic_.counter += 10;
        fresh.xmitOk = logic_.counter;
        fresh.rcvOk = logic_.counter * 2;
      }
      fresh.validityA = adapter::valid::kXmitOk | adapter::valid::kRcvOk;
      if (logic_.link) logic_.link(fresh);
      {
        std::unique_lock lock(context.lock);
        context.history[0] = context.history[1];
        context.history[1] = fresh;
      }
      std::lock_guard lock(logic_.mutex_);
      ++logic_.polls_;
      logic_.cv_.notify_all();
    }

   private:
    FakeAdapterLogic& logic_;
  };

  void Log(const std::string& call) { calls.push_back(call); }
  std::uint64_t loads_ = 0;

 public:
  int CallCount(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

 private:
  std::string current_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int polls_ = 0;
  std::vector<bool> sessions_with_wmi_;
  bool last_data_display_ = true;
};

}  // namespace tovix::app::testing
