#include "ipsettings/ap_address.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/user_exception.h"

namespace tovix::ipsettings {

using platform::Bytes;
using platform::kErrorSuccess;
using platform::Millis;

namespace {

constexpr int kHostsPerNetwork = 254;
// The longest a pause goes without looking at Stop.
constexpr Millis kPauseSlice{100};

// "iphlpapi.dll" with one of its entry points, loaded for one call and freed after it.
class IpHelperLibrary {
 public:
  IpHelperLibrary(platform::Libraries& libraries, std::string_view entry) : libraries_(libraries) {
    if (libraries_.LoadLibrary("iphlpapi.dll", &module_) != kErrorSuccess)
      throw platform::UserException("iphlpapi.dll cannot be loaded");
    if (libraries_.FindEntryPoint(module_, entry) != kErrorSuccess) {
      libraries_.FreeLibrary(module_);
      throw platform::UserException("iphlpapi.dll has no " + std::string(entry));
    }
  }
  ~IpHelperLibrary() { libraries_.FreeLibrary(module_); }
  IpHelperLibrary(const IpHelperLibrary&) = delete;
  IpHelperLibrary& operator=(const IpHelperLibrary&) = delete;

 private:
  platform::Libraries& libraries_;
  platform::Module module_ = platform::kNoModule;
};

// The network part of an address text: everything before its last '.'; "" when what is
// left is not three numbers (an address text the system would not give).
std::string PrefixOf(const std::string& address) {
  const std::size_t dot = address.rfind('.');
  if (dot == std::string::npos) return {};
  std::string prefix = address.substr(0, dot);
  platform::Ipv4 parsed{};
  return platform::ParseIpv4(prefix + ".0", &parsed) ? prefix : std::string();
}

}  // namespace

ProbePacket BuildProbePacket(std::uint16_t identifier, std::uint32_t tick_count) {
  ProbePacket p{};
  p[0] = 8;  // echo request
  p[1] = 0;
  p[4] = static_cast<std::uint8_t>(identifier);
  p[5] = static_cast<std::uint8_t>(identifier >> 8);
  for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<std::uint8_t>(tick_count >> (8 * i));
  std::fill(p.begin() + 12, p.end(), std::uint8_t{0x45});
  const std::uint16_t sum = platform::InternetChecksum(p.data(), p.size());
  p[2] = static_cast<std::uint8_t>(sum >> 8);
  p[3] = static_cast<std::uint8_t>(sum);
  return p;
}

bool IsProbeReply(const Bytes& datagram, std::uint16_t identifier) {
  if (datagram.empty()) return false;
  const std::size_t header = (datagram[0] & 0x0Fu) * 4u;
  if (datagram.size() < header + 8) return false;
  if (datagram[header] != 0) return false;  // echo reply
  const auto id = static_cast<std::uint16_t>(datagram[header + 4] | datagram[header + 5] << 8);
  return id == identifier;
}

std::string PhysicalAddressText(const Bytes& physical) {
  std::uint8_t b[6] = {};
  std::copy_n(physical.begin(), std::min<std::size_t>(6, physical.size()), b);
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", b[0], b[1], b[2], b[3], b[4],
                b[5]);
  return text;
}

AccessPointLocator::AccessPointLocator(platform::IpHelper& ip_helper,
                                       platform::Libraries& libraries, platform::Clock& clock,
                                       std::uint32_t process_id, SweepTiming timing)
    : ip_helper_(ip_helper),
      libraries_(libraries),
      clock_(clock),
      identifier_(static_cast<std::uint16_t>(process_id)),
      timing_(timing) {}

std::string AccessPointLocator::FindAccessPointAddress(std::string_view mac) {
  IpHelperLibrary library(libraries_, "GetIpNetTable");
  std::uint32_t size = 0;
  ip_helper_.GetIpNetTable(nullptr, &size, false);
  std::vector<platform::IpNetRow> rows;
  if (ip_helper_.GetIpNetTable(&rows, &size, false) != kErrorSuccess) return {};
  std::string found;
  // With two entries of one physical address the later one counts.
  for (const platform::IpNetRow& row : rows)
    if (PhysicalAddressText(row.physical) == mac) found = platform::FormatIpv4(row.address);
  return found;
}

void AccessPointLocator::SweepLocalNetworks() {
  std::lock_guard sweep(sweep_mutex_);
  std::vector<platform::IpAdapterInfo> adapters;
  {
    IpHelperLibrary library(libraries_, "GetAdaptersInfo");
    std::uint32_t size = 0;
    if (ip_helper_.GetAdaptersInfo(nullptr, &size) != platform::kErrorBufferOverflow) return;
    if (ip_helper_.GetAdaptersInfo(&adapters, &size) != kErrorSuccess) return;
  }
  std::string swept;
  for (const platform::IpAdapterInfo& adapter : adapters) {
    for (std::size_t i = 0; i < adapter.ip_addresses.size(); ++i) {
      const std::string prefix = PrefixOf(adapter.ip_addresses[i].address);
      if (!prefix.empty() && prefix != swept && prefix != "0.0.0") {
        SweepOneNetwork(prefix);
        swept = prefix;
      }
      if (i + 1 < adapter.ip_addresses.size()) Pause(timing_.address_pause);
    }
  }
}

void AccessPointLocator::SweepNetwork(std::string_view prefix) {
  std::lock_guard sweep(sweep_mutex_);
  SweepOneNetwork(prefix);
}

// The probes go to a few threads of our own, fed a burst at a time, instead of a thread
// per address: 254 threads at once per network is what a busy machine cannot always start,
// and the sweep must end even when none answers.
void AccessPointLocator::SweepOneNetwork(std::string_view prefix) {
  const Deadline deadline = clock_.Now() + timing_.network_bound;
  no_raw_sockets_ = false;
  const std::string base(prefix);
  const int burst = std::max(1, timing_.burst_size);

  std::mutex mutex;
  std::condition_variable more;
  int released = 0;  // hosts 1..released may be probed
  int next = 1;      // the next host a probe thread takes
  bool done = false;
  auto take = [&](int* host) {
    std::unique_lock lock(mutex);
    more.wait(lock, [&] { return next <= released || done; });
    if (next > released) return false;
    *host = next++;
    return true;
  };
  // A probe that fails only fails quietly: it must not take the program down from a
  // helper thread.
  auto probe_host = [&](int host) {
    try {
      Probe(base + "." + std::to_string(host));
    } catch (const std::exception&) {
    }
  };

  std::vector<std::thread> threads;
  for (int i = 0; i < burst; ++i) {
    try {
      threads.emplace_back([&] {
        for (int host = 0; take(&host);) probe_host(host);
      });
    } catch (const std::system_error&) {
      break;  // fewer threads; with none, this thread probes
    }
  }

  // Without the right to raw sockets every further probe would return at once: stop.
  for (int first = 1; first <= kHostsPerNetwork && !Expired(deadline) && !no_raw_sockets_;
       first += burst) {
    const int last = std::min(kHostsPerNetwork, first + burst - 1);
    if (threads.empty()) {
      for (int host = first; host <= last; ++host) probe_host(host);
    } else {
      {
        std::lock_guard lock(mutex);
        released = last;
      }
      more.notify_all();
    }
    if (last < kHostsPerNetwork) Pause(timing_.burst_pause, deadline);
  }
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  more.notify_all();
  for (std::thread& t : threads) t.join();
}

bool AccessPointLocator::Probe(const std::string& address) {
  if (no_raw_sockets_ || stop_) return false;
  platform::Ipv4 to{};
  if (!platform::ParseIpv4(address, &to)) return false;
  platform::RawSocket socket = platform::kNoSocket;
  if (ip_helper_.OpenIcmpSocket(&socket) != kErrorSuccess) {
    no_raw_sockets_ = true;
    return false;
  }
  const ProbePacket packet = BuildProbePacket(identifier_, clock_.TickCount());
  bool matched = false;
  if (ip_helper_.SendTo(socket, to, packet.data(), kProbePacketSize) == kErrorSuccess) {
    Bytes reply;
    matched = ip_helper_.Receive(socket, timing_.receive_timeout, &reply) == kErrorSuccess &&
              IsProbeReply(reply, identifier_);
  }
  ip_helper_.CloseSocket(socket);
  return matched;
}

void AccessPointLocator::Stop() {
  stop_ = true;
}

bool AccessPointLocator::Expired(Deadline deadline) const {
  return stop_ || clock_.Now() >= deadline;
}

void AccessPointLocator::Pause(Millis duration, Deadline deadline) {
  const Deadline end = std::min(clock_.Now() + duration, deadline);
  for (Millis now = clock_.Now(); !stop_ && now < end; now = clock_.Now())
    clock_.Sleep(std::min(end - now, kPauseSlice));
}

}  // namespace tovix::ipsettings
