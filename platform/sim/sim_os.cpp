// The simulated machine's system facts and small services: version facts, libraries,
// the service control manager, the file system of driver files, starting programs.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/sim/machine_state.h"

namespace tovix::sim::detail {

using platform::kErrorSuccess;
using platform::WinError;

namespace {

std::string Lower(std::string_view text) {
  std::string s(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct VersionFacts {
  WindowsVersion version;
  // The build is kept plain here; GetVersion and GetVersionEx each pack it in the way its family
  // reports it.
  std::uint32_t major, minor, build;
  bool nt;
};

constexpr VersionFacts kFacts[] = {
    {WindowsVersion::k95, 4, 0, 950, false},     {WindowsVersion::k98, 4, 10, 1998, false},
    {WindowsVersion::k98Se, 4, 10, 2222, false}, {WindowsVersion::kMe, 4, 90, 3000, false},
    {WindowsVersion::kNt4, 4, 0, 1381, true},    {WindowsVersion::k2000, 5, 0, 2195, true},
    {WindowsVersion::kXp, 5, 1, 2600, true},
};

const VersionFacts& FactsOf(WindowsVersion version) {
  for (const VersionFacts& f : kFacts)
    if (f.version == version) return f;
  // A version without a row is answered with the first one, Windows 95.
  return kFacts[0];
}

// "Service Pack 6a" -> 6.
std::uint16_t ServicePackMajor(const std::string& text) {
  unsigned n = 0;
  // Reading the number stops at the first non-digit, so the letter in "6a" is ignored. Empty text
  // or any other wording gives 0.
  if (std::sscanf(text.c_str(), "Service Pack %u", &n) != 1) return 0;
  return static_cast<std::uint16_t>(n);
}

}  // namespace

// ---------------------------------------------------------------- version facts

std::uint32_t SimOsFacts::GetVersion() const {
  const VersionFacts& f = FactsOf(m_.description.windows);
  const std::uint32_t low = f.minor << 8 | f.major;
  // Windows XP gives 0x0A280105: build 2600 above, then minor 1 and major 5. Windows 98 gives
  // 0xC0000A04. The top bit tells the families apart, so the mask keeps it clear on NT.
  return f.nt ? (f.build & 0x7FFF) << 16 | low : 0xC0000000u | low;
}

bool SimOsFacts::GetVersionEx(std::uint32_t struct_size, platform::OsVersionInfo* info) const {
  const VersionFacts& f = FactsOf(m_.description.windows);
  const std::string& csd = m_.description.service_pack;
  const bool extended = struct_size == platform::kOsVersionInfoExSize;
  // A structure size that is neither of the two known ones fails, and info is left untouched, as
  // on the next check.
  if (!extended && struct_size != platform::kOsVersionInfoSize) return false;
  // The extended structure came with Windows 2000 and NT 4.0 Service Pack 6.
  if (extended && !(f.nt && (f.major >= 5 || ServicePackMajor(csd) >= 6))) return false;
  platform::OsVersionInfo v;
  v.major = f.major;
  v.minor = f.minor;
  // The Windows 9x family repeats the version in the build's upper half: Windows 98 reports 4, 10
  // and 1998 as 0x040A07CE.
  v.build = f.nt ? f.build : f.major << 24 | f.minor << 16 | f.build;
  v.platform_id = f.nt ? platform::kVerPlatformWin32Nt : platform::kVerPlatformWin32Windows;
  v.csd_version = csd;
  if (extended) {
    v.service_pack_major = ServicePackMajor(csd);
    // Product type 1 is a workstation, as opposed to a server or domain controller.
    v.product_type = 1;
  }
  *info = v;
  return true;
}

std::string SimOsFacts::WindowsDirectory() const {
  return m_.layout.WindowsDirectory();
}
std::string SimOsFacts::DriverDirectory() const {
  return m_.layout.DriverDirectory();
}

// A rights test set on the machine goes before the machine's own answer. The call itself succeeds
// either way, so the verdict is in granted and not in the return value.
WinError SimOsFacts::CheckAdministrator(bool* granted) const {
  *granted = m_.rights ? m_.rights() : m_.administrator();
  return kErrorSuccess;
}

int SimOsFacts::DisplayDpi() const {
  return m_.description.dpi;
}
std::uint32_t SimOsFacts::AnsiCodePage() const {
  return m_.description.code_page;
}
bool SimOsFacts::MultibyteCodePage() const {
  // 932 is the Japanese Shift-JIS code page; any other value counts as single-byte here.
  return m_.description.code_page == 932;
}
int SimOsFacts::TimeZoneBiasMinutes() const {
  return m_.description.time_zone_bias;
}

// ---------------------------------------------------------------- libraries

SimLibraries::SimLibraries(MachineState& m) {
  const WindowsVersion v = m.description.windows;
  const bool old = v == WindowsVersion::k95 || v == WindowsVersion::kNt4;
  // Library names must be written in lower case, because LoadLibrary and the removals below
  // compare them with a lowered name. Entry points keep their exact case.
  libraries_ = {
      {"advapi32.dll",
       {"OpenSCManagerA",
        "OpenServiceA",
        "QueryServiceStatus",
        "StartServiceA",
        "ControlService",
        "CloseServiceHandle",
        "ImpersonateSelf",
        "RevertToSelf",
        "OpenThreadToken",
        "OpenProcessToken",
        "AllocateAndInitializeSid",
        "FreeSid",
        "InitializeSecurityDescriptor",
        "InitializeAcl",
        "AddAccessAllowedAce",
        "SetSecurityDescriptorDacl",
        "SetSecurityDescriptorOwner",
        "SetSecurityDescriptorGroup",
        "IsValidSecurityDescriptor",
        "AccessCheck",
        "RegOpenKeyExA",
        "RegQueryValueExA",
        "RegSetValueExA",
        "RegCloseKey"}},
      {"hhctrl.ocx", {"HtmlHelpA", "HtmlHelpW"}},
      {"imm32.dll", {"ImmGetContext", "ImmReleaseContext"}},
      {"kernel32.dll",
       {"GetVersion", "GetVersionExA", "QueryDosDeviceA", "CreateFileA", "DeviceIoControl",
        "GetTickCount", "Sleep"}},
      {"setupapi.dll",
       {"SetupDiGetClassDevsA", "SetupDiEnumDeviceInfo", "SetupDiGetDeviceRegistryPropertyA",
        "SetupDiSetClassInstallParamsA", "SetupDiChangeState", "SetupDiDestroyDeviceInfoList"}},
      {"user32.dll", {"MessageBoxA", "FindWindowA", "PostMessageA", "SendMessageA"}},
      {"ws2_32.dll", {"WSAStartup", "socket", "sendto", "recv", "setsockopt", "closesocket"}},
  };
  // The name must be in the list, as the search result is used without a test. The reference is
  // good only until libraries_ changes size, so each use below takes a fresh one.
  auto library = [this](const char* name) -> Library& {
    return *std::find_if(libraries_.begin(), libraries_.end(),
                         [name](const Library& l) { return l.name == name; });
  };
  // What came only with later versions.
  if (!old) {
    library("imm32.dll").entries.push_back("ImmDisableIME");
    for (const char* e : {"RegisterDeviceNotificationA", "UnregisterDeviceNotification"})
      library("user32.dll").entries.push_back(e);
  }
  // Windows NT 4.0 counts as old above but does have this library, so the test is for Windows 95
  // alone.
  if (v != WindowsVersion::k95)
    libraries_.push_back({"iphlpapi.dll", {"GetIpNetTable", "GetAdaptersInfo", "GetIfTable"}});

  // Removals come after all additions, so the description can also take away what a later version
  // brought. "IPHLPAPI" becomes "iphlpapi.dll" and matches.
  for (const std::string& missing : m.description.missing_libraries) {
    std::string name = Lower(missing);
    if (name.find('.') == std::string::npos) name += ".dll";
    // Erasing moves the later libraries up. Module handles are positions in this list, so it has
    // to be final before the first LoadLibrary.
    std::erase_if(libraries_, [&](const Library& l) { return l.name == name; });
  }
  // Each item reads "library!entry": "USER32!FindWindowA" takes FindWindowA out of user32.dll. The
  // entry is not lowered, since export names are case-sensitive.
  for (const std::string& missing : m.description.missing_entry_points) {
    const std::size_t bang = missing.find('!');
    std::string name = Lower(missing.substr(0, bang));
    if (name.find('.') == std::string::npos) name += ".dll";
    const std::string entry = missing.substr(bang + 1);
    for (Library& l : libraries_)
      if (l.name == name) std::erase(l.entries, entry);
  }
}

WinError SimLibraries::LoadLibrary(std::string_view name, platform::Module* module) {
  std::string wanted = Lower(name);
  // A path loads by its file name: the system directory is where these live.
  if (const std::size_t slash = wanted.find_last_of("\\/"); slash != std::string::npos)
    wanted = wanted.substr(slash + 1);
  // The path is cut off first, so a dot in a folder name is not taken for an extension.
  // "C:\WINDOWS\USER32" ends up as "user32.dll".
  if (wanted.find('.') == std::string::npos) wanted += ".dll";
  for (std::size_t i = 0; i < libraries_.size(); ++i)
    if (libraries_[i].name == wanted) {
      *module = static_cast<platform::Module>(i + 1);
      return kErrorSuccess;
    }
  return platform::kErrorModNotFound;
}

WinError SimLibraries::FindEntryPoint(platform::Module module, std::string_view entry) {
  // Handles are positions plus one, so the highest valid handle equals the number of libraries.
  if (module == platform::kNoModule || module > libraries_.size())
    return platform::kErrorInvalidHandle;
  const auto& entries = libraries_[module - 1].entries;
  return std::find(entries.begin(), entries.end(), entry) != entries.end()
             ? kErrorSuccess
             : platform::kErrorProcNotFound;
}

// Checks the handle and changes nothing. Loads are not counted, and loading a library twice gives
// the same handle.
WinError SimLibraries::FreeLibrary(platform::Module module) {
  return module == platform::kNoModule || module > libraries_.size() ? platform::kErrorInvalidHandle
                                                                     : kErrorSuccess;
}

// ---------------------------------------------------------------- services

SimServices::SimServices(MachineState& m) : m_(m) {
  // The Windows 9x family has no service control manager: the list stays empty and OpenManager
  // refuses.
  if (!m.nt_family()) return;
  // Type 0x01 is a kernel driver and 0x20 a service that shares its process with others.
  services_.push_back({"Tcpip", 0x01, platform::kServiceRunning, false, {}});
  services_.push_back({"Dhcp", 0x20, platform::kServiceRunning, true, {}});
  for (std::size_t i = 0; i < m.layout.cards().size(); ++i) {
    const CardLayout& c = m.layout.cards()[i];
    // Cards with the same driver share one service: if cards 0 and 1 name the same one, a single
    // entry holds both indexes. Names are compared without regard to case, as Windows does.
    for (const std::string& name : {c.driver_service, c.adapter_service}) {
      auto it = std::find_if(services_.begin(), services_.end(),
                             [&](const Service& s) { return Lower(s.name) == Lower(name); });
      if (it == services_.end())
        it = services_.insert(services_.end(), {name, 0x01, platform::kServiceStopped, false, {}});
      // A card whose driver and adapter services have the same name would otherwise be entered
      // twice.
      if (std::find(it->cards.begin(), it->cards.end(), i) == it->cards.end())
        it->cards.push_back(i);
    }
  }
  if (m.description.windows == WindowsVersion::kXp)
    services_.push_back({"wzcsvc", 0x20, m.description.wireless_service.state, true, {}});
}

// The caller must hold m_.mutex. For a service with cards the stored state is ignored and the
// drivers are asked, so a card that starts or stops needs no update here.
std::uint32_t SimServices::StateLocked(const Service& s) const {
  if (s.cards.empty()) return s.state;
  // A driver's service runs while one of its cards runs.
  for (std::size_t card : s.cards)
    if (m_.cards[card].card->running()) return platform::kServiceRunning;
  return platform::kServiceStopped;
}

WinError SimServices::OpenManager(std::uint32_t access, platform::ScHandle* manager) {
  if (!m_.nt_family()) return platform::kErrorCallNotImplemented;
  std::lock_guard lock(m_.mutex);
  *manager = next_handle_++;
  // Managers and services share one handle map, and service -1 marks a manager. OpenService
  // accepts just those, while the status, start and control calls reject them.
  handles_[*manager] = {-1, access};
  return kErrorSuccess;
}

WinError SimServices::OpenService(platform::ScHandle manager, std::string_view name,
                                  std::uint32_t access, platform::ScHandle* service) {
  std::lock_guard lock(m_.mutex);
  const auto it = handles_.find(manager);
  if (it == handles_.end() || it->second.service != -1) return platform::kErrorInvalidHandle;
  for (std::size_t i = 0; i < services_.size(); ++i) {
    if (Lower(services_[i].name) != Lower(name)) continue;
    // An ordinary user may open a service to query it, but not to start or stop it. The name is
    // matched first, so an unknown service is reported as missing whatever the rights.
    if (!m_.administrator() && (access & (platform::kServiceStart | platform::kServiceStop)))
      return platform::kErrorAccessDenied;
    *service = next_handle_++;
    // The handle stores a position in services_, so that list must not be reordered while handles
    // are open.
    handles_[*service] = {static_cast<int>(i), access};
    return kErrorSuccess;
  }
  return platform::kErrorServiceDoesNotExist;
}

WinError SimServices::QueryStatus(platform::ScHandle service, platform::ServiceStatus* status) {
  std::lock_guard lock(m_.mutex);
  const auto it = handles_.find(service);
  if (it == handles_.end() || it->second.service < 0) return platform::kErrorInvalidHandle;
  // What counts is the access asked for at opening, not the user's rights at this moment.
  if (!(it->second.access & platform::kServiceQueryStatus)) return platform::kErrorAccessDenied;
  const Service& s = services_[static_cast<std::size_t>(it->second.service)];
  platform::ServiceStatus out;
  out.service_type = s.type;
  out.current_state = StateLocked(s);
  // 1 is the flag for accepting a stop request.
  out.controls_accepted = s.stoppable ? 1 : 0;
  *status = out;
  return kErrorSuccess;
}

WinError SimServices::Start(platform::ScHandle service) {
  std::lock_guard lock(m_.mutex);
  const auto it = handles_.find(service);
  if (it == handles_.end() || it->second.service < 0) return platform::kErrorInvalidHandle;
  if (!(it->second.access & platform::kServiceStart)) return platform::kErrorAccessDenied;
  Service& s = services_[static_cast<std::size_t>(it->second.service)];
  // For a card's service this asks the drivers, so one running card is enough to refuse the start.
  if (StateLocked(s) != platform::kServiceStopped) return platform::kErrorServiceAlreadyRunning;
  if (!s.cards.empty()) return platform::kErrorGenFailure;  // a driver without a started device
  // The service runs at once; callers do not see a pending state in between.
  s.state = platform::kServiceRunning;
  return kErrorSuccess;
}

WinError SimServices::Control(platform::ScHandle service, std::uint32_t control,
                              platform::ServiceStatus* status) {
  std::lock_guard lock(m_.mutex);
  const auto it = handles_.find(service);
  if (it == handles_.end() || it->second.service < 0) return platform::kErrorInvalidHandle;
  Service& s = services_[static_cast<std::size_t>(it->second.service)];
  // This is tested before the handle's access, so an unsupported control gives the same error with
  // or without the right to stop.
  if (control != platform::kServiceControlStop || !s.stoppable)
    return platform::kErrorInvalidServiceControl;
  if (!(it->second.access & platform::kServiceStop)) return platform::kErrorAccessDenied;
  if (s.state == platform::kServiceStopped) return platform::kErrorServiceNotActive;
  s.state = platform::kServiceStopped;
  status->service_type = s.type;
  status->current_state = s.state;
  status->controls_accepted = 0;
  return kErrorSuccess;
}

// Closing a manager leaves the service handles opened through it valid, as each has its own entry.
WinError SimServices::CloseHandle(platform::ScHandle handle) {
  std::lock_guard lock(m_.mutex);
  return handles_.erase(handle) ? kErrorSuccess : platform::kErrorInvalidHandle;
}

// ---------------------------------------------------------------- files

namespace {

// Both the stored keys and the paths looked up pass through here, so spellings of one path meet:
// "C:/WINDOWS//System/" becomes "c:\windows\system". A drive root such as "c:\" keeps its
// backslash because of the length limit of 3.
std::string NormalisePath(std::string_view path) {
  std::string out;
  for (char c : path) {
    c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '\\' && !out.empty() && out.back() == '\\') continue;
    out += c;
  }
  while (out.size() > 3 && out.back() == '\\') out.pop_back();
  return out;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(int y, unsigned m, unsigned d) {
  // The year is counted from March, with January and February at the end of the year before, so
  // that a leap day comes last and shifts no other month.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days. For 1970-01-01 the year becomes 1969, so era is 4, yoe
  // 369, doy 306 and doe 135080; 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// A local "YYYY-MM-DDTHH:MM:SS" as a FILETIME (UTC = local + bias).
platform::FileTime FileTimeOf(const std::string& local, int bias_minutes) {
  // These values stand for whatever the text does not supply: an empty date means 1980-01-01 at
  // midnight, and "2004-06" means the first of June 2004.
  int y = 1980, mo = 1, d = 1, h = 0, mi = 0, s = 0;
  std::sscanf(local.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  const long long seconds =
      DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
      mi * 60 + s + bias_minutes * 60LL;
  // FILETIME counts 100-nanosecond steps from 1601, which lies 11644473600 seconds before 1970.
  // With a bias of -540 minutes, 09:00 local time is stored as 00:00 UTC.
  return static_cast<platform::FileTime>((seconds + 11644473600LL) * 10000000LL);
}

platform::FixedFileVersion VersionOf(const std::string& text) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  // Two 16-bit parts go into each half: "5.1.2600.0" gives 0x00050001 and 0x0A280000. Parts
  // missing from the text are 0.
  return {a << 16 | b, c << 16 | d};
}

}  // namespace

SimFiles::SimFiles(MachineState& m) {
  const int bias = m.description.time_zone_bias;
  // The two directories are entries themselves, so that Exists finds them; their parent folders
  // are not entered.
  files_[NormalisePath(m.layout.WindowsDirectory())] = {};
  files_[NormalisePath(m.layout.DriverDirectory())] = {};
  for (const AdapterDescription& a : m.description.adapters) {
    const platform::FileTime time = FileTimeOf(a.card.driver_date, bias);
    // Adapters that share a driver file share this entry, and the last one in the description sets
    // its time and version.
    files_[NormalisePath(m.layout.DriverDirectory() + "\\" + a.card.driver_file)] = {
        time, VersionOf(a.card.driver_file_version)};
    // The init file takes the driver's date but has no version, which GetFileVersion reports as a
    // missing resource and not as a missing file.
    if (!a.init_file.empty())
      files_[NormalisePath(m.layout.DriverDirectory() + "\\" + a.init_file)] = {time, std::nullopt};
  }
}

const SimFiles::File* SimFiles::Find(std::string_view path) const {
  const auto it = files_.find(NormalisePath(path));
  return it == files_.end() ? nullptr : &it->second;
}

bool SimFiles::Exists(std::string_view path) const {
  return Find(path) != nullptr;
}

WinError SimFiles::GetLastWriteTime(std::string_view path, platform::FileTime* time) const {
  const File* f = Find(path);
  if (!f) return platform::kErrorFileNotFound;
  *time = f->time;
  return kErrorSuccess;
}

WinError SimFiles::GetFileVersion(std::string_view path,
                                  platform::FixedFileVersion* version) const {
  const File* f = Find(path);
  if (!f) return platform::kErrorFileNotFound;
  if (!f->version) return platform::kErrorResourceTypeNotFound;
  *version = *f->version;
  return kErrorSuccess;
}

// ---------------------------------------------------------------- processes

WinError SimProcesses::Start(const std::string& program, const std::vector<std::string>& args,
                             platform::ProcessId* id) {
  // The program is started through real_, not simulated, and it is not entered in the log that
  // ShellOpen keeps.
  return real_.Start(program, args, id);
}

WinError SimProcesses::Wait(platform::ProcessId id, int* exit_code) {
  return real_.Wait(id, exit_code);
}

std::intptr_t SimProcesses::ShellOpen(const std::string& file, const std::string& parameters) {
  {
    // The call is logged before it is judged, so refused ones appear in the log too. The lock ends
    // with this block and is not held while the browser is opened.
    std::lock_guard lock(m_.mutex);
    log_.push_back(file + "|" + parameters);
  }
  // The one program of the simulated Windows that this computer can stand in for is
  // the browser registered for http.
  const std::string& command = m_.description.browser.command;
  // Takes the program out of the registered command line: the text between the quotes if it starts
  // with one, otherwise everything up to the first space. Without a closing quote or a space, the
  // rest of the command is taken.
  std::string browser;
  if (!command.empty() && command[0] == '"')
    browser = command.substr(1, command.find('"', 1) - 1);
  else
    browser = command.substr(0, command.find(' '));
  const std::string& runs = m_.description.browser.runs;
  // The file must equal the registered program's full text apart from case. What then opens is the
  // description's runs entry, with the caller's parameters.
  if (browser.empty() || runs.empty() || Lower(file) != Lower(browser))
    return platform::kSeErrFileNotFound;
  return real_.ShellOpen(runs, parameters);
}

std::vector<std::string> SimProcesses::Log() const {
  std::lock_guard lock(m_.mutex);
  return log_;
}

}  // namespace tovix::sim::detail
