// The identity of the adapter picked in the main sheet, filled by IdentifyAdapter. Fields
// a Windows class does not fill keep their previous text.
#pragma once

#include <string>

namespace tovix::adapter {

struct AdapterInfo {
  std::string instanceName;          // 1  the text picked in the adapter box
  std::string deviceName;            // 2  "DeviceName" of the NDIS adapter (WMI)
  std::string deviceId;              // 3  four hex digits after "DEV_"
  std::string macAddress;            // 4  "00-03-7F-00-00-01", or empty
  std::string serviceName;           // 5  the driver's service
  std::string providerInstanceName;  // 6  WMI provider instance, when matched by description
  std::string classKey;              // 7  the four-digit driver subkey
  std::string rootDevice;            // 8  "RootDevice" of the driver key's Linkage (NT5)
  std::string ndisVersion;           // 9  "5.1"
  std::string driverPath;            // 10 full path of the driver file
  std::string fileVersion;           // 11 "3.1.0.107"
  std::string driverVersion;         // 12 "DriverVersion" of the driver key (NT5)
  std::string driverDate;            // 13 "12 Jun 2003 10:15:00", local time
  std::string initFile;              // 14 "InitFile", when that file exists

  bool operator==(const AdapterInfo&) const = default;
};

}  // namespace tovix::adapter
