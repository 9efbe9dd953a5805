#include "platform/host/nm_bridge.h"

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

// A property as the reducer takes it: its value when it has one of the types the reducer
// reads, else nothing.
NmProp Plain(const sdbus::Variant& v) {
  const std::string type = v.peekValueType();
  if (type == "b") return v.get<bool>();
  if (type == "y") return v.get<std::uint8_t>();
  if (type == "i") return v.get<std::int32_t>();
  if (type == "u") return v.get<std::uint32_t>();
  if (type == "s") return v.get<std::string>();
  if (type == "o") return NmPath{v.get<sdbus::ObjectPath>()};
  if (type == "ay") return v.get<std::vector<std::uint8_t>>();
  if (type == "(uu)") {
    const auto pair = v.get<sdbus::Struct<std::uint32_t, std::uint32_t>>();
    return std::pair<std::uint32_t, std::uint32_t>{std::get<0>(pair), std::get<1>(pair)};
  }
  if (type == "ao") {
    std::vector<NmPath> out;
    for (const sdbus::ObjectPath& p : v.get<std::vector<sdbus::ObjectPath>>()) out.push_back({p});
    return out;
  }
  return std::monostate{};
}

NmProps Plain(const Properties& props) {
  NmProps out;
  for (const auto& [name, value] : props) {
    try {
      out.emplace(name, Plain(value));
    } catch (const sdbus::Error&) {
      out.emplace(name, std::monostate{});
    }
  }
  return out;
}

}  // namespace

struct NmBridge::Impl {
  std::unique_ptr<sdbus::IConnection> bus;
  sdbus::Slot nm_signals;
  sdbus::Slot owner_signals;
  std::unique_ptr<NmCalls> calls;
  int wake_fd = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};

  // --- the bridge thread's own (and the connecting thread's before it starts)
  NmReducer reducer;

  // --- shared, under `mutex`
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::shared_ptr<const NmState> published = std::make_shared<const NmState>();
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
    nm_signals.reset();
    owner_signals.reset();
    bus.reset();
    if (wake_fd >= 0) close(wake_fd);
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

  Properties GetAll(const std::string& path, const char* iface) {
    Properties props;
    calls->Proxy(path)
        .callMethod("GetAll")
        .onInterface(kPropertiesIface)
        .withTimeout(kReadTimeout)
        .withArguments(std::string(iface))
        .storeResultsTo(props);
    return props;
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
    reducer.Reset();
    DropGoneProxies();
    std::vector<std::string> devices;
    try {
      const Properties manager = GetAll(kManagerPath, kManagerIface);
      reducer.SetManager(true, Plain(manager));
      const auto listed = manager.find("Devices");
      if (listed != manager.end() &&
          listed->second.containsValueOfType<std::vector<sdbus::ObjectPath>>()) {
        for (const sdbus::ObjectPath& p : listed->second.get<std::vector<sdbus::ObjectPath>>())
          devices.push_back(p);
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
      reducer.SetManager(false, {});
    }
    if (reducer.state().running) {
      ReadPermissions();
      for (const std::string& path : devices) ReadDevice(path, false);
    }
    reducer.TellChanges(before);
  }

  void ReadPermissions() {
    try {
      std::map<std::string, std::string> permissions;
      calls->Proxy(kManagerPath)
          .callMethod("GetPermissions")
          .onInterface(kManagerIface)
          .withTimeout(kReadTimeout)
          .storeResultsTo(permissions);
      reducer.SetPermissions(std::move(permissions));
    } catch (const sdbus::Error&) {
      // Kept as they were: a later CheckPermissions asks again.
    }
  }

  // A device NetworkManager announced; `tell`: the listener learns of a new Wi-Fi device.
  void ReadDevice(const std::string& path, bool tell) {
    if (reducer.Knows(path)) return;
    NmReducer::Reads reads;
    try {
      const NmProps props = Plain(GetAll(path, kDeviceIface));
      if (!reducer.AcceptDevice(path, props)) return;
      reads = reducer.AddDevice(path, props, Plain(GetAll(path, kWirelessIface)), tell);
    } catch (const sdbus::Error&) {
      return;  // gone again, or not answering: a later signal brings it
    }
    for (const std::string& ap : reads.access_points) ReadAccessPoint(ap);
    if (!reads.active.empty()) ReadActive(reads.active);
  }

  void ReadAccessPoint(const std::string& path) {
    try {
      reducer.SetAccessPoint(path, Plain(GetAll(path, kApIface)));
    } catch (const sdbus::Error&) {
    }
  }

  void ReadActive(const std::string& path) {
    try {
      reducer.SetActive(path, Plain(GetAll(path, kActiveIface)));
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
      Properties props;
      message >> on >> props;
      reducer.OnPropertiesChanged(path, on, Plain(props));
    } else if (iface == kManagerIface && path == kManagerPath) {
      if (member == "CheckPermissions") {
        reducer.OnCheckPermissions();
      } else if (member == "DeviceAdded" || member == "DeviceRemoved") {
        sdbus::ObjectPath device;
        message >> device;
        if (member == "DeviceAdded")
          reducer.OnDeviceAdded(device);
        else
          reducer.OnDeviceRemoved(device);
      }
    } else if (iface == kWirelessIface &&
               (member == "AccessPointAdded" || member == "AccessPointRemoved")) {
      sdbus::ObjectPath ap;
      message >> ap;
      reducer.OnAccessPointAdded(path, ap, member == "AccessPointAdded");
    } else if (iface == kDeviceIface && member == "StateChanged") {
      std::uint32_t state = 0, old_state = 0, reason = 0;
      message >> state;
      Guarded([&] { message >> old_state >> reason; });
      reducer.OnStateChanged(path, state, reason);
    }
  }

  void OnOwnerChanged(sdbus::Message& message) {
    std::string name, old_owner, new_owner;
    message >> name >> old_owner >> new_owner;
    if (name == kService) reducer.OnOwnerChanged(!new_owner.empty());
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

  void Subscribe() {
    nm_signals = bus->addMatch(std::string("type='signal',sender='") + kService + "'",
                               [this](sdbus::Message& m) { Guarded([&] { OnSignal(m); }); });
    owner_signals = bus->addMatch(
        std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                    "member='NameOwnerChanged',arg0='") +
            kService + "'",
        [this](sdbus::Message& m) { Guarded([&] { OnOwnerChanged(m); }); });
  }

  // --- the loop

  // Hands out what changed and wakes the waiters; the lock is taken even with nothing to
  // hand out, so that a waiter that looked at a count before it changed is waiting by now.
  void Publish() {
    std::shared_ptr<const NmState> copy;
    if (reducer.TakeChanged()) copy = std::make_shared<const NmState>(reducer.state());
    {
      std::lock_guard lock(mutex);
      if (copy) published = std::move(copy);
      published_requests_done = requests_done;
      published_idle = calls->Idle();
    }
    changed.notify_all();
    const std::vector<std::pair<std::string, bool>> events = reducer.TakeDeviceEvents();
    const std::vector<NmFailure> failures = reducer.TakeFailures();
    std::lock_guard lock(listener_mutex);
    if (listener)
      for (const auto& [iface, present] : events) listener(iface, present);
    if (failure_listener)
      for (const NmFailure& f : failures) failure_listener(f);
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
    reducer.Request(iface, Uuid(settings), &device_path, ConnectionId(settings));
    StoreAndActivate(*calls, settings, device_path, ap,
                     [this](const std::string& path, const std::string& uuid,
                            NmFailure::Kind kind, const std::string& reason) {
                       reducer.Failed(path, uuid, kind, reason);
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
  return impl_->published;
}

bool NmBridge::WaitFor(const std::function<bool(const NmState&)>& ready,
                       std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, limit, [&] { return ready(*impl_->published); });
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
  m.Post([&m, failure = std::move(failure)] { m.reducer.Report(failure); });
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
