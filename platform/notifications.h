// Device-change and power broadcasts (WM_DEVICECHANGE, WM_POWERBROADCAST) to the
// program's window, and RegisterDeviceNotification for a device-interface class.
#pragma once

#include <cstdint>
#include <string>

#include "platform/device_manager.h"
#include "platform/errors.h"
#include "platform/guid.h"

namespace tovix::platform {

// WM_DEVICECHANGE events and broadcast types (DBT_*).
inline constexpr std::uint32_t kDbtDeviceArrival = 0x8000;
inline constexpr std::uint32_t kDbtDeviceRemoveComplete = 0x8004;
inline constexpr std::uint32_t kDbtDevtypDevNode = 1;  // 9x: a device node
inline constexpr std::uint32_t kDbtDevtypNet = 4;      // 9x: a network resource
inline constexpr std::uint32_t kDbtDevtypDeviceInterface = 5;

// WM_POWERBROADCAST events (PBT_*).
inline constexpr std::uint32_t kPbtApmSuspend = 4;
inline constexpr std::uint32_t kPbtApmResumeCritical = 6;
inline constexpr std::uint32_t kPbtApmResumeSuspend = 7;
inline constexpr std::uint32_t kPbtApmResumeAutomatic = 18;

// The broadcast header and what follows it for the types above.
struct DeviceBroadcast {
  std::uint32_t event = 0;        // kDbtDeviceArrival, kDbtDeviceRemoveComplete
  std::uint32_t device_type = 0;  // kDbtDevtyp*
  Guid interface_class;           // device-interface broadcasts
  std::string name;               // device-interface broadcasts: the interface's path
  DevInst dev_node = 0;           // device-node broadcasts
};

// What a top-level window of the program receives. Calls come on a thread of the
// machine's (or the one that caused the change, e.g. inside ChangeState); they must not
// block: a window posts the broadcast to its own thread.
class NotificationListener {
 public:
  virtual ~NotificationListener() = default;
  virtual void OnDeviceChange(const DeviceBroadcast& broadcast) = 0;
  virtual void OnPowerBroadcast(std::uint32_t event) = 0;
};

class Notifications {
 public:
  using Subscription = std::uint64_t;
  virtual ~Notifications() = default;

  // A top-level window: from now on it gets what every top-level window gets (power
  // broadcasts, and on the 9x family the device-node and network broadcasts).
  virtual Subscription Subscribe(NotificationListener* listener) = 0;
  // RegisterDeviceNotification(DBT_DEVTYP_DEVICEINTERFACE): the listener also gets the
  // arrival and removal of interfaces of `interface_class` (NT family).
  virtual WinError RegisterDeviceInterface(Subscription subscription,
                                           const Guid& interface_class) = 0;
  // After it returns the listener is not called again (a call in progress on another
  // thread is waited for; a listener may unsubscribe itself from inside a call).
  virtual void Unsubscribe(Subscription subscription) = 0;
};

}  // namespace tovix::platform
