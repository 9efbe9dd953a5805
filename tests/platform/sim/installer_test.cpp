// What the driver installer writes, per Windows class, byte for byte.
#include "platform/sim/installer.h"

#include <gtest/gtest.h>

#include "machine_fixture.h"

namespace tovix::sim {
using namespace ::tovix::card;
namespace {

using namespace platform;
using testing::ForVersion;
using testing::MakeMachine;

// A registry value as stored: its type and its raw bytes, terminators included, so that comparing
// two of them also catches a wrong type or a missing zero byte. The default, kRegNone with no
// bytes, is what Read returns for something that is not there.
struct Value {
  RegType type = kRegNone;
  std::string bytes;
  friend bool operator==(const Value&, const Value&) = default;
};
// Lets gtest print both sides of a failed comparison. Zero bytes are written as \0, so Sz("5")
// shows as 5\0 and Multi("5") as 5\0\0, which would otherwise look alike.
std::ostream& operator<<(std::ostream& os, const Value& v) {
  os << "type " << v.type << " \"";
  for (char c : v.bytes) c == '\0' ? os << "\\0" : os << c;
  return os << "\"";
}

// The terminator is part of the stored data. Sz("") is therefore one zero byte of type kRegSz,
// which differs from an absent value.
Value Sz(const std::string& text) {
  return {kRegSz, text + '\0'};
}
// Takes one string and ends it twice: the first zero closes the string, the second closes the
// list.
Value Multi(const std::string& text) {
  return {kRegMultiSz, text + '\0' + '\0'};
}
// Stores the number low byte first, whatever the byte order of the host. 0x00910002 becomes the
// bytes 02 00 91 00.
Value Dword(std::uint32_t v) {
  return {kRegDword, std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                                 static_cast<char>(v >> 16), static_cast<char>(v >> 24)}};
}

// Opens the key, copies the value out and closes the key again, so a test holds no handle of its
// own. A missing key and a missing value both come back as kRegNone with no bytes. Tests that
// expect absence look only at the type, so they rely on a failed QueryValue leaving it alone.
Value Read(Registry& r, HKey root, const std::string& path, const std::string& name) {
  HKey key = kNoKey;
  Value v;
  if (r.OpenKey(root, path, kKeyRead, &key) != kErrorSuccess) return v;
  Bytes data;
  if (r.QueryValue(key, name, &v.type, &data) == kErrorSuccess)
    v.bytes.assign(data.begin(), data.end());
  r.CloseKey(key);
  return v;
}
// Shorthand for HKEY_LOCAL_MACHINE, where all but one of the values checked here live.
Value Read(Registry& r, const std::string& path, const std::string& name) {
  return Read(r, kHkeyLocalMachine, path, name);
}

// The class key of network adapters on the NT 5 family. A card's driver key is this path plus its
// four-digit instance key, such as \0001.
const char kNetClass[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

// Follows one card through the registry from its driver key to the device node, service and TCP/IP
// keys. The paths further down are built from the instance GUID read near the top, so that value
// has to be right before the rest means anything.
TEST(Installer, WindowsXp) {
  ManualClock clock;
  auto m = MakeMachine(testing::DefaultJson(), clock);
  Registry& r = m->machine_registry();
  const CardLayout& l = m->layout().cards()[0];
  const std::string key = std::string(kNetClass) + "\\0001";
  EXPECT_EQ(l.driver_key, key);
  EXPECT_EQ(m->card(0).DriverKeyPath(), key);  // the driver reads where the installer wrote

  // Drops the terminator: a GUID in braces is 32 hex digits, 4 hyphens and 2 braces, 38
  // characters. If the value is absent, substr gives an empty string and the assertion on
  // ParseGuid ends the test before the GUID is used in a path.
  const std::string guid = Read(r, key, "NetCfgInstanceId").bytes.substr(0, 38);
  Guid parsed;
  ASSERT_TRUE(ParseGuid(guid, &parsed)) << guid;
  EXPECT_EQ(Read(r, key, "MatchingDeviceId"), Sz("pci\\ven_168c&dev_0013&subsys_1022168c"));
  EXPECT_EQ(Read(r, key, "ComponentId"), Sz("pci\\ven_168c&dev_0013&subsys_1022168c"));
  EXPECT_EQ(Read(r, key, "DriverVersion"), Sz("3.1.0.107"));
  EXPECT_EQ(Read(r, key, "DriverDesc"), Sz("Wireless LAN Card a/b"));
  EXPECT_EQ(Read(r, key, "InitFile"), Sz("vovuz50.ini"));
  // The driver's settings are strings even when they hold a number, while keyType3 below is a real
  // DWORD. Changing one form into the other fails here although the number is the same.
  EXPECT_EQ(Read(r, key, "radioEnable"), Sz("1"));
  EXPECT_EQ(Read(r, key, "ssid"), Sz("OpenAir"));
  EXPECT_EQ(Read(r, key, "NetBand"), Sz("5"));
  EXPECT_EQ(Read(r, key, "keyType3"), Dword(0));
  EXPECT_EQ(Read(r, key + "\\Linkage", "Export"), Multi("\\Device\\" + guid));
  EXPECT_EQ(Read(r, key + "\\Linkage", "RootDevice"), Multi(guid));
  EXPECT_EQ(Read(r, key + "\\Ndi", "Service"), Sz("VOVUZ50"));
  // This identifier differs from one install to the next, so only its form can be checked: the
  // length, a hyphen after eight characters and no upper-case hex letters. The length is asserted
  // first because bytes[8] is read next.
  const Value cfg_id = Read(r, key, "CardCfgId");
  ASSERT_EQ(cfg_id.bytes.size(), 37u);  // 36 characters and the terminator
  EXPECT_EQ(cfg_id.bytes[8], '-');
  EXPECT_EQ(cfg_id.bytes.find_first_of("ABCDEF"), std::string::npos);

  // The profile store, one default profile selected.
  const std::string store = key + "\\CustomParams\\Configurations";
  EXPECT_EQ(Read(r, store, "SelectedConfigurationName"), Sz("Default"));
  // Index 0 points at the subkey Cfg0, whose ConfigurationName must repeat the selected name. The
  // three entries have to agree for the default profile to be the selected one.
  EXPECT_EQ(Read(r, store, "SelectedConfigurationIndex"), Dword(0));
  EXPECT_EQ(Read(r, store, "MajorVersion"), Dword(2));
  EXPECT_EQ(Read(r, store + "\\Cfg0", "ConfigurationName"), Sz("Default"));
  EXPECT_EQ(Read(r, store + "\\Cfg0", "NetworkName"), Sz("OpenAir"));
  EXPECT_EQ(Read(r, store + "\\Cfg0", "NetworkConnectionType"), Dword(1));
  EXPECT_EQ(Read(r, store + "\\Cfg0", "SharedKey1Length"), Dword(40));

  // The device node, the service and TCP/IP.
  EXPECT_EQ(Read(r, l.enum_key, "Driver"), Sz("{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001"));
  EXPECT_EQ(Read(r, l.enum_key, "ConfigFlags"), Dword(0));
  // The expected value is spelled out because the path is an expandable string, and Sz would build
  // a plain one.
  EXPECT_EQ(Read(r, "SYSTEM\\CurrentControlSet\\Services\\VOVUZ50", "ImagePath"),
            (Value{kRegExpandSz, std::string("system32\\DRIVERS\\vovuz50.sys") + '\0'}));
  const std::string tcpip =
      "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + guid;
  EXPECT_EQ(Read(r, tcpip, "EnableDHCP"), Dword(1));
  EXPECT_EQ(Read(r, tcpip, "IPAddress"), Multi("0.0.0.0"));
  EXPECT_EQ(Read(r, tcpip, "NameServer"), Sz(""));
  // The DHCP setting is kept in two places, under the Tcpip service and under a service key named
  // by the GUID. Both are checked so that they cannot drift apart.
  EXPECT_EQ(
      Read(r, "SYSTEM\\CurrentControlSet\\Services\\" + guid + "\\Parameters\\Tcpip", "EnableDHCP"),
      Dword(1));
  EXPECT_EQ(Read(r, "SOFTWARE\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\" + guid, "ControlFlags"),
            Dword(0x00910002));
  // The empty name reads the default value of the key. This is also the one read outside
  // HKEY_LOCAL_MACHINE.
  EXPECT_EQ(Read(r, kHkeyClassesRoot, "http\\shell\\open\\command", ""),
            Sz("\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome"));
}

// NT 4.0 has no class key here: the card's settings lie in the Parameters key of a service of its
// own, VOVUZ502, which is the driver's service name with a number added.
TEST(Installer, WindowsNt4) {
  ManualClock clock;
  auto m = MakeMachine(ForVersion("nt4"), clock);
  Registry& r = m->machine_registry();
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\VOVUZ502\\Parameters";
  EXPECT_EQ(m->layout().cards()[0].driver_key, key);
  EXPECT_EQ(m->card(0).DriverKeyPath(), key);
  // What the program looks for to list an NT 4.0 adapter.
  EXPECT_EQ(Read(r, key, "uniqKey"), Sz(""));
  EXPECT_EQ(Read(r, key, "TurboEnable"), Sz("0"));
  EXPECT_EQ(Read(r, key, "defaultKey"), Sz("0"));
  EXPECT_EQ(Read(r, key, "NetBand"), Sz("5"));
  EXPECT_EQ(Read(r, key, "MatchingDeviceId"), Sz("pci\\ven_168c&dev_0013&subsys_1022168c"));
  // The adapter's service name takes the place of the GUID that XP stores under this name, so code
  // that reads it must not expect braces.
  EXPECT_EQ(Read(r, key, "NetCfgInstanceId"), Sz("VOVUZ502"));
  EXPECT_EQ(Read(r, key + "\\CustomParams\\Configurations", "SelectedConfigurationName"),
            Sz("Default"));
  // The TCP/IP settings hang below the card's own key, not below a path made from a GUID.
  EXPECT_EQ(Read(r, key + "\\Tcpip", "EnableDHCP"), Dword(1));
  // The driver's service has the image; the adapter's service ("VOVUZ502" less one
  // character) leads to it.
  EXPECT_EQ(
      Read(r, "SYSTEM\\CurrentControlSet\\Services\\VOVUZ50", "ImagePath"),
      (Value{kRegExpandSz, std::string("\\SystemRoot\\System32\\drivers\\vovuz50.sys") + '\0'}));
  // The adapter's service must carry no image path. Read gives kRegNone for a missing key as well,
  // so this line alone does not prove that the service key exists.
  EXPECT_EQ(Read(r, "SYSTEM\\CurrentControlSet\\Services\\VOVUZ502", "ImagePath").type, kRegNone);
  EXPECT_EQ(
      Read(r, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\1", "ServiceName"),
      Sz("VOVUZ502"));
}

// Runs the same checks on four versions, each with its own clock and machine, so nothing carries
// over from one pass to the next. SCOPED_TRACE adds the version to a failure message.
TEST(Installer, Windows9xAnd98) {
  for (const char* version : {"98", "98se", "me", "95"}) {
    SCOPED_TRACE(version);
    ManualClock clock;
    auto m = MakeMachine(ForVersion(version), clock);
    Registry& r = m->machine_registry();
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\Class\\Net\\0001";
    EXPECT_EQ(m->card(0).DriverKeyPath(), key);
    // The hardware ID is in upper case here and in lower case on XP and NT 4.0. The comparison is
    // by byte, so the case matters.
    EXPECT_EQ(Read(r, key, "MatchingDeviceId"), Sz("PCI\\VEN_168C&DEV_0013&SUBSYS_1022168C"));
    EXPECT_EQ(Read(r, key + "\\Ndi", "DeviceID"), Sz("PCI\\VEN_168C&DEV_0013&SUBSYS_1022168C"));
    EXPECT_EQ(Read(r, key, "NTMPDriver"), Sz("vovuz50.sys"));
    // There is no instance identifier in this family, which is why the TCP/IP binding below goes
    // by the instance key 0001.
    EXPECT_EQ(Read(r, key, "NetCfgInstanceId").type, kRegNone);
    EXPECT_EQ(Read(r, key + "\\CustomParams\\Configurations\\Cfg0", "ConfigurationName"),
              Sz("Default"));
    // TCP/IP bound to the card: the binding names its instance key.
    EXPECT_EQ(Read(r, "Enum\\Network\\MSTCP\\0000\\Bindings", "VREDIR\\0001"), Sz(""));
    EXPECT_EQ(Read(r, "SYSTEM\\CurrentControlSet\\Services\\Class\\NetTrans\\0000", "IPAddress"),
              Sz("0.0.0.0"));
    EXPECT_EQ(Read(r, "SYSTEM\\CurrentControlSet\\Services\\VxD\\MSTCP", "NameServer"), Sz(""));
    // The device node names its driver key by class name and number, Net\0001, where XP uses the
    // class GUID and number.
    EXPECT_EQ(Read(r, m->layout().cards()[0].enum_key, "Driver"), Sz("Net\\0001"));
    // Only the first edition of 98 shares a status block, published while the card runs.
    const Value address = Read(r, key, "SharedAddress");
    if (std::string(version) == "98") {
      EXPECT_EQ(address, Dword(0xC1A00000));
      // The address has to be read before the pull, since the value goes away with the card and
      // the second read must find nothing.
      m->PullCard(0);
      EXPECT_EQ(Read(r, key, "SharedAddress").type, kRegNone);
    } else {
      EXPECT_EQ(address.type, kRegNone);
    }
  }
}

// Several machines use one hive file in turn. This shows what a later start keeps, what it adds
// and when it refuses the hive.
TEST(Installer, RunsOncePerCardAndKeepsToItsVersion) {
  testing::TempFolder folder;
  SimMachine::Options options;
  options.hive_path = folder.path() + "/registry.hive";
  options.run = false;
  ManualClock clock;
  const std::string store = std::string(kNetClass) + "\\0001\\CustomParams\\Configurations";
  {
    // The inner block ends this machine's life before the next one opens the same hive. The edit
    // made in it must be in the file by then.
    auto m = MakeMachine(testing::DefaultJson(), clock, options);
    HKey key = kNoKey;
    ASSERT_EQ(m->machine_registry().OpenKey(kHkeyLocalMachine, store, kKeyAllAccess, &key),
              kErrorSuccess);
    // A name the installer does not write itself. Had it run again for this card, the value would
    // be back to "Default" in the next block.
    m->machine_registry().SetString(key, "SelectedConfigurationName", "Mine");
    m->machine_registry().CloseKey(key);
  }
  {
    // A second card added to the description is installed; the first is left alone.
    auto m = MakeMachine(testing::ExampleJson("two-cards"), clock, options);
    EXPECT_EQ(Read(m->machine_registry(), store, "SelectedConfigurationName"), Sz("Mine"));
    // The new card gets the next instance key and its own subsystem ID, 2023168c instead of
    // 1022168c.
    EXPECT_EQ(Read(m->machine_registry(), std::string(kNetClass) + "\\0002", "MatchingDeviceId"),
              Sz("pci\\ven_168c&dev_0013&subsys_2023168c"));
  }
  std::string error;
  // The hive now belongs to an XP install, so a 98 description must be turned down: Create returns
  // null and the message names the version found in the hive.
  EXPECT_FALSE(SimMachine::Create(ForVersion("98"), clock, options, &error));
  EXPECT_NE(error.find("was installed for Windows version \"xp\""), std::string::npos) << error;
}

TEST(Installer, DerivedIdentifiersRepeatTheInstallKeyDoesNot) {
  ManualClock clock;
  auto a = MakeMachine(testing::DefaultJson(), clock);
  auto b = MakeMachine(testing::DefaultJson(), clock);
  // Two separate machines built from the same description must agree, so this identifier has to
  // come from the description and not from chance. The next check shows that two cards in one
  // machine still differ.
  EXPECT_EQ(a->layout().cards()[0].net_cfg_instance_id, b->layout().cards()[0].net_cfg_instance_id);
  auto two = MakeMachine(testing::ExampleJson("two-cards"), clock);
  EXPECT_NE(two->layout().cards()[0].net_cfg_instance_id,
            two->layout().cards()[1].net_cfg_instance_id);
  const std::string key = std::string(kNetClass) + "\\0001";
  // The same two machines must differ here. The check also fails if the value is missing from
  // both, because two absent values compare equal.
  EXPECT_NE(Read(a->machine_registry(), key, "CardCfgId"),
            Read(b->machine_registry(), key, "CardCfgId"));
}

}  // namespace
}  // namespace tovix::sim
