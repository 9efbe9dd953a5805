// A sheet for a page on its own: the answers a page asks of the sheet are fields a test
// sets, and what the page does to the sheet is recorded.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adapter/link_status.h"
#include "appcore/platform_facts.h"
#include "appcore/rights.h"
#include "pages/prop_page.h"
#include "platform/clock.h"
#include "platform/user_exception.h"
#include "resources/artwork.h"

namespace tovix::pages::testing {

// A profile of that name and SSID on one channel code (0: any) and band.
inline profiles::WlanProfile Profile(const std::string& name, int channel = 0, int band = 2) {
  profiles::WlanProfile p;
  p.ConfigurationName = name;
  p.NetworkName = name;
  p.clist = channel;
  p.NetBand = band;
  return p;
}

class FakePageHost final : public PageHost {
 public:
  virtual ~FakePageHost() = default;

  // --- the answers
  bool usable = true;
  bool radio_on = true;
  bool manager_in_control = true;
  bool service_library_missing = false;  // the coexistence test abandons itself
  bool network_busy = false;
  std::optional<ProfileSelection> selection = ProfileSelection{0, "Office", "Office"};
  // The program's signal icons in `signal_set`, else a plain square by level.
  bool program_icons = false;
  resources::SignalSet signal_set = resources::SignalSet::kInfrastructure;
  platform::ManualClock clock;
  std::optional<profiles::ProfileStore> store;
  app::SettingsSnapshot settings;
  adapter::LinkStatus link;
  bool message_box_open = false;
  frame::LResult query_busy = 0;
  bool link_up = true;
  std::vector<std::string> ip_switches;  // SwitchIpAddress calls, by profile
  std::function<bool()> link_test;       // instead of link_up when set
  QStringList box_texts;                 // the sheet's message boxes
  int box_answer = 6;                    // Yes (and OK for the rest)
  std::function<void()> during_box;      // what happens while a box of the sheet is open
  std::vector<bool> saves;               // SaveAllStores calls, by apply_now
  bool group_switching = false;
  std::vector<bool> handovers;       // true: handed to the wireless service, false: taken back
  std::uint64_t records_loaded = 0;  // RecordsLoaded
  bool device_changed = false;       // DeviceChangedDuringModal

  // --- what the page did
  std::vector<int> icon_levels;     // levels asked of SignalIcon, big icons only
  std::vector<bool> switches;       // SwitchRadio calls
  std::vector<std::uint32_t> sent;  // messages sent to the sheet, other than the questions
  int switch_checks = 0;
  int sizings = 0;

  frame::LResult SendToSheet(std::uint32_t message, frame::WParam, frame::LParam) override {
    if (message == frame::UM_IS_USABLE) return usable ? 1 : 0;
    if (message == frame::UM_IS_RADIO_ON) return usable && radio_on ? 1 : 0;
    if (message == frame::UM_QUERY_BUSY) return query_busy;
    sent.push_back(message);
    return 0;
  }
  void PostToSheet(std::uint32_t, frame::WParam, frame::LParam) override {}
  void PageActivated(DUDedovuvPropPage&) override {}
  void SizeSheetToPage(DUDedovuvPropPage&, int) override { ++sizings; }
  void RemoveNotificationIcon() override {}
  QIcon SignalIcon(int level, bool big) override {
    if (big) icon_levels.push_back(level);
    if (program_icons) return resources::LoadIcon(resources::SignalIconResource(level, signal_set));
    QPixmap plain(32, 32);
    plain.fill(QColor::fromHsv(level * 50, 255, 200));
    return QIcon(plain);
  }
  bool IsManagerInControl() override {
    if (service_library_missing) throw platform::UserException("advapi32.dll");
    return manager_in_control;
  }
  bool NetworkBusy() override { return network_busy; }
  std::optional<ProfileSelection> CurrentProfileSelection() override { return selection; }
  void SwitchRadio(bool on) override {
    switches.push_back(on);
    radio_on = on;
  }
  platform::Clock& Clock() override { return clock; }
  void CheckWirelessSwitch() override { ++switch_checks; }
  void Wait(platform::Millis duration) override { clock.Advance(duration); }
  void RunBlocking(const std::function<void()>& step) override { step(); }
  profiles::ProfileStore* CurrentStore() override { return store ? &*store : nullptr; }
  std::uint64_t RecordsLoaded() override { return records_loaded; }
  void ReloadCurrentRecord() override {}
  app::SettingsSnapshot Settings() override { return settings; }
  adapter::LinkStatus CurrentLink() override { return link; }
  void ClearDeviceChangeDuringModal() override { device_changed = false; }
  platform::System& System() override { throw platform::UserException("no system"); }
  bool MessageBoxOpen() override { return message_box_open; }
  void SetMessageBoxOpen(bool open) override { message_box_open = open; }
  bool DeviceChangedDuringModal() override { return device_changed; }
  void StoreSettings(const app::SettingsSnapshot& values) override { settings = values; }
  int BoardClass() override { return 0; }
  void SaveAllStores(bool apply_now) override { saves.push_back(apply_now); }
  void RestartSupportedAdapters() override {}
  void RequestAdapterRestart() override {}
  void ArmAdapterWatch() override {}
  bool IsLinkUp() override { return link_test ? link_test() : link_up; }
  bool IsGroupSwitching() override { return group_switching; }
  void HandAdapterToWirelessService() override {
    handovers.push_back(true);
    manager_in_control = false;
  }
  void TakeAdapterFromWirelessService() override {
    handovers.push_back(false);
    manager_in_control = true;
  }
  void SwitchIpAddress(const profiles::WlanProfile& profile, bool) override {
    ip_switches.push_back(profile.ConfigurationName);
  }
  int SheetMessageBox(const QString& text, const QString&, frame::MessageBoxStyle) override {
    box_texts.push_back(text);
    if (during_box) during_box();
    return box_answer;
  }
};

// The rights and version facts the page reads of the process.
class FakeOs final : public platform::OsFacts {
 public:
  bool administrator = true;
  int dpi = 96;

  std::uint32_t GetVersion() const override { return 0x0A280105; }  // XP
  bool GetVersionEx(std::uint32_t, platform::OsVersionInfo*) const override { return false; }
  std::string WindowsDirectory() const override { return "C:\\WINDOWS"; }
  std::string DriverDirectory() const override { return "C:\\WINDOWS\\system32\\drivers"; }
  platform::WinError CheckAdministrator(bool* granted) const override {
    *granted = administrator;
    return platform::kErrorSuccess;
  }
  int DisplayDpi() const override { return dpi; }
  std::uint32_t AnsiCodePage() const override { return 1252; }
  bool MultibyteCodePage() const override { return false; }
  int TimeZoneBiasMinutes() const override { return 0; }
};

// An 802.11b infrastructure link on channel 6 with every value delivered.
inline adapter::LinkStatus ConnectedLink(std::int32_t rssi) {
  using namespace adapter::valid;
  adapter::LinkStatus s;
  s.hasData = 1;
  s.validityA = kXmitOk | kRcvOk | kMediaConnect;
  s.mediaConnectStatus = 0;
  s.xmitOk = 1234;
  s.rcvOk = 5678901;
  s.validityB = kChannel | kXmitRate | kRcvRate | kNetworkType | kEncryption;
  s.currentChannel = 2437;
  s.xmitDataRate = 11;
  s.rcvDataRate = 5;
  s.networkType = 0;
  s.encryptionAlg = 1;
  s.validityD = kRcvRssi;
  s.rcvRssi = rssi;
  s.validityE = kSsid | kRegulatoryDomain;
  s.ssidText = "OpenAir";
  s.regulatoryDomain = 0x40;
  return s;
}

// Makes the process an XP machine at `scale_percent` (a Japanese one, code page 932, when
// `multibyte`) with `os`'s rights, for the life of the object.
class ProcessFacts {
 public:
  explicit ProcessFacts(const FakeOs& os, int scale_percent = 100, bool multibyte = false) {
    app::PlatformFacts facts;
    facts.scale_percent = scale_percent;
    facts.multibyte = multibyte;
    facts.code_page = multibyte ? 932 : 1252;
    app::SetPlatformFacts(facts);
    app::SetRightsSource(&os);
  }
  ~ProcessFacts() {
    app::SetRightsSource(nullptr);
    app::SetPlatformFacts({});
  }
  ProcessFacts(const ProcessFacts&) = delete;
  ProcessFacts& operator=(const ProcessFacts&) = delete;
};

}  // namespace tovix::pages::testing
