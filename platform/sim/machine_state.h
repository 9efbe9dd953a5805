// Inside the simulated machine: its state and the stand-in for each platform service.
// Private to platform/sim: the program and the tool see SimMachine only.
//
// Locking: MachineState::mutex guards the machine's own state (cards' device life,
// handles, services, learned addresses). Cards are thread-safe themselves and live as
// long as the machine, so a card found under the lock may be called after it is
// released. Notifications are sent with no machine lock held.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/card/card_driver.h"
#include "platform/device_files.h"
#include "platform/device_manager.h"
#include "platform/file_system.h"
#include "platform/ip_helper.h"
#include "platform/libraries.h"
#include "platform/notifications.h"
#include "platform/os_facts.h"
#include "platform/processes.h"
#include "platform/service_control.h"
#include "platform/shared_memory.h"
#include "platform/sim/card/radio_world.h"
#include "platform/sim/card/sim_wmi.h"
#include "platform/sim/installer.h"
#include "platform/sim/machine_control.h"
#include "platform/sim/machine_description.h"
#include "platform/system.h"

namespace tovix::sim::detail {

struct MachineState;
using Broadcasts = std::vector<platform::DeviceBroadcast>;

class SimOsFacts final : public platform::OsFacts {
 public:
  explicit SimOsFacts(MachineState& m) : m_(m) {}
  std::uint32_t GetVersion() const override;
  bool GetVersionEx(std::uint32_t struct_size, platform::OsVersionInfo* info) const override;
  std::string WindowsDirectory() const override;
  std::string DriverDirectory() const override;
  platform::WinError CheckAdministrator(bool* granted) const override;
  int DisplayDpi() const override;
  std::uint32_t AnsiCodePage() const override;
  bool MultibyteCodePage() const override;
  int TimeZoneBiasMinutes() const override;

 private:
  MachineState& m_;
};

class SimLibraries final : public platform::Libraries {
 public:
  explicit SimLibraries(MachineState& m);
  platform::WinError LoadLibrary(std::string_view name, platform::Module* module) override;
  platform::WinError FindEntryPoint(platform::Module module, std::string_view entry) override;
  platform::WinError FreeLibrary(platform::Module module) override;

 private:
  struct Library {
    std::string name;  // lower case, with its extension
    std::vector<std::string> entries;
  };
  std::vector<Library> libraries_;  // fixed after construction
};

class SimServices final : public platform::ServiceControl {
 public:
  explicit SimServices(MachineState& m);
  platform::WinError OpenManager(std::uint32_t access, platform::ScHandle* manager) override;
  platform::WinError OpenService(platform::ScHandle manager, std::string_view name,
                                 std::uint32_t access, platform::ScHandle* service) override;
  platform::WinError QueryStatus(platform::ScHandle service,
                                 platform::ServiceStatus* status) override;
  platform::WinError Start(platform::ScHandle service) override;
  platform::WinError Control(platform::ScHandle service, std::uint32_t control,
                             platform::ServiceStatus* status) override;
  platform::WinError CloseHandle(platform::ScHandle handle) override;

 private:
  struct Service {
    std::string name;
    std::uint32_t type = 0x20;
    std::uint32_t state = platform::kServiceRunning;
    bool stoppable = true;
    std::vector<std::size_t> cards;  // a driver's service: the cards it serves
  };
  struct Handle {
    int service = -1;  // -1: the manager
    std::uint32_t access = 0;
  };
  std::uint32_t StateLocked(const Service& s) const;
  MachineState& m_;
  std::vector<Service> services_;                 // guarded by m_.mutex
  std::map<platform::ScHandle, Handle> handles_;  // guarded by m_.mutex
  platform::ScHandle next_handle_ = 1;
};

class SimFiles final : public platform::FileSystem {
 public:
  explicit SimFiles(MachineState& m);
  bool Exists(std::string_view path) const override;
  platform::WinError GetLastWriteTime(std::string_view path,
                                      platform::FileTime* time) const override;
  platform::WinError GetFileVersion(std::string_view path,
                                    platform::FixedFileVersion* version) const override;

 private:
  struct File {
    platform::FileTime time = 0;
    std::optional<platform::FixedFileVersion> version;
  };
  const File* Find(std::string_view path) const;
  std::map<std::string, File> files_;  // by normalised path; fixed after construction
};

class SimProcesses final : public platform::Processes {
 public:
  explicit SimProcesses(MachineState& m) : m_(m) {}
  platform::WinError Start(const std::string& program, const std::vector<std::string>& args,
                           platform::ProcessId* id) override;
  platform::WinError Wait(platform::ProcessId id, int* exit_code) override;
  std::intptr_t ShellOpen(const std::string& file, const std::string& parameters) override;
  std::vector<std::string> Log() const;

 private:
  MachineState& m_;
  platform::PosixProcesses real_;
  std::vector<std::string> log_;  // guarded by m_.mutex
};

class SimDeviceManager final : public platform::DeviceManager {
 public:
  explicit SimDeviceManager(MachineState& m);
  platform::WinError GetClassDevs(const platform::Guid* class_guid, std::uint32_t flags,
                                  platform::DeviceSet* set) override;
  platform::WinError EnumDeviceInfo(platform::DeviceSet set, std::uint32_t index,
                                    platform::DeviceInfoData* device) override;
  platform::WinError DestroyDeviceInfoList(platform::DeviceSet set) override;
  platform::WinError GetDeviceInstanceId(platform::DeviceSet set,
                                         const platform::DeviceInfoData& device,
                                         std::string* id) override;
  platform::WinError GetDeviceRegistryProperty(platform::DeviceSet set,
                                               const platform::DeviceInfoData& device,
                                               std::uint32_t property, platform::RegType* type,
                                               std::uint8_t* buffer, std::uint32_t size,
                                               std::uint32_t* required) override;
  platform::WinError ChangeState(platform::DeviceSet set, const platform::DeviceInfoData& device,
                                 std::uint32_t state_change, std::uint32_t scope,
                                 std::uint32_t hardware_profile) override;
  platform::ConfigRet GetDevNodeStatus(platform::DevInst dev_inst, std::uint32_t* status,
                                       std::uint32_t* problem) override;
  platform::ConfigRet GetDeviceId(platform::DevInst dev_inst, std::string* id,
                                  std::uint32_t size) override;

 private:
  // The device a set's entry names, when it is on the machine now; else an error.
  platform::WinError DeviceLocked(platform::DeviceSet set, const platform::DeviceInfoData& device,
                                  std::size_t* index) const;
  bool PresentLocked(std::size_t device) const;
  MachineState& m_;
  std::map<platform::DeviceSet, std::vector<std::size_t>> sets_;  // guarded by m_.mutex
  platform::DeviceSet next_set_ = 1;
  std::vector<bool> ordinary_enabled_;  // per device; cards keep theirs in their slot
};

class SimDeviceFiles final : public platform::DeviceFiles, public platform::SharedMemory {
 public:
  explicit SimDeviceFiles(MachineState& m) : m_(m) {}
  platform::WinError QueryDosDeviceNames(char* buffer, std::uint32_t size,
                                         std::uint32_t* stored) override;
  platform::WinError Open(std::string_view path, platform::DeviceHandle* handle) override;
  platform::WinError IoControl(platform::DeviceHandle handle, std::uint32_t code, const void* in,
                               std::uint32_t in_size, void* out, std::uint32_t out_size,
                               std::uint32_t* returned) override;
  platform::WinError Close(platform::DeviceHandle handle) override;
  std::uint8_t* MapSharedBlock(std::uint32_t address, std::uint32_t size) override;

 private:
  MachineState& m_;
  std::map<platform::DeviceHandle, int> handles_;  // -> card, -1 a system device; m_.mutex
  platform::DeviceHandle next_handle_ = 1;
};

class SimIpHelper final : public platform::IpHelper {
 public:
  explicit SimIpHelper(MachineState& m) : m_(m) {}
  platform::WinError GetAdaptersInfo(std::vector<platform::IpAdapterInfo>* adapters,
                                     std::uint32_t* size) override;
  platform::WinError GetIpNetTable(std::vector<platform::IpNetRow>* rows, std::uint32_t* size,
                                   bool sort) override;
  platform::WinError OpenIcmpSocket(platform::RawSocket* socket) override;
  platform::WinError SendTo(platform::RawSocket socket, const platform::Ipv4& address,
                            const std::uint8_t* packet, std::uint32_t size) override;
  platform::WinError Receive(platform::RawSocket socket, platform::Millis timeout,
                             platform::Bytes* datagram) override;
  platform::WinError CloseSocket(platform::RawSocket socket) override;

 private:
  // An adapter whose link is up, with its address.
  struct Link {
    std::size_t card;
    std::uint32_t index;
    platform::Ipv4 address;
    platform::Ipv4 mask;
    std::string bssid;  // of the cell it joined
  };
  struct Host {
    platform::Ipv4 ip;
    platform::Bytes mac;
    bool answers_ping;
  };
  std::vector<Link> Links() const;                   // asks the cards: no machine lock held
  AdapterAddress AddressOf(std::size_t card) const;  // takes the machine lock
  std::optional<Host> HostAt(const Link& link, const platform::Ipv4& ip) const;
  static bool SameNetwork(const Link& link, const platform::Ipv4& ip);

  MachineState& m_;
  struct Learned {
    std::size_t card;
    platform::Ipv4 ip;
    platform::Bytes mac;
  };
  std::vector<Learned> learned_;  // addresses resolved since the start; m_.mutex
  std::map<platform::RawSocket, std::vector<platform::Bytes>> sockets_;  // m_.mutex
  platform::RawSocket next_socket_ = 1;
};

class SimNotifications final : public platform::Notifications {
 public:
  Subscription Subscribe(platform::NotificationListener* listener) override;
  platform::WinError RegisterDeviceInterface(Subscription subscription,
                                             const platform::Guid& interface_class) override;
  void Unsubscribe(Subscription subscription) override;

  void Send(const Broadcasts& broadcasts);
  void SendPower(std::uint32_t event);

 private:
  struct Subscriber {
    platform::NotificationListener* listener;
    std::vector<platform::Guid> interfaces;
  };
  std::mutex mutex_;               // guards subscribers_
  std::recursive_mutex delivery_;  // held while a listener is called
  std::map<Subscription, Subscriber> subscribers_;
  Subscription next_ = 1;
};

struct CardSlot {
  std::unique_ptr<card::CardDriver> card;
  bool present = true;
  bool enabled = true;
  bool hardware_disabled = false;
  // The TCP/IP configuration the adapter runs with: read from the registry at each start,
  // as the stack does, so a new address shows after the device restarts.
  AdapterAddress address;
};

struct MachineState {
  MachineState(MachineDescription d, platform::Clock& c)
      : description(std::move(d)), layout(description), clock(c) {}

  bool nt_family() const {
    const card::WindowsClass cls = layout.windows_class();
    return cls == card::WindowsClass::kNt4 || cls == card::WindowsClass::kNt5;
  }
  // A 9x account is always its machine's administrator.
  bool administrator() const { return description.administrator || !nt_family(); }

  // Card life, with `mutex` held; the broadcasts to send afterwards go to `out`.
  bool ShouldRunLocked(std::size_t card) const;
  void StartCardLocked(std::size_t card, Broadcasts* out);
  void StopCardLocked(std::size_t card, Broadcasts* out);
  // Starts or stops the card as its slot now says.
  void UpdateCardLocked(std::size_t card, Broadcasts* out);
  // Device-manager state of a card kept in its Enum key ("ConfigFlags").
  void PersistEnabledLocked(std::size_t card);

  const MachineDescription description;
  const Layout layout;
  platform::Clock& clock;
  std::unique_ptr<platform::Registry> machine_registry;
  std::unique_ptr<platform::Registry> user_registry;  // null: the same as machine_registry
  std::string temporary_hive;                         // removed at the end
  std::unique_ptr<RadioWorld> radio;
  std::unique_ptr<SimWmi> wmi;

  std::mutex mutex;
  std::vector<CardSlot> cards;
  bool suspended = false;
  ControlState control;  // the tool's requests as last seen

  std::unique_ptr<SimOsFacts> os;
  std::unique_ptr<SimLibraries> libraries;
  std::unique_ptr<SimServices> services;
  std::unique_ptr<SimFiles> files;
  std::unique_ptr<SimProcesses> processes;
  std::unique_ptr<SimDeviceManager> devices;
  std::unique_ptr<SimDeviceFiles> device_files;
  std::unique_ptr<SimIpHelper> ip_helper;
  std::unique_ptr<SimNotifications> notifications;
  std::unique_ptr<platform::System> system;
  std::function<bool()> rights;  // the back end's rights test; unset: administrator()

  std::vector<platform::Clock::TimerId> timers;
  int lock_fd = -1;
  // Notified of every write in the hive's folder (-1: no notifications).
  int hive_watch_fd = -1;
  // On real time, a thread that sleeps on the notifications and has the clock look one
  // period after a write, instead of a look every period; woken by `watch_stop_fd` to end.
  std::thread hive_watcher;
  int watch_stop_fd = -1;
  std::mutex look_mutex;  // guards the four below
  std::condition_variable look_done;
  platform::Clock::TimerId look_timer = 0;  // the look asked for last
  bool look_pending = false;                // asked for and not begun
  int looks_running = 0;
  bool watcher_ending = false;
};

}  // namespace tovix::sim::detail
