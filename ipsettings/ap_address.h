// Finding the IP address of the access point the card is associated with. The driver
// only knows the access point's MAC address, so the address is looked up in the
// IP-to-physical address table (the ARP cache); when it is not there, one echo request
// to every host of each local /24 network makes the system resolve those addresses and
// fill the table, and the lookup is tried again:
//
//   AccessPointLocator locator(system, getpid());
//   std::string ip = locator.FindAccessPointAddress(bssid);
//   if (ip.empty()) { locator.SweepLocalNetworks(); ip = locator.FindAccessPointAddress(bssid); }
//
// The sweep blocks for a few seconds (bursts of probes separated by pauses on the clock),
// so the page runs it on a helper thread. Everything here is safe to call from any thread;
// nothing touches the user interface.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/ip_helper.h"
#include "platform/libraries.h"
#include "platform/system.h"

namespace tovix::ipsettings {

// The echo request every probe sends: type 8, code 0, checksum, identifier (the low 16
// bits of the process id, little-endian), sequence 0, the tick count at sending
// (little-endian), then 32 bytes of 'E'. The system adds the IP header.
inline constexpr std::size_t kProbePacketSize = 44;
using ProbePacket = std::array<std::uint8_t, kProbePacketSize>;
ProbePacket BuildProbePacket(std::uint16_t identifier, std::uint32_t tick_count);

// Whether `datagram` (IP header included) is an echo reply carrying `identifier`.
bool IsProbeReply(const platform::Bytes& datagram, std::uint16_t identifier);

// "%02X-%02X-%02X-%02X-%02X-%02X" of the first six bytes (fewer bytes count as zero), the
// form of the driver's BSSID text.
std::string PhysicalAddressText(const platform::Bytes& physical);

// How long the sweep may take. The probes of one /24 network go out in bursts of
// `burst_size`, one probe thread each, with `burst_pause` after every burst (about 3.1 s
// for the 254 hosts); a further address of the same adapter waits `address_pause` first.
// `network_bound` bounds each network's probes on its own, from its first burst: once it
// has passed, no further probe of that network is started and its pauses are cut short,
// and the sweep goes on with the next network. So a slow network never costs another its
// sweep, and the whole is bounded by the number of addresses.
struct SweepTiming {
  int burst_size = 8;
  platform::Millis burst_pause{100};
  platform::Millis address_pause{4000};
  platform::Millis receive_timeout{1};
  platform::Millis network_bound{4000};
};

class AccessPointLocator {
 public:
  AccessPointLocator(platform::IpHelper& ip_helper, platform::Libraries& libraries,
                     platform::Clock& clock, std::uint32_t process_id, SweepTiming timing = {});
  AccessPointLocator(platform::System& system, std::uint32_t process_id, SweepTiming timing = {})
      : AccessPointLocator(system.ip_helper, system.libraries, system.clock, process_id, timing) {}
  AccessPointLocator(const AccessPointLocator&) = delete;
  AccessPointLocator& operator=(const AccessPointLocator&) = delete;

  // The IP address text ("%d.%d.%d.%d") of the last table entry whose physical address
  // text equals `mac` exactly; "" when none does or the table cannot be read. Throws
  // platform::UserException when "iphlpapi.dll" or its GetIpNetTable is missing.
  std::string FindAccessPointAddress(std::string_view mac);

  // Probes every /24 network of the computer's adapters, in adapter and address order,
  // each network once in a row and never "0.0.0"; returns when its probes have ended,
  // each network within its bound. Throws platform::UserException when "iphlpapi.dll" or
  // its GetAdaptersInfo is missing. One sweep runs at a time; a second caller waits for it.
  void SweepLocalNetworks();

  // Probes prefix.1 to prefix.254 ("192.168.10" → 192.168.10.1 …) within the network bound.
  void SweepNetwork(std::string_view prefix);

  // One echo request to `address`; true when the matching reply arrived in time. Returns
  // false at once when an earlier probe of this sweep could not open a raw socket (no
  // right to), and on any socket failure.
  bool Probe(const std::string& address);

  // Ends a running sweep early and makes later ones return at once: no further probe
  // starts, and a pause ends within `SweepTiming::burst_pause`. For the program's close,
  // which must not wait out a sweep; safe from any thread, before or during the sweep.
  void Stop();

 private:
  using Deadline = platform::Millis;  // on the clock
  void SweepOneNetwork(std::string_view prefix);
  // Waits `duration` on the clock in slices, ending early on Stop or at `deadline`.
  void Pause(platform::Millis duration, Deadline deadline = Deadline::max());
  bool Expired(Deadline deadline) const;

  platform::IpHelper& ip_helper_;
  platform::Libraries& libraries_;
  platform::Clock& clock_;
  const std::uint16_t identifier_;
  const SweepTiming timing_;

  std::mutex sweep_mutex_;                   // one sweep at a time
  std::atomic<bool> no_raw_sockets_{false};  // set by the first probe that cannot open one
  std::atomic<bool> stop_{false};            // for good, once set
};

}  // namespace tovix::ipsettings
