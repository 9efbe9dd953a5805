#include "platform/sim/sim_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/reg_key.h"
#include "platform/sim/card/sim_radio.h"
#include "platform/sim/machine_state.h"

namespace tovix::sim {

using detail::Broadcasts;
using detail::MachineState;
using platform::DeviceBroadcast;

// ---------------------------------------------------------------- card life

namespace detail {

namespace {

// Device nodes are numbered from one by position in the layout, so a card whose device is at index
// 2 gets node 3. Zero means that no device belongs to the card.
platform::DevInst DevNodeOf(const Layout& layout, std::size_t card) {
  const auto& devices = layout.devices();
  for (std::size_t d = 0; d < devices.size(); ++d)
    if (devices[d].card == static_cast<int>(card)) return static_cast<platform::DevInst>(d + 1);
  return 0;
}

// What Windows broadcasts when a card's device starts or stops: NDIS LAN interfaces on
// the NT family (NT 4.0 has no plug and play), device nodes and network resources on 9x.
void AddBroadcast(const MachineState& m, std::size_t card, bool arrival, Broadcasts* out) {
  // A null list means that the caller wants the change made silently, as at first start, shutdown,
  // suspend and resume.
  if (!out) return;
  DeviceBroadcast b;
  b.event = arrival ? platform::kDbtDeviceArrival : platform::kDbtDeviceRemoveComplete;
  switch (m.layout.windows_class()) {
    case card::WindowsClass::kNt4:
      return;
    case card::WindowsClass::kNt5:
      b.device_type = platform::kDbtDevtypDeviceInterface;
      b.interface_class = platform::kGuidNdisLanClass;
      b.name = "\\\\?\\" + m.layout.cards()[card].dos_names.front();
      break;
    case card::WindowsClass::k98:
    case card::WindowsClass::k9x:
      // On 9x the two directions differ: an arrival is announced as a device node, a removal as a
      // network resource. The node number is filled in for both.
      b.device_type = arrival ? platform::kDbtDevtypDevNode : platform::kDbtDevtypNet;
      b.dev_node = DevNodeOf(m.layout, card);
      break;
  }
  out->push_back(std::move(b));
}

}  // namespace

// The single rule for whether a driver runs: all four conditions must hold. The radio's hardware
// switch is not among them, so turning it off does not unload the driver.
bool MachineState::ShouldRunLocked(std::size_t card) const {
  const CardSlot& s = cards[card];
  return s.present && s.enabled && !s.hardware_disabled && !suspended;
}

void MachineState::StartCardLocked(std::size_t card, Broadcasts* out) {
  card::CardDriver& c = *cards[card].card;
  // Starting a running card does nothing, so a repeated update neither rereads the address nor
  // sends a second arrival.
  if (c.running()) return;
  // The address is taken from the registry at each start and kept in the slot. A value changed
  // while the card runs therefore shows in CardAddress only after the card has stopped and started
  // again.
  cards[card].address = layout.ReadAddress(*machine_registry, card);
  c.Start();
  // Zero means that the card has no shared address. Otherwise the value stays in the driver key
  // only while the card runs: StopCardLocked deletes it again. If the key cannot be opened, the
  // card still starts.
  if (const std::uint32_t address = layout.cards()[card].shared_address) {
    platform::HKey key = platform::kNoKey;
    if (machine_registry->OpenKey(platform::kHkeyLocalMachine, layout.cards()[card].driver_key,
                                  platform::kKeyAllAccess, &key) == platform::kErrorSuccess) {
      const platform::RegKey held(*machine_registry, key);
      machine_registry->SetDword(key, "SharedAddress", address);
    }
  }
  AddBroadcast(*this, card, true, out);
}

// The mirror of StartCardLocked: a card that is already stopped is left alone, so each real stop
// adds at most one removal broadcast.
void MachineState::StopCardLocked(std::size_t card, Broadcasts* out) {
  card::CardDriver& c = *cards[card].card;
  if (!c.running()) return;
  c.Stop();
  if (layout.cards()[card].shared_address) {
    platform::HKey key = platform::kNoKey;
    if (machine_registry->OpenKey(platform::kHkeyLocalMachine, layout.cards()[card].driver_key,
                                  platform::kKeyAllAccess, &key) == platform::kErrorSuccess) {
      const platform::RegKey held(*machine_registry, key);
      machine_registry->DeleteValue(key, "SharedAddress");
    }
  }
  AddBroadcast(*this, card, false, out);
}

void MachineState::UpdateCardLocked(std::size_t card, Broadcasts* out) {
  if (ShouldRunLocked(card))
    StartCardLocked(card, out);
  else
    StopCardLocked(card, out);
}

// Stores the slot's enabled state where MakeCards reads it back at the next creation. Without an
// enum key to open, nothing is stored.
void MachineState::PersistEnabledLocked(std::size_t card) {
  platform::HKey key = platform::kNoKey;
  if (machine_registry->OpenKey(platform::kHkeyLocalMachine, layout.cards()[card].enum_key,
                                platform::kKeyAllAccess, &key) != platform::kErrorSuccess)
    return;
  const platform::RegKey held(*machine_registry, key);
  std::uint32_t flags = 0;
  machine_registry->GetDword(key, "ConfigFlags", &flags);
  // Only the disabled bit is changed; the other bits of ConfigFlags are written back as they were
  // read.
  flags = cards[card].enabled ? flags & ~kConfigFlagDisabled : flags | kConfigFlagDisabled;
  machine_registry->SetDword(key, "ConfigFlags", flags);
}

// ---------------------------------------------------------------- notifications

platform::Notifications::Subscription SimNotifications::Subscribe(
    platform::NotificationListener* listener) {
  std::lock_guard lock(mutex_);
  // Ids come from a counter and are not handed out again after Unsubscribe, so an id that Send
  // noted earlier cannot come to mean a newer listener.
  const Subscription id = next_++;
  subscribers_[id] = {listener, {}};
  return id;
}

// Adds to the classes that Send compares with interface broadcasts. Registering a class twice does
// not double the delivery, because Send only asks whether it is in the list.
platform::WinError SimNotifications::RegisterDeviceInterface(
    Subscription subscription, const platform::Guid& interface_class) {
  std::lock_guard lock(mutex_);
  const auto it = subscribers_.find(subscription);
  if (it == subscribers_.end()) return platform::kErrorInvalidHandle;
  it->second.interfaces.push_back(interface_class);
  return platform::kErrorSuccess;
}

void SimNotifications::Unsubscribe(Subscription subscription) {
  // Taken before mutex_, in the same order as in Send and SendPower. A call from another thread
  // waits here for a running delivery to end, so the listener is not called after Unsubscribe has
  // returned.
  std::lock_guard delivery(delivery_);
  std::lock_guard lock(mutex_);
  subscribers_.erase(subscription);
}

void SimNotifications::Send(const Broadcasts& broadcasts) {
  std::lock_guard delivery(delivery_);
  for (const DeviceBroadcast& b : broadcasts) {
    // The ids are copied for each broadcast because mutex_ is released during the callbacks, when
    // the map may change. A listener that joins during one broadcast can still receive the next
    // one in the list.
    std::vector<Subscription> ids;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, s] : subscribers_) ids.push_back(id);
    }
    for (Subscription id : ids) {
      platform::NotificationListener* listener = nullptr;
      {
        std::lock_guard lock(mutex_);
        const auto it = subscribers_.find(id);
        if (it == subscribers_.end()) continue;  // left during this delivery
        const auto& interfaces = it->second.interfaces;
        // Interface broadcasts reach only subscribers registered for that class; other device
        // types reach everyone.
        if (b.device_type != platform::kDbtDevtypDeviceInterface ||
            std::find(interfaces.begin(), interfaces.end(), b.interface_class) != interfaces.end())
          listener = it->second.listener;
      }
      // Called without mutex_, so a listener may subscribe or register an interface from inside
      // its callback without deadlock.
      if (listener) listener->OnDeviceChange(b);
    }
  }
}

// Power events have no interface filter and go to each subscriber in the snapshot that is still
// present when its turn comes.
void SimNotifications::SendPower(std::uint32_t event) {
  std::lock_guard delivery(delivery_);
  std::vector<std::pair<Subscription, platform::NotificationListener*>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, s] : subscribers_) targets.emplace_back(id, s.listener);
  }
  for (const auto& [id, listener] : targets) {
    {
      std::lock_guard lock(mutex_);
      if (!subscribers_.count(id)) continue;
    }
    listener->OnPowerBroadcast(event);
  }
}

}  // namespace detail

// ---------------------------------------------------------------- building

namespace {

std::string TemporaryHivePath() {
  const char* dir = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkstemp replaces the six X characters in place,
  // so path holds the final name afterwards, for example /tmp/tovix-hive-a1B2c3.
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/tovix-hive-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  close(fd);
  std::filesystem::remove(path);  // the hive is created by the registry itself
  return path;
}

}  // namespace

namespace {

// The radio world of the description, and a timeline that names only its cells.
bool MakeWorld(MachineState& m, platform::Clock& clock, std::string* error) {
  const MachineDescription& d = m.description;
  m.radio = RadioWorld::FromJson(d.radio, clock, error);
  if (!m.radio) return false;
  // Events without a bssid pass. A misspelt one makes Create fail at once instead of surfacing
  // when its timer fires; a bad third event is reported as timeline[2].bssid.
  for (std::size_t i = 0; i < d.timeline.size(); ++i)
    if (!d.timeline[i].bssid.empty() && !m.radio->Has(d.timeline[i].bssid)) {
      *error = "timeline[" + std::to_string(i) + "].bssid: no such cell in radio.bss";
      return false;
    }
  return true;
}

// The hive, installed; a user who is not an administrator gets a read-only view of it.
bool OpenHive(MachineState& m, const std::string& path, std::string* error) {
  const MachineDescription& d = m.description;
  // The view is a second connection; a private hive then has to be a (temporary) file.
  std::string hive_path = path;
  if (hive_path == ":memory:" && !m.administrator()) {
    hive_path = TemporaryHivePath();
    // Remembered so that the destructor can delete the file once both connections are closed.
    m.temporary_hive = hive_path;
  }
  platform::HiveOptions admin;
  admin.code_page = d.code_page;
  m.machine_registry = platform::Registry::Open(hive_path, admin, error);
  if (!m.machine_registry) return false;
  // The layout is installed through the administrator's connection before the user's view is
  // opened, because that view may neither create the hive nor write to it.
  if (!m.layout.Install(*m.machine_registry, error)) return false;
  if (!m.administrator()) {
    platform::HiveOptions user;
    user.administrator = false;
    user.create = false;
    user.code_page = d.code_page;
    m.user_registry = platform::Registry::Open(hive_path, user, error);
    if (!m.user_registry) return false;
  }
  return true;
}

// Each card's driver front over the back end's radio (the simulated one by default), as the
// device manager left it.
void MakeCards(MachineState& m, const Backend& backend, platform::Clock& clock) {
  const MachineDescription& d = m.description;
  for (std::size_t i = 0; i < d.adapters.size(); ++i) {
    detail::CardSlot slot;
    const card::CardDescription card = m.layout.CardFor(i);
    // The simulated radio refers to the world built by MakeWorld, which therefore has to exist
    // before any card is made.
    std::unique_ptr<card::CardRadio> radio =
        backend.radio ? backend.radio(i, card) : std::make_unique<SimRadio>(card, clock, *m.radio);
    slot.card = std::make_unique<card::CardDriver>(card, m.layout.windows_class(), clock,
                                                   *m.machine_registry, std::move(radio));
    slot.present = d.adapters[i].card.present;
    slot.hardware_disabled = d.adapters[i].hardware_disabled;
    // The device manager keeps a disabled device disabled across starts.
    platform::HKey key = platform::kNoKey;
    std::uint32_t flags = 0;
    if (m.machine_registry->OpenKey(platform::kHkeyLocalMachine, m.layout.cards()[i].enum_key,
                                    platform::kKeyRead, &key) == platform::kErrorSuccess) {
      const platform::RegKey held(*m.machine_registry, key);
      m.machine_registry->GetDword(key, "ConfigFlags", &flags);
    }
    slot.enabled = (flags & kConfigFlagDisabled) == 0;
    // This is the description's starting position; TakeControl may override it with a request
    // already stored in the hive. No card is started here, that is left to Run.
    slot.card->SetHardwareSwitch(d.adapters[i].card.hardware_switch_on);
    slot.address = m.layout.ReadAddress(*m.machine_registry, i);
    m.cards.push_back(std::move(slot));
  }
}

// The stand-ins of the platform services, with the back end's parts where it has them.
void MakeServices(MachineState& m, const Backend& backend, platform::Clock& clock) {
  MachineState* state = &m;
  // The list is built anew at each call, so WMI follows cards as they start and stop. The raw
  // pointer stays valid because the state lives on the heap and keeps its address when ownership
  // passes to SimMachine.
  m.wmi = std::make_unique<SimWmi>([state] {
    std::vector<card::CardDriver*> running;
    for (detail::CardSlot& s : state->cards)
      if (s.card->running()) running.push_back(s.card.get());
    return running;
  });
  const card::WindowsClass cls = m.layout.windows_class();
  // WMI answers on the kNt5 and k9x classes only; on kNt4 and k98 it is reported as unavailable.
  m.wmi->SetAvailable(cls == card::WindowsClass::kNt5 || cls == card::WindowsClass::k9x);

  m.os = std::make_unique<detail::SimOsFacts>(m);
  m.libraries = std::make_unique<detail::SimLibraries>(m);
  m.services = std::make_unique<detail::SimServices>(m);
  m.files = std::make_unique<detail::SimFiles>(m);
  m.processes = std::make_unique<detail::SimProcesses>(m);
  m.devices = std::make_unique<detail::SimDeviceManager>(m);
  m.device_files = std::make_unique<detail::SimDeviceFiles>(m);
  m.ip_helper = std::make_unique<detail::SimIpHelper>(m);
  m.notifications = std::make_unique<detail::SimNotifications>();
  m.rights = backend.administrator;
  // The System refers to the parts made above, so it has to come last. Programs get the read-only
  // registry view if there is one, while the simulator itself keeps writing through
  // machine_registry.
  m.system.reset(new platform::System{
      *m.os, m.user_registry ? *m.user_registry : *m.machine_registry, *m.wmi, *m.devices,
      *m.device_files, *m.device_files, *m.services, *m.libraries,
      backend.ip_helper ? *backend.ip_helper : *m.ip_helper,
      backend.processes ? *backend.processes : *m.processes, *m.files, *m.notifications, clock});
}

// On real time, a watch on the hive's folder, set before the first read so that no request
// written after it goes unseen (a manual clock looks every period).
void WatchFolder(MachineState& m, const SimMachine::Options& options, platform::Clock& clock) {
  // The folder is watched rather than the hive alone, and HiveWritten does not filter by name, so
  // a write to any file beside the hive also leads to a look.
  if (options.run && options.hive_path != ":memory:" &&
      dynamic_cast<platform::SystemClock*>(&clock) != nullptr) {
    m.hive_watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::filesystem::path folder = std::filesystem::path(options.hive_path).parent_path();
    // A bare file name such as hive.db has an empty parent path, which stands for the current
    // folder.
    if (folder.empty()) folder = ".";
    if (m.hive_watch_fd >= 0 &&
        inotify_add_watch(m.hive_watch_fd, folder.c_str(),
                          IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_DELETE) < 0) {
      close(m.hive_watch_fd);
      // With -1 Run falls back to the periodic look, so a failed watch delays requests but does
      // not stop the machine from being created.
      m.hive_watch_fd = -1;
    }
  }
}

// The machine as the tool's requests left it.
void TakeControl(MachineState& m) {
  // Becomes the baseline that ReadRequests compares with later. Applied straight to the slots and
  // the radio, without broadcasts, because no card runs yet; Run then starts only the cards that
  // should run.
  m.control = ReadControl(*m.machine_registry);
  for (const auto& [index, card] : m.control.cards) {
    // The hive may hold requests for a card that this description does not have; these are
    // ignored.
    if (index >= m.cards.size()) continue;
    if (card.present) m.cards[index].present = *card.present;
    if (card.switch_on) m.cards[index].card->SetHardwareSwitch(*card.switch_on);
  }
  for (const auto& [bssid, ap] : m.control.aps) {
    if (ap.removed) m.radio->Remove(bssid);
    if (ap.level) m.radio->SetSignal(bssid, *ap.level);
  }
}

}  // namespace

// The steps depend on each other: cards need the radio world and the registry, and the services
// refer to both. A bad description, world or hive returns null; a failed watch does not.
std::unique_ptr<SimMachine> SimMachine::Create(const nlohmann::json& json, platform::Clock& clock,
                                               const Options& options, std::string* error) {
  MachineDescription description;
  if (!ReadDescription(json, &description, error)) return nullptr;
  auto m = std::make_unique<MachineState>(std::move(description), clock);
  if (!MakeWorld(*m, clock, error) || !OpenHive(*m, options.hive_path, error)) return nullptr;
  MakeCards(*m, options.backend, clock);
  MakeServices(*m, options.backend, clock);
  WatchFolder(*m, options, clock);
  TakeControl(*m);
  std::unique_ptr<SimMachine> machine(new SimMachine(std::move(m)));
  if (options.run) machine->Run(options, clock);
  return machine;
}

void SimMachine::Run(const Options& options, platform::Clock& clock) {
  MachineState& s = *m_;
  if (!options.lock_path.empty()) {
    s.lock_fd = open(options.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Waits while another process holds the lock exclusively. The shared lock lasts until the
    // destructor closes the descriptor; if the file cannot be opened, the machine runs without it.
    if (s.lock_fd >= 0) flock(s.lock_fd, LOCK_SH);
  }
  {
    std::lock_guard lock(s.mutex);
    for (std::size_t i = 0; i < s.cards.size(); ++i) s.UpdateCardLocked(i, nullptr);
  }
  SimMachine* self = this;
  // Each timer keeps its own copy of the event. The ids are stored so that the destructor can
  // cancel them, since the callbacks use this object.
  for (const TimelineEvent& e : s.description.timeline)
    s.timers.push_back(clock.StartTimer(e.at, false, [self, e] { self->ApplyTimelineEvent(e); }));
  if (options.hive_path != ":memory:") {
    // Real time with notifications: no periodic look, the watcher asks for one after a
    // write. A manual clock (tests) keeps the look every period, which a test can step.
    if (s.hive_watch_fd >= 0) {
      // The watcher sleeps in poll without a timeout, so it needs a second descriptor through
      // which the destructor can wake it.
      s.watch_stop_fd = eventfd(0, EFD_CLOEXEC);
      if (s.watch_stop_fd >= 0) {
        try {
          s.hive_watcher = std::thread([self] { self->WatchHive(); });
        } catch (const std::system_error&) {
          // If no thread can be started, hive_watcher stays unjoinable and the periodic timer
          // below takes over.
          close(s.watch_stop_fd);
          s.watch_stop_fd = -1;
        }
      }
    }
    if (!s.hive_watcher.joinable())
      s.timers.push_back(clock.StartTimer(kControlPeriod, true, [self] { self->CheckControl(); }));
  }
}

SimMachine::SimMachine(std::unique_ptr<MachineState> state) : m_(std::move(state)) {}

// The order matters: first the watcher and its looks end, then the timers, then the cards stop
// while the registry is still open, and only then are the locks, the state and the temporary files
// given up.
SimMachine::~SimMachine() {
  if (m_->hive_watcher.joinable()) {
    {
      std::lock_guard lock(m_->look_mutex);
      m_->watcher_ending = true;
    }
    // An eventfd accepts only eight-byte writes, hence the 64-bit integer.
    const std::uint64_t one = 1;
    (void)!write(m_->watch_stop_fd, &one, sizeof one);
    m_->hive_watcher.join();
    // Read after the join, when the watcher can no longer replace it, and cancelled outside
    // look_mutex, which the timer's callback also takes.
    platform::Clock::TimerId look = 0;
    {
      std::lock_guard lock(m_->look_mutex);
      look = m_->look_timer;
    }
    // No look is asked for after this; one asked for is taken back, one running waited for.
    if (look != 0) m_->clock.CancelTimer(look);
    std::unique_lock lock(m_->look_mutex);
    m_->look_done.wait(lock, [&] { return m_->looks_running == 0; });
  }
  if (m_->watch_stop_fd >= 0) close(m_->watch_stop_fd);
  for (platform::Clock::TimerId id : m_->timers) m_->clock.CancelTimer(id);
  {
    // The drivers unload: a Windows 98 card takes its block's address with it.
    std::lock_guard lock(m_->mutex);
    // StopCardLocked is called directly because UpdateCardLocked would keep a present and enabled
    // card running.
    for (std::size_t i = 0; i < m_->cards.size(); ++i) m_->StopCardLocked(i, nullptr);
  }
  if (m_->lock_fd >= 0) close(m_->lock_fd);
  if (m_->hive_watch_fd >= 0) close(m_->hive_watch_fd);
  // Copied out because the next line destroys the state. The registry connections have to be gone
  // before the hive and its SQLite side files are removed; a side file that does not exist is no
  // error.
  const std::string temporary = m_->temporary_hive;
  m_.reset();
  if (!temporary.empty()) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      std::filesystem::remove(temporary + suffix);
  }
}

// ---------------------------------------------------------------- the facade

platform::System& SimMachine::system() {
  return *m_->system;
}
const MachineDescription& SimMachine::description() const {
  return m_->description;
}
const Layout& SimMachine::layout() const {
  return m_->layout;
}
platform::Registry& SimMachine::machine_registry() {
  return *m_->machine_registry;
}
RadioWorld& SimMachine::radio() {
  return *m_->radio;
}
SimWmi& SimMachine::wmi() {
  return *m_->wmi;
}
std::size_t SimMachine::card_count() const {
  return m_->cards.size();
}
// An index beyond the last card throws std::out_of_range, as in the other methods that take a card
// index.
card::CardDriver& SimMachine::card(std::size_t index) {
  return *m_->cards.at(index).card;
}

bool SimMachine::CardPresent(std::size_t index) const {
  std::lock_guard lock(m_->mutex);
  return m_->cards.at(index).present;
}

AdapterAddress SimMachine::CardAddress(std::size_t index) const {
  std::lock_guard lock(m_->mutex);
  return m_->cards.at(index).address;
}

bool SimMachine::CardEnabled(std::size_t index) const {
  std::lock_guard lock(m_->mutex);
  return m_->cards.at(index).enabled;
}

// Pulling a card that is already stopped changes the flag but produces no broadcast, because
// StopCardLocked finds nothing to stop.
void SimMachine::PullCard(std::size_t index) {
  Broadcasts out;
  {
    std::lock_guard lock(m_->mutex);
    m_->cards.at(index).present = false;
    m_->UpdateCardLocked(index, &out);
  }
  m_->notifications->Send(out);
}

// A card that is disabled, or inserted during suspend, becomes present without starting, so no
// arrival is sent for it.
void SimMachine::InsertCard(std::size_t index) {
  Broadcasts out;
  {
    std::lock_guard lock(m_->mutex);
    m_->cards.at(index).present = true;
    m_->UpdateCardLocked(index, &out);
  }
  m_->notifications->Send(out);
}

// Goes straight to the driver: the card is neither started nor stopped here, and no device
// broadcast is sent.
void SimMachine::SetHardwareSwitch(std::size_t index, bool on) {
  m_->cards.at(index).card->SetHardwareSwitch(on);
}

void SimMachine::FadeAp(const std::string& bssid, int level) {
  // Restore comes first so that the level set afterwards is the one that stands, even for a cell
  // that had been removed.
  m_->radio->Restore(bssid);
  m_->radio->SetSignal(bssid, level);
}
void SimMachine::RemoveAp(const std::string& bssid) {
  m_->radio->Remove(bssid);
}
void SimMachine::ReturnAp(const std::string& bssid) {
  m_->radio->Restore(bssid);
}

void SimMachine::Suspend() {
  {
    std::lock_guard lock(m_->mutex);
    if (m_->suspended) return;
  }
  // Listeners hear of the suspend while the cards still run, and the mutex is free so that they
  // can use the machine. A call while already suspended returns above without a second notice.
  m_->notifications->SendPower(platform::kPbtApmSuspend);
  std::lock_guard lock(m_->mutex);
  m_->suspended = true;
  // Powered down, not removed: no device broadcasts.
  for (std::size_t i = 0; i < m_->cards.size(); ++i) m_->UpdateCardLocked(i, nullptr);
}

void SimMachine::Resume() {
  {
    std::lock_guard lock(m_->mutex);
    if (!m_->suspended) return;
    m_->suspended = false;
    // The reverse of Suspend: cards run again before listeners are told. One that was pulled or
    // disabled in the meantime stays stopped.
    for (std::size_t i = 0; i < m_->cards.size(); ++i) m_->UpdateCardLocked(i, nullptr);
  }
  // The kNt5 class gets the automatic resume event first and then the ordinary one; the others get
  // only the latter.
  if (m_->layout.windows_class() == card::WindowsClass::kNt5)
    m_->notifications->SendPower(platform::kPbtApmResumeAutomatic);
  m_->notifications->SendPower(platform::kPbtApmResumeSuspend);
}

std::vector<std::string> SimMachine::ShellLog() const {
  return m_->processes->Log();
}

// Called by the timers that Run sets. Card actions use the event's adapter index, cell actions its
// bssid, and only a fade uses its level.
void SimMachine::ApplyTimelineEvent(const TimelineEvent& e) {
  using A = TimelineEvent::Action;
  switch (e.action) {
    case A::kPull:
      return PullCard(e.adapter);
    case A::kInsert:
      return InsertCard(e.adapter);
    case A::kSwitchOn:
      return SetHardwareSwitch(e.adapter, true);
    case A::kSwitchOff:
      return SetHardwareSwitch(e.adapter, false);
    case A::kApFade:
      return FadeAp(e.bssid, e.level);
    case A::kApRemove:
      return RemoveAp(e.bssid);
    case A::kApReturn:
      return ReturnAp(e.bssid);
    case A::kSuspend:
      return Suspend();
    case A::kResume:
      return Resume();
  }
}

// ---------------------------------------------------------------- the tool's requests

bool SimMachine::HiveWritten() {
  bool written = false;
  char events[4096];
  for (;;) {
    const ssize_t n = read(m_->hive_watch_fd, events, sizeof events);
    if (n > 0) {
      written = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) written = true;  // cannot tell: look
    return written;
  }
}

void SimMachine::WatchHive() {
  // The name has 15 characters, the most that Linux allows for a thread; a longer one would be
  // refused.
  pthread_setname_np(pthread_self(), "tovix-sim-watch");
  for (;;) {
    pollfd fds[2] = {{m_->hive_watch_fd, POLLIN, 0}, {m_->watch_stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;  // no watch: the last look stands
    }
    // Checked before the hive's events, so a stop request wins when both descriptors are ready.
    if (fds[1].revents != 0) return;
    if (!HiveWritten()) continue;
    // A write is seen as it begins, a commit is visible to readers once it ends: the look
    // comes a period later, and writes meanwhile are covered by it.
    std::lock_guard lock(m_->look_mutex);
    // At most one look waits at a time. Writes at the start and half a period later share the look
    // that comes after one period; a write after that look has begun asks for a new one.
    if (m_->look_pending || m_->watcher_ending) continue;
    m_->look_pending = true;
    m_->look_timer = m_->clock.StartTimer(kControlPeriod, false, [this] {
      {
        std::lock_guard guard(m_->look_mutex);
        // Cleared before the hive is read, so that a write arriving during the read is not taken
        // as covered by this look.
        m_->look_pending = false;
        if (m_->watcher_ending) return;
        // Counted under the same lock as the check of watcher_ending: either this look sees the
        // flag and leaves, or the destructor sees the count and waits.
        ++m_->looks_running;
      }
      ReadRequests();
      std::lock_guard guard(m_->look_mutex);
      --m_->looks_running;
      m_->look_done.notify_all();
    });
  }
}

void SimMachine::CheckControl() {
  // While nobody has committed to the hive, the registry answers the generation from what
  // it read last, without a query. A look every period also sees a commit that became
  // visible periods after its last write (a group's commit waits for the disk).
  ReadRequests();
}

void SimMachine::ReadRequests() {
  platform::Registry& hive = *m_->machine_registry;
  const std::uint32_t generation = ReadControlGeneration(hive);
  ControlState before;
  {
    std::lock_guard lock(m_->mutex);
    // The generation is compared first so that an unchanged hive costs no full read of the control
    // state.
    if (generation == m_->control.generation) return;
  }
  const ControlState now = ReadControl(hive);
  {
    std::lock_guard lock(m_->mutex);
    before = m_->control;
    m_->control = now;
  }
  // Called without the mutex, because InsertCard and PullCard take it themselves.
  ApplyControl(before, now);
  // A new request number asks for a report. It is written after ApplyControl, so it already shows
  // the changes that arrived in the same read.
  if (now.state_request != before.state_request) {
    std::vector<PublishedCard> cards;
    {
      std::lock_guard lock(m_->mutex);
      for (const detail::CardSlot& s : m_->cards)
        cards.push_back({s.present, s.enabled, s.card->State(), s.address});
    }
    PublishState(hive, now.state_request, cards);
  }
}

// Acts only on differences between the two states, so a request that stays in the hive is not
// carried out again at each new generation.
void SimMachine::ApplyControl(const ControlState& before, const ControlState& now) {
  for (const auto& [index, card] : now.cards) {
    if (index >= m_->cards.size()) continue;
    const auto it = before.cards.find(index);
    const ControlState::Card old = it == before.cards.end() ? ControlState::Card{} : it->second;
    // An unset value asks for nothing. If the first request for card 0 is present = true, it
    // differs from the unset old value and InsertCard runs, but a card already running is not
    // restarted and sends no broadcast.
    if (card.present && card.present != old.present)
      *card.present ? InsertCard(index) : PullCard(index);
    if (card.switch_on && card.switch_on != old.switch_on)
      SetHardwareSwitch(index, *card.switch_on);
  }
  // A cell whose entry has vanished from the requests is brought back. Card entries differ: when
  // one disappears, the card stays as it was last set.
  for (const auto& [bssid, old] : before.aps)
    if (!now.aps.count(bssid)) ReturnAp(bssid);
  for (const auto& [bssid, ap] : now.aps) {
    const auto it = before.aps.find(bssid);
    if (it != before.aps.end() && it->second == ap) continue;
    // Removal takes precedence over a level in the same entry; an entry with neither changes
    // nothing.
    if (ap.removed)
      RemoveAp(bssid);
    else if (ap.level)
      FadeAp(bssid, *ap.level);
  }
}

}  // namespace tovix::sim
