/*
 * Answers adapter, ARP and ICMP calls from what Linux offers: getifaddrs, the ARP table's text and
 * sockets of its own. The two table calls build the whole answer first, then give the size alone
 * to a caller without a vector, or size and rows together. The ICMP calls share a map of handles
 * under one lock: SendTo notes the request's identifier in the handle's entry, and Receive needs
 * it to rebuild the reply.
 */
#include "platform/host/host_ip_helper.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tovix::host {

using platform::kErrorSuccess;
using platform::WinError;

namespace {

constexpr unsigned kArpComplete = 0x2;   // ATF_COM
constexpr unsigned kArpPermanent = 0x4;  // ATF_PERM
constexpr std::size_t kIpHeaderSize = 20;

platform::Ipv4 AddressOf(const sockaddr* sa) {
  platform::Ipv4 ip{};
  if (sa != nullptr && sa->sa_family == AF_INET)
    std::memcpy(ip.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
  return ip;
}

// Takes exactly six two-digit hex parts: 00:1a:2b:3c:4d:5e gives six bytes, 0:1a:2b:3c:4d:5e
// fails. `out` is written on success alone.
bool ParseHardwareAddress(const std::string& text, platform::Bytes* out) {
  platform::Bytes bytes;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ':')) {
    if (part.size() != 2 || !std::isxdigit(static_cast<unsigned char>(part[0])) ||
        !std::isxdigit(static_cast<unsigned char>(part[1])))
      return false;
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(part, nullptr, 16)));
  }
  if (bytes.size() != 6) return false;
  *out = std::move(bytes);
  return true;
}

}  // namespace

std::vector<platform::IpNetRow> ParseArpTable(const std::string& text) {
  std::vector<platform::IpNetRow> rows;
  std::stringstream lines(text);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::stringstream fields(line);
    std::string ip, hw_type, flags, hw, mask, device;
    if (!(fields >> ip >> hw_type >> flags >> hw >> mask >> device)) continue;
    platform::IpNetRow row;
    if (!platform::ParseIpv4(ip, &row.address) || !ParseHardwareAddress(hw, &row.physical))
      continue;
    unsigned f = 0;
    std::stringstream(flags) >> std::hex >> f;
    // Permanent is tested first because such an entry usually has both bits: 0x6 is static, 0x2
    // dynamic and 0x0 invalid.
    row.type = (f & kArpPermanent)  ? platform::kIpNetTypeStatic
               : (f & kArpComplete) ? platform::kIpNetTypeDynamic
                                    : platform::kIpNetTypeInvalid;
    row.index = if_nametoindex(device.c_str());
    rows.push_back(std::move(row));
  }
  return rows;
}

HostIpHelper::HostIpHelper(std::string arp_table) : arp_table_(std::move(arp_table)) {}

HostIpHelper::~HostIpHelper() {
  for (const auto& [id, s] : sockets_) close(s.fd);
}

WinError HostIpHelper::GetAdaptersInfo(std::vector<platform::IpAdapterInfo>* adapters,
                                       std::uint32_t* size) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return platform::kErrorNoData;
  std::vector<platform::IpAdapterInfo> out;
  std::map<std::string, platform::Bytes> macs;
  // One interface comes as several entries, one for each address. Its hardware address is an
  // AF_PACKET entry of its own, so the two kinds are gathered apart and joined by name after the
  // loop.
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_LOOPBACK)) continue;
    if (a->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      // sll_addr has room for 8 bytes, whatever length is told.
      macs[a->ifa_name].assign(ll->sll_addr, ll->sll_addr + std::min<int>(ll->sll_halen, 8));
      continue;
    }
    if (a->ifa_addr->sa_family != AF_INET) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const platform::IpAdapterInfo& i) {
      return i.adapter_name == a->ifa_name;
    });
    if (it == out.end()) {
      platform::IpAdapterInfo info;
      info.index = if_nametoindex(a->ifa_name);
      info.adapter_name = a->ifa_name;
      info.description = a->ifa_name;
      out.push_back(std::move(info));
      it = out.end() - 1;
    }
    it->ip_addresses.push_back({platform::FormatIpv4(AddressOf(a->ifa_addr)),
                                platform::FormatIpv4(AddressOf(a->ifa_netmask))});
  }
  freeifaddrs(list);
  // An interface without an AF_PACKET entry gets an empty address here; one without an IPv4
  // address is not in `out` at all.
  for (platform::IpAdapterInfo& info : out) info.address = macs[info.adapter_name];
  if (out.empty()) return platform::kErrorNoData;
  const auto needed = static_cast<std::uint32_t>(out.size()) * platform::kIpAdapterInfoSize;
  *size = needed;
  if (adapters == nullptr) return platform::kErrorBufferOverflow;
  *adapters = std::move(out);
  return kErrorSuccess;
}

WinError HostIpHelper::GetIpNetTable(std::vector<platform::IpNetRow>* rows, std::uint32_t* size,
                                     bool sort) {
  // A table that cannot be opened reads as empty text and ends as kErrorNoData, like a table
  // without rows.
  std::ifstream in(arp_table_);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<platform::IpNetRow> out = ParseArpTable(text.str());
  if (sort)
    std::stable_sort(out.begin(), out.end(),
                     [](const platform::IpNetRow& a, const platform::IpNetRow& b) {
                       return a.address < b.address;
                     });
  if (out.empty()) return platform::kErrorNoData;
  *size = 4 + static_cast<std::uint32_t>(out.size()) * platform::kIpNetRowSize;
  if (rows == nullptr) return platform::kErrorInsufficientBuffer;
  *rows = std::move(out);
  return kErrorSuccess;
}

WinError HostIpHelper::OpenIcmpSocket(platform::RawSocket* socket) {
  Socket s;
  s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  // Must be noted before the raw attempt overwrites fd: Receive tells the two reply formats apart
  // by this flag.
  s.datagram = s.fd >= 0;
  if (s.fd < 0) s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (s.fd < 0) return platform::kWsaEAccess;  // neither kind is open to this user
  // Handles count up from 1 and are not descriptor numbers, so a closed handle finds no entry even
  // when the system gives its descriptor out again.
  std::lock_guard lock(mutex_);
  *socket = next_++;
  sockets_[*socket] = s;
  return kErrorSuccess;
}

WinError HostIpHelper::SendTo(platform::RawSocket socket, const platform::Ipv4& address,
                              const std::uint8_t* packet, std::uint32_t size) {
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    const auto it = sockets_.find(socket);
    if (it == sockets_.end()) return platform::kWsaENotSock;
    fd = it->second.fd;
    // The identifier is at bytes 4 and 5 of the ICMP header. It is held low byte first, so 34 12
    // becomes 0x1234 and Receive writes 34 12 again; a later request replaces it.
    if (size >= 6) it->second.identifier = static_cast<std::uint16_t>(packet[4] | packet[5] << 8);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  std::memcpy(&to.sin_addr, address.data(), 4);
  if (sendto(fd, packet, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
    return platform::kErrorGenFailure;
  return kErrorSuccess;
}

WinError HostIpHelper::Receive(platform::RawSocket socket, platform::Millis timeout,
                               platform::Bytes* datagram) {
  Socket s;
  {
    // The entry is copied out so that the lock is not held through poll, which would stop probes
    // on other threads until this reply or its timeout.
    std::lock_guard lock(mutex_);
    const auto it = sockets_.find(socket);
    if (it == sockets_.end()) return platform::kWsaENotSock;
    s = it->second;
  }
  pollfd p{s.fd, POLLIN, 0};
  // poll takes a negative time as no limit, so a negative timeout becomes 0, a look without
  // waiting.
  const int ready = poll(&p, 1, static_cast<int>(std::max<std::int64_t>(timeout.count(), 0)));
  if (ready <= 0) return platform::kWsaETimedOut;
  std::uint8_t buffer[2048];
  const ssize_t n = recv(s.fd, buffer, sizeof buffer, 0);
  if (n < 0) return platform::kWsaETimedOut;
  datagram->clear();
  if (s.datagram) {
    // The kernel gives the ICMP message alone, its identifier replaced by the socket's own:
    // put back the header and the identifier the program sent, as a raw socket shows them.
    datagram->assign(kIpHeaderSize, 0);
    (*datagram)[0] = 0x45;
    // An 8-byte reply makes 28 bytes, with its identifier at 24 and 25.
    datagram->insert(datagram->end(), buffer, buffer + n);
    if (n >= 6) {
      (*datagram)[kIpHeaderSize + 4] = static_cast<std::uint8_t>(s.identifier);
      (*datagram)[kIpHeaderSize + 5] = static_cast<std::uint8_t>(s.identifier >> 8);
    }
  } else {
    datagram->assign(buffer, buffer + n);
  }
  return kErrorSuccess;
}

// Erasing the entry makes a second close answer kWsaENotSock instead of closing a descriptor that
// may belong to something else by then.
WinError HostIpHelper::CloseSocket(platform::RawSocket socket) {
  std::lock_guard lock(mutex_);
  const auto it = sockets_.find(socket);
  if (it == sockets_.end()) return platform::kWsaENotSock;
  close(it->second.fd);
  sockets_.erase(it);
  return kErrorSuccess;
}

}  // namespace tovix::host
