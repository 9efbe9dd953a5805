/*
 * Runs the simulated machine on this computer's Wi-Fi devices, with NetworkManager behind its
 * radios. Open connects the bridge, merges the devices known from before with those present now,
 * writes both files and starts the machine; from then on the bridge's listener inserts and pulls
 * cards through OnDevice. Devices, interface names and radios are parallel lists with the card
 * index as key, so their order must not change while the machine runs. The radios ask back through
 * ContextOf for the selected profile.
 */
#include "platform/host/host_machine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/host/host_devices.h"
#include "platform/host/host_ip_helper.h"
#include "platform/host/nm_radio.h"
#include "platform/processes.h"
#include "platform/reg_key.h"
#include "platform/sim/machine_folder.h"
#include "platform/state_folder.h"

namespace tovix::host {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// devices.json as it was: unreadable text is set aside (and told), entries that are not
// devices are told and left out.
std::vector<HostDevice> ReadDevicesFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // No file, as at a first start, means no devices and no message.
  if (!in) return {};
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  std::vector<std::string> problems;
  bool unreadable = false;
  std::vector<HostDevice> devices = ParseDevices(text, &problems, &unreadable);
  if (unreadable) {
    const fs::path aside = file.string() + ".bad";
    std::error_code ec;
    fs::rename(file, aside, ec);
    std::fprintf(
        stderr, "tovix: %s is not a list of devices; %s, and every device gets a card anew\n",
        file.c_str(), ec ? "it is written over" : ("it is kept as " + aside.string()).c_str());
  }
  for (const std::string& problem : problems)
    std::fprintf(stderr, "tovix: %s: %s; left out\n", file.c_str(), problem.c_str());
  return devices;
}

}  // namespace

std::string DefaultHostFolder() {
  return platform::StateFolder() + "/host";
}

struct HostMachine::Impl {
  std::unique_ptr<NmBridge> bridge;
  fs::path folder;
  std::vector<HostDevice> devices;  // by card, the spare cards last
  std::vector<std::string> ifaces;  // by card; "" for a spare card no device took yet
  std::vector<NmRadio*> radios;     // by card, owned by the machine's cards
  std::unique_ptr<sim::SimMachine> machine;
  std::unique_ptr<HostIpHelper> ip_helper;
  platform::PosixProcesses processes;

  // A device that came while the program runs takes the first spare card, installed and
  // waiting: the card is inserted at once, and devices.json keeps the pair for the next
  // start.
  void TakeSpareCard(const std::string& iface) {
    // Spare cards are the ones with an empty name, and the first is taken: with wlan0 as card 0
    // and two spares, a new wlan1 becomes card 1.
    const auto spare = std::find(ifaces.begin(), ifaces.end(), std::string());
    if (spare == ifaces.end()) {
      std::fprintf(stderr,
                   "tovix: new Wi-Fi device %s: no spare card left, it gets one at the "
                   "next start\n",
                   iface.c_str());
      return;
    }
    const auto card = static_cast<std::size_t>(spare - ifaces.begin());
    *spare = iface;
    devices[card].iface = iface;
    devices[card].present = true;
    if (const NmDevice* d = bridge->State()->Device(iface)) devices[card].mac = d->hw_address;
    std::string error;
    if (!platform::WriteFileReplacing((folder / kDevicesFile).string(),
                                      DevicesJson(devices).dump(2) + "\n", &error))
      std::fprintf(stderr, "tovix: %s\n", error.c_str());
    // The radio was made while the card had no name, so it is bound before the card goes in.
    // Without a radio yet, the factory will read the new name from `ifaces`.
    if (card < radios.size() && radios[card] != nullptr) radios[card]->Bind(iface);
    machine->InsertCard(card);
  }

  // Read from the hive at each call, so the radio gets the profile and address of now, not those
  // of the start. Without the Configurations key the profile name stays empty.
  ApplyContext ContextOf(std::size_t card) const {
    ApplyContext context;
    platform::Registry& hive = machine->machine_registry();
    platform::HKey key = platform::kNoKey;
    if (hive.OpenKey(platform::kHkeyLocalMachine,
                     machine->card(card).DriverKeyPath() + "\\CustomParams\\Configurations",
                     platform::kKeyRead, &key) == platform::kErrorSuccess) {
      const platform::RegKey close(hive, key);
      hive.GetString(key, "SelectedConfigurationName", &context.profile_name);
    }
    context.address = machine->layout().ReadAddress(hive, card);
    context.code_page = machine->description().code_page;
    return context;
  }

  // As the listener it runs on the bridge's thread with the listener lock held, so nothing here
  // may replace a listener: that would wait for itself. A known device that returns gets its old
  // card; an unknown one that goes is ignored.
  void OnDevice(const std::string& iface, bool present) {
    auto it = std::find(ifaces.begin(), ifaces.end(), iface);
    if (it == ifaces.end()) {
      if (present) TakeSpareCard(iface);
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
  impl_->machine.reset();
  impl_->bridge.reset();
}

std::unique_ptr<HostMachine> HostMachine::Open(const Options& options, platform::Clock& clock,
                                               std::string* error) {
  auto impl = std::make_unique<Impl>();
  // First, so that without NetworkManager nothing is made on disk.
  impl->bridge = NmBridge::Connect(error);
  if (!impl->bridge) return nullptr;

  const fs::path folder(options.folder);
  if (!platform::MakePrivateFolder(options.folder, error)) return nullptr;
  // The spares go on last: one device and two spares make cards 0, 1 and 2. DevicesJson leaves
  // spares out, so each start adds them afresh.
  const std::vector<HostDevice> devices =
      WithSpares(UpdateDevices(ReadDevicesFile(folder / kDevicesFile), *impl->bridge->State()));
  const json description = HostDescription(devices);
  impl->folder = folder;
  impl->devices = devices;
  // Written before the machine starts, so a new device's instance key is kept even when a later
  // step fails.
  if (!platform::WriteFileReplacing((folder / kDevicesFile).string(),
                                    DevicesJson(devices).dump(2) + "\n", error) ||
      !platform::WriteFileReplacing((folder / sim::kDescriptionFile).string(),
                                    description.dump(2) + "\n", error))
    return nullptr;
  for (const HostDevice& d : devices) impl->ifaces.push_back(d.iface);

  // Moving the unique_ptr into the HostMachine leaves the Impl where it is, so this pointer stays
  // good in the callbacks.
  Impl* raw = impl.get();
  // What this computer has for real: the radios, the IP helper, starting programs, and the
  // rights test, which answers from NetworkManager: a user who may change the computer's
  // connections is this machine's administrator.
  impl->ip_helper = std::make_unique<HostIpHelper>(options.arp_table);
  sim::SimMachine::Options machine_options;
  machine_options.hive_path = (folder / sim::kHiveFile).string();
  machine_options.lock_path = (folder / sim::kLockFile).string();
  // Sized before Create, since the factory stores each radio by card index.
  impl->radios.assign(devices.size(), nullptr);
  machine_options.backend.radio = [raw, statistics = options.statistics](
                                      std::size_t card, const card::CardDescription&) {
    auto radio = std::make_unique<NmRadio>(
        *raw->bridge, raw->ifaces[card], [raw, card] { return raw->ContextOf(card); }, statistics);
    if (card < raw->radios.size()) raw->radios[card] = radio.get();
    return radio;
  };
  machine_options.backend.ip_helper = impl->ip_helper.get();
  machine_options.backend.processes = &impl->processes;
  // Asks for the state each time, so a permission granted or withdrawn later counts too.
  machine_options.backend.administrator = [raw] { return MayModifySystem(*raw->bridge->State()); };
  impl->machine = sim::SimMachine::Create(description, clock, machine_options, error);
  if (!impl->machine) return nullptr;

  // After Create, because OnDevice uses the machine at once.
  impl->bridge->SetDeviceListener(
      [raw](const std::string& iface, bool present) { raw->OnDevice(iface, present); });
  // What changed between the first look and the listener.
  const std::shared_ptr<const NmState> state = impl->bridge->State();
  for (std::size_t i = 0; i < impl->ifaces.size(); ++i) {
    const bool present = state->Device(impl->ifaces[i]) != nullptr;
    // Comparing with CardPresent skips a change the listener has already dealt with; a device
    // unplugged since the description was made has its card pulled here.
    if (present != impl->machine->CardPresent(i)) raw->OnDevice(impl->ifaces[i], present);
  }
  return std::unique_ptr<HostMachine>(new HostMachine(std::move(impl)));
}

platform::System& HostMachine::system() {
  return impl_->machine->system();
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

// Uses the same test as the administrator callback, and one snapshot for both the verdict and the
// answer told, so the two agree.
std::pair<std::string, std::string> HostMachine::MissingPermission() const {
  const std::shared_ptr<const NmState> state = impl_->bridge->State();
  if (MayModifySystem(*state)) return {};
  const auto it = state->permissions.find(kNmPermissionModifySystem);
  return {kNmPermissionModifySystem, it != state->permissions.end() ? it->second : "none"};
}

// The bridge waits for a call in progress before it swaps the listener, so the old one runs no
// more once this returns. Calling it from inside the listener would block on itself.
void HostMachine::WatchConnectFailures(platform::ConnectFailureListener listener) {
  // An empty listener wrapped in the lambda below would throw at the first failure.
  if (!listener) {
    impl_->bridge->SetFailureListener(nullptr);
    return;
  }
  impl_->bridge->SetFailureListener([listener = std::move(listener)](const NmFailure& f) {
    using Kind = platform::ConnectFailure::Kind;
    platform::ConnectFailure out;
    // There is no default case: a kind without a line here would leave out.kind at its initial
    // value.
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
    // rfind from position 0 matches at the start alone: were the mark "m-", "m-Home" would give
    // "Home", while "Home" stays whole.
    out.profile =
        f.connection_id.rfind(mark, 0) == 0 ? f.connection_id.substr(mark.size()) : f.connection_id;
    out.reason = f.reason;
    listener(out);
  });
}

}  // namespace tovix::host
