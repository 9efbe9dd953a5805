// Finding the access point's address: the probe packet, the table lookup and the sweep,
// on simulated machines with a manual clock.
#include "ipsettings/ap_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/user_exception.h"
#include "tests/platform/sim/machine_fixture.h"

namespace tovix::ipsettings {
namespace {

using namespace platform;
using nlohmann::json;
using sim::testing::DefaultJson;
using sim::testing::ExampleJson;
using sim::testing::MakeMachine;

constexpr std::uint32_t kProcessId = 0x0012ABCD;
constexpr std::uint16_t kIdentifier = 0xABCD;
constexpr char kApMac[] = "00-0B-6B-00-00-01";  // the default machine's joined cell

// The machine's IP helper with every echo request and socket opening written down; the
// adapter list can be replaced to show what a simulated card does not have (several
// addresses on one adapter).
class RecordingIpHelper final : public IpHelper {
 public:
  explicit RecordingIpHelper(IpHelper& real) : real_(real) {}

  std::optional<std::vector<IpAdapterInfo>> adapters;

  std::vector<std::string> Sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  int Opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  // The /24 networks probed, in the order of their first probe.
  std::vector<std::string> Networks() const {
    std::vector<std::string> out;
    for (const std::string& to : Sent()) {
      const std::string prefix = to.substr(0, to.rfind('.'));
      if (std::find(out.begin(), out.end(), prefix) == out.end()) out.push_back(prefix);
    }
    return out;
  }

  WinError GetAdaptersInfo(std::vector<IpAdapterInfo>* out, std::uint32_t* size) override {
    if (!adapters) return real_.GetAdaptersInfo(out, size);
    *size = static_cast<std::uint32_t>(adapters->size()) * kIpAdapterInfoSize;
    if (!out) return kErrorBufferOverflow;
    *out = *adapters;
    return kErrorSuccess;
  }
  WinError GetIpNetTable(std::vector<IpNetRow>* rows, std::uint32_t* size, bool sort) override {
    return real_.GetIpNetTable(rows, size, sort);
  }
  WinError OpenIcmpSocket(RawSocket* socket) override {
    {
      std::lock_guard lock(mutex_);
      ++opens_;
    }
    return real_.OpenIcmpSocket(socket);
  }
  WinError SendTo(RawSocket socket, const Ipv4& address, const std::uint8_t* packet,
                  std::uint32_t size) override {
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(FormatIpv4(address));
    }
    return real_.SendTo(socket, address, packet, size);
  }
  WinError Receive(RawSocket socket, Millis timeout, Bytes* datagram) override {
    return real_.Receive(socket, timeout, datagram);
  }
  WinError CloseSocket(RawSocket socket) override { return real_.CloseSocket(socket); }

 private:
  IpHelper& real_;
  mutable std::mutex mutex_;
  std::vector<std::string> sent_;
  int opens_ = 0;
};

// A machine whose cards have had time to join their cells, and a locator on it.
struct Fixture {
  explicit Fixture(const json& description, SweepTiming timing = {}) {
    machine = MakeMachine(description, clock);
    if (!machine) return;
    clock.Advance(Millis(10000));
    ip = std::make_unique<RecordingIpHelper>(machine->system().ip_helper);
    locator = std::make_unique<AccessPointLocator>(*ip, machine->system().libraries, clock,
                                                   kProcessId, timing);
  }
  // The sweep's duration on the clock.
  Millis Sweep() {
    const Millis start = clock.Now();
    locator->SweepLocalNetworks();
    return clock.Now() - start;
  }
  std::vector<std::string> Addresses() {
    std::vector<IpAdapterInfo> list;
    std::uint32_t size = 0;
    std::vector<std::string> out;
    if (ip->GetAdaptersInfo(&list, &size) != kErrorSuccess) return out;
    for (const IpAdapterInfo& a : list)
      for (const IpAddressString& s : a.ip_addresses) out.push_back(s.address);
    return out;
  }

  ManualClock clock;
  std::unique_ptr<sim::SimMachine> machine;
  std::unique_ptr<RecordingIpHelper> ip;
  std::unique_ptr<AccessPointLocator> locator;
};

std::vector<std::string> HostsOf(const std::string& prefix) {
  std::vector<std::string> out;
  for (int i = 1; i <= 254; ++i) out.push_back(prefix + "." + std::to_string(i));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// ------------------------------------------------------------------ the probe packet

TEST(ProbePacket, LayoutAndChecksum) {
  struct Case {
    std::uint16_t identifier;
    std::uint32_t tick;
  };
  for (const Case& c :
       {Case{0xABCD, 0x01020304}, Case{0, 0}, Case{0xFFFF, 0xFFFFFFFF}, Case{0x0001, 0x80000000}}) {
    SCOPED_TRACE(c.identifier);
    const ProbePacket p = BuildProbePacket(c.identifier, c.tick);
    EXPECT_EQ(p[0], 8);  // echo request
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[4] | p[5] << 8, c.identifier);  // little-endian
    EXPECT_EQ(p[6], 0);
    EXPECT_EQ(p[7], 0);
    EXPECT_EQ(static_cast<std::uint32_t>(p[8] | p[9] << 8 | p[10] << 16) |
                  static_cast<std::uint32_t>(p[11]) << 24,
              c.tick);
    EXPECT_TRUE(std::all_of(p.begin() + 12, p.end(), [](std::uint8_t b) { return b == 0x45; }));
    // Recomputed over all 44 bytes, the checksum field included, the sum verifies to zero.
    EXPECT_EQ(InternetChecksum(p.data(), p.size()), 0);
  }
}

TEST(ProbePacket, ReplyMatching) {
  auto reply = [](std::uint8_t first, std::size_t header, std::uint8_t type, std::uint16_t id,
                  std::size_t size) {
    Bytes d(size);
    d[0] = first;
    if (header < size) d[header] = type;
    if (header + 5 < size) {
      d[header + 4] = static_cast<std::uint8_t>(id);
      d[header + 5] = static_cast<std::uint8_t>(id >> 8);
    }
    return d;
  };
  struct Case {
    const char* name;
    Bytes datagram;
    bool matches;
  };
  const Case cases[] = {
      {"echo reply", reply(0x45, 20, 0, kIdentifier, 64), true},
      {"header with options", reply(0x46, 24, 0, kIdentifier, 32), true},
      {"just long enough", reply(0x45, 20, 0, kIdentifier, 28), true},
      {"one byte short", reply(0x45, 20, 0, kIdentifier, 27), false},
      {"echo request", reply(0x45, 20, 8, kIdentifier, 64), false},
      {"another process", reply(0x45, 20, 0, 0xCDAB, 64), false},
      {"empty", Bytes{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsProbeReply(c.datagram, kIdentifier), c.matches) << c.name;
}

// ------------------------------------------------------------------ the lookup

TEST(FindAccessPointAddress, DefaultMachineFindsItsAccessPointAfterASweep) {
  Fixture f(DefaultJson());
  ASSERT_EQ(f.Addresses(), std::vector<std::string>{"192.168.10.33"});
  EXPECT_EQ(f.locator->FindAccessPointAddress(kApMac), "");
  f.locator->SweepLocalNetworks();
  EXPECT_EQ(f.locator->FindAccessPointAddress(kApMac), "192.168.10.1");
  EXPECT_EQ(f.locator->FindAccessPointAddress("00-0b-6b-00-00-01"), "");  // exact text only
  EXPECT_EQ(f.locator->FindAccessPointAddress("00-0B-6B-00-00-02"), "");  // another cell's
  EXPECT_EQ(f.locator->FindAccessPointAddress("00-10-5A-44-12-01"), "192.168.10.20");
}

// Joined to any access point of an example machine (as after a Connect to it), the
// card is on that access point's network, so that AP Setting finds it.
TEST(FindAccessPointAddress, EveryExampleAccessPointIsOnItsCardsNetwork) {
  // (Windows 95 has no IP helper library, and a restricted user no raw sockets to sweep with.)
  for (const char* name : {"default", "xp", "2000", "nt4", "98", "98se", "me", "timeline",
                           "two-cards", "unsupported-board"}) {
    const json example = ExampleJson(name);
    for (const json& cell : example["radio"]["bss"]) {
      if (!cell.contains("ap_ip")) continue;
      json j = example;
      j.erase("timeline");
      for (json& other : j["radio"]["bss"]) {
        if (other["bssid"] != cell["bssid"]) continue;
        other.erase("wep");  // the profile below carries no key
        other.erase("leap");
      }
      for (json& a : j["adapters"])
        a["profile"] = {{"name", "Joined"}, {"ssid", cell["ssid"]}, {"net_band", "both"}};
      Fixture f(j);
      ASSERT_TRUE(f.machine) << name;
      f.locator->SweepLocalNetworks();
      EXPECT_EQ(f.locator->FindAccessPointAddress(cell["bssid"].get<std::string>()),
                cell["ap_ip"].get<std::string>())
          << name << " " << cell["ssid"];
    }
  }
}

TEST(FindAccessPointAddress, TheLaterOfTwoEntriesOfOneMacWins) {
  struct Case {
    const char* first;
    const char* second;
  };
  for (const Case& c :
       {Case{"192.168.10.50", "192.168.10.60"}, Case{"192.168.10.60", "192.168.10.50"}}) {
    json j = DefaultJson();
    for (const char* ip : {c.first, c.second})
      j["hosts"].push_back({{"ip", ip}, {"mac", "00-00-0C-07-AC-01"}, {"in_arp_cache", true}});
    Fixture f(j);
    EXPECT_EQ(f.locator->FindAccessPointAddress("00-00-0C-07-AC-01"), c.second);
  }
}

TEST(FindAccessPointAddress, MissingIpHelperLibraryAbandonsTheOperation) {
  struct Case {
    const char* name;
    json libraries;  // what the machine lacks
    bool lookup_throws;
    bool sweep_throws;
  };
  const Case cases[] = {
      {"no library", {{"missing", {"iphlpapi.dll"}}}, true, true},
      {"no GetIpNetTable", {{"missing_entry_points", {"iphlpapi.dll!GetIpNetTable"}}}, true, false},
      {"no GetAdaptersInfo",
       {{"missing_entry_points", {"iphlpapi.dll!GetAdaptersInfo"}}},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json j = DefaultJson();
    j["libraries"] = c.libraries;
    Fixture f(j);
    if (c.lookup_throws)
      EXPECT_THROW(f.locator->FindAccessPointAddress(kApMac), UserException);
    else
      EXPECT_NO_THROW(f.locator->FindAccessPointAddress(kApMac));
    if (c.sweep_throws)
      EXPECT_THROW(f.locator->SweepLocalNetworks(), UserException);
    else
      EXPECT_NO_THROW(f.locator->SweepLocalNetworks());
  }
  // Windows 95 came without the library.
  Fixture old(sim::testing::ForVersion("95"));
  EXPECT_THROW(old.locator->FindAccessPointAddress(kApMac), UserException);
}

// ------------------------------------------------------------------ the sweep

// Which /24 networks a sweep probes, each probed at every host once, and how long it takes
// on the clock: 31 pauses of 100 ms between 32 bursts of 8.
TEST(SweepLocalNetworks, ProbesEachLocalNetworkOnce) {
  // Two cards on 192.168.10: the second, a 5 GHz board, joins the 5 GHz cell there.
  auto two_cards = [] {
    json j = ExampleJson("two-cards");
    j["adapters"][1]["profile"]["ssid"] = "OpenAir5";
    return j;
  };
  auto second_switch_off = [&] {
    json j = two_cards();
    j["adapters"][1]["hardware_switch"] = "off";
    return j;
  };
  auto switch_off = [] {
    json j = DefaultJson();
    j["adapters"][0]["hardware_switch"] = "off";
    return j;
  };
  struct Case {
    const char* name;
    json description;
    std::vector<std::string> addresses;  // what the adapters report
    std::vector<std::string> networks;
    Millis duration;
  };
  const Case cases[] = {
      {"its own /24, its own address included",
       DefaultJson(),
       {"192.168.10.33"},
       {"192.168.10"},
       Millis(3100)},
      {"two adapters on one /24",
       two_cards(),
       {"192.168.10.33", "192.168.10.34"},
       {"192.168.10"},
       Millis(3100)},
      {"an adapter without an address",
       second_switch_off(),
       {"192.168.10.33", "0.0.0.0"},
       {"192.168.10"},
       Millis(3100)},
      {"no address at all", switch_off(), {"0.0.0.0"}, {}, Millis(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.description);
    ASSERT_EQ(f.Addresses(), c.addresses);
    EXPECT_EQ(f.Sweep(), c.duration);
    EXPECT_EQ(f.ip->Networks(), c.networks);
    std::vector<std::string> expected;
    for (const std::string& n : c.networks) {
      const std::vector<std::string> hosts = HostsOf(n);
      expected.insert(expected.end(), hosts.begin(), hosts.end());
    }
    // Every probe has ended when the sweep returns.
    EXPECT_EQ(Sorted(f.ip->Sent()), Sorted(expected));
  }
}

// Several addresses on one adapter wait 4 s between them, and however many local networks
// there are, each is swept within a bound of its own: one that takes its whole bound costs
// the next nothing, even when nothing answers anywhere.
TEST(SweepLocalNetworks, SweepsEveryNetworkWithinItsOwnBound) {
  IpAdapterInfo adapter;
  for (const char* a : {"10.0.1.5", "10.0.1.6", "10.0.2.5", "10.0.3.5", "10.0.4.5"})
    adapter.ip_addresses.push_back({a, "255.255.255.0"});
  const std::vector<std::string> networks{"10.0.1", "10.0.2", "10.0.3", "10.0.4"};

  Fixture whole(DefaultJson());
  whole.ip->adapters = std::vector<IpAdapterInfo>{adapter};
  // Four networks of 3.1 s; 10.0.1 again is skipped; 4 s before each further address.
  EXPECT_EQ(whole.Sweep(), Millis(4 * 3100 + 4 * 4000));
  EXPECT_EQ(whole.ip->Networks(), networks);
  EXPECT_EQ(whole.ip->Sent().size(), 4u * 254u);
  EXPECT_EQ(whole.locator->FindAccessPointAddress(kApMac), "");

  // A bound of 1 s lets ten bursts of 8 out in each network, the last one as much as the
  // first.
  SweepTiming short_bound;
  short_bound.network_bound = Millis(1000);
  Fixture cut(DefaultJson(), short_bound);
  cut.ip->adapters = std::vector<IpAdapterInfo>{adapter};
  EXPECT_EQ(cut.Sweep(), Millis(4 * 1000 + 4 * 4000));
  EXPECT_EQ(cut.ip->Networks(), networks);
  std::vector<std::string> expected;
  for (const std::string& n : networks)
    for (int host = 1; host <= 80; ++host) expected.push_back(n + "." + std::to_string(host));
  EXPECT_EQ(Sorted(cut.ip->Sent()), Sorted(expected));
}

TEST(SweepLocalNetworks, WithoutTheRightToRawSocketsTheTableIsAllThereIs) {
  json j = ExampleJson("non-admin");
  j["hosts"].push_back(
      {{"ip", "192.168.10.40"}, {"mac", "00-00-0C-07-AC-01"}, {"in_arp_cache", true}});
  Fixture f(j);
  ASSERT_EQ(f.Addresses(), std::vector<std::string>{"192.168.10.33"});
  f.Sweep();
  // The first probes to try find the right missing; every later one returns at once.
  EXPECT_GE(f.ip->Opens(), 1);
  EXPECT_LE(f.ip->Opens(), SweepTiming{}.burst_size);
  EXPECT_TRUE(f.ip->Sent().empty());
  EXPECT_EQ(f.locator->FindAccessPointAddress(kApMac), "");
  EXPECT_EQ(f.locator->FindAccessPointAddress("00-00-0C-07-AC-01"), "192.168.10.40");
  EXPECT_FALSE(f.locator->Probe("192.168.10.1"));
}

TEST(SweepLocalNetworks, StoppedLocatorProbesNothing) {
  Fixture f(DefaultJson());
  f.locator->Stop();
  EXPECT_EQ(f.Sweep(), Millis(0));
  EXPECT_TRUE(f.ip->Sent().empty());
  EXPECT_FALSE(f.locator->Probe("192.168.10.1"));
}

TEST(Probe, AnswersWhetherTheMatchingReplyCame) {
  Fixture f(DefaultJson());
  struct Case {
    const char* to;
    bool answered;
  };
  for (const Case& c :
       {Case{"192.168.10.1", true}, Case{"192.168.10.20", true}, Case{"192.168.10.30", false},
        Case{"192.168.10.99", false}, Case{"not an address", false}}) {
    EXPECT_EQ(f.locator->Probe(c.to), c.answered) << c.to;
  }
}

}  // namespace
}  // namespace tovix::ipsettings
