// The simulated IP helper: the cards' addresses while their link is up, the
// IP-to-physical table, and echo requests answered from the description's hosts and
// the access points' addresses. No packet leaves this process.
#include <algorithm>

#include "platform/sim/machine_state.h"

namespace tovix::sim::detail {

using platform::Bytes;
using platform::Ipv4;
using platform::kErrorSuccess;
using platform::WinError;

namespace {

Bytes MacBytes(const std::string& text) {
  card::MacAddress mac{};
  card::ParseMac(text, &mac);
  return Bytes(mac.begin(), mac.end());
}

// An echo reply from `from` to `to` for the echo request `request`, IP header included.
Bytes EchoReply(const Ipv4& from, const Ipv4& to, const std::uint8_t* request, std::uint32_t size) {
  // The request is the bare ICMP message and the reply puts a 20-byte IP header in front, so a
  // 40-byte request gives a 60-byte datagram. The size must be at least 8, because bytes 20 to 23
  // are written without a check; SendTo tests that before it calls.
  Bytes d(20 + size);
  const std::size_t total = d.size();
  // IP version 4 with a header of five 32-bit words, 20 bytes. Header fields not set below stay
  // zero from the vector's construction.
  d[0] = 0x45;
  d[2] = static_cast<std::uint8_t>(total >> 8);
  d[3] = static_cast<std::uint8_t>(total);
  d[8] = 128;  // time to live
  d[9] = 1;    // ICMP
  std::copy(from.begin(), from.end(), d.begin() + 12);
  std::copy(to.begin(), to.end(), d.begin() + 16);
  // The checksum must be taken while bytes 10 and 11 are still zero, so it is stored after the sum
  // and not before. The addresses have to be in place by then, since it covers them.
  std::uint16_t sum = platform::InternetChecksum(d.data(), 20);
  d[10] = static_cast<std::uint8_t>(sum >> 8);
  d[11] = static_cast<std::uint8_t>(sum);
  // Identifier, sequence number and payload go back unchanged, which is how the sender matches a
  // reply to its request.
  std::copy(request, request + size, d.begin() + 20);
  d[20] = 0;  // echo reply
  // The copied checksum belongs to a message of type 8. It is cleared before the new sum, which
  // covers the ICMP part alone.
  d[22] = d[23] = 0;
  sum = platform::InternetChecksum(d.data() + 20, size);
  d[22] = static_cast<std::uint8_t>(sum >> 8);
  d[23] = static_cast<std::uint8_t>(sum);
  return d;
}

}  // namespace

// Takes the machine's mutex itself. Links calls this for each associated card, and GetIpNetTable
// and SendTo gather their links before they lock.
AdapterAddress SimIpHelper::AddressOf(std::size_t card) const {
  std::lock_guard lock(m_.mutex);
  return m_.cards[card].address;
}

std::vector<SimIpHelper::Link> SimIpHelper::Links() const {
  std::vector<Link> links;
  for (std::size_t i = 0; i < m_.cards.size(); ++i) {
    card::CardDriver& card = *m_.cards[i].card;
    if (!card.running()) continue;
    const card::CardState state = card.State();
    if (!state.associated) continue;
    const AdapterAddress ip = AddressOf(i);
    // Card 0 gets interface index 2 and card 1 index 3. GetAdaptersInfo uses the same formula, so
    // a table row can be matched to its adapter; change both together.
    links.push_back({i, static_cast<std::uint32_t>(2 + i), ip.address, ip.mask, state.bssid});
  }
  return links;
}

bool SimIpHelper::SameNetwork(const Link& link, const Ipv4& ip) {
  for (std::size_t b = 0; b < 4; ++b)
    if ((ip[b] & link.mask[b]) != (link.address[b] & link.mask[b])) return false;
  return true;
}

// Looks through the description's hosts first, so one of them wins over an access point with the
// same address. An empty result means that nobody has this address on the link.
std::optional<SimIpHelper::Host> SimIpHelper::HostAt(const Link& link, const Ipv4& ip) const {
  if (!SameNetwork(link, ip)) return std::nullopt;
  for (const HostDescription& h : m_.description.hosts)
    if (h.ip == ip) return Host{h.ip, MacBytes(h.mac), h.answers_ping};
  // The access point of the joined cell is a host of its network too.
  for (const BssDescription& cell : m_.radio->cells()) {
    Ipv4 ap{};
    if (cell.ap_ip.empty() || !platform::ParseIpv4(cell.ap_ip, &ap) || ap != ip) continue;
    // Several cells may share one address, so the search goes on until the cell is the one the
    // card has joined. The link keeps its BSSID as text, hence the conversion.
    if (card::MacText(cell.bssid) == link.bssid)
      return Host{ap, Bytes(cell.bssid.begin(), cell.bssid.end()), true};
  }
  return std::nullopt;
}

WinError SimIpHelper::GetAdaptersInfo(std::vector<platform::IpAdapterInfo>* adapters,
                                      std::uint32_t* size) {
  const std::vector<Link> links = Links();
  std::vector<platform::IpAdapterInfo> out;
  for (std::size_t i = 0; i < m_.cards.size(); ++i) {
    // A stopped card is left out but the others keep their numbers: without card 0, card 1 still
    // has index 3.
    if (!m_.cards[i].card->running()) continue;
    const AdapterDescription& a = m_.description.adapters[i];
    const CardLayout& l = m_.layout.cards()[i];
    platform::IpAdapterInfo info;
    info.index = static_cast<std::uint32_t>(2 + i);
    info.adapter_name = l.net_cfg_instance_id.empty() ? a.card.instance_key : l.net_cfg_instance_id;
    info.description = a.card.description;
    info.address = MacBytes(a.card.mac);
    const AdapterAddress ip = AddressOf(i);
    info.dhcp_enabled = ip.dhcp;
    const bool up =
        std::any_of(links.begin(), links.end(), [i](const Link& k) { return k.card == i; });
    // Without a link the adapter has no address (media disconnected).
    info.ip_addresses.push_back(up ? platform::IpAddressString{platform::FormatIpv4(ip.address),
                                                               platform::FormatIpv4(ip.mask)}
                                   : platform::IpAddressString{"0.0.0.0", "0.0.0.0"});
    info.gateways.push_back({up ? ip.gateway : "", ""});
    out.push_back(std::move(info));
  }
  // Comes before the null test, so a caller asking just for the size also learns that there is no
  // adapter.
  if (out.empty()) return platform::kErrorNoData;
  const auto needed = static_cast<std::uint32_t>(out.size()) * platform::kIpAdapterInfoSize;
  // A null list asks for the size. The size passed in is not read, since a vector cannot be too
  // small.
  if (!adapters) {
    *size = needed;
    return platform::kErrorBufferOverflow;
  }
  *adapters = std::move(out);
  *size = needed;
  return kErrorSuccess;
}

WinError SimIpHelper::GetIpNetTable(std::vector<platform::IpNetRow>* rows, std::uint32_t* size,
                                    bool sort) {
  const std::vector<Link> links = Links();
  std::vector<platform::IpNetRow> out;
  for (const Link& link : links)
    for (const HostDescription& h : m_.description.hosts)
      if (h.in_arp_cache && SameNetwork(link, h.ip))
        out.push_back({link.index, MacBytes(h.mac), h.ip, platform::kIpNetTypeDynamic});
  {
    std::lock_guard lock(m_.mutex);
    // Learned addresses show while their card has a link. The filter leaves learned_ as it is, so
    // a row hidden by a lost link is not forgotten here.
    for (const Learned& l : learned_)
      for (const Link& link : links)
        if (link.card == l.card)
          out.push_back({link.index, l.mac, l.ip, platform::kIpNetTypeDynamic});
  }
  if (sort)
    std::stable_sort(out.begin(), out.end(),
                     [](const platform::IpNetRow& a, const platform::IpNetRow& b) {
                       return a.address < b.address;
                     });
  if (out.empty()) return platform::kErrorNoData;
  // The 4 bytes are the row count that stands before the rows in the Windows table.
  const auto needed = 4 + static_cast<std::uint32_t>(out.size()) * platform::kIpNetRowSize;
  if (!rows) {
    *size = needed;
    return platform::kErrorInsufficientBuffer;
  }
  *rows = std::move(out);
  *size = needed;
  return kErrorSuccess;
}

WinError SimIpHelper::OpenIcmpSocket(platform::RawSocket* socket) {
  if (!m_.administrator()) return platform::kWsaEAccess;
  std::lock_guard lock(m_.mutex);
  *socket = next_socket_++;
  // Creates the empty answer queue. Having an entry in this map is what makes a socket valid for
  // the other calls.
  sockets_[*socket];
  return kErrorSuccess;
}

WinError SimIpHelper::SendTo(platform::RawSocket socket, const Ipv4& address,
                             const std::uint8_t* packet, std::uint32_t size) {
  const std::vector<Link> links = Links();
  std::lock_guard lock(m_.mutex);
  const auto it = sockets_.find(socket);
  if (it == sockets_.end()) return platform::kWsaENotSock;
  // An echo request has type 8 and a full 8-byte ICMP header. Other packets are accepted and still
  // resolve the address, but get no answer.
  const bool echo = size >= 8 && packet[0] == 8;
  for (const Link& link : links) {
    if (address == link.address) {  // the computer answers itself
      if (echo) it->second.push_back(EchoReply(address, link.address, packet, size));
      return kErrorSuccess;
    }
    const std::optional<Host> host = HostAt(link, address);
    if (!host) continue;
    // Sending resolves the address: from now on it is in the table.
    const bool known = std::any_of(learned_.begin(), learned_.end(), [&](const Learned& l) {
      return l.card == link.card && l.ip == host->ip;
    });
    // GetIpNetTable already lists these hosts from the description, so learning them too would
    // show them twice.
    const bool cached =
        std::any_of(m_.description.hosts.begin(), m_.description.hosts.end(),
                    [&](const HostDescription& h) { return h.in_arp_cache && h.ip == host->ip; });
    // A host that ignores pings is learned as well, as address resolution does not depend on an
    // echo reply.
    if (!known && !cached) learned_.push_back({link.card, host->ip, host->mac});
    if (echo && host->answers_ping)
      it->second.push_back(EchoReply(host->ip, link.address, packet, size));
    return kErrorSuccess;
  }
  // Nobody has the address, yet sending succeeds; the caller finds out when Receive times out.
  return kErrorSuccess;
}

WinError SimIpHelper::Receive(platform::RawSocket socket, platform::Millis /*timeout*/,
                              Bytes* datagram) {
  // Answers are queued at once when the request is sent, so one that is not there now
  // never comes: no time needs to pass.
  std::lock_guard lock(m_.mutex);
  const auto it = sockets_.find(socket);
  if (it == sockets_.end()) return platform::kWsaENotSock;
  if (it->second.empty()) return platform::kWsaETimedOut;
  *datagram = std::move(it->second.front());
  it->second.erase(it->second.begin());
  return kErrorSuccess;
}

// Answers not yet read go with the socket, and closing it a second time is an error.
WinError SimIpHelper::CloseSocket(platform::RawSocket socket) {
  std::lock_guard lock(m_.mutex);
  return sockets_.erase(socket) ? kErrorSuccess : platform::kWsaENotSock;
}

}  // namespace tovix::sim::detail
