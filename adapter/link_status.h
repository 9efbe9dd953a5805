// Link status and statistics: one snapshot of the card per poll, read by one of three
// paths by Windows class (the device file's diagnostic block, the 98 shared status block,
// one WMI object), with validity bits for every value the driver delivered.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapter/adapter_info.h"
#include "adapter/platform_facts.h"
#include "adapter/wmi_connection.h"
#include "platform/reg_key.h"
#include "platform/system.h"

namespace tovix::adapter {

// One cell seen by the card's last scan.
struct BssEntry {
  std::string channelText;
  std::string rssiText;
  std::string bssidText;
  std::string ssidText;
  std::int32_t networkType = 0;  // 0 AccessPoint, 1 Peer-to-Peer
  std::int32_t privacy = 0;

  bool operator==(const BssEntry&) const = default;
};

// Validity bits, by set.
namespace valid {
inline constexpr std::uint32_t kXmitOk = 0x01, kRcvOk = 0x02, kMediaConnect = 0x10;  // A
inline constexpr std::uint32_t kChannel = 0x01, kTurbo = 0x02, kXmitRate = 0x04, kRcvRate = 0x08,
                               kPowersave = 0x10, kNetworkType = 0x20, kEncryption = 0x40,
                               kRevisions = 0x80;  // B
inline constexpr std::uint32_t kXmitRetries0 = 0x01, kExcessiveRetries = 0x02,
                               kFifoUnderruns = 0x04, kHungCount = 0x08, kAcksMissing = 0x10,
                               kAckRssi = 0x20, kXmitRetries = 0x40;  // C
inline constexpr std::uint32_t kDuplicates = 0x01, kMultipleDuplicates = 0x02, kMulticast = 0x04,
                               kFifoOverruns = 0x08, kHwFcsErrors = 0x10, kSwFcsErrors = 0x20,
                               kDecryptErrors = 0x40, kRcvRssi = 0x80;  // D
inline constexpr std::uint32_t kSsid = 0x01, kBssid = 0x02, kStationState = 0x04, kBssList = 0x08,
                               kRegulatoryDomain = 0x10;  // E
inline constexpr std::uint32_t kNdisResets = 0x01, kSelfResets = 0x02, kXmitRequests = 0x04,
                               kRequestsDenied = 0x08;  // F
}  // namespace valid

// One snapshot. A value whose bit is clear holds 0 or an empty text.
struct LinkStatus {
  std::int32_t hasData = 0;
  std::uint32_t xmitOk = 0;
  std::uint32_t rcvOk = 0;
  std::int32_t mediaConnectStatus = 0;  // 0 connected
  std::uint32_t validityA = 0;
  std::uint32_t currentChannel = 0;  // channel word
  std::int32_t turboMode = 0;
  std::int32_t xmitDataRate = 0;  // Mbps
  std::int32_t rcvDataRate = 0;
  std::int32_t powersaveState = 0;
  std::int32_t networkType = 0;
  std::int32_t encryptionAlg = 0;
  std::uint16_t vendorId = 0, deviceId = 0, subVendorId = 0, subVendorDeviceId = 0;
  std::uint16_t macRev = 0, phyRev = 0, a5gRev = 0, a2gRev = 0;
  std::uint32_t validityB = 0;
  std::uint32_t xmitRetries0 = 0;
  std::uint32_t xmitExcessiveRetries = 0;
  std::uint32_t xmitFifoUnderruns = 0;
  std::uint32_t diagHungCount = 0;
  std::uint32_t xmitHwAcksMissing = 0;
  std::int32_t xmitAckRssi = 0;
  std::uint32_t validityC = 0;
  std::uint32_t rcvDuplicates = 0, rcvMultipleDuplicates = 0, rcvMulticastFrames = 0,
                rcvFifoOverruns = 0, rcvHwFcsErrors = 0, rcvSwFcsErrors = 0, rcvDecryptErrors = 0;
  std::int32_t rcvRssi = 0;
  std::uint32_t validityD = 0;
  std::string ssidText;
  std::string bssidText;
  std::int32_t stationState = 0;
  std::vector<BssEntry> bssList;
  std::int32_t regulatoryDomain = 0;
  std::uint32_t validityE = 0;
  std::vector<std::uint32_t> xmitRetries;  // transmissions by number of retries
  std::uint32_t diagNdisResets = 0, diagSelfResets = 0, xmitRequests = 0, xmitRequestsDenied = 0;
  std::uint32_t validityF = 0;

  bool operator==(const LinkStatus&) const = default;
};

// Counters of `newest` minus those of `previous`, wrapping; everything else from `newest`.
LinkStatus LinkStatusDifference(const LinkStatus& newest, const LinkStatus& previous);

// 0x4A50 ("JP") → 0x40, everything else → 0x60.
std::int32_t MapRegulatoryDomain(std::uint32_t raw);
// A card of today (the host's) obeys the regulation of the computer's own Wi-Fi: it reports
// the raw domain "WW", and the program offers the channels any country allows a
// Peer-to-Peer network (2.4 GHz 1-13, 5 GHz 36-48 and 149-165), with no rule of the
// original card's domains.
inline constexpr std::uint32_t kRawDomainOfToday = 0x5757;
inline constexpr std::int32_t kDomainOfToday = 0x80;

// Where the 98 driver keeps its shared status block: the address it publishes as
// "SharedAddress" in the adapter's Net key. The data-collection thread rereads it on every
// poll while the radio commands read it on the user-interface thread, hence the lock.
class SharedBlockLocator {
 public:
  SharedBlockLocator();
  ~SharedBlockLocator();

  // Remembers the adapter's key and reads the address.
  std::optional<std::uint32_t> LocateSharedBlock(platform::Registry& registry,
                                                 std::string_view instance_key);
  // Reads the remembered key again; keeps the previous address when that fails.
  std::optional<std::uint32_t> RereadSharedBlock(platform::Registry& registry);

 private:
  // "SharedAddress" of the remembered key. The key stays open between polls (finding it
  // by its path is most of the cost of a read) and is looked up again when it fails.
  std::optional<std::uint32_t> ReadRemembered(platform::Registry& registry);

  std::mutex mutex_;
  std::string key_;
  platform::RegKey open_;
  std::optional<std::uint32_t> address_;
};
// "SharedAddress" of one Net subkey, without remembering anything.
std::optional<std::uint32_t> ReadSharedAddress(platform::Registry& registry,
                                               const std::string& key);

// Raised after path A's first driver failure has been shown: it ends the data-collection
// thread, which then acknowledges both ways, posts its failure and ends.
class DriverAccessEnded : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the acquisition shares with the main sheet that owns it. `lock` is the sheet's
// StatusLock: exclusive to write `info`, `history` and `displayed`, shared to read them.
// Driver calls run outside it.
class LinkContext {
 public:
  LinkContext(platform::System& sys, const PlatformFacts& platform_facts)
      : system(sys), facts(platform_facts) {}

  platform::System& system;
  const PlatformFacts facts;

  mutable std::shared_mutex lock;
  AdapterInfo info;
  std::array<LinkStatus, 2> history;  // older first
  LinkStatus displayed;

  // The sheet's "DataDisplay" setting: 0 shows per-poll differences, else totals.
  std::atomic<std::int32_t> dataDisplay{0};
  // Posts UM_REFRESH_ADAPTERS_9X to the sheet.
  std::function<void()> refreshAdapters9x;
  // Shows path A's first driver failure (message box, string 1 of the active string set
  // with `error_text` for its "%s"); the thread then ends.
  std::function<void(const std::string& error_text)> showDriverFailure;
  // Sends the sheet UM_STATUS event 0 (start polling).
  std::function<void()> startPolling;

  SharedBlockLocator sharedBlock;
  // The device file the poll opened last (data-collection thread only): tried first on the
  // next poll, so that the device names are listed again only when it has gone.
  std::string polledDevice;
  // What the poll keeps from one time to the next, so that it allocates nothing once the
  // list has its size: the snapshot the history let go of last, filled again, and the
  // adapter's texts taken under `lock` (data-collection thread only).
  struct PollRoom {
    LinkStatus status;
    std::string instance;
    std::string mac;
  };
  PollRoom pollRoom;
  // Path A shows its first failure only once.
  std::atomic<bool> failureMessagePending{true};

  // Two snapshots without data, nothing displayed. Caller holds `lock` exclusively.
  void ResetHistory();
};

// One poll: reads a fresh snapshot by the path of the Windows class and files it in the
// history. `connection` is the data-collection thread's own (may be none).
void AcquireLinkStatus(LinkContext& context, WmiConnection* connection);
// The displayed snapshot from the history, as totals or differences by "DataDisplay".
void UpdateDisplayedStatus(LinkContext& context);
// Whether the link is up; `connection` is the main sheet's.
bool IsLinkUp(LinkContext& context, WmiConnection* connection);

// --- The readers of the three paths, for the acquisition and for tests. Each fills an
// empty snapshot and sets the bits of what it read.

// Path A: the device file. 1 read (or nothing to read), 0 failed; `error` gets the
// driver's error when the status block itself could not be read.
int ReadDeviceStatus(LinkContext& context, const std::string& instance, const std::string& mac,
                     LinkStatus& status, platform::WinError* error);
// Path B: the shared block.
void ReadSharedStatus(LinkContext& context, LinkStatus& status);
// Path C: one WMI object. 0 when the object cannot be fetched.
int ReadWmiStatus(WmiConnection* connection, const std::string& instance, LinkStatus& status);
// The fields of a 272-byte diagnostic block.
void ParseDiagBlock(const std::uint8_t* block, LinkStatus& status);

// What path A's first failure message (string 1) says of the error: the system's text
// of the error code, that of code 122 for a general failure.
std::string DriverFailureText(platform::WinError error);
using platform::SystemErrorText;

}  // namespace tovix::adapter
