// Readable failures for the adapter's records.
#pragma once

#include <ostream>

#include "adapter/adapter_info.h"
#include "adapter/link_status.h"

namespace tovix::adapter {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// record. The numbers mark the position of each field, which keeps neighbouring empty fields apart
// in a failure message.
inline void PrintTo(const AdapterInfo& i, std::ostream* os) {
  *os << "{1 " << i.instanceName << " |2 " << i.deviceName << " |3 " << i.deviceId << " |4 "
      << i.macAddress << " |5 " << i.serviceName << " |6 " << i.providerInstanceName << " |7 "
      << i.classKey << " |8 " << i.rootDevice << " |9 " << i.ndisVersion << " |10 " << i.driverPath
      << " |11 " << i.fileVersion << " |12 " << i.driverVersion << " |13 " << i.driverDate
      << " |14 " << i.initFile << "}";
}

// The quotes around the SSID make an empty name or trailing blanks visible.
inline void PrintTo(const BssEntry& e, std::ostream* os) {
  *os << "{" << e.channelText << " " << e.rssiText << " " << e.bssidText << " '" << e.ssidText
      << "' " << e.networkType << "/" << e.privacy << "}";
}

}  // namespace tovix::adapter
