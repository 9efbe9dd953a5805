/*
 * Checks how a link status snapshot is read, filed and shown, over the three ways of reading it:
 * the device file, the WMI object and the shared memory block. Some tests run a simulated machine
 * and compare the snapshot with the card's own state; others feed programmed answers, so that
 * layouts, wrong types and driver errors can be set exactly. A poll goes through
 * AcquireLinkStatus, which files the newest snapshot in history[1] with the one before it in
 * history[0], and UpdateDisplayedStatus derives the displayed values from those two. The six
 * validity words tell which values a read really delivered, so most tests check them together with
 * the values.
 */
#include "adapter/link_status.h"

#include <gtest/gtest.h>

#include <map>

#include "adapter/bss_list.h"
#include "adapter/channels.h"
#include "adapter/device_file.h"
#include "adapter/text.h"
#include "platform/card/driver_contract.h"
#include "platform/reg_key.h"
#include "tests/adapter/fakes.h"
#include "tests/adapter/machine.h"
#include "tests/adapter/print.h"

namespace tovix::adapter::testing {
namespace {

using platform::kCimFlagArray;
using platform::kCimSint32;
using platform::kCimSint8;
using platform::kCimString;
using platform::kCimUint16;
using platform::kCimUint32;
using platform::kCimUint64;
using platform::kCimUint8;

// The validity words when each value of a group was read. Where a test expects 0x17 for the fifth
// word, it is 0x1F without 0x08, the bit of the cell list.
constexpr std::uint32_t kAllA = 0x13, kAllB = 0xFF, kAllC = 0x7F, kAllD = 0xFF, kAllE = 0x1F,
                        kAllF = 0x0F;

// Compares the six words as one array, so a mismatch prints all of them together.
void ExpectBits(const LinkStatus& s, std::array<std::uint32_t, 6> bits) {
  EXPECT_EQ((std::array<std::uint32_t, 6>{s.validityA, s.validityB, s.validityC, s.validityD,
                                          s.validityE, s.validityF}),
            bits);
}

// The channel texts of the example world's cells, written out.
std::string ChannelTextOf(const std::string& bssid) {
  // Channel numbers below ten are padded with a space after the slash, as in "B/ 6", while three
  // digits such as 149 are kept whole.
  static const std::map<std::string, std::string> texts = {
      {"00-0B-6B-00-00-01", "B/ 6/2.437GHz"}, {"00-0B-6B-00-00-02", "A/36/5.180GHz"},
      {"00-0B-6B-00-00-03", "B/11/2.462GHz"}, {"00-0B-6B-00-00-04", "A/52/5.260GHz"},
      {"02-00-5E-10-00-01", "B/ 1/2.412GHz"}, {"02-00-5E-10-00-02", "A/149/5.745GHz"},
  };
  const auto it = texts.find(bssid);
  // An address outside the table gives a text no channel can have, so the comparison fails and
  // names the cause.
  return it == texts.end() ? "(a cell of another world)" : it->second;
}

// The cells the card hears now, as a device-path or WMI reader lists them.
void ExpectCellsOfTheWorld(AdapterMachine& m, const std::vector<BssEntry>& list) {
  // The list must have the order of Audible(), since entries are compared by index. The size is
  // asserted first because the loop reads list[i] for each audible cell.
  const auto cells = m.machine->radio().Audible();
  ASSERT_EQ(list.size(), cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const sim::BssDescription& cell = *cells[i].description;
    EXPECT_EQ(list[i].bssidText, card::MacText(cell.bssid));
    EXPECT_EQ(list[i].ssidText, cell.ssid);
    EXPECT_EQ(list[i].channelText, ChannelTextOf(list[i].bssidText)) << list[i].bssidText;
    EXPECT_EQ(list[i].networkType, static_cast<std::int32_t>(cell.network_type));
    EXPECT_EQ(list[i].privacy, static_cast<std::int32_t>(cell.privacy));
    // The level of a cell wanders, so it is only held to within that cell's own drift.
    EXPECT_NEAR(std::stoi(list[i].rssiText), cells[i].level, cell.drift);
  }
}

TEST(LinkStatus, SnapshotsMatchTheCardFieldByFieldOnEveryClass) {
  for (const char* version : {"nt4", "2000", "xp", "98", "98se", "95", "me"}) {
    SCOPED_TRACE(version);
    // The cell hears the card far weaker than the card hears it (level 70, 15 +- 3), so the
    // two rates and the two levels differ and a swap of either pair shows.
    nlohmann::json description = ForVersion(version);
    // An uplink loss of 55 brings the level of 70 down to the 15 expected of xmitAckRssi below.
    description["radio"]["bss"][0]["uplink_loss"] = 55;
    AdapterMachine m(description);
    // The order matters: Open identifies the adapter, Settle moves the clock on until the card has
    // joined, and only then does a poll find a link.
    m.Open();
    m.Settle();
    const LinkStatus s = m.Poll();
    // The manual clock stands still between the poll and this call, so the counters can be
    // compared for equality.
    const card::CardState card = m.card().State();
    ASSERT_TRUE(card.associated);
    EXPECT_EQ(s.hasData, 1);
    ExpectBits(s, {kAllA, kAllB, kAllC, kAllD, kAllE, kAllF});
    EXPECT_EQ(s.mediaConnectStatus, 0);
    EXPECT_EQ(s.ssidText, card.ssid);
    EXPECT_EQ(s.bssidText, card.bssid);
    EXPECT_EQ(s.currentChannel, card.channel_word);
    EXPECT_EQ(FormatChannel(s.currentChannel), "B/ 6/2.437GHz");
    EXPECT_EQ(s.turboMode, 0);
    // Guards the setup: if both rates were equal, the two checks below could not notice a swap.
    ASSERT_EQ((std::array<std::uint32_t, 2>{card.xmit_rate, card.rcv_rate}),
              (std::array<std::uint32_t, 2>{5, 11}));
    EXPECT_EQ(s.xmitDataRate, 5);
    EXPECT_EQ(s.rcvDataRate, 11);
    EXPECT_EQ(s.rcvRssi, card.rssi);
    EXPECT_NEAR(s.xmitAckRssi, 15, 3);
    EXPECT_EQ(s.xmitOk, card.xmit_ok);
    EXPECT_EQ(s.rcvOk, card.rcv_ok);
    EXPECT_GT(s.xmitOk, 0u);
    EXPECT_EQ(s.stationState, static_cast<std::int32_t>(card::kStationAssociated));
    EXPECT_EQ(s.networkType, 0);
    EXPECT_EQ(s.encryptionAlg, 0);
    EXPECT_EQ(s.regulatoryDomain, 0x40);  // "JP"
    EXPECT_EQ(
        (std::array<std::uint16_t, 4>{s.vendorId, s.deviceId, s.subVendorId, s.subVendorDeviceId}),
        (std::array<std::uint16_t, 4>{0x168C, 0x0013, 0x168C, 0x1022}));
    EXPECT_NE(s.macRev, 0);
    // Asserted before indexing. Entry 0 is repeated in xmitRetries0, and the last entry is the
    // count of excessive retries.
    ASSERT_EQ(s.xmitRetries.size(), 16u);
    EXPECT_EQ(s.xmitRetries0, s.xmitRetries[0]);
    EXPECT_EQ(s.xmitRetries[15], s.xmitExcessiveRetries);
    ExpectCellsOfTheWorld(m, s.bssList);
  }
}

TEST(LinkStatus, TheSharedBlockOf98GivesTheSameLinkWithoutTheDeviceOnlyValues) {
  AdapterMachine m(ForVersion("98"));
  m.Open();
  m.Settle();
  const LinkStatus by_device = m.Poll();
  // An empty MAC address turns the next poll to the shared block. The clock is not moved between
  // the two polls, so both describe the same moment.
  m.context->info.macAddress.clear();  // path B
  const LinkStatus shared = m.Poll();
  // The last word is 0: none of its values come from the shared block.
  ExpectBits(shared, {kAllA, kAllB, kAllC, kAllD, kAllE, 0});
  EXPECT_EQ(shared.ssidText, by_device.ssidText);
  EXPECT_EQ(shared.bssidText, by_device.bssidText);
  EXPECT_EQ(shared.currentChannel, by_device.currentChannel);
  EXPECT_EQ(shared.xmitOk, by_device.xmitOk);
  EXPECT_EQ(shared.rcvRssi, by_device.rcvRssi);
  // 0x4A50 is "JP" in ASCII; the device path maps the same code to 0x40.
  EXPECT_EQ(shared.regulatoryDomain, 0x4A50);  // taken raw on this path
  ASSERT_EQ(shared.bssList.size(), by_device.bssList.size());
  EXPECT_EQ(shared.bssList[0].ssidText, "OpenAir");
  // Channel 6 is turned into a frequency by the 5 GHz rule: 5000 + 5 * 6 = 5030 MHz.
  EXPECT_EQ(shared.bssList[0].channelText, "6 / 5.030GHz");  // the block carries a 5 GHz number
}

// A poll fills the snapshot the history let go of two polls before: nothing it held may
// stay, on any path, while cells go away and the link drops. Each filed snapshot is what
// the path reads into an empty one at the same moment.
TEST(LinkStatus, APollKeepsNothingOfTheSnapshotWhoseRoomItTakes) {
  for (const auto& [version, shared_block] :
       {std::pair{"xp", false}, std::pair{"98", true}, std::pair{"98se", false}}) {
    SCOPED_TRACE(version);
    AdapterMachine m(ForVersion(version));
    m.Open();
    if (shared_block) m.context->info.macAddress.clear();
    m.Settle();
    auto read_afresh = [&] {
      LinkStatus s;
      // Set by hand because a filed snapshot carries 1 here and the comparison below covers the
      // whole structure.
      s.hasData = 1;
      const AdapterInfo info = m.context->info;
      platform::WinError error = platform::kErrorSuccess;
      if (m.facts.classic_9x())
        ReadWmiStatus(m.thread.get(), info.instanceName, s);
      else if (shared_block)
        ReadSharedStatus(*m.context, s);
      else
        ReadDeviceStatus(*m.context, info.instanceName, info.macAddress, s, &error);
      return s;
    };
    const std::string joined = m.card().State().bssid;
    std::vector<std::string> others;
    for (const auto& cell : m.machine->radio().Audible())
      if (card::MacText(cell.description->bssid) != joined)
        others.push_back(card::MacText(cell.description->bssid));
    // Steps 0 and 2 each take away one cell the card is not joined to, so two of them are needed.
    ASSERT_GE(others.size(), 2u);
    std::size_t longest = 0;
    for (int step = 0; step < 3; ++step) {
      for (int poll = 0; poll < 3; ++poll) m.Poll();  // every snapshot's room taken once
      const LinkStatus& filed = m.context->history[1];
      EXPECT_EQ(filed, read_afresh()) << "step " << step;
      // Taken while all cells are still there, as the length the final list must fall below.
      if (step == 0) longest = filed.bssList.size();
      // Fewer cells, then the link gone as well.
      m.machine->RemoveAp(step == 0 ? others[0] : step == 1 ? joined : others[1]);
      // The new scan lets the card's list drop the removed cell, and settling gives it time before
      // the next round of polls.
      RequestScan(*m.context, m.sheet.get());
      m.Settle();
    }
    // history[1] still dates from the polls of step 2, made after the first cell and the joined
    // one had gone. The removal at the end of step 2 is not in it.
    EXPECT_LT(m.context->history[1].bssList.size(), longest);
    EXPECT_EQ(m.context->history[1].ssidText, "");
  }
}

// Offsets of the diagnostic block and the field each lands in.
TEST(LinkStatus, TheDiagnosticBlockLayout) {
  std::uint8_t block[272];
  // Each word holds 1000 plus its own offset, so a wrong value tells directly which offset was
  // read: 1068 would come from offset 68.
  for (std::uint32_t at = 0; at < 240; at += 4) card::PutLe32(block + at, 1000 + at);
  // The ids and revisions are 16-bit little-endian values. Their offsets, 240 to 254, fit into the
  // low byte, so each value equals its offset.
  for (std::uint32_t at = 240; at < 256; at += 2)
    block[at] = static_cast<std::uint8_t>(at), block[at + 1] = 0;
  const std::uint8_t bssid[6] = {0x00, 0x0B, 0x6B, 0x00, 0x00, 0x01};
  std::memcpy(block + 148, bssid, 6);
  // Fills the name field from 154 up to 187; the next value starts at 188.
  std::memset(block + 154, 'S', 34);  // no end within the field: cut to 32
  LinkStatus s;
  ParseDiagBlock(block, s);
  // The pairs copy the values out of s, so this table has to come after the parse.
  const std::pair<std::uint32_t, std::uint32_t> fields[] = {
      {64, s.xmitExcessiveRetries},
      {68, static_cast<std::uint32_t>(s.xmitAckRssi)},
      {72, s.xmitHwAcksMissing},
      {80, s.xmitRequests},
      {84, s.xmitRequestsDenied},
      {88, s.xmitFifoUnderruns},
      {92, static_cast<std::uint32_t>(s.xmitDataRate)},
      {96, static_cast<std::uint32_t>(s.rcvRssi)},
      {100, s.rcvSwFcsErrors},
      {104, s.rcvHwFcsErrors},
      {108, s.rcvDecryptErrors},
      {112, s.rcvDuplicates},
      {116, s.rcvMultipleDuplicates},
      {120, s.rcvFifoOverruns},
      {124, static_cast<std::uint32_t>(s.rcvDataRate)},
      {128, s.rcvMulticastFrames},
      {132, s.currentChannel},
      {140, static_cast<std::uint32_t>(s.stationState)},
      {144, static_cast<std::uint32_t>(s.powersaveState)},
      {188, static_cast<std::uint32_t>(s.encryptionAlg)},
      {192, static_cast<std::uint32_t>(s.networkType)},
      {196, s.diagHungCount},
      {200, s.diagNdisResets},
      {204, s.diagSelfResets},
      {208, s.xmitOk},
      {212, s.rcvOk},
      {216, static_cast<std::uint32_t>(s.mediaConnectStatus)},
  };
  for (const auto& [offset, value] : fields) EXPECT_EQ(value, 1000 + offset) << "offset " << offset;
  // Retry counts start at offset 4: entry 0 is 1004 and entry 14, at offset 60, is 1060. The
  // sixteenth entry is not the next array word but the excessive retries at 64.
  for (std::uint32_t i = 0; i < 15; ++i) EXPECT_EQ(s.xmitRetries[i], 1004 + 4 * i);
  EXPECT_EQ(s.xmitRetries[15], 1064u);
  EXPECT_EQ(s.xmitRetries0, 1004u);
  // No word in the block is 1, so the turbo value has been reduced to a flag. In the same way no
  // word holds the code of "JP", which leaves the domain at its default 0x60.
  EXPECT_EQ(s.turboMode, 1);
  EXPECT_EQ(s.regulatoryDomain, 0x60);
  EXPECT_EQ(s.bssidText, "00-0B-6B-00-00-01");
  EXPECT_EQ(s.ssidText, std::string(32, 'S'));
  EXPECT_EQ(
      (std::array<std::uint16_t, 8>{s.vendorId, s.deviceId, s.subVendorId, s.subVendorDeviceId,
                                    s.macRev, s.phyRev, s.a5gRev, s.a2gRev}),
      (std::array<std::uint16_t, 8>{240, 242, 244, 246, 248, 250, 252, 254}));
  ExpectBits(s, {kAllA, kAllB, kAllC, kAllD, 0x17, kAllF});

  // An address of all ones names no cell and must give an empty text, not FF-FF-FF-FF-FF-FF.
  std::memset(block + 148, 0xFF, 6);
  LinkStatus broadcast;
  ParseDiagBlock(block, broadcast);
  EXPECT_EQ(broadcast.bssidText, "");
}

TEST(LinkStatus, DifferencesWrapAndRetriesAreTakenElementWise) {
  LinkStatus older, newest;
  // The counter passed its 32-bit end between the snapshots: 5 - 0xFFFFFFFE is 7 modulo 2^32.
  older.xmitOk = 0xFFFFFFFE;
  newest.xmitOk = 5;
  older.rcvDecryptErrors = 10;
  newest.rcvDecryptErrors = 12;
  // The older list is shorter, and its missing entries count as zero: 5 - 1 = 4, then 6 and 7
  // unchanged.
  older.xmitRetries = {1};
  newest.xmitRetries = {5, 6, 7};
  older.rcvRssi = 20;
  newest.rcvRssi = 30;
  const LinkStatus d = LinkStatusDifference(newest, older);
  EXPECT_EQ(d.xmitOk, 7u);
  EXPECT_EQ(d.rcvDecryptErrors, 2u);
  EXPECT_EQ(d.xmitRetries, (std::vector<std::uint32_t>{4, 6, 7}));
  EXPECT_EQ(d.rcvRssi, 30);  // not a counter
}

TEST(LinkStatus, TheDisplayShowsTotalsFirstThenPerPollAmountsOrTotalsBySetting) {
  AdapterMachine m(DefaultJson());
  m.Open();
  m.Settle();
  m.Poll();
  EXPECT_EQ(m.context->displayed, m.context->history[1]);  // the older one has no data
  // Traffic has to go on between the polls. The check for a smaller amount below also needs the
  // older total to be above zero.
  m.clock.Advance(platform::Millis(1000));
  const LinkStatus newest = m.Poll();
  const LinkStatus older = m.context->history[0];
  EXPECT_EQ(m.context->displayed.hasData, 1);
  EXPECT_EQ(m.context->displayed.xmitOk, newest.xmitOk - older.xmitOk);
  EXPECT_LT(m.context->displayed.xmitOk, newest.xmitOk);
  EXPECT_EQ(m.context->displayed.ssidText, newest.ssidText);

  // The setting works on snapshots already filed, so recomputing the display is enough and no new
  // poll is needed.
  m.context->dataDisplay = 1;
  UpdateDisplayedStatus(*m.context);
  EXPECT_EQ(m.context->displayed, newest);
}

TEST(LinkStatus, NothingIsFiledWithoutAnAdapter) {
  AdapterMachine m(DefaultJson());
  // Open was not called, so no adapter is identified and the poll has nothing to read.
  m.Poll();
  EXPECT_EQ(m.context->history[1].hasData, 0);
}

// Path A against a driver that answers badly.
struct BadDriver {
  // A device-file driver with programmed answers on an otherwise simulated machine. Tests set the
  // diagnostic block through Answer and count what the sheet is told through refreshes and
  // messages.
  explicit BadDriver(const char* version) : m(ForVersion(version)) {
    files.names = {"C:", "PCI#VEN_168C&DEV_0013#card", "VOVUZ502"};
    const std::uint8_t mac[6] = {0x00, 0x03, 0x7F, 0x0A, 0x1B, 0x2C};
    // The same six bytes as info.macAddress below; the two must be kept in step, or the device no
    // longer answers with the adapter's address.
    files.answers[kOid8023CurrentAddress] = {platform::kErrorSuccess, {mac, mac + 6}};
    files.answers[kOidBssList] = {platform::kErrorSuccess, {}};
    context = std::make_unique<LinkContext>(system, m.facts);
    context->info.instanceName = "VOVUZ502";
    context->info.macAddress = "00-03-7F-0A-1B-2C";
    context->refreshAdapters9x = [this] { ++refreshes; };
    context->showDriverFailure = [this](const std::string& text) { messages.push_back(text); };
  }
  void Answer(platform::WinError error, std::size_t bytes) {
    // Filled with 0x11 rather than zeros, so a value wrongly taken from a rejected block would
    // stand out.
    files.answers[kOidDiagBlock] = {error, std::vector<std::uint8_t>(bytes, 0x11)};
  }
  // The reference points into the history, so it must be read before the next poll. The call
  // throws DriverAccessEnded when the first driver failure is reported.
  const LinkStatus& Poll() {
    AcquireLinkStatus(*context, nullptr);
    return context->history[1];
  }

  AdapterMachine m;
  FakeDeviceFiles files;
  // Built from m and files, so it must be declared after both; the context made from it comes
  // later still and is destroyed first.
  platform::System system = WithDeviceFiles(m.system(), files);
  std::unique_ptr<LinkContext> context;
  int refreshes = 0;
  std::vector<std::string> messages;
};

TEST(LinkStatus, ShortOrOversizedBlocksGiveNoValuesAndNoFailure) {
  // The three cases are more data than fits, 100 bytes of a block of 272, and no bytes at all. A
  // snapshot is still filed with hasData set, but without a single validity bit.
  for (const auto& [error, bytes] : {std::pair{platform::kErrorMoreData, std::size_t{272}},
                                     std::pair{platform::kErrorSuccess, std::size_t{100}},
                                     std::pair{platform::kErrorSuccess, std::size_t{0}}}) {
    BadDriver d("98");
    d.Answer(error, bytes);
    const LinkStatus& s = d.Poll();
    EXPECT_EQ(s.hasData, 1);
    ExpectBits(s, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(s.ssidText, "");
    EXPECT_EQ(d.refreshes, 0);
    EXPECT_TRUE(d.messages.empty());
    EXPECT_EQ(d.files.open, 0);
  }
}

TEST(LinkStatus, TheFirstDriverFailureIsShownOnceAndEndsTheThread) {
  BadDriver d("98");
  d.Answer(platform::kErrorGenFailure, 0);
  EXPECT_THROW(d.Poll(), DriverAccessEnded);
  // The expected text is the one Windows has for ERROR_INSUFFICIENT_BUFFER, not for the
  // kErrorGenFailure programmed above.
  ASSERT_EQ(d.messages.size(), 1u);
  // The sheet puts this into string 1 of the string set in use.
  EXPECT_EQ(d.messages[0], "The data area passed to a system call is too small.");
  EXPECT_EQ(d.context->history[1].hasData, 0);  // nothing filed
  // The handle must be closed even though the poll left by an exception.
  EXPECT_EQ(d.files.open, 0);

  // Later failures are silent; outside the NT family the sheet rebuilds its list.
  d.Answer(platform::kErrorNotSupported, 0);
  // The same context polls on: the read fails again, yet a snapshot is filed and only the refresh
  // callback runs.
  EXPECT_EQ(d.Poll().hasData, 1);
  EXPECT_EQ(d.messages.size(), 1u);
  EXPECT_EQ(d.refreshes, 1);

  BadDriver nt("xp");
  // Puts the context into the state after the message was shown, so this poll returns instead of
  // throwing.
  nt.context->failureMessagePending = false;
  nt.Answer(platform::kErrorNotSupported, 0);
  nt.Poll();
  EXPECT_EQ(nt.refreshes, 0);
}

TEST(LinkStatus, ABssListThatCannotBeReadClearsItsBitAndCountsAsAFailedRead) {
  BadDriver d("98");
  d.Answer(platform::kErrorSuccess, 272);
  // The diagnostic block is good and only the cell list fails, so all the other bits must survive.
  d.files.answers[kOidBssList] = {platform::kErrorMoreData, {}};
  const LinkStatus& s = d.Poll();
  ExpectBits(s, {kAllA, kAllB, kAllC, kAllD, 0x17, kAllF});
  // kErrorMoreData makes the reader ask again, and it gives up after 49 queries, so a driver that
  // keeps answering this way cannot hold the thread.
  EXPECT_EQ(d.files.queries[kOidBssList], 49);
  EXPECT_EQ(d.refreshes, 1);
}

TEST(LinkStatus, WithoutTheDeviceTheSnapshotStaysEmpty) {
  BadDriver d("xp");
  // None of the names belongs to the card, so the programmed failure is never reached and no
  // message appears.
  d.files.names = {"C:"};
  d.Answer(platform::kErrorGenFailure, 0);
  ExpectBits(d.Poll(), {0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(d.messages.empty());
}

// A status object of the driver's WMI class with every value of its proper type.
FakeObjectPtr GoodStatusObject() {
  auto o = Instance("[0001]Card");
  auto u32 = [&](const char* name, std::uint32_t v) {
    // WMI hands a uint32 over in a signed 32-bit variant; the cast keeps the bits.
    o->Set(name, kCimUint32, Variant::I4(static_cast<std::int32_t>(v)));
  };
  u32("NdisGenMediaConnectStatus", 0);
  // WMI passes 64-bit integers as decimal text. 4294967396 is 2^32 + 100, and the snapshot keeps
  // the low 32 bits.
  o->Set("NdisGenXmitOk", kCimUint64, Variant::String("4294967396"));  // a 64-bit counter: 100
  o->Set("NdisGenRcvOk", kCimUint64, Variant::String("200"));
  for (const char* n :
       {"VovTurboMode",          "VovNetworkType",          "VovEncryptionAlg",
        "VovPowersaveState",     "VovXmitExcessiveRetries", "VovXmitFifoUnderruns",
        "VovXmitHwAcksMissing",  "VovRcvDuplicates",        "VovRcvMultipleDuplicates",
        "VovRcvMulticastFrames", "VovRcvFifoOverruns",      "VovRcvHwFcsErrors",
        "VovRcvSwFcsErrors",     "VovRcvDecryptErrors",     "VovStationState",
        "VovDiagNdisResets",     "VovXmitRequestsDenied",   "VovXmitRequests",
        "VovDiagSelfResets",     "VovDiagHungCount"})
    u32(n, 3);
  // The channel word is a frequency in MHz with flags above it; with the turbo flag, 5745 is shown
  // as "T/149/5.745GHz".
  u32("VovCurrentChannel", 5745 | kChannelTurboFlag);
  u32("VovXmitDataRate", 108);
  u32("VovRcvDataRate", 54);
  o->Set("VovXmitAckRssi", kCimSint32, Variant::I4(-40));
  o->Set("VovRcvRssi", kCimSint32, Variant::I4(-42));
  u32("VovRegulatoryDomain", 0x4A50);
  for (const char* n : {"VovVendorID", "VovDeviceID", "VovSubVendorID", "VovSubVendor_DeviceID",
                        "VovMacRev", "VovPhyRev", "VovA5GRev", "VovA2GRev"})
    o->Set(n, kCimUint16, Variant::I4(0x168C));
  const std::int32_t retries[] = {9, 8, 7};
  o->Set("VovXmitRetries", kCimFlagArray | kCimUint32, Variant::IntArray(platform::kVtI4, retries));
  // The zeros inside the name are skipped rather than ending it, which is why "Office" is
  // expected.
  const std::int32_t ssid[] = {'O', 'f', 0, 'f', 'i', 'c', 'e', 0, 0};
  o->Set("VovSsid", kCimFlagArray | kCimSint8, Variant::IntArray(platform::kVtI2, ssid));
  // Only the first six bytes make the address; the 0x99 after them must not show up.
  const std::uint8_t bssid[] = {0, 0x0B, 0x6B, 0, 0, 4, 0x99};
  o->Set("VovBssid", kCimFlagArray | kCimUint8, Variant::ByteArray(bssid));
  return o;
}

// The same idea for the WMI path. The status object is registered under its instance path and
// stays shared with the test, so changing status later changes what the next poll reads.
struct WmiDriver {
  WmiDriver() : m(ForVersion("98se")) {
    wmi.paths[InstancePath("Vovuzod5000_DiagEverything", "[0001]Card")] = status;
    connection.Connect(kWmiNamespace);
    context.info.instanceName = "[0001]Card";
    context.refreshAdapters9x = [this] { ++refreshes; };
  }
  LinkStatus Poll(WmiConnection* c) {
    AcquireLinkStatus(context, c);
    return context.history[1];
  }

  AdapterMachine m;
  FakeWmi wmi;
  FakeObjectPtr status = GoodStatusObject();
  // Declared after wmi, which it is built on; the constructor body then connects it before any
  // poll.
  WmiConnection connection{wmi};
  LinkContext context{m.system(), m.facts};
  int refreshes = 0;
};

TEST(LinkStatus, TheWmiObjectIsReadValueByValue) {
  WmiDriver d;
  const LinkStatus s = d.Poll(&d.connection);
  ExpectBits(s, {kAllA, kAllB, kAllC, kAllD, 0x17, kAllF});  // no cell list object
  EXPECT_EQ(s.xmitOk, 100u);
  EXPECT_EQ(s.rcvOk, 200u);
  // The object holds 3 here, and any such nonzero value becomes 1.
  EXPECT_EQ(s.turboMode, 1);
  EXPECT_EQ(FormatChannel(s.currentChannel), "T/149/5.745GHz");
  EXPECT_EQ(s.xmitAckRssi, -40);
  EXPECT_EQ(s.rcvRssi, -42);
  EXPECT_EQ(s.xmitDataRate, 108);
  EXPECT_EQ(s.rcvDataRate, 54);
  EXPECT_EQ(s.xmitRetries, (std::vector<std::uint32_t>{9, 8, 7}));
  EXPECT_EQ(s.xmitRetries0, 9u);
  EXPECT_EQ(s.ssidText, "Office");
  EXPECT_EQ(s.bssidText, "00-0B-6B-00-00-04");
  EXPECT_EQ(s.regulatoryDomain, 0x40);
  EXPECT_EQ(s.a2gRev, 0x168C);
  EXPECT_EQ(d.refreshes, 0);
}

TEST(LinkStatus, WrongTypesInTheWmiObjectGiveMissingValuesAndClearBits) {
  WmiDriver d;
  // Each property gets a wrong type or unusable content, except VovRcvRssi, which keeps its proper
  // type and shows that a good value among bad ones is still read.
  d.status->Set("NdisGenXmitOk", kCimString, Variant::String("100"))
      .Set("VovTurboMode", kCimUint16, Variant::I4(1))
      .Set("VovMacRev", kCimUint32, Variant::I4(1))
      .Set("VovRcvRssi", kCimSint32, Variant::I4(-42))
      .Set("VovXmitRetries", kCimFlagArray | kCimString, Variant::StringArray({"1"}))
      .Set("VovSsid", kCimString, Variant::String("Office"))
      .Set("VovBssid", kCimFlagArray | kCimUint8,
           Variant::ByteArray(std::vector<std::uint8_t>{1, 2, 3}))
      .Set("VovRegulatoryDomain", kCimString, Variant::String("JP"))
      .Set("VovDiagHungCount", kCimUint64, Variant::String(""));
  const LinkStatus s = d.Poll(&d.connection);
  // The address keeps its bit although its text is empty: the property has the right type and is
  // merely too short.
  ExpectBits(s, {kAllA & ~valid::kXmitOk, kAllB & ~(valid::kTurbo | valid::kRevisions),
                 kAllC & ~(valid::kXmitRetries | valid::kXmitRetries0 | valid::kHungCount), kAllD,
                 valid::kBssid | valid::kStationState, kAllF});
  EXPECT_EQ(s.xmitOk, 0u);
  EXPECT_EQ(s.turboMode, 0);
  EXPECT_EQ(s.macRev, 0);
  EXPECT_TRUE(s.xmitRetries.empty());
  EXPECT_EQ(s.ssidText, "");
  EXPECT_EQ(s.bssidText, "");  // fewer than six bytes
  EXPECT_EQ(s.regulatoryDomain, 0x60);
}

TEST(LinkStatus, WithoutTheWmiObjectTheReadFailsAndThe9xSheetRebuildsItsList) {
  WmiDriver d;
  // A null connection counts as a failed read, and the sheet is asked to rebuild its list.
  ExpectBits(d.Poll(nullptr), {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(d.refreshes, 1);
  // No object is registered under this instance's path, so the read fails although the connection
  // works.
  d.context.info.instanceName = "[0002]Gone";
  EXPECT_EQ(d.Poll(&d.connection).hasData, 1);
  EXPECT_EQ(d.refreshes, 2);
}

// A shared block kept by the test instead of the driver.
class TestSharedMemory final : public platform::SharedMemory {
 public:
  // Only this address with the exact block size is mapped; anything else gives null. The pointer
  // leads into the vector, so block must not be resized while it is in use.
  std::uint8_t* MapSharedBlock(std::uint32_t address, std::uint32_t size) override {
    return address == 0xC1A00000u && size == card::kSharedBlockSize ? block.data() : nullptr;
  }
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(card::kSharedBlockSize, 0);
};

TEST(LinkStatus, TheSharedBlockLayoutAndItsReadFlag) {
  AdapterMachine m(ForVersion("98"));
  TestSharedMemory memory;
  platform::System& s0 = m.system();
  platform::System system{s0.os,    s0.registry,      s0.wmi,       s0.devices,   s0.device_files,
                          memory,   s0.services,      s0.libraries, s0.ip_helper, s0.processes,
                          s0.files, s0.notifications, s0.clock};
  {
    platform::RegKey net(m.machine->machine_registry());
    ASSERT_TRUE(net.Create(platform::kHkeyLocalMachine,
                           "System\\CurrentControlSet\\Services\\Class\\Net\\0007"));
    // LocateSharedBlock finds the block through this value under the adapter's key, so it must
    // equal the address TestSharedMemory answers to.
    m.machine->machine_registry().SetDword(net.handle(), "SharedAddress", 0xC1A00000u);
  }
  LinkContext context(system, m.facts);
  // The four digits name the registry key created above and also appear in brackets in the
  // instance name.
  ASSERT_TRUE(context.sharedBlock.LocateSharedBlock(system.registry, "0007"));
  context.info.instanceName = "[0007]Card";
  std::uint8_t* b = memory.block.data();
  card::PutLe32(b + 24, 0x4A50);
  // Seven bytes, so that the terminating null is copied along with the six letters.
  std::memcpy(b + 28, "Office", 7);
  const std::uint8_t bssid[6] = {0, 0x0B, 0x6B, 0, 0, 1};
  std::memcpy(b + 284, bssid, 6);
  // The values from 292 to 312 all differ, so two fields read in the wrong order would show. The 0
  // at 324 stands for a connected link.
  const std::pair<std::uint32_t, std::uint32_t> values[] = {
      {292, 11}, {296, 12}, {300, 54}, {304, 48},   {308, 40}, {312, 41},
      {316, 0},  {320, 1},  {324, 0},  {328, 5180}, {336, 1},  {340, 1}};
  for (const auto& [at, v] : values) card::PutLe32(b + at, v);
  std::memcpy(b + 344, "Cell", 5);
  // The first cell record begins at 344 and its channel number lies 264 bytes into it. Channel 149
  // gives 5000 + 5 * 149 = 5745 MHz.
  card::PutLe32(b + 344 + 264, 149);

  AcquireLinkStatus(context, nullptr);
  const LinkStatus s = context.history[1];
  // Reading sets this word in the driver's block to 1, so the reader writes to shared memory as
  // well.
  EXPECT_EQ(card::LeUint32(b + card::shared::kReadFlag), 1u);
  ExpectBits(s, {kAllA, kAllB, kAllC, kAllD, kAllE, 0});
  EXPECT_EQ((std::array<std::uint32_t, 2>{s.xmitOk, s.rcvOk}),
            (std::array<std::uint32_t, 2>{11, 12}));
  EXPECT_EQ((std::array<std::int32_t, 6>{s.xmitDataRate, s.rcvDataRate, s.xmitAckRssi, s.rcvRssi,
                                         s.networkType, s.encryptionAlg}),
            (std::array<std::int32_t, 6>{54, 48, 40, 41, 0, 1}));
  EXPECT_EQ(s.currentChannel, 5180u);
  EXPECT_EQ(s.turboMode, 1);
  EXPECT_EQ(s.regulatoryDomain, 0x4A50);
  EXPECT_EQ(s.ssidText, "Office");
  EXPECT_EQ(s.bssidText, "00-0B-6B-00-00-01");
  ASSERT_EQ(s.bssList.size(), 1u);
  EXPECT_EQ(s.bssList[0].channelText, "149 / 5.745GHz");

  // Without a link the block's name and address are not taken.
  card::PutLe32(b + 324, 1);
  AcquireLinkStatus(context, nullptr);
  EXPECT_EQ(context.history[1].ssidText, "");
  EXPECT_EQ(context.history[1].bssidText, "");
}

TEST(LinkStatus, RegulatoryDomains) {
  EXPECT_EQ(MapRegulatoryDomain(0x4A50), 0x40);
  // Only the code of "JP" has an entry of its own. Its neighbour 0x4A51, "US" as 0x5553, zero and
  // the largest value all fall back to 0x60.
  for (std::uint32_t raw : {0u, 0x4A51u, 0x5553u, 0xFFFFFFFFu})
    EXPECT_EQ(MapRegulatoryDomain(raw), 0x60);
}

TEST(LinkStatus, TheLinkIsUpOnlyWhileTheCardHasOne) {
  AdapterMachine m(DefaultJson());
  m.Open();
  m.Settle();
  EXPECT_TRUE(IsLinkUp(*m.context, m.sheet.get()));
  // Without a connection to ask, the answer is no, even though the card is joined.
  EXPECT_FALSE(IsLinkUp(*m.context, nullptr));
  m.machine->RemoveAp("00-0B-6B-00-00-01");
  // The card notices the loss of its cell only as time passes, so the clock must move before
  // asking again.
  m.Settle();
  EXPECT_FALSE(IsLinkUp(*m.context, m.sheet.get()));
}

TEST(LinkStatus, On9xAndNt4TheLinkIsTheDisplayedOneAfterPollingStarts) {
  for (const char* version : {"me", "nt4"}) {
    SCOPED_TRACE(version);
    AdapterMachine m(ForVersion(version));
    m.Open();
    m.Settle();
    int starts = 0;
    // IsLinkUp calls this and then looks at the displayed status, so the poll has to be finished
    // when the callback returns.
    m.context->startPolling = [&] {
      ++starts;
      m.Poll();
    };
    EXPECT_TRUE(IsLinkUp(*m.context, m.sheet.get()));
    EXPECT_EQ(starts, 1);
    // A snapshot that does not carry the value tells nothing.
    m.context->startPolling = [&] { m.context->ResetHistory(); };
    EXPECT_FALSE(IsLinkUp(*m.context, m.sheet.get()));
  }
}

}  // namespace
}  // namespace tovix::adapter::testing
