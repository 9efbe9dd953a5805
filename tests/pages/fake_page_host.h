// A sheet for a page on its own: the answers a page asks of the sheet are fields a test
// sets, and what the page does to the sheet is recorded.
#pragma once

#include <QColor>
#include <QPixmap>
#include <optional>
#include <string>
#include <vector>

#include "app/platform_facts.h"
#include "app/rights.h"
#include "pages/prop_page.h"
#include "platform/clock.h"
#include "resources/artwork.h"

namespace tovix::pages::testing {

class FakePageHost final : public PageHost {
 public:
  virtual ~FakePageHost() = default;

  // --- the answers
  bool usable = true;
  bool radio_on = true;
  bool manager_in_control = true;
  bool network_busy = false;
  std::optional<ProfileSelection> selection = ProfileSelection{0, "Office", "Office"};
  // The program's signal icons in `signal_set`, else a plain square by level.
  bool program_icons = false;
  resources::SignalSet signal_set = resources::SignalSet::kInfrastructure;
  platform::ManualClock clock;

  // --- what the page did
  std::vector<int> icon_levels;  // levels asked of SignalIcon, big icons only
  std::vector<bool> switches;    // SwitchRadio calls
  int switch_checks = 0;
  int sizings = 0;

  app::LResult SendToSheet(std::uint32_t message, app::WParam, app::LParam) override {
    if (message == app::UM_IS_USABLE) return usable ? 1 : 0;
    if (message == app::UM_IS_RADIO_ON) return usable && radio_on ? 1 : 0;
    return 0;
  }
  void PostToSheet(std::uint32_t, app::WParam, app::LParam) override {}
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
  bool IsManagerInControl() override { return manager_in_control; }
  bool NetworkBusy() override { return network_busy; }
  std::optional<ProfileSelection> CurrentProfileSelection() override { return selection; }
  void SwitchRadio(bool on) override {
    switches.push_back(on);
    radio_on = on;
  }
  platform::Clock& Clock() override { return clock; }
  void CheckWirelessSwitch() override { ++switch_checks; }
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

// Makes the process an XP machine at `dpi` with `os`'s rights, for the life of the object.
class ProcessFacts {
 public:
  explicit ProcessFacts(const FakeOs& os, int scale_percent = 100) {
    app::PlatformFacts facts;
    facts.scale_percent = scale_percent;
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
