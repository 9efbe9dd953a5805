#include "platform/host/nm_bridge.h"

#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sdbus-c++/sdbus-c++.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

#include "platform/host/nm_reducer.h"
#include "platform/host/nm_writer.h"

namespace tovix::host {

namespace {

constexpr const char* kService = kNmService;
constexpr const char* kManagerPath = kNmManagerPath;
constexpr const char* kManagerIface = kNmManagerIface;
constexpr const char* kDeviceIface = kNmDeviceIface;
constexpr const char* kWirelessIface = kNmWirelessIface;
constexpr const char* kApIface = kNmApIface;
constexpr const char* kActiveIface = kNmActiveIface;
constexpr char kPropertiesIface[] = "org.freedesktop.DBus.Properties";

// Reads of state wait this long at most: NetworkManager answers them at once.
constexpr std::chrono::seconds kReadTimeout{3};

using Properties = std::map<std::string, sdbus::Variant>;

// One property's value, read straight from the message (no copy of it as a variant first):
// a value of a type the reducer never reads is passed over as nothing.
NmProp ReadValue(sdbus::Message& message) {
  std::string type, contents;
  message.peekType(type, contents);
  auto inside = [&](auto value) -> NmProp {
    message.enterVariant(contents);
    message >> value;
    message.exitVariant();
    return value;
  };
  if (contents == "b") return inside(bool{});
  if (contents == "y") return inside(std::uint8_t{});
  if (contents == "i") return inside(std::int32_t{});
  if (contents == "u") return inside(std::uint32_t{});
  if (contents == "s") return inside(std::string{});
  if (contents == "ay") return inside(std::vector<std::uint8_t>{});
  if (contents == "a{ss}") return inside(std::map<std::string, std::string>{});
  if (contents == "(uu)") {
    std::uint32_t first = 0, second = 0;
    message.enterVariant(contents);
    message.enterStruct("uu");
    message >> first >> second;
    message.exitStruct();
    message.exitVariant();
    return std::pair<std::uint32_t, std::uint32_t>{first, second};
  }
  if (contents == "o") {
    sdbus::ObjectPath path;
    message.enterVariant(contents);
    message >> path;
    message.exitVariant();
    return NmPath{std::move(path)};
  }
  if (contents == "ao") {
    std::vector<NmPath> out;
    message.enterVariant(contents);
    message.enterContainer("o");
    sdbus::ObjectPath path;
    while (message >> path) out.push_back({std::move(path)});
    message.clearFlags();
    message.exitContainer();
    message.exitVariant();
    return out;
  }
  sdbus::Variant passed_over;
  message >> passed_over;
  return std::monostate{};
}

// An a{sv} of properties, as GetAll answers and PropertiesChanged carries.
NmProps ReadProperties(sdbus::Message& message) {
  NmProps out;
  if (!message.enterContainer("{sv}")) return out;
  while (message.enterDictEntry("sv")) {
    std::string name;
    message >> name;
    out.insert_or_assign(std::move(name), ReadValue(message));
    message.exitDictEntry();
  }
  message.clearFlags();
  message.exitContainer();
  return out;
}

}  // namespace

struct NmBridge::Impl {
  std::unique_ptr<sdbus::IConnection> bus;
  std::vector<sdbus::Slot> nm_signals;
  sdbus::Slot owner_signals;
  std::unique_ptr<NmCalls> calls;
  int wake_fd = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};

  // --- the bridge thread's own (and the connecting thread's before it starts). Only this
  // thread changes the reducer, its state (what readers copy) only under `mutex`; the
  // reducer's lists of what to read are this thread's alone. It reads it without the lock.
  NmReducer reducer;
  std::size_t access_points_high = 0;  // since memory was last handed back

  // --- shared, under `mutex`
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // The copy handed out, made when somebody asks for the state after it changed: a signal
  // costs only its own change, however many access points there are, and the copy is made
  // at most once per reader's look.
  mutable std::shared_ptr<const NmState> published = std::make_shared<const NmState>();
  mutable bool stale = false;
  std::deque<std::function<void()>> requests;
  std::uint64_t requests_queued = 0;
  std::uint64_t requests_done = 0;  // taken and run
  // What the last Publish saw: the requests run before it, and whether no call was left
  // unanswered. Flush waits on these, so that it never returns between a reply and the
  // state that reply made being handed out.
  std::uint64_t published_requests_done = 0;
  bool published_idle = true;
  // Held while the listener is called, so that replacing it waits for a call in progress.
  std::mutex listener_mutex;
  std::function<void(const std::string&, bool)> listener;
  std::function<void(const NmFailure&)> failure_listener;

  ~Impl() {
    if (thread.joinable()) {
      stopping = true;
      Wake();
      thread.join();
    }
    calls.reset();
    nm_signals.clear();
    owner_signals.reset();
    bus.reset();
    if (wake_fd >= 0) close(wake_fd);
  }

  // Runs a change of the reducer where readers cannot see it half made.
  template <typename Step>
  auto Change(Step step) {
    std::lock_guard lock(mutex);
    return step(reducer);
  }

  // The state as last published; `mutex` held.
  std::shared_ptr<const NmState> Snapshot() const {
    if (stale) {
      published = std::make_shared<const NmState>(reducer.state());
      stale = false;
    }
    return published;
  }

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_fd, &one, sizeof one);
  }

  void Post(std::function<void()> request) {
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(request));
      ++requests_queued;
    }
    Wake();
  }

  NmProps GetAll(sdbus::IProxy& proxy, const char* iface) {
    sdbus::MethodCall call = proxy.createMethodCall(kPropertiesIface, "GetAll");
    call << std::string(iface);
    sdbus::MethodReply reply = proxy.callMethod(call, kReadTimeout);
    return ReadProperties(reply);
  }
  NmProps GetAll(const std::string& path, const char* iface) {
    return GetAll(calls->Proxy(path), iface);
  }

  // The proxies of objects that went.
  void DropGoneProxies() {
    bool all = false;
    for (const std::string& path : reducer.TakeGonePaths(&all)) calls->Forget(path);
    if (all) calls->ForgetAll();
  }

  // --- reading (bus calls; never from inside a signal handler)

  void ReadAll() {
    const std::set<std::string> before = reducer.Ifaces();
    Change([](NmReducer& r) { r.Reset(); });
    DropGoneProxies();
    std::vector<std::string> devices;
    try {
      const NmProps manager = GetAll(kManagerPath, kManagerIface);
      Change([&](NmReducer& r) { r.SetManager(true, manager); });
      const auto listed = manager.find("Devices");
      if (listed != manager.end() && std::holds_alternative<std::vector<NmPath>>(listed->second)) {
        for (const NmPath& p : std::get<std::vector<NmPath>>(listed->second))
          devices.push_back(p.path);
      } else {
        std::vector<sdbus::ObjectPath> paths;
        calls->Proxy(kManagerPath)
            .callMethod("GetDevices")
            .onInterface(kManagerIface)
            .withTimeout(kReadTimeout)
            .storeResultsTo(paths);
        devices.assign(paths.begin(), paths.end());
      }
    } catch (const sdbus::Error&) {
      Change([](NmReducer& r) { r.SetManager(false, {}); });
    }
    if (reducer.state().running) {
      ReadPermissions();
      for (const std::string& path : devices) ReadDevice(path, false);
    }
    Change([&](NmReducer& r) { r.TellChanges(before); });
  }

  void ReadPermissions() {
    try {
      std::map<std::string, std::string> permissions;
      calls->Proxy(kManagerPath)
          .callMethod("GetPermissions")
          .onInterface(kManagerIface)
          .withTimeout(kReadTimeout)
          .storeResultsTo(permissions);
      Change([&](NmReducer& r) { r.SetPermissions(std::move(permissions)); });
    } catch (const sdbus::Error&) {
      // Kept as they were: a later CheckPermissions asks again.
    }
  }

  // A device NetworkManager announced; `tell`: the listener learns of a new Wi-Fi device.
  void ReadDevice(const std::string& path, bool tell) {
    if (reducer.Knows(path)) return;
    NmReducer::Reads reads;
    try {
      const NmProps props = GetAll(path, kDeviceIface);
      if (!reducer.AcceptDevice(path, props)) return;
      const NmProps wireless = GetAll(path, kWirelessIface);
      reads = Change([&](NmReducer& r) { return r.AddDevice(path, props, wireless, tell); });
    } catch (const sdbus::Error&) {
      return;  // gone again, or not answering: a later signal brings it
    }
    for (const std::string& ap : reads.access_points) ReadAccessPoint(ap);
    if (!reads.active.empty()) ReadActive(reads.active);
  }

  void ReadAccessPoint(const std::string& path) {
    try {
      // A proxy of its own for the one read: a crowd of access points keeps no proxies.
      const std::unique_ptr<sdbus::IProxy> proxy = sdbus::createProxy(*bus, kService, path);
      const NmProps props = GetAll(*proxy, kApIface);
      Change([&](NmReducer& r) { r.SetAccessPoint(path, props); });
    } catch (const sdbus::Error&) {
    }
  }

  void ReadActive(const std::string& path) {
    try {
      const NmProps props = GetAll(path, kActiveIface);
      Change([&](NmReducer& r) { r.SetActive(path, props); });
    } catch (const sdbus::Error&) {
    }
  }

  // Reads what the signals since the last round asked for. True when it read anything
  // (the calls may have queued more signals).
  bool ReadPending() {
    bool any = false;
    if (reducer.TakeReadAll()) {
      ReadAll();
      any = true;
    }
    if (reducer.TakeReadPermissions()) {
      ReadPermissions();
      any = true;
    }
    for (const std::string& path : reducer.TakeDevicesToRead()) {
      ReadDevice(path, true);
      any = true;
    }
    for (const std::string& path : reducer.TakeAccessPointsToRead()) {
      ReadAccessPoint(path);
      any = true;
    }
    for (const std::string& path : reducer.TakeActivesToRead()) {
      ReadActive(path);
      any = true;
    }
    DropGoneProxies();
    return any;
  }

  // --- signals, converted for the reducer

  void OnSignal(sdbus::Message& message) {
    const std::string iface = message.getInterfaceName();
    const std::string member = message.getMemberName();
    const std::string path = message.getPath();
    if (iface == kPropertiesIface && member == "PropertiesChanged") {
      std::string on;
      message >> on;
      const NmProps props = ReadProperties(message);
      Change([&](NmReducer& r) { r.OnPropertiesChanged(path, on, props); });
    } else if (iface == kManagerIface && path == kManagerPath) {
      if (member == "CheckPermissions") {
        reducer.OnCheckPermissions();
      } else if (member == "DeviceAdded" || member == "DeviceRemoved") {
        sdbus::ObjectPath device;
        message >> device;
        if (member == "DeviceAdded")
          reducer.OnDeviceAdded(device);
        else
          Change([&](NmReducer& r) { r.OnDeviceRemoved(device); });
      }
    } else if (iface == kWirelessIface &&
               (member == "AccessPointAdded" || member == "AccessPointRemoved")) {
      sdbus::ObjectPath ap;
      message >> ap;
      Change([&](NmReducer& r) { r.OnAccessPointAdded(path, ap, member == "AccessPointAdded"); });
    } else if (iface == kDeviceIface && member == "StateChanged") {
      std::uint32_t state = 0, old_state = 0, reason = 0;
      message >> state;
      Guarded([&] { message >> old_state >> reason; });
      Change([&](NmReducer& r) { r.OnStateChanged(path, state, reason); });
    }
  }

  void OnOwnerChanged(sdbus::Message& message) {
    std::string name, old_owner, new_owner;
    message >> name >> old_owner >> new_owner;
    if (name == kService) Change([&](NmReducer& r) { r.OnOwnerChanged(!new_owner.empty()); });
  }

  // A handler that meets types it does not expect ignores the message: what the bridge
  // knows stays as it was.
  template <typename Handler>
  static void Guarded(Handler handler) {
    try {
      handler();
    } catch (const sdbus::Error&) {
    } catch (const std::exception&) {
    }
  }

  // Only the signals the card needs wake the bridge: the bus leaves out the rest
  // (statistics, addresses, the settings' own) before they are sent.
  void Subscribe() {
    const std::string from = std::string("type='signal',sender='") + kService + "',";
    const std::string changed_on =
        from + "interface='" + kPropertiesIface + "',member='PropertiesChanged',arg0='";
    std::vector<std::string> rules;
    for (const char* iface : {kManagerIface, kDeviceIface, kWirelessIface, kApIface, kActiveIface})
      rules.push_back(changed_on + iface + "'");
    for (const char* member : {"CheckPermissions", "DeviceAdded", "DeviceRemoved"})
      rules.push_back(from + "interface='" + kManagerIface + "',member='" + member + "'");
    for (const char* member : {"AccessPointAdded", "AccessPointRemoved"})
      rules.push_back(from + "interface='" + kWirelessIface + "',member='" + member + "'");
    rules.push_back(from + "interface='" + kDeviceIface + "',member='StateChanged'");
    for (const std::string& rule : rules)
      nm_signals.push_back(
          bus->addMatch(rule, [this](sdbus::Message& m) { Guarded([&] { OnSignal(m); }); }));
    owner_signals = bus->addMatch(
        std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                    "member='NameOwnerChanged',arg0='") +
            kService + "'",
        [this](sdbus::Message& m) { Guarded([&] { OnOwnerChanged(m); }); });
  }

  // --- the loop

  // Tells the waiters what changed; the lock is taken even with nothing to tell, so that
  // a waiter that looked at a count before it changed is waiting by now.
  void Publish() {
    {
      std::lock_guard lock(mutex);
      if (reducer.TakeChanged()) stale = true;
      published_requests_done = requests_done;
      published_idle = calls->Idle();
    }
    changed.notify_all();
    HandBackMemory();
    const std::vector<std::pair<std::string, bool>> events = reducer.TakeDeviceEvents();
    const std::vector<NmFailure> failures = reducer.TakeFailures();
    std::lock_guard lock(listener_mutex);
    if (listener)
      for (const auto& [iface, present] : events) listener(iface, present);
    if (failure_listener)
      for (const NmFailure& f : failures) failure_listener(f);
  }

  // When most of a crowd of access points has gone, the heap it took goes back to the
  // system instead of staying with a program that may run all day.
  void HandBackMemory() {
    const std::size_t now = reducer.state().access_points.size();
    access_points_high = std::max(access_points_high, now);
    if (access_points_high >= 256 && now < access_points_high / 4) {
      malloc_trim(0);
      access_points_high = now;
    }
  }

  void RunRequests() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(requests);
    }
    for (auto& request : batch) {
      Guarded(request);
      std::lock_guard lock(mutex);
      ++requests_done;
    }
  }

  void Loop() {
    pthread_setname_np(pthread_self(), "tovix-nm");
    while (!stopping) {
      RunRequests();
      do {
        Guarded([&] {
          while (bus->processPendingRequest()) {
          }
        });
      } while (ReadPending());
      Publish();
      int timeout = -1;
      pollfd fds[2] = {{wake_fd, POLLIN, 0}, {-1, 0, 0}};
      Guarded([&] {
        const sdbus::IConnection::PollData data = bus->getEventLoopPollData();
        fds[1] = {data.fd, data.events, 0};
        timeout = data.getPollTimeout();
      });
      if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(wake_fd, &count, sizeof count);
      }
    }
  }

  // --- requests (on the bridge thread)

  void DoActivate(const std::string& iface, const NmSettings& settings) {
    const NmDevice* device = reducer.state().Device(iface);
    if (device == nullptr) return;
    const std::string ap = BestAccessPoint(reducer.state(), *device, settings);
    std::string device_path;
    Change([&](NmReducer& r) {
      r.Request(iface, Uuid(settings), &device_path, ConnectionId(settings));
    });
    StoreAndActivate(*calls, settings, device_path, ap,
                     [this](const std::string& path, const std::string& uuid, NmFailure::Kind kind,
                            const std::string& reason) {
                       Change([&](NmReducer& r) { r.Failed(path, uuid, kind, reason); });
                     });
  }
};

NmBridge::NmBridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NmBridge::~NmBridge() = default;

std::unique_ptr<NmBridge> NmBridge::Connect(std::string* error) {
  auto impl = std::make_unique<Impl>();
  try {
    impl->bus = sdbus::createSystemBusConnection();
  } catch (const sdbus::Error& e) {
    *error = "cannot reach the system bus (" + e.getMessage() + ")";
    return nullptr;
  }
  impl->calls = std::make_unique<NmCalls>(*impl->bus);
  try {
    bool has_owner = false;
    auto bus_proxy =
        sdbus::createProxy(*impl->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bus_proxy->callMethod("NameHasOwner")
        .onInterface("org.freedesktop.DBus")
        .withTimeout(kReadTimeout)
        .withArguments(std::string(kService))
        .storeResultsTo(has_owner);
    if (!has_owner) {
      *error =
          "NetworkManager is not running (nobody owns org.freedesktop.NetworkManager on "
          "the system bus)";
      return nullptr;
    }
    // Signals first, so that nothing that changes while the state is read goes unseen.
    impl->Subscribe();
  } catch (const sdbus::Error& e) {
    *error = "cannot reach NetworkManager on the system bus (" + e.getMessage() + ")";
    return nullptr;
  }
  impl->ReadAll();
  impl->reducer.TakeDeviceEvents();
  if (!impl->reducer.state().running) {
    *error = "NetworkManager does not answer on the system bus";
    return nullptr;
  }
  impl->Publish();
  impl->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake_fd < 0) {
    *error = "cannot make the bridge's wake-up event";
    return nullptr;
  }
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->Loop(); });
  return std::unique_ptr<NmBridge>(new NmBridge(std::move(impl)));
}

std::shared_ptr<const NmState> NmBridge::State() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->Snapshot();
}

bool NmBridge::WaitFor(const std::function<bool(const NmState&)>& ready,
                       std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, limit, [&] { return ready(*impl_->Snapshot()); });
}

bool NmBridge::Flush(std::chrono::milliseconds limit) {
  Impl& m = *impl_;
  // A request of its own: once it has run, the loop has also finished the round before it
  // (its state published, the listener told).
  m.Post([] {});
  std::unique_lock lock(m.mutex);
  const std::uint64_t target = m.requests_queued;
  // A request adds its calls before it counts as done, and a reply that sends the next
  // call adds that one before it takes itself off: no gap reads as idle. Both are read as
  // the round's Publish saw them, so the state of the last reply is out by then.
  return m.changed.wait_for(
      lock, limit, [&] { return m.published_requests_done >= target && m.published_idle; });
}

void NmBridge::SetFailureListener(std::function<void(const NmFailure&)> listener) {
  std::lock_guard lock(impl_->listener_mutex);
  impl_->failure_listener = std::move(listener);
}

void NmBridge::ReportFailure(NmFailure failure) {
  Impl& m = *impl_;
  m.Post(
      [&m, failure = std::move(failure)] { m.Change([&](NmReducer& r) { r.Report(failure); }); });
}

void NmBridge::SetDeviceListener(std::function<void(const std::string&, bool)> listener) {
  std::lock_guard lock(impl_->listener_mutex);
  impl_->listener = std::move(listener);
}

void NmBridge::RequestScan(const std::string& iface) {
  Impl& m = *impl_;
  m.Post([&m, iface] {
    const NmDevice* device = m.reducer.state().Device(iface);
    if (device == nullptr) return;
    m.calls->Send(m.calls->Proxy(device->path)
                      .callMethodAsync("RequestScan")
                      .onInterface(kWirelessIface)
                      .withArguments(Properties{}),
                  [&m](const sdbus::Error*) { m.calls->Done(); });
  });
}

void NmBridge::SetWirelessEnabled(bool on) {
  Impl& m = *impl_;
  m.Post([&m, on] {
    m.calls->Send(m.calls->Proxy(kManagerPath)
                      .callMethodAsync("Set")
                      .onInterface(kPropertiesIface)
                      .withArguments(std::string(kManagerIface), std::string("WirelessEnabled"),
                                     sdbus::Variant(on)),
                  [&m](const sdbus::Error*) { m.calls->Done(); });
  });
}

void NmBridge::Activate(const std::string& iface, NmSettings settings) {
  Impl& m = *impl_;
  m.Post([&m, iface, settings = std::move(settings)] { m.DoActivate(iface, settings); });
}

}  // namespace tovix::host
