// Everything the program's logic receives from the platform: one reference per
// service. Production code and tests build it from a simulated machine
// (platform/sim/sim_machine.h); a real Windows backend would fill it from the system.
#pragma once

#include "platform/clock.h"
#include "platform/device_files.h"
#include "platform/device_manager.h"
#include "platform/file_system.h"
#include "platform/ip_helper.h"
#include "platform/libraries.h"
#include "platform/notifications.h"
#include "platform/os_facts.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/service_control.h"
#include "platform/shared_memory.h"

namespace tovix::platform {

class WmiLocator;  // platform/wmi.h

struct System {
  OsFacts& os;
  Registry& registry;  // opened with the logon account's rights
  WmiLocator& wmi;
  DeviceManager& devices;
  DeviceFiles& device_files;
  SharedMemory& shared_memory;
  ServiceControl& services;
  Libraries& libraries;
  IpHelper& ip_helper;
  Processes& processes;
  FileSystem& files;
  Notifications& notifications;
  Clock& clock;
};

}  // namespace tovix::platform
