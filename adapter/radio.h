// Radio control at the driver: switches the transmitter of every supported card and reads
// one adapter's radio state. Each WMI operation opens a private connection, so the main
// sheet's and the data-collection thread's connections are never disturbed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/link_status.h"
#include "adapter/platform_facts.h"
#include "platform/card/driver_contract.h"
#include "platform/system.h"
#include "profiles/settings_key.h"

namespace tovix::adapter {

// The program's settings of the current user, where the wanted radio state is kept.
inline constexpr std::string_view kSettingsKey = profiles::kSettingsKeyPath;
inline constexpr std::string_view kRadioEnableValue = "radioEnable";
inline constexpr std::string_view kRadioEnableClass = card::wmi::kRadioEnable;

class RadioControl {
 public:
  RadioControl(platform::System& system, const PlatformFacts& facts)
      : system_(system), facts_(facts) {}

  // Every system but 98 first edition. True when no adapter failed (also with none).
  bool SetRadioAll(bool on, std::vector<std::string>* switched, std::vector<std::string>* failed);
  // 98 first edition: writes the request into every shared block of Net\0000-0098.
  bool SetSharedBlockRadioAll(bool on);
  // The driver's radio state of one adapter; false when it cannot be read.
  bool GetRadioState(std::string_view name, std::int32_t* state);
  // 98 first edition: the state in the sheet's shared block, when there is one. Always true.
  bool GetSharedBlockRadioState(SharedBlockLocator& locator, bool* state);
  std::vector<std::string> ListRadioAdapters();
  // Tells the driver and records the wanted state in the adapter's driver key.
  bool SetRadio(std::string_view name, std::int32_t state);

 private:
  void RecordSetting(bool on);
  void RecordInDriverKey(WmiConnection& connection, std::string_view name, std::int32_t state);

  platform::System& system_;
  const PlatformFacts facts_;
};

}  // namespace tovix::adapter
