// The simulated namespace: connecting, enumerating, fetching by path, storing back.
#include "platform/sim/card/sim_wmi.h"

#include <gtest/gtest.h>

#include "tests/platform/sim/card/card_fixture.h"

namespace tovix::sim::testing {
using namespace ::tovix::card;
namespace {

using platform::HResult;
using platform::Variant;
using platform::WmiObjectPtr;

// Two cards on one machine, the way the machine hands them to WMI: only running ones.
struct TwoCards {
  // Builds the second card on the clock, the driver hive and the world of the first, so both live
  // on one timeline and hear the same cells. Only the description and the instance key tell them
  // apart.
  TwoCards() : first(WindowsClass::kNt5) {
    CardDescription desc;
    desc.description = "Second Card";
    desc.instance_key = "0001";
    second =
        std::make_unique<CardDriver>(desc, WindowsClass::kNt5, first.clock, *first.hive,
                                     std::make_unique<SimRadio>(desc, first.clock, *first.world));
    first.card->Start();
    second->Start();
    // The callback captures this, so the object must stay where it was built. It picks the running
    // cards at the time of the call, which is how a card stopped later disappears from an open
    // connection. The order of the list, first then second, is the order in which instances are
    // enumerated.
    wmi = std::make_unique<SimWmi>([this] {
      std::vector<CardDriver*> cards;
      for (CardDriver* c : {first.card.get(), second.get()}) {
        if (c->running()) cards.push_back(c);
      }
      return cards;
    });
    // An EXPECT, because GoogleTest's ASSERT macros return from the function and cannot be used in
    // a constructor.
    EXPECT_EQ(wmi->ConnectServer("\\\\.\\root\\wmi", &services), platform::kSOk);
  }

  // Walks an enumeration one object at a time and collects the instance names. Any status other
  // than kWbemSNoError ends the loop, and the caller gets that status through last, so it can tell
  // a normal end from a failure.
  std::vector<std::string> Names(const char* class_name, HResult* last = nullptr) {
    platform::WmiEnumeratorPtr e;
    EXPECT_EQ(services->CreateInstanceEnum(class_name, 0x31, &e), platform::kSOk);
    std::vector<std::string> names;
    WmiObjectPtr object;
    HResult hr;
    while ((hr = e->Next(platform::kWbemInfinite, &object)) == platform::kWbemSNoError) {
      Variant v;
      object->Get("InstanceName", &v, nullptr);
      names.push_back(v.str());
    }
    // The final call must also clear the object, or a caller could take the previous instance for
    // another result.
    EXPECT_EQ(object, nullptr);
    if (last) *last = hr;
    return names;
  }

  // Declared ahead of second, which refers to its clock, hive and world. Members are destroyed in
  // reverse order, so the second card goes while those still exist.
  CardFixture first;
  std::unique_ptr<CardDriver> second;
  std::unique_ptr<SimWmi> wmi;
  platform::WmiServicesPtr services;
};

TEST(SimWmi, ConnectsOnlyToRootWmiAndOnlyWhereWmiExists) {
  // No cards at all: connecting depends on the namespace and on WMI being there, not on a running
  // card.
  SimWmi wmi([] { return std::vector<CardDriver*>{}; });
  platform::WmiServicesPtr services;
  EXPECT_EQ(wmi.ConnectServer("\\\\.\\ROOT\\WMI", &services), platform::kSOk);
  ASSERT_NE(services, nullptr);
  EXPECT_EQ(
      services->SetProxyBlanket(platform::kRpcAuthnWinNt, platform::kRpcAuthzNone,
                                platform::kRpcAuthnLevelConnect, platform::kRpcImpLevelImpersonate),
      platform::kSOk);
  EXPECT_EQ(wmi.ConnectServer("\\\\.\\root\\cimv2", &services), platform::kWbemEInvalidNamespace);
  // The letter case of the path does not matter, but the leading machine part does: the bare
  // namespace is refused.
  EXPECT_EQ(wmi.ConnectServer("root\\wmi", &services), platform::kWbemEInvalidNamespace);
  wmi.SetAvailable(false);
  // The very path that is otherwise good now fails as an unregistered class, so the missing
  // service is reported ahead of the namespace.
  EXPECT_EQ(wmi.ConnectServer("\\\\.\\root\\wmi", &services), platform::kRegDbEClassNotReg);
}

TEST(SimWmi, EnumerationListsRunningCardsAndEndsWithSFalse) {
  TwoCards m;
  HResult last = 0;
  EXPECT_EQ(m.Names("Vovuzod5000_XmitDataRate", &last),
            (std::vector<std::string>{"Wireless LAN Card a/b", "Second Card"}));
  EXPECT_EQ(last, platform::kWbemSFalse);

  m.second->Stop();
  // The class name is matched without regard to case, and the stopped card drops out while the
  // services pointer stays the same.
  EXPECT_EQ(m.Names("vovuzod5000_xmitdatarate"),
            (std::vector<std::string>{"Wireless LAN Card a/b"}));
  m.first.card->Stop();
  // With no running card a known class is still valid: the enumeration opens, holds nothing and
  // ends with kWbemSFalse. Only an unknown class fails at CreateInstanceEnum.
  EXPECT_TRUE(m.Names("Vovuzod5000_XmitDataRate", &last).empty());
  EXPECT_EQ(last, platform::kWbemSFalse);

  platform::WmiEnumeratorPtr e;
  EXPECT_EQ(m.services->CreateInstanceEnum("Win32_NetworkAdapter", 0x31, &e),
            platform::kWbemEInvalidClass);
  // Carrying the driver's prefix is not enough: this name cannot be enumerated and gets the same
  // error as a foreign class.
  EXPECT_EQ(m.services->CreateInstanceEnum("Vovuzod5000_BssidEntry", 0x31, &e),
            platform::kWbemEInvalidClass);
}

TEST(SimWmi, GetObjectByPath) {
  TwoCards m;
  WmiObjectPtr object;
  EXPECT_EQ(
      m.services->GetObject(
          "\\\\.\\root\\wmi:Vovuzod5000_DiagEverything.InstanceName=\"Second Card\"", &object),
      platform::kSOk);
  Variant v;
  object->Get("InstanceName", &v, nullptr);
  EXPECT_EQ(v.str(), "Second Card");
  // A path may leave out the namespace, and the class, the key name and the key value all match
  // without regard to case.
  EXPECT_EQ(m.services->GetObject("vovuzod5000_bssidlist.instancename=\"SECOND CARD\"", &object),
            platform::kSOk);
  const std::string provider =
      "MSWmi_ProviderInfo.InstanceName=\"" + PciInstanceId(m.second->description()) + "_0\"";
  // Backslashes inside a quoted key value have to be doubled in a WMI object path, and the PCI
  // instance id contains them.
  std::string escaped;
  for (const char c : provider) {
    if (c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  EXPECT_EQ(m.services->GetObject(escaped, &object), platform::kSOk);

  // Each failure has its own code: a good path to a missing card is not found, an unknown class or
  // namespace is named as such, and a missing key, a wrong key name, a value without quotes or a
  // stray quote makes the path itself invalid.
  const struct {
    const char* path;
    HResult hr;
  } failures[] = {
      {"Vovuzod5000_DiagEverything.InstanceName=\"Third Card\"", platform::kWbemENotFound},
      {"Vovuzod5000_Nothing.InstanceName=\"Second Card\"", platform::kWbemEInvalidClass},
      {"\\\\.\\root\\cimv2:Vovuzod5000_DiagEverything.InstanceName=\"Second Card\"",
       platform::kWbemEInvalidNamespace},
      {"Vovuzod5000_DiagEverything", platform::kWbemEInvalidObjectPath},
      {"Vovuzod5000_DiagEverything.Name=\"Second Card\"", platform::kWbemEInvalidObjectPath},
      {"Vovuzod5000_DiagEverything.InstanceName=Second Card", platform::kWbemEInvalidObjectPath},
      {"Vovuzod5000_DiagEverything.InstanceName=\"Sec\"ond\"", platform::kWbemEInvalidObjectPath},
  };
  for (const auto& f : failures) {
    // Cleared before each call, so no object from an earlier fetch is left to confuse the null
    // check.
    object.reset();
    EXPECT_EQ(m.services->GetObject(f.path, &object), f.hr) << f.path;
    EXPECT_EQ(object, nullptr);
  }
}

TEST(SimWmi, PutConvertsToTheDeclaredTypeOrRefuses) {
  TwoCards m;
  WmiObjectPtr config;
  ASSERT_EQ(m.services->GetObject("Vovuzod5000_WlanConfig.InstanceName=\"Second Card\"", &config),
            platform::kSOk);
  Variant v;
  platform::CimType type = 0;
  EXPECT_EQ(config->Put("bEnableSecurity", Variant::Bool(1)), platform::kSOk);
  config->Get("bEnableSecurity", &v, &type);
  EXPECT_EQ(type, platform::kCimBoolean);
  // The 1 put in comes back as kVariantTrue, the one form of true that WMI booleans use.
  EXPECT_EQ(v, Variant::Bool(platform::kVariantTrue));
  // A byte is widened to the declared 32-bit type: Ui1(7) reads back as I4(7). Text and arrays are
  // not converted to a number, not even the string 7.
  EXPECT_EQ(config->Put("ssidLen", Variant::Ui1(7)), platform::kSOk);
  config->Get("ssidLen", &v, nullptr);
  EXPECT_EQ(v, Variant::I4(7));

  EXPECT_EQ(config->Put("ssid", Variant::I4(1)), platform::kWbemETypeMismatch);
  EXPECT_EQ(config->Put("ssidLen", Variant::String("7")), platform::kWbemETypeMismatch);
  EXPECT_EQ(config->Put("ssidLen", Variant::ByteArray(std::vector<std::uint8_t>{1})),
            platform::kWbemETypeMismatch);
  // An undeclared name gets a different error from a declared one with the wrong type.
  EXPECT_EQ(config->Put("noSuchValue", Variant::I4(1)), platform::kWbemENotFound);

  // A fetched object is the caller's copy until stored back.
  WmiObjectPtr again;
  // The second fetch still reads ssidLen as 0, not the 7 put into the first object, since no
  // PutInstance was made.
  m.services->GetObject("Vovuzod5000_WlanConfig.InstanceName=\"Second Card\"", &again);
  again->Get("ssidLen", &v, nullptr);
  EXPECT_EQ(v, Variant::I4(0));
}

// The store finds its card by the instance name inside the object, so switching the second card's
// radio off must leave the first one's on.
TEST(SimWmi, PutInstanceReachesTheCardOfTheInstance) {
  TwoCards m;
  WmiObjectPtr radio;
  ASSERT_EQ(m.services->GetObject("Vovuzod5000_RadioEnable.InstanceName=\"Second Card\"", &radio),
            platform::kSOk);
  // Changes only the local object; the card hears of it with the PutInstance below.
  radio->Put("Value", Variant::I4(0));
  EXPECT_EQ(m.services->PutInstance(radio, platform::kWbemFlagUpdateOnly), platform::kSOk);
  EXPECT_FALSE(m.second->State().radio_on);
  EXPECT_TRUE(m.first.card->State().radio_on);

  // The instance already exists, so a create-only store is refused.
  EXPECT_EQ(m.services->PutInstance(radio, platform::kWbemFlagCreateOnly),
            platform::kWbemEAlreadyExists);
  WmiObjectPtr diag;
  m.services->GetObject("Vovuzod5000_DiagEverything.InstanceName=\"Second Card\"", &diag);
  // The diagnostic class can be read but not stored, and says so with a code of its own.
  EXPECT_EQ(m.services->PutInstance(diag, platform::kWbemFlagUpdateOnly),
            platform::kWbemEProviderNotCapable);
  // The object fetched earlier is still valid for the caller, but its card no longer runs, so
  // storing it now finds no instance.
  m.second->Stop();
  EXPECT_EQ(m.services->PutInstance(radio, platform::kWbemFlagUpdateOnly),
            platform::kWbemENotFound);
}

}  // namespace
}  // namespace tovix::sim::testing
