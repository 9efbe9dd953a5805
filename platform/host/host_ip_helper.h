// The IP helper of this computer: its adapters' addresses (getifaddrs), the kernel's ARP
// table, and ICMP echo requests on a datagram socket where the system lets every user
// send them (net.ipv4.ping_group_range), else on a raw socket where the right exists.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/ip_helper.h"

namespace tovix::host {

class HostIpHelper final : public platform::IpHelper {
 public:
  // `arp_table`: the kernel's table in its text form (/proc/net/arp).
  explicit HostIpHelper(std::string arp_table = "/proc/net/arp");
  ~HostIpHelper() override;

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
  struct Socket {
    int fd = -1;
    bool datagram = false;         // the kernel adds no IP header and owns the identifier
    std::uint16_t identifier = 0;  // as the program put it into its last request
  };
  const std::string arp_table_;
  std::mutex mutex_;  // guards sockets_: probes run on threads of their own
  std::map<platform::RawSocket, Socket> sockets_;
  platform::RawSocket next_ = 1;
};

// The rows of the ARP table's text, in its order: complete entries as dynamic or static,
// others as invalid.
std::vector<platform::IpNetRow> ParseArpTable(const std::string& text);

}  // namespace tovix::host
