// Version facts, libraries, services and driver files of the simulated machine.
#include <gtest/gtest.h>

#include "machine_fixture.h"

namespace tovix::sim {
using namespace ::tovix::card;
namespace {

using namespace platform;
using testing::ForVersion;
using testing::MakeMachine;

// Checks the version numbers as a program gets them from the two Windows calls, which pack the
// same facts in different ways.
TEST(OsFacts, EachWindowsVersion) {
  struct Case {
    const char* windows;
    const char* service_pack;
    // Major version in the lowest byte, minor in the next, build in the upper half on NT. For XP,
    // 0x0A280105 is version 5.1 and build 0x0A28 = 2600. On the 9x family the top bit is set.
    std::uint32_t get_version;
    std::uint32_t platform_id;
    // On NT this is the plain build number. The 9x family puts major and minor version in the
    // upper half: 0x040A08AE is 4.10 with build 0x08AE = 2222.
    std::uint32_t build;
    bool extended;  // takes the 156-byte structure
    // Compared only where the longer structure is accepted; the zeros in the other rows are
    // placeholders.
    std::uint16_t sp_major;
    const char* directory;
  };
  // NT 4.0 is listed twice because the longer structure arrives with Service Pack 6: at Service
  // Pack 5 the call must fail, at 6a it works and reports 6.
  const Case cases[] = {
      {"95", " B", 0xC0000004, kVerPlatformWin32Windows, 0x040003B6, false, 0, "C:\\WINDOWS"},
      {"98", "", 0xC0000A04, kVerPlatformWin32Windows, 0x040A07CE, false, 0, "C:\\WINDOWS"},
      {"98se", " A ", 0xC0000A04, kVerPlatformWin32Windows, 0x040A08AE, false, 0, "C:\\WINDOWS"},
      {"me", "", 0xC0005A04, kVerPlatformWin32Windows, 0x045A0BB8, false, 0, "C:\\WINDOWS"},
      {"nt4", "Service Pack 5", 0x05650004, kVerPlatformWin32Nt, 1381, false, 0, "C:\\WINNT"},
      {"nt4", "Service Pack 6a", 0x05650004, kVerPlatformWin32Nt, 1381, true, 6, "C:\\WINNT"},
      {"2000", "Service Pack 4", 0x08930005, kVerPlatformWin32Nt, 2195, true, 4, "C:\\WINNT"},
      {"xp", "Service Pack 2", 0x0A280105, kVerPlatformWin32Nt, 2600, true, 2, "C:\\WINDOWS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.windows) + " " + c.service_pack);
    nlohmann::json j = ForVersion(c.windows);
    // ForVersion has removed the service pack, so each row sets its own. The spaces in " B" and "
    // A " must come back unchanged in csd_version.
    j["service_pack"] = c.service_pack;
    ManualClock clock;
    auto m = MakeMachine(j, clock);
    ASSERT_TRUE(m);
    const OsFacts& os = m->system().os;
    EXPECT_EQ(os.GetVersion(), c.get_version);
    OsVersionInfo v;
    // The size passed in selects the structure, as in the Windows call. The short form is accepted
    // on all versions, so callers can fall back to it.
    ASSERT_TRUE(os.GetVersionEx(kOsVersionInfoSize, &v));
    EXPECT_EQ(v.platform_id, c.platform_id);
    EXPECT_EQ(v.build, c.build);
    EXPECT_EQ(v.csd_version, c.service_pack);
    EXPECT_EQ(v.service_pack_major, 0);  // the plain structure has no such field
    OsVersionInfo ex;
    EXPECT_EQ(os.GetVersionEx(kOsVersionInfoExSize, &ex), c.extended);
    if (c.extended) {
      EXPECT_EQ(ex.service_pack_major, c.sp_major);
    }
    // A size that matches neither structure is refused.
    EXPECT_FALSE(os.GetVersionEx(100, &v));
    EXPECT_EQ(os.WindowsDirectory(), c.directory);
    EXPECT_EQ(os.DriverDirectory(), std::string(c.directory) + "\\system32\\drivers");
  }
}

TEST(OsFacts, RightsDpiAndCodePage) {
  ManualClock clock;
  nlohmann::json j = testing::ExampleJson("me");  // Japanese, 120 DPI
  j["administrator"] = false;                     // means nothing on the 9x family
  auto me = MakeMachine(j, clock);
  bool granted = false;
  ASSERT_EQ(me->system().os.CheckAdministrator(&granted), kErrorSuccess);
  // The right is granted although the description says otherwise.
  EXPECT_TRUE(granted);
  EXPECT_EQ(me->system().os.DisplayDpi(), 120);
  EXPECT_EQ(me->system().os.AnsiCodePage(), 932u);
  EXPECT_TRUE(me->system().os.MultibyteCodePage());

  auto restricted = MakeMachine(testing::ExampleJson("non-admin"), clock);
  ASSERT_EQ(restricted->system().os.CheckAdministrator(&granted), kErrorSuccess);
  // The variable still holds true from the first machine, so this also shows that the call wrote
  // its answer and did not just succeed.
  EXPECT_FALSE(granted);
  EXPECT_FALSE(restricted->system().os.MultibyteCodePage());
  // The user's registry is read-only under HKEY_LOCAL_MACHINE, the machine's is not.
  HKey key = kNoKey;
  // The machine offers two views of its registry. system().registry applies the user's rights and
  // is what a program sees; machine_registry() does not, so the machine itself can write where the
  // user may not.
  EXPECT_EQ(restricted->system().registry.CreateKey(kHkeyLocalMachine, "SOFTWARE\\Test",
                                                    kKeyAllAccess, &key),
            kErrorAccessDenied);
  EXPECT_EQ(restricted->machine_registry().CreateKey(kHkeyLocalMachine, "SOFTWARE\\Test",
                                                     kKeyAllAccess, &key),
            kErrorSuccess);
  restricted->machine_registry().CloseKey(key);
  // The key made through the machine's view is visible in the user's view, so both work on the
  // same data. Reading is allowed, only writing was denied.
  EXPECT_EQ(
      restricted->system().registry.OpenKey(kHkeyLocalMachine, "SOFTWARE\\Test", kKeyRead, &key),
      kErrorSuccess);
  restricted->system().registry.CloseKey(key);
}

// Checks which libraries and entry points each version has, and then that a description can take
// some away.
TEST(Libraries, PerVersionAndMissingOnes) {
  struct Case {
    const char* windows;
    const char* library;
    const char* entry;
    WinError load;
    // Looked at only if the library loads; in rows where it does not, the value has no effect.
    WinError find;
  };
  // A library is found in any case and without its extension, while an entry point must match
  // exactly: "openscmanagera" is not found. The rows for 95 and NT 4.0 show gaps that a program
  // has to detect at run time, such as 95 lacking iphlpapi.dll altogether.
  const Case cases[] = {
      {"xp", "advapi32.dll", "OpenSCManagerA", kErrorSuccess, kErrorSuccess},
      {"xp", "ADVAPI32", "OpenSCManagerA", kErrorSuccess, kErrorSuccess},
      {"xp", "hhctrl.ocx", "HtmlHelpA", kErrorSuccess, kErrorSuccess},
      {"xp", "imm32.dll", "ImmDisableIME", kErrorSuccess, kErrorSuccess},
      {"xp", "user32", "RegisterDeviceNotificationA", kErrorSuccess, kErrorSuccess},
      {"xp", "iphlpapi.dll", "GetIpNetTable", kErrorSuccess, kErrorSuccess},
      {"xp", "advapi32.dll", "openscmanagera", kErrorSuccess, kErrorProcNotFound},
      {"xp", "nosuch.dll", "", kErrorModNotFound, kErrorSuccess},
      {"95", "user32", "RegisterDeviceNotificationA", kErrorSuccess, kErrorProcNotFound},
      {"95", "imm32.dll", "ImmDisableIME", kErrorSuccess, kErrorProcNotFound},
      {"95", "iphlpapi.dll", "", kErrorModNotFound, kErrorSuccess},
      {"nt4", "imm32.dll", "ImmDisableIME", kErrorSuccess, kErrorProcNotFound},
      {"98", "user32", "RegisterDeviceNotificationA", kErrorSuccess, kErrorSuccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.windows) + " " + c.library + " " + c.entry);
    ManualClock clock;
    auto m = MakeMachine(ForVersion(c.windows), clock);
    Libraries& libraries = m->system().libraries;
    Module module = kNoModule;
    ASSERT_EQ(libraries.LoadLibrary(c.library, &module), c.load);
    // There is no module to search or free after a failed load.
    if (c.load != kErrorSuccess) continue;
    EXPECT_EQ(libraries.FindEntryPoint(module, c.entry), c.find);
    EXPECT_EQ(libraries.FreeLibrary(module), kErrorSuccess);
  }

  // The description takes a library or one entry point away.
  nlohmann::json j = testing::DefaultJson();
  // The library is listed in upper case and asked for in lower case below, so this list ignores
  // case too.
  j["libraries"] = {{"missing", {"HHCTRL.OCX"}},
                    {"missing_entry_points", {"advapi32.dll!OpenSCManagerA"}}};
  ManualClock clock;
  auto m = MakeMachine(j, clock);
  Module module = kNoModule;
  EXPECT_EQ(m->system().libraries.LoadLibrary("hhctrl.ocx", &module), kErrorModNotFound);
  ASSERT_EQ(m->system().libraries.LoadLibrary("advapi32.dll", &module), kErrorSuccess);
  EXPECT_EQ(m->system().libraries.FindEntryPoint(module, "OpenSCManagerA"), kErrorProcNotFound);
  // Removing one entry point must leave the others in the same library in place.
  EXPECT_EQ(m->system().libraries.FindEntryPoint(module, "StartServiceA"), kErrorSuccess);
}

// QueryState of the program: the current state, 0 when the service cannot be opened.
std::uint32_t StateOf(ServiceControl& sc, const char* name, std::uint32_t access = 0x34) {
  // Both handles are local and are closed again on each path that opened them, the service before
  // its manager. The result is also 0 if the manager cannot be opened or the status cannot be
  // read, so 0 alone does not tell why.
  ScHandle manager = kNoScHandle, service = kNoScHandle;
  if (sc.OpenManager(kScManagerConnect, &manager) != kErrorSuccess) return 0;
  std::uint32_t state = 0;
  if (sc.OpenService(manager, name, access, &service) == kErrorSuccess) {
    ServiceStatus status;
    if (sc.QueryStatus(service, &status) == kErrorSuccess) state = status.current_state;
    sc.CloseHandle(service);
  }
  sc.CloseHandle(manager);
  return state;
}

// Takes the wireless service from paused to stopped to running, and then shows how the card's
// driver service differs from it.
TEST(Services, WirelessServiceStartsAndStops) {
  ManualClock clock;
  nlohmann::json j = testing::DefaultJson();
  j["wireless_service"]["state"] = "paused";
  auto m = MakeMachine(j, clock);
  ServiceControl& sc = m->system().services;
  EXPECT_EQ(StateOf(sc, "wzcsvc"), kServicePaused);
  EXPECT_EQ(StateOf(sc, "WZCSVC"), kServicePaused);

  ScHandle manager = kNoScHandle, service = kNoScHandle;
  ASSERT_EQ(sc.OpenManager(kScManagerConnect, &manager), kErrorSuccess);
  ASSERT_EQ(sc.OpenService(manager, "wzcsvc", 0x34, &service), kErrorSuccess);
  // A paused service counts as already running, so Start does not resume it. It has to be stopped
  // first, as the next lines do.
  EXPECT_EQ(sc.Start(service), kErrorServiceAlreadyRunning);
  ServiceStatus status;
  ASSERT_EQ(sc.Control(service, kServiceControlStop, &status), kErrorSuccess);
  EXPECT_EQ(status.current_state, kServiceStopped);
  // A second stop is an error and not a silent success.
  EXPECT_EQ(sc.Control(service, kServiceControlStop, &status), kErrorServiceNotActive);
  ASSERT_EQ(sc.Start(service), kErrorSuccess);
  // StateOf opens handles of its own, so this confirms that the change belongs to the service and
  // not just to the handle used to make it.
  EXPECT_EQ(StateOf(sc, "wzcsvc"), kServiceRunning);
  EXPECT_EQ(sc.CloseHandle(service), kErrorSuccess);
  // A closed handle must not be accepted again.
  EXPECT_EQ(sc.CloseHandle(service), kErrorInvalidHandle);

  // The card's driver runs with its card; it is not stopped by a control.
  EXPECT_EQ(StateOf(sc, "VOVUZ50"), kServiceRunning);
  ASSERT_EQ(sc.OpenService(manager, "VOVUZ50", 0x34, &service), kErrorSuccess);
  // The request is refused even though the service was opened with the same access as the wireless
  // service.
  EXPECT_EQ(sc.Control(service, kServiceControlStop, &status), kErrorInvalidServiceControl);
  sc.CloseHandle(service);
  m->PullCard(0);
  // Pulling the card is what stops the driver. The service stays installed: its state is stopped,
  // not the 0 that StateOf gives for one it cannot open.
  EXPECT_EQ(StateOf(sc, "VOVUZ50"), kServiceStopped);
  EXPECT_EQ(sc.OpenService(manager, "nosuch", 0x34, &service), kErrorServiceDoesNotExist);
  sc.CloseHandle(manager);
}

TEST(Services, PerVersionAndRights) {
  ManualClock clock;
  // Windows 2000 has no wireless service; the 9x family no service control manager.
  auto w2k = MakeMachine(ForVersion("2000"), clock);
  EXPECT_EQ(StateOf(w2k->system().services, "wzcsvc"), 0u);
  // Tcpip is queried as a counter-check: it shows that services can be opened on 2000, so the 0
  // above means that wzcsvc is not there.
  EXPECT_EQ(StateOf(w2k->system().services, "Tcpip"), kServiceRunning);
  auto me = MakeMachine(ForVersion("me"), clock);
  ScHandle manager = kNoScHandle;
  // The very first call fails on this family, so a program cannot get as far as opening a service.
  EXPECT_EQ(me->system().services.OpenManager(kScManagerConnect, &manager),
            kErrorCallNotImplemented);
  // NT 4.0 names the adapter as a service of its own.
  auto nt4 = MakeMachine(ForVersion("nt4"), clock);
  EXPECT_EQ(StateOf(nt4->system().services, "VOVUZ502"), kServiceRunning);  // instance key 0001

  // A restricted user may query but not start or stop.
  auto user = MakeMachine(testing::ExampleJson("non-admin"), clock);
  // StateOf asks for more than query access by default, and the open then fails as a whole, giving
  // 0. Asking for kServiceQueryStatus alone succeeds on the same service. A program that wants
  // only the state must therefore ask for no more than that.
  EXPECT_EQ(StateOf(user->system().services, "wzcsvc"), 0u);
  EXPECT_EQ(StateOf(user->system().services, "wzcsvc", kServiceQueryStatus), kServiceRunning);
}

// Checks the driver's files as a program sees them: whether they exist, their time in UTC and
// their version.
TEST(Files, DriverFilesWithDateAndVersion) {
  ManualClock clock;
  nlohmann::json j = testing::DefaultJson();
  j["time_zone_bias"] = -540;  // Tokyo: UTC = local - 9 h
  auto m = MakeMachine(j, clock);
  const FileSystem& fs = m->system().files;
  const std::string driver = "C:\\WINDOWS\\system32\\drivers\\vovuz50.sys";
  EXPECT_TRUE(fs.Exists(driver));
  // Paths are compared without regard to case, and a doubled backslash counts as one.
  EXPECT_TRUE(fs.Exists("c:\\windows\\SYSTEM32\\Drivers\\\\VOVUZ50.SYS"));
  EXPECT_TRUE(fs.Exists("C:\\WINDOWS\\system32\\drivers\\vovuz50.ini"));
  EXPECT_FALSE(fs.Exists("C:\\WINDOWS\\system32\\drivers\\other.sys"));
  FileTime time = 0;
  // A file time counts units of 100 ns from 1601. The expected value therefore adds the
  // 11644473600 seconds between 1601 and 1970 and multiplies by ten million. The description gives
  // local time, so the zone's bias must be applied on the way.
  ASSERT_EQ(fs.GetLastWriteTime(driver, &time), kErrorSuccess);
  // 2003-06-12 10:15:00 in Tokyo is 01:15:00 UTC: 1055380500 s after 1970.
  EXPECT_EQ(time, (1055380500ull + 11644473600ull) * 10000000ull);
  FixedFileVersion version;
  ASSERT_EQ(fs.GetFileVersion(driver, &version), kErrorSuccess);
  EXPECT_EQ(version.ms, 0x00030001u);
  EXPECT_EQ(version.ls, 0x0000006Bu);
  // The .ini file exists but carries no version, which is a different error from the one for a
  // missing file below.
  EXPECT_EQ(fs.GetFileVersion("C:\\WINDOWS\\system32\\drivers\\vovuz50.ini", &version),
            kErrorResourceTypeNotFound);
  EXPECT_EQ(fs.GetLastWriteTime("C:\\nothing", &time), kErrorFileNotFound);
  EXPECT_EQ(m->system().os.TimeZoneBiasMinutes(), -540);
}

TEST(Processes, BrowserOfTheHttpHandlerAndNothingElse) {
  ManualClock clock;
  nlohmann::json j = testing::DefaultJson();
  j["browser"]["runs"] = "true";  // a program of this computer that takes any arguments
  auto m = MakeMachine(j, clock);
  Processes& p = m->system().processes;
  // As with ShellExecute, a result above 32 means success. The path differs in case from the one
  // registered as the http handler and must still match.
  EXPECT_GT(p.ShellOpen("C:\\PROGRAM FILES\\Internet Explorer\\IEXPLORE.EXE",
                        "http://hotspot.example/login?a=1;rm -rf /"),
            32);
  // Only the handler's program can be opened. Any other path is reported as not found, even if a
  // real computer would have it.
  EXPECT_EQ(p.ShellOpen("C:\\Windows\\notepad.exe", "x"), kSeErrFileNotFound);
  // The log records each request in order as file, bar and arguments, unchanged in case and
  // content. The refused request is in it too, so an entry does not mean that something was
  // started.
  EXPECT_EQ(m->ShellLog(),
            (std::vector<std::string>{"C:\\PROGRAM FILES\\Internet Explorer\\IEXPLORE.EXE|"
                                      "http://hotspot.example/login?a=1;rm -rf /",
                                      "C:\\Windows\\notepad.exe|x"}));
  j["browser"]["runs"] = "";
  auto no_browser = MakeMachine(j, clock);
  EXPECT_EQ(no_browser->system().processes.ShellOpen(
                "C:\\Program Files\\Internet Explorer\\iexplore.exe", ""),
            kSeErrFileNotFound);
}

}  // namespace
}  // namespace tovix::sim
