// The device manager: device information sets (SetupDiGetClassDevs and friends), device
// registry properties, property-change requests (DIF_PROPERTYCHANGE), and the
// Configuration Manager's node status and device IDs. Win32 semantics: results are
// Win32 error codes (CONFIGRET for the CM_ calls), out-parameters untouched on failure.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/guid.h"
#include "platform/registry.h"

namespace tovix::platform {

// SetupDiGetClassDevs flags.
inline constexpr std::uint32_t kDigcfPresent = 0x02;
inline constexpr std::uint32_t kDigcfAllClasses = 0x04;

// Device registry properties (SPDRP_*).
inline constexpr std::uint32_t kSpdrpDeviceDesc = 0x00;
inline constexpr std::uint32_t kSpdrpHardwareId = 0x01;
inline constexpr std::uint32_t kSpdrpService = 0x04;
inline constexpr std::uint32_t kSpdrpClass = 0x07;
inline constexpr std::uint32_t kSpdrpClassGuid = 0x08;
inline constexpr std::uint32_t kSpdrpDriver =
    0x09;  // driver key name: "{class GUID}\0001", "Net\0000"
inline constexpr std::uint32_t kSpdrpMfg = 0x0B;
inline constexpr std::uint32_t kSpdrpFriendlyName = 0x0C;

// Node status bits (DN_*) and problem codes (CM_PROB_*).
inline constexpr std::uint32_t kDnDriverLoaded = 0x00000002;
inline constexpr std::uint32_t kDnStarted = 0x00000008;
inline constexpr std::uint32_t kDnHasProblem = 0x00000400;
inline constexpr std::uint32_t kDnDisableable = 0x00002000;
inline constexpr std::uint32_t kDnRemovable = 0x00004000;
inline constexpr std::uint32_t kDnNtEnumerator = 0x00800000;
inline constexpr std::uint32_t kDnNtDriver = 0x01000000;
inline constexpr std::uint32_t kCmProbDisabled = 22;
inline constexpr std::uint32_t kCmProbHardwareDisabled = 29;

// Property-change requests (DICS_*) and their scope.
inline constexpr std::uint32_t kDicsEnable = 1;
inline constexpr std::uint32_t kDicsDisable = 2;
inline constexpr std::uint32_t kDicsPropChange = 3;
inline constexpr std::uint32_t kDicsFlagGlobal = 1;
inline constexpr std::uint32_t kDicsFlagConfigSpecific = 2;

// Configuration Manager results (CONFIGRET).
using ConfigRet = std::uint32_t;
inline constexpr ConfigRet kCrSuccess = 0x00;
inline constexpr ConfigRet kCrInvalidDevNode = 0x05;
inline constexpr ConfigRet kCrNoSuchDevNode = 0x0D;
inline constexpr ConfigRet kCrBufferSmall = 0x1A;

using DeviceSet = std::uint32_t;  // HDEVINFO
inline constexpr DeviceSet kNoDeviceSet = 0;
using DevInst = std::uint32_t;  // DEVINST, the device node

// SP_DEVINFO_DATA.
struct DeviceInfoData {
  Guid class_guid;
  DevInst dev_inst = 0;
};

class DeviceManager {
 public:
  virtual ~DeviceManager() = default;

  // SetupDiGetClassDevs: the devices of `class_guid` (null with kDigcfAllClasses: of
  // every class); with kDigcfPresent only those plugged in now. The set is a snapshot:
  // a device pulled out later stays in it, but its calls then fail.
  virtual WinError GetClassDevs(const Guid* class_guid, std::uint32_t flags, DeviceSet* set) = 0;
  // SetupDiEnumDeviceInfo: kErrorNoMoreItems past the end.
  virtual WinError EnumDeviceInfo(DeviceSet set, std::uint32_t index, DeviceInfoData* device) = 0;
  // SetupDiDestroyDeviceInfoList.
  virtual WinError DestroyDeviceInfoList(DeviceSet set) = 0;

  // SetupDiGetDeviceInstanceId: "PCI\VEN_168C&DEV_0013&SUBSYS_1022168C&REV_01\4&...".
  virtual WinError GetDeviceInstanceId(DeviceSet set, const DeviceInfoData& device,
                                       std::string* id) = 0;
  // SetupDiGetDeviceRegistryProperty into a caller's buffer of `size` bytes. A buffer
  // that is too small (or null) gives kErrorInsufficientBuffer and `required`; a
  // property the device does not have gives kErrorInvalidData. Strings are REG_SZ with
  // their terminating zero, hardware IDs REG_MULTI_SZ.
  virtual WinError GetDeviceRegistryProperty(DeviceSet set, const DeviceInfoData& device,
                                             std::uint32_t property, RegType* type,
                                             std::uint8_t* buffer, std::uint32_t size,
                                             std::uint32_t* required) = 0;
  // SetupDiSetClassInstallParams(DIF_PROPERTYCHANGE) followed by SetupDiChangeState:
  // kDicsEnable, kDicsDisable or kDicsPropChange (restarts a started device). Without
  // administrator rights kErrorAccessDenied; disabling a device that cannot be disabled
  // kErrorNotDisableable; a device that is gone kErrorNoSuchDevinst. Enabling a
  // hardware-disabled device succeeds and changes nothing, as on Windows: the caller
  // learns it from the node status.
  virtual WinError ChangeState(DeviceSet set, const DeviceInfoData& device,
                               std::uint32_t state_change, std::uint32_t scope,
                               std::uint32_t hardware_profile) = 0;

  // CM_Get_DevNode_Status: kCrNoSuchDevNode once the device is gone.
  virtual ConfigRet GetDevNodeStatus(DevInst dev_inst, std::uint32_t* status,
                                     std::uint32_t* problem) = 0;
  // CM_Get_Device_ID into a buffer of `size` characters: kCrBufferSmall when the ID and
  // its terminator do not fit.
  virtual ConfigRet GetDeviceId(DevInst dev_inst, std::string* id, std::uint32_t size) = 0;

  // A string property whatever its length: asks for the size and reads again, as the
  // program does with its 200-byte starting buffer. Trailing zeros are dropped.
  WinError GetDeviceStringProperty(DeviceSet set, const DeviceInfoData& device,
                                   std::uint32_t property, std::string* text);
};

// SetupAPI's own errors: a device that has left the machine; disabling a device that
// cannot be disabled.
inline constexpr WinError kErrorNoSuchDevinst = static_cast<WinError>(0xE000020Bu);
inline constexpr WinError kErrorNotDisableable = static_cast<WinError>(0xE0000231u);

// Closes a device set for the length of a scope.
class ScopedDeviceSet {
 public:
  ScopedDeviceSet(DeviceManager& manager, DeviceSet set) : manager_(manager), set_(set) {}
  ~ScopedDeviceSet() {
    if (set_ != kNoDeviceSet) manager_.DestroyDeviceInfoList(set_);
  }
  ScopedDeviceSet(const ScopedDeviceSet&) = delete;
  ScopedDeviceSet& operator=(const ScopedDeviceSet&) = delete;
  DeviceSet get() const { return set_; }

 private:
  DeviceManager& manager_;
  DeviceSet set_;
};

}  // namespace tovix::platform
