// The driver's answers on each way to it, byte for byte and type for type, by Windows
// class: the device file (NT4, 98, NT5), the shared block (98) and WMI (NT5, 9x).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/card/driver_status.h"
#include "platform/card/wmi_classes.h"
#include "tests/platform/sim/card/card_fixture.h"

namespace tovix::sim::testing {
using namespace ::tovix::card;
namespace {

using platform::Variant;

// The tests check what a simulated card reports through device queries, the shared block and WMI
// objects against fixed offsets, types and numbers. Most of them build a CardFixture, start the
// card and move its manual clock, and the time moved decides what can be seen: 1500 ms fills the
// cell list, about 2 s brings the link up, and 12 s gives the traffic counts in the tables.
// Expected cells come from DefaultRadio, in its array order. Raw answers are read with Le32, WMI
// objects through ExpectTypes, Prop and Elements.
constexpr WindowsClass kAllClasses[] = {WindowsClass::kNt4, WindowsClass::kNt5, WindowsClass::k98,
                                        WindowsClass::k9x};

// The card is never started here: both strings depend only on the class and the description. NT4
// ignores the friendly name and instance key and uses the service name, NT5 and 9x use both, but
// only the 98 family puts the key in brackets before the name.
TEST(CardPaths, DriverKeyAndInstanceNameByClass) {
  CardDescription desc;
  desc.friendly_name = "Office Card";
  desc.instance_key = "0003";
  const struct {
    WindowsClass cls;
    const char* key;
    const char* name;
  } cases[] = {
      {WindowsClass::kNt4, "SYSTEM\\CurrentControlSet\\Services\\VOVUZ504\\Parameters", "VOVUZ504"},
      {WindowsClass::kNt5,
       "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0003",
       "Office Card"},
      {WindowsClass::k98, "SYSTEM\\CurrentControlSet\\Services\\Class\\Net\\0003",
       "[0003]Office Card"},
      {WindowsClass::k9x, "SYSTEM\\CurrentControlSet\\Services\\Class\\Net\\0003",
       "[0003]Office Card"},
  };
  for (const auto& c : cases) {
    CardFixture f(c.cls, DefaultRadio(), desc);
    EXPECT_EQ(f.card->DriverKeyPath(), c.key);
    EXPECT_EQ(f.card->InstanceName(), c.name);
  }
}

// Expected ways: NT4 has the device alone, NT5 the device and WMI, 98 the device and the shared
// block, 9x WMI alone. A way that should be absent must refuse or return null, so an extra one
// fails the test just as a missing one does.
TEST(CardPaths, EachClassHasExactlyItsWaysToTheDriver) {
  for (const WindowsClass cls : kAllClasses) {
    SCOPED_TRACE(static_cast<int>(cls));
    CardFixture f(cls);
    f.StartAndSettle();
    const bool device = cls != WindowsClass::k9x;
    const bool wmi = cls == WindowsClass::kNt5 || cls == WindowsClass::k9x;
    const bool shared = cls == WindowsClass::k98;
    platform::WinError e = 0;
    // Six bytes is exactly the room an address needs, so a refusal here is about the class and not
    // about the buffer.
    f.Query(kOid8023CurrentAddress, 6, &e);
    EXPECT_EQ(e, device ? platform::kErrorSuccess : platform::kErrorNotSupported);
    EXPECT_EQ(f.card->WmiInstance("Vovuzod5000_DiagEverything") != nullptr, wmi);
    EXPECT_EQ(f.card->SharedBlock() != nullptr, shared);
  }
}

// Linked to "Office" (5180 MHz, level 45) for 10 s.
TEST(CardPaths, DiagnosticBlockLayoutIsTheSameOnEveryDeviceClass) {
  // Keeps the block of the first class in the loop, NT4, for the NT5 and 98 blocks to be compared
  // with.
  std::vector<std::uint8_t> first;
  for (const WindowsClass cls : {WindowsClass::kNt4, WindowsClass::kNt5, WindowsClass::k98}) {
    SCOPED_TRACE(static_cast<int>(cls));
    CardFixture f(cls);
    f.card->Start();
    f.Advance(12'000);
    const auto b = f.Query(kOidDiagBlock);
    ASSERT_EQ(b.size(), kDiagBlockSize);
    // The retry words are derived from the 230 frames sent, with integer division: 230 - 230 / 8
    // is 230 - 28 = 202 without a retry, and 230 / 16 is 14 in the next word.
    const struct {
      std::size_t offset;
      std::uint32_t value;
    } words[] = {
        {4, 230 - 230 / 8},  // frames sent without a retry
        {8, 230 / 16},
        {64, 0},      // excessive retries
        {68, 45},     // acknowledgement RSSI
        {80, 233},    // transmit requests
        {92, 54},     // transmit rate
        {96, 45},     // receive RSSI
        {124, 54},    // receive rate
        {128, 87},    // multicast frames
        {132, 5180},  // channel word
        {136, 0},     // turbo
        {140, kStationAssociated},
        {144, 0},  // power save
        {188, kEncryptionNone},
        {192, 0},  // infrastructure
        {208, 230},
        {212, 610},
        {216, 0},  // connected
        {220, 0x4A50},
    };
    for (const auto& w : words) EXPECT_EQ(Le32(b, w.offset), w.value) << "offset " << w.offset;
    // Two cells are named Office, so the address shows which one was joined: the one ending in 01
    // at level 45, not the one ending in 04 at level 20.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 148, b.begin() + 154),
              (std::vector<std::uint8_t>{0x00, 0x0B, 0x6B, 0x00, 0x00, 0x01}));
    // Reads up to the first zero byte, so the name must be zero-terminated inside its field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[154])), "Office");
    // Eight 16-bit ids, low byte first, fill offsets 240 to 255: 0x168C is stored as 8C 16.
    const std::uint16_t ids[] = {0x168C, 0x0013, 0x168C, 0x1022, 0x0005, 0x0041, 0x0017, 0x0046};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[240 + 2 * i] | (b[241 + 2 * i] << 8), ids[i]);
    // Comparing whole blocks also covers the bytes the table does not name, so a class that
    // differs anywhere in the block is caught.
    if (first.empty())
      first = b;
    else
      EXPECT_EQ(b, first);
  }
}

// No cell in DefaultRadio is called Nowhere, so the card keeps searching. The block is still
// answered, with marks for having no cell: connect word 1 where a linked card has 0, channel word
// 0, an address of six FF bytes and an empty name.
TEST(CardPaths, UnlinkedBlockShowsNoCellAndDisconnected) {
  CardFixture f;
  f.SetParam("ssid", "Nowhere");
  f.StartAndSettle();
  const auto b = f.Query(kOidDiagBlock);
  EXPECT_EQ(Le32(b, 216), 1u);
  EXPECT_EQ(Le32(b, 132), 0u);
  EXPECT_EQ(Le32(b, 140), kStationSearching);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 148, b.begin() + 154),
            std::vector<std::uint8_t>(6, 0xFF));
  EXPECT_EQ(b[154], 0);
}

TEST(CardPaths, SmallDeviceAnswersAndShortBuffers) {
  CardDescription desc;
  desc.mac = "00-03-7F-0A-0B-0C";
  CardFixture f(WindowsClass::kNt5, DefaultRadio(), desc);
  f.card->Start();
  EXPECT_EQ(f.Query(kOid8023CurrentAddress), (std::vector<std::uint8_t>{0, 3, 0x7F, 10, 11, 12}));
  EXPECT_EQ(f.Query(kOidGenDriverVersion), (std::vector<std::uint8_t>{0x01, 0x05}));
  EXPECT_EQ(f.Query(kOidRadioState), (std::vector<std::uint8_t>{1, 0, 0, 0}));

  // Too small for the diagnostic block on purpose. The call must fail with "more data" and still
  // set the returned count to the full size needed, which lets a caller retry with enough room.
  std::uint8_t buffer[271];
  std::uint32_t returned = 0;
  EXPECT_EQ(f.card->QueryGlobalStats(kOidDiagBlock, buffer, sizeof buffer, &returned),
            platform::kErrorMoreData);
  EXPECT_EQ(returned, kDiagBlockSize);
  EXPECT_EQ(f.card->QueryGlobalStats(0x00010101, buffer, sizeof buffer, &returned),
            platform::kErrorNotSupported);

  // Before the first scan the list is empty, and that is an answer.
  platform::WinError e = 1;
  EXPECT_TRUE(f.Query(kOidBssList, 20 * kBssEntrySize, &e).empty());
  // Query returns an empty vector on failure too, so only the error code tells an empty list from
  // a refused call.
  EXPECT_EQ(e, platform::kErrorSuccess);
  f.Advance(1500);
  // DefaultRadio has seven cells, so room for six must be refused once the scan has run.
  f.Query(kOidBssList, 6 * kBssEntrySize, &e);
  EXPECT_EQ(e, platform::kErrorMoreData);
}

// Twelve hex digits without separators take the place of the address in the card description. The
// parameter is written before Start.
TEST(CardPaths, NetworkAddressParameterReplacesTheCurrentAddress) {
  CardFixture f;
  f.SetParam("NetworkAddress", "02005E001234");
  f.card->Start();
  EXPECT_EQ(f.Query(kOid8023CurrentAddress),
            (std::vector<std::uint8_t>{2, 0, 0x5E, 0, 0x12, 0x34}));
}

TEST(CardPaths, DeviceCellEntriesAre72Bytes) {
  CardFixture f(WindowsClass::kNt4);
  f.card->Start();
  f.Advance(1500);
  const auto b = f.Query(kOidBssList);
  // All seven cells are listed, including the hidden one and the Peer-to-Peer one, in the order of
  // DefaultRadio. The indexes below (1 Lab, 2 Cafe, 5 Party, 6 Secret) rest on that order.
  ASSERT_EQ(b.size(), 7 * kBssEntrySize);
  const std::uint8_t* lab = &b[1 * kBssEntrySize];
  EXPECT_EQ(std::vector<std::uint8_t>(lab, lab + 6),
            (std::vector<std::uint8_t>{0x00, 0x0B, 0x6B, 0x00, 0x00, 0x02}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lab + 8)), "Lab");
  EXPECT_EQ(Le32(lab, 40), 1u);   // privacy
  EXPECT_EQ(Le32(lab, 44), 30u);  // RSSI
  EXPECT_EQ(Le32(lab, 56), 2437u);
  EXPECT_EQ(Le32(lab, 60), 0u);
  const std::uint8_t* cafe = &b[2 * kBssEntrySize];
  // The channel word is the frequency in MHz with bit 26 added for a "g" cell. Channel 11 gives
  // 2462; Lab is also in the 2.4 GHz range but has no band in the radio world, so its word is
  // plain 2437.
  EXPECT_EQ(Le32(cafe, 56), 2462u | (1u << 26));  // 802.11g
  const std::uint8_t* party = &b[5 * kBssEntrySize];
  EXPECT_EQ(Le32(party, 60), 1u);  // Peer-to-Peer
  const std::uint8_t* hidden = &b[6 * kBssEntrySize];
  // The radio world names this cell Secret, but the 32-byte name field must be all zero so that
  // the name does not show.
  EXPECT_EQ(std::vector<std::uint8_t>(hidden + 8, hidden + 40), std::vector<std::uint8_t>(32, 0));
}

// More cells in range than a list holds: the list keeps the strongest, never none. The
// device list holds 500 (what the program's reader asks room for at most), the shared
// block 32.
TEST(CardPaths, ACrowdedPlaceKeepsTheStrongestCells) {
  // Makes count cells with distinct names and addresses; the index is split over the last two
  // address bytes, so 502 ends in 01-F6. Levels cycle from 10 to 49, except for the last cell at
  // 90. A list that simply stopped when full would lose that strongest cell.
  const auto crowd = [](int count) {
    nlohmann::json radio = {{"seed", 1}, {"bss", nlohmann::json::array()}};
    for (int i = 0; i < count; ++i) {
      char bssid[18];
      std::snprintf(bssid, sizeof bssid, "00-0B-6B-00-%02X-%02X", i >> 8, i & 0xFF);
      // The strongest is the last one, beyond every bound.
      radio["bss"].push_back({{"ssid", "Net" + std::to_string(i)},
                              {"bssid", bssid},
                              {"channel", 1 + i % 11},
                              {"signal", i == count - 1 ? 90 : 10 + i % 40}});
    }
    return radio;
  };
  const auto names = [](const std::uint8_t* entries, std::size_t count, std::size_t size) {
    std::vector<std::string> out;
    // The entry size selects the layout: a 72-byte device entry has its name at offset 8, after
    // the address, while a shared block entry begins with the name.
    for (std::size_t i = 0; i < count; ++i)
      out.emplace_back(reinterpret_cast<const char*>(entries + i * size + (size == 72 ? 8 : 0)));
    return out;
  };
  {
    CardFixture f(WindowsClass::kNt5, crowd(503));
    f.card->Start();
    f.Advance(1500);
    // There is room for 600 entries but only 503 cells, so the cut to 500 comes from the driver's
    // own limit and not from the buffer.
    const auto b = f.Query(kOidBssList, 600 * kBssEntrySize);
    ASSERT_EQ(b.size(), kDeviceMaxBss * kBssEntrySize);
    const auto kept = names(b.data(), kDeviceMaxBss, kBssEntrySize);
    // Only three cells are dropped. Net0 is at the lowest level, 10, together with Net40, Net80
    // and so on up to Net480, yet it must stay: among equals the earlier cell is kept.
    EXPECT_EQ(kept.back(), "Net502");
    // The radio's order stays among those kept.
    EXPECT_EQ(kept.front(), "Net0");
    // Exactly 500 cells fit the reader's largest room.
    std::uint32_t returned = 0;
    std::vector<std::uint8_t> room(kDeviceMaxBss * kBssEntrySize);
    EXPECT_EQ(f.card->QueryGlobalStats(kOidBssList, room.data(),
                                       static_cast<std::uint32_t>(room.size()), &returned),
              platform::kErrorSuccess);
  }
  {
    // Levels rise with the index here, from Net0 at 10 to Net38 at 48 and Net39 at 90. Keeping 32
    // of 40 therefore drops the eight weakest, Net0 to Net7.
    CardFixture f(WindowsClass::k98, crowd(40));
    f.card->Start();
    f.Advance(12'000);
    const std::uint8_t* b = f.card->SharedBlock();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Le32(b, shared::kBssCount), shared::kMaxBss);
    const auto kept = names(b + shared::kBssEntries, shared::kMaxBss, shared::kBssEntrySize);
    EXPECT_EQ(kept.back(), "Net39");
    for (const std::string& name : kept) EXPECT_NE(name, "Net0") << "signal 10, the weakest";
  }
}

// This layout is separate from the device's diagnostic block, though the values agree: 230 and 610
// frames, rate 54, level 45, channel 5180. The name at 28 has 256 bytes before the address at 284,
// the same spacing as inside each cell entry.
TEST(CardPaths, SharedBlockOffsets) {
  CardFixture f(WindowsClass::k98);
  f.card->Start();
  f.Advance(12'000);
  const std::uint8_t* b = f.card->SharedBlock();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Le32(b, 24), 0x4A50u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 28)), "Office");
  EXPECT_EQ(b[284 + 5], 0x01);
  const struct {
    std::size_t offset;
    std::uint32_t value;
  } words[] = {{292, 230}, {296, 610}, {300, 54},   {304, 54}, {308, 45}, {312, 45}, {316, 0},
               {320, 0},   {324, 0},   {328, 5180}, {332, 1},  {336, 0},  {340, 7}};
  for (const auto& w : words) EXPECT_EQ(Le32(b, w.offset), w.value) << "offset " << w.offset;
  const std::uint8_t* office = b + shared::kBssEntries;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(office)), "Office");
  EXPECT_EQ(office[256 + 5], 0x01);
  // Entries carry the channel number (36, 6), while the linked channel at offset 328 is in MHz.
  EXPECT_EQ(Le32(office, 264), 36u);  // channel number
  EXPECT_EQ(Le32(office, 268), 45u);
  const std::uint8_t* lab = office + shared::kBssEntrySize;
  EXPECT_EQ(Le32(lab, 264), 6u);
  EXPECT_EQ(Le32(lab, 276), 1u);
}

// The pointer is taken once and read again after each advance, so the block must stay at the same
// address while the driver rewrites it. The test plays the program's part by writing the read flag
// and the radio request directly into the block.
TEST(CardPaths, SharedBlockTakesTheRadioRequestAndKeepsItselfCurrent) {
  CardFixture f(WindowsClass::k98);
  f.card->Start();
  std::uint8_t* b = f.card->SharedBlock();
  f.Advance(2000);  // the driver's own refresh, no call
  EXPECT_EQ(Le32(b, 324), 0u);
  // Set by the reader; the driver must have put it back to 0 after its next refresh, which is
  // checked below.
  PutLe32(b + shared::kReadFlag, 1);

  PutLe32(b + shared::kRadioRequest, 0);
  f.Advance(500);
  EXPECT_EQ(Le32(b, 332), 0u);
  EXPECT_EQ(Le32(b, 324), 1u);
  EXPECT_EQ(Le32(b, shared::kReadFlag), 0u);
  EXPECT_FALSE(f.card->State().radio_on);

  // Switching off shows within 500 ms, but after switching on the card has to scan and join again
  // before the connect word returns to 0, so more time is given.
  PutLe32(b + shared::kRadioRequest, 1);
  f.Advance(2500);
  EXPECT_EQ(Le32(b, 332), 1u);
  EXPECT_EQ(Le32(b, 324), 0u);
}

// A property has two types: the one WMI declares and the one its value travels in. They often
// differ: a uint64 arrives as a string, uint16 and uint32 as a signed 32-bit integer, and an array
// of sint8 as an array of 16-bit integers.
struct Expected {
  const char* name;
  platform::CimType cim;
  platform::VarType vt;
};

// A failed ASSERT leaves only this helper, not the test that called it, and the properties after
// the failing one are not checked.
void ExpectTypes(const platform::WmiObjectPtr& object, std::initializer_list<Expected> expected) {
  ASSERT_NE(object, nullptr);
  for (const Expected& e : expected) {
    Variant v;
    platform::CimType cim = 0;
    ASSERT_EQ(object->Get(e.name, &v, &cim), platform::kSOk) << e.name;
    EXPECT_EQ(cim, e.cim) << e.name;
    EXPECT_EQ(v.vt(), e.vt) << e.name;
  }
}

// Reads one value without its CIM type. It returns a value, so it must use EXPECT: ASSERT works
// only in functions returning void. The object must not be null.
Variant Prop(const platform::WmiObjectPtr& object, const char* name) {
  Variant v;
  EXPECT_EQ(object->Get(name, &v, nullptr), platform::kSOk) << name;
  return v;
}

// Widens each element to 32 bits, so byte and 16-bit arrays can be compared with the same kind of
// list. Both bounds are inclusive.
std::vector<std::int32_t> Elements(const Variant& v) {
  std::vector<std::int32_t> out;
  for (std::int32_t i = v.LowerBound(); i <= v.UpperBound(); ++i) {
    std::int32_t x = 0;
    v.GetElement(i, &x);
    out.push_back(x);
  }
  return out;
}

// Array flags are combined with the element type: an address is kCimUint8 | kArr, and its value is
// kVArr | kVtUi1.
constexpr platform::CimType kArr = platform::kCimFlagArray;
constexpr platform::VarType kVArr = platform::kVtArray;

TEST(CardPaths, DiagEverythingPropertiesAndTypes) {
  for (const WindowsClass cls : {WindowsClass::kNt5, WindowsClass::k9x}) {
    CardFixture f(cls);
    f.card->Start();
    f.Advance(12'000);
    const auto diag = f.card->WmiInstance("Vovuzod5000_DiagEverything");
    using namespace platform;
    ExpectTypes(diag, {{"InstanceName", kCimString, kVtBstr},
                       {"NdisGenMediaConnectStatus", kCimUint32, kVtI4},
                       {"NdisGenXmitOk", kCimUint64, kVtBstr},
                       {"NdisGenRcvOk", kCimUint64, kVtBstr},
                       {"VovVendorID", kCimUint16, kVtI4},
                       {"VovA2GRev", kCimUint16, kVtI4},
                       {"VovCurrentChannel", kCimUint32, kVtI4},
                       {"VovXmitAckRssi", kCimSint32, kVtI4},
                       {"VovXmitRetries", kCimUint32 | kArr, kVArr | kVtI4},
                       {"VovRcvRssi", kCimSint32, kVtI4},
                       {"VovSsid", kCimSint8 | kArr, kVArr | kVtI2},
                       {"VovBssid", kCimUint8 | kArr, kVArr | kVtUi1},
                       {"VovRegulatoryDomain", kCimUint32, kVtI4},
                       {"VovXmitRequests", kCimUint64, kVtBstr},
                       {"VovDiagHungCount", kCimUint32, kVtI4}});
    EXPECT_EQ(diag->Get("VovNoSuchThing", nullptr, nullptr), kWbemENotFound);
    EXPECT_EQ(static_cast<const DriverWmiObject&>(*diag).values().size(),
              42u);  // 40 + key + Active
    // The lower-case spelling is deliberate: property names are matched without regard to case.
    // The 64-bit count comes back as decimal text.
    EXPECT_EQ(Prop(diag, "ndisgenxmitok").str(), "230");
    EXPECT_EQ(Prop(diag, "NdisGenMediaConnectStatus").i4(), 0);
    EXPECT_EQ(Prop(diag, "VovCurrentChannel").i4(), 5180);
    EXPECT_EQ(Prop(diag, "VovRegulatoryDomain").i4(), 0x4A50);
    EXPECT_EQ(Prop(diag, "VovSubVendor_DeviceID").i4(), 0x1022);
    // The array always has 32 elements, with zeros after the six letters.
    std::vector<std::int32_t> ssid(32, 0);
    for (int i = 0; i < 6; ++i) ssid[i] = "Office"[i];
    EXPECT_EQ(Elements(Prop(diag, "VovSsid")), ssid);
    EXPECT_EQ(Elements(Prop(diag, "VovBssid")),
              (std::vector<std::int32_t>{0, 0x0B, 0x6B, 0, 0, 1}));
    const auto retries = Elements(Prop(diag, "VovXmitRetries"));
    ASSERT_EQ(retries.size(), 16u);
    // The first of the 16 retry counters is the same number, 202, as the word at offset 4 of the
    // device's diagnostic block.
    EXPECT_EQ(retries[0], 230 - 230 / 8);
  }
}

TEST(CardPaths, IdentityClassesOnWmi) {
  CardDescription desc;
  desc.mac = "00-03-7F-0A-0B-0C";
  CardFixture f(WindowsClass::kNt5, DefaultRadio(), desc);
  f.SetParam("NetCfgInstanceId", "{6A1D8E2C-0F37-4B59-9C1E-2D4F60A7B815}");
  f.card->Start();
  using namespace platform;

  EXPECT_EQ(Prop(f.card->WmiInstance("MsNdis_EnumerateAdapter"), "DeviceName").str(),
            "\\DEVICE\\{6A1D8E2C-0F37-4B59-9C1E-2D4F60A7B815}");

  const auto address = f.card->WmiInstance("MSNdis_EthernetCurrentAddress");
  ExpectTypes(address, {{"NdisCurrentAddress", kCimObject, kVtUnknown}});
  // The address is wrapped in an object of its own. Unlike the outer instances it has no
  // InstanceName, which is checked below.
  const auto embedded = Prop(address, "NdisCurrentAddress").object();
  ExpectTypes(embedded, {{"Address", kCimUint8 | kArr, kVArr | kVtUi1}});
  EXPECT_EQ(Elements(Prop(embedded, "Address")),
            (std::vector<std::int32_t>{0, 3, 0x7F, 10, 11, 12}));
  EXPECT_EQ(embedded->Get("InstanceName", nullptr, nullptr), kWbemENotFound);

  ExpectTypes(f.card->WmiInstance("MSNdis_DriverVersion"),
              {{"NdisDriverVersion", kCimUint16, kVtI4}});
  // The same version that the device returns as the bytes 01 05, low byte first.
  EXPECT_EQ(Prop(f.card->WmiInstance("Vovuzod5000_GenDriverVersion"), "Value").i4(), 0x0501);
  EXPECT_EQ(Elements(Prop(f.card->WmiInstance("Vovuzod5000_802dot3CurrentAddress"), "Value")),
            (std::vector<std::int32_t>{0, 3, 0x7F, 10, 11, 12}));
  // Read before the clock has moved, so the card is not linked yet and the status is 1. The same
  // query gives 0 after two seconds; moving the advance up would lose this case.
  EXPECT_EQ(Prop(f.card->WmiInstance("MSNdis_MediaConnectStatus"), "NdisMediaConnectStatus").i4(),
            1);
  f.Advance(2000);
  EXPECT_EQ(Prop(f.card->WmiInstance("MSNdis_MediaConnectStatus"), "NdisMediaConnectStatus").i4(),
            0);
  EXPECT_EQ(Prop(f.card->WmiInstance("Vovuzod5000_XmitDataRate"), "Value").i4(), 54);
  EXPECT_EQ(Prop(f.card->WmiInstance("Vovuzod5000_RadioEnable"), "Value").i4(), 1);
  EXPECT_EQ(f.card->WmiInstance("Vovuzod5000_BssidEntry"), nullptr);  // embedded only
}

TEST(CardPaths, ProviderInfoNamesTheAdapterByClass) {
  for (const auto& [cls, friendly] :
       {std::pair{WindowsClass::kNt5, ""}, {WindowsClass::k9x, "[0000]Wireless LAN Card a/b"}}) {
    CardFixture f(cls);
    f.card->Start();
    const auto info = f.card->WmiInstance("MSWmi_ProviderInfo");
    EXPECT_EQ(Prop(info, "FriendlyName").str(), friendly);
    EXPECT_EQ(Prop(info, "Description").str(), "Wireless LAN Card a/b");
    EXPECT_EQ(Prop(info, "Service").str(), "VOVUZ50");
    // This is the hardware path with "_0" added, alike on both classes, and not the
    // class-dependent name from CardDriver::InstanceName. Its vendor, device and subsystem numbers
    // match the ids in the diagnostic block.
    EXPECT_EQ(Prop(info, "InstanceName").str(),
              "PCI\\VEN_168C&DEV_0013&SUBSYS_1022168C&REV_01\\4&1F7DBC9F&0&00F0_0");
  }
}

// The same seven cells as in the device list, but each is an embedded object in an array. Channel
// is in MHz here as well, and Ssid is a 32-element array padded with zeros.
TEST(CardPaths, BssidListIsAnArrayOfCellObjects) {
  CardFixture f(WindowsClass::k9x);
  f.card->Start();
  f.Advance(1500);
  using namespace platform;
  const auto list = f.card->WmiInstance("Vovuzod5000_BssidList");
  ExpectTypes(list, {{"Value", kCimObject | kArr, kVArr | kVtUnknown}});
  const Variant cells = Prop(list, "Value");
  ASSERT_EQ(cells.ElementCount(), 7u);
  WmiObjectPtr lab;
  ASSERT_EQ(cells.GetElement(1, &lab), kSOk);
  ExpectTypes(lab, {{"Channel", kCimUint32, kVtI4},
                    {"Rssi", kCimSint32, kVtI4},
                    {"Bssid", kCimUint8 | kArr, kVArr | kVtUi1},
                    {"Ssid", kCimSint8 | kArr, kVArr | kVtI2},
                    {"NetworkType", kCimUint32, kVtI4},
                    {"Privacy", kCimUint32, kVtI4}});
  EXPECT_EQ(Prop(lab, "Channel").i4(), 2437);
  EXPECT_EQ(Prop(lab, "Rssi").i4(), 30);
  EXPECT_EQ(Prop(lab, "Privacy").i4(), 1);
  EXPECT_EQ(Elements(Prop(lab, "Bssid")), (std::vector<std::int32_t>{0, 0x0B, 0x6B, 0, 0, 2}));
  const auto ssid = Elements(Prop(lab, "Ssid"));
  ASSERT_EQ(ssid.size(), 32u);
  EXPECT_EQ(ssid[0], 'L');
  EXPECT_EQ(ssid[3], 0);
}

}  // namespace
}  // namespace tovix::sim::testing
