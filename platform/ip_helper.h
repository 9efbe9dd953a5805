// IP Helper (GetAdaptersInfo, GetIpNetTable) and raw ICMP sockets: the computer's
// adapters with their addresses, the IP-to-physical address table (ARP cache), and the
// echo requests the program sends to fill it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/registry.h"

namespace tovix::platform {

// An IPv4 address, first byte as transmitted first.
using Ipv4 = std::array<std::uint8_t, 4>;
std::string FormatIpv4(const Ipv4& address);  // "%d.%d.%d.%d"
bool ParseIpv4(std::string_view text, Ipv4* address);

// Windows Sockets errors of the raw socket calls.
inline constexpr WinError kWsaEAccess = 10013;    // no right to open a raw socket
inline constexpr WinError kWsaETimedOut = 10060;  // nothing received in time
inline constexpr WinError kWsaENotSock = 10038;

// Sizes the system asks for, per entry (IP_ADAPTER_INFO, MIB_IPNETROW).
inline constexpr std::uint32_t kIpAdapterInfoSize = 640;
inline constexpr std::uint32_t kIpNetRowSize = 24;

// MIB_IPNETROW dwType.
inline constexpr std::uint32_t kIpNetTypeOther = 1;
inline constexpr std::uint32_t kIpNetTypeInvalid = 2;
inline constexpr std::uint32_t kIpNetTypeDynamic = 3;
inline constexpr std::uint32_t kIpNetTypeStatic = 4;

struct IpAddressString {
  std::string address;  // dotted text
  std::string mask;
};

// IP_ADAPTER_INFO.
struct IpAdapterInfo {
  std::uint32_t index = 0;
  std::string adapter_name;  // NT: the network configuration instance ID, "{...}"
  std::string description;
  Bytes address;           // physical address
  std::uint32_t type = 6;  // MIB_IF_TYPE_ETHERNET
  bool dhcp_enabled = false;
  std::vector<IpAddressString> ip_addresses;  // at least one entry, "0.0.0.0" without a lease
  std::vector<IpAddressString> gateways;
};

// MIB_IPNETROW.
struct IpNetRow {
  std::uint32_t index = 0;  // adapter index
  Bytes physical;
  Ipv4 address{};
  std::uint32_t type = kIpNetTypeDynamic;
};

using RawSocket = std::uint32_t;
inline constexpr RawSocket kNoSocket = 0;

class IpHelper {
 public:
  virtual ~IpHelper() = default;

  // GetAdaptersInfo. With `adapters` null only the size is asked: kErrorBufferOverflow
  // and `size` (kErrorNoData when the computer has no adapter). Otherwise fills it.
  virtual WinError GetAdaptersInfo(std::vector<IpAdapterInfo>* adapters, std::uint32_t* size) = 0;
  // GetIpNetTable, in the system's order unless `sort` (by address). With `rows` null
  // only the size is asked: kErrorInsufficientBuffer and `size` (kErrorNoData when the
  // table is empty).
  virtual WinError GetIpNetTable(std::vector<IpNetRow>* rows, std::uint32_t* size, bool sort) = 0;

  // A raw ICMP socket over IPv4 (socket(AF_INET, SOCK_RAW, IPPROTO_ICMP)): kWsaEAccess
  // without administrator rights on the NT family.
  virtual WinError OpenIcmpSocket(RawSocket* socket) = 0;
  // sendto: `packet` is the ICMP message; the system adds the IP header. Sending to an
  // address of a local network makes the system resolve its physical address.
  virtual WinError SendTo(RawSocket socket, const Ipv4& address, const std::uint8_t* packet,
                          std::uint32_t size) = 0;
  // recv: the next datagram that arrived (IP header included), waiting at most `timeout`;
  // kWsaETimedOut when none came.
  virtual WinError Receive(RawSocket socket, Millis timeout, Bytes* datagram) = 0;
  virtual WinError CloseSocket(RawSocket socket) = 0;
};

// The Internet checksum (RFC 1071) of `size` bytes; its high byte is sent first.
std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t size);

}  // namespace tovix::platform
