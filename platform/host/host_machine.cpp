#include "platform/host/host_machine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/host/host_ip_helper.h"
#include "platform/host/nm_radio.h"
#include "platform/processes.h"
#include "platform/sim/card/radio_world.h"
#include "platform/sim/machine_folder.h"
#include "platform/state_folder.h"

namespace tovix::host {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The rights test answers from NetworkManager: a user who may change the computer's
// connections is this machine's administrator. Everything else is the machine's.
class HostOsFacts final : public platform::OsFacts {
 public:
  HostOsFacts(const platform::OsFacts& machine, const NmBridge& bridge)
      : machine_(machine), bridge_(bridge) {}
  std::uint32_t GetVersion() const override { return machine_.GetVersion(); }
  bool GetVersionEx(std::uint32_t size, platform::OsVersionInfo* info) const override {
    return machine_.GetVersionEx(size, info);
  }
  std::string WindowsDirectory() const override { return machine_.WindowsDirectory(); }
  std::string DriverDirectory() const override { return machine_.DriverDirectory(); }
  platform::WinError CheckAdministrator(bool* granted) const override {
    *granted = MayModifySystem(*bridge_.State());
    return platform::kErrorSuccess;
  }
  int DisplayDpi() const override { return machine_.DisplayDpi(); }
  std::uint32_t AnsiCodePage() const override { return machine_.AnsiCodePage(); }
  bool MultibyteCodePage() const override { return machine_.MultibyteCodePage(); }
  int TimeZoneBiasMinutes() const override { return machine_.TimeZoneBiasMinutes(); }

 private:
  const platform::OsFacts& machine_;
  const NmBridge& bridge_;
};

// The device's address, dashed; one that does not tell it, or tells one an earlier device
// has, gets a locally administered one (the program finds a card's device by it).
std::string DashedMac(const std::string& text, std::size_t index, std::set<std::string>* used) {
  sim::MacAddress mac{};
  if (sim::ParseMac(text, &mac) && used->insert(sim::MacText(mac)).second) return sim::MacText(mac);
  char made[18];
  std::snprintf(made, sizeof made, "02-00-00-00-00-%02zX", (index + 1) & 0xFF);
  return made;
}

bool WriteFile(const fs::path& file, const std::string& text, std::string* error) {
  const fs::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      *error = "cannot write " + temporary.string();
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  if (ec) *error = "cannot write " + file.string() + ": " + ec.message();
  return !ec;
}

// The devices installed before, with this start's: each Wi-Fi device NetworkManager has
// now keeps its instance key, a new one gets the next; `present` and `mac` as now.
json UpdateDevices(json devices, const NmState& state) {
  if (!devices.is_array()) devices = json::array();
  int last_key = 0;
  for (json& d : devices) {
    const std::string key = d.value("instance_key", "");
    last_key = std::max(last_key, std::atoi(key.c_str()));
    d["present"] = false;
  }
  for (const NmDevice& device : state.devices) {
    json* entry = nullptr;
    for (json& d : devices)
      if (d.value("iface", "") == device.iface) entry = &d;
    if (entry == nullptr) {
      char key[8];
      std::snprintf(key, sizeof key, "%04d", ++last_key);
      devices.push_back({{"iface", device.iface}, {"instance_key", key}});
      entry = &devices.back();
    }
    (*entry)["present"] = true;
    (*entry)["mac"] = device.hw_address;
  }
  return devices;
}

}  // namespace

std::string DefaultHostFolder() {
  return platform::StateFolder() + "/host";
}

json HostDescription(const json& devices) {
  json adapters = json::array();
  std::set<std::string> macs;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const json& d = devices[i];
    const std::string iface = d.value("iface", "");
    adapters.push_back({
        {"subsystem_id", "1022168C"},
        {"vendor_id", "168C"},
        {"device_id", "0013"},
        {"mac", DashedMac(d.value("mac", ""), i, &macs)},
        {"description", "Wireless LAN Card a/b"},
        {"friendly_name", "Wi-Fi " + iface},
        {"instance_key", d.value("instance_key", "0001")},
        {"service", "VOVUZ50"},
        {"driver_file", "vovuz50.sys"},
        {"regulatory_domain", "0x0"},
        {"state", "enabled"},
        {"present", d.value("present", false)},
        {"profile", {{"name", "Default"}, {"ssid", ""}}},
    });
  }
  return {
      {"title", "This computer: its Wi-Fi devices through NetworkManager"},
      // Windows 2000: the plug-and-play paths of the NT family (device interfaces, the
      // device manager's restart, WMI), without the XP wireless service to share with.
      {"windows", "2000"},
      {"service_pack", "Service Pack 4"},
      {"administrator", true},
      // Names are UTF-8 on a computer of today, and SSIDs are whatever bytes the air brings.
      {"code_page", 65001},
      {"adapters", adapters},
      // The address goes to the desktop's URL handler as one argument.
      {"browser", {{"command", "\"xdg-open\""}, {"runs", "xdg-open"}}},
  };
}

struct HostMachine::Impl {
  std::unique_ptr<NmBridge> bridge;
  std::vector<std::string> ifaces;
  std::unique_ptr<sim::SimMachine> machine;
  std::unique_ptr<HostIpHelper> ip_helper;
  platform::PosixProcesses processes;
  std::unique_ptr<HostOsFacts> os;
  std::unique_ptr<platform::System> system;

  ApplyContext ContextOf(std::size_t card) const {
    ApplyContext context;
    platform::Registry& hive = machine->machine_registry();
    platform::HKey key = platform::kNoKey;
    if (hive.OpenKey(platform::kHkeyLocalMachine,
                     machine->card(card).DriverKeyPath() + "\\CustomParams\\Configurations",
                     platform::kKeyRead, &key) == platform::kErrorSuccess) {
      const platform::ScopedKey close(hive, key);
      hive.GetString(key, "SelectedConfigurationName", &context.profile_name);
    }
    context.address = machine->layout().ReadAddress(hive, card);
    context.code_page = machine->description().code_page;
    return context;
  }

  void OnDevice(const std::string& iface, bool present) {
    const auto it = std::find(ifaces.begin(), ifaces.end(), iface);
    if (it == ifaces.end()) {
      if (present)
        std::fprintf(stderr, "tovix: new Wi-Fi device %s: it gets its card at the next start\n",
                     iface.c_str());
      return;
    }
    const auto card = static_cast<std::size_t>(it - ifaces.begin());
    if (present)
      machine->InsertCard(card);
    else
      machine->PullCard(card);
  }
};

HostMachine::HostMachine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HostMachine::~HostMachine() {
  // The listener first (a call in progress is waited for), then the cards, which read
  // the bridge as they stop, then the bridge.
  impl_->bridge->SetDeviceListener(nullptr);
  impl_->system.reset();
  impl_->machine.reset();
  impl_->bridge.reset();
}

std::unique_ptr<HostMachine> HostMachine::Open(const Options& options, platform::Clock& clock,
                                               std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->bridge = NmBridge::Connect(error);
  if (!impl->bridge) return nullptr;

  const fs::path folder(options.folder);
  if (!platform::MakePrivateFolder(options.folder, error)) return nullptr;
  json devices = json::array();
  {
    std::ifstream in(folder / kDevicesFile, std::ios::binary);
    if (in) devices = json::parse(in, nullptr, false);
  }
  devices = UpdateDevices(std::move(devices), *impl->bridge->State());
  const json description = HostDescription(devices);
  if (!WriteFile(folder / kDevicesFile, devices.dump(2) + "\n", error) ||
      !WriteFile(folder / sim::kDescriptionFile, description.dump(2) + "\n", error))
    return nullptr;
  for (const json& d : devices) impl->ifaces.push_back(d.value("iface", ""));

  Impl* raw = impl.get();
  sim::SimMachine::Options machine_options;
  machine_options.hive_path = (folder / sim::kHiveFile).string();
  machine_options.lock_path = (folder / sim::kLockFile).string();
  machine_options.radio_for = [raw, statistics = options.statistics](
                                  std::size_t card, const sim::CardDescription&) {
    return std::make_unique<NmRadio>(
        *raw->bridge, raw->ifaces[card], [raw, card] { return raw->ContextOf(card); },
        statistics);
  };
  impl->machine = sim::SimMachine::Create(description, clock, machine_options, error);
  if (!impl->machine) return nullptr;

  impl->ip_helper = std::make_unique<HostIpHelper>(options.arp_table);
  platform::System& s = impl->machine->system();
  impl->os = std::make_unique<HostOsFacts>(s.os, *impl->bridge);
  impl->system.reset(new platform::System{*impl->os, s.registry, s.wmi, s.devices, s.device_files,
                                          s.shared_memory, s.services, s.libraries,
                                          *impl->ip_helper, impl->processes, s.files,
                                          s.notifications, s.clock});

  impl->bridge->SetDeviceListener(
      [raw](const std::string& iface, bool present) { raw->OnDevice(iface, present); });
  // What changed between the first look and the listener.
  const std::shared_ptr<const NmState> state = impl->bridge->State();
  for (std::size_t i = 0; i < impl->ifaces.size(); ++i) {
    const bool present = state->Device(impl->ifaces[i]) != nullptr;
    if (present != impl->machine->CardPresent(i)) raw->OnDevice(impl->ifaces[i], present);
  }
  return std::unique_ptr<HostMachine>(new HostMachine(std::move(impl)));
}

platform::System& HostMachine::system() {
  return *impl_->system;
}
sim::SimMachine& HostMachine::machine() {
  return *impl_->machine;
}
NmBridge& HostMachine::bridge() {
  return *impl_->bridge;
}
const std::vector<std::string>& HostMachine::ifaces() const {
  return impl_->ifaces;
}

std::pair<std::string, std::string> HostMachine::MissingPermission() const {
  const std::shared_ptr<const NmState> state = impl_->bridge->State();
  if (MayModifySystem(*state)) return {};
  const auto it = state->permissions.find(kNmPermissionModifySystem);
  return {kNmPermissionModifySystem, it != state->permissions.end() ? it->second : "none"};
}

void HostMachine::WatchConnectFailures(platform::ConnectFailureListener listener) {
  if (!listener) {
    impl_->bridge->SetFailureListener(nullptr);
    return;
  }
  impl_->bridge->SetFailureListener([listener = std::move(listener)](const NmFailure& f) {
    using Kind = platform::ConnectFailure::Kind;
    platform::ConnectFailure out;
    switch (f.kind) {
      case NmFailure::Kind::kConnectionRefused:
        out.kind = Kind::kRefused;
        break;
      case NmFailure::Kind::kActivationRefused:
        out.kind = Kind::kNotPermitted;
        break;
      case NmFailure::Kind::kActivationFailed:
        out.kind = Kind::kFailed;
        break;
      case NmFailure::Kind::kTimedOut:
        out.kind = Kind::kTimedOut;
        break;
      case NmFailure::Kind::kNoSsid:
        out.kind = Kind::kNoNetworkName;
        break;
    }
    // The program's name for the profile's connection, without the program's mark.
    const std::string mark = ConnectionName("", 0);
    out.profile = f.connection_id.rfind(mark, 0) == 0 ? f.connection_id.substr(mark.size())
                                                      : f.connection_id;
    out.reason = f.reason;
    listener(out);
  });
}

}  // namespace tovix::host
