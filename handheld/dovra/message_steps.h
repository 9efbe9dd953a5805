// What Dovra does before it handles any message of its window: make sure that
// HKEY_LOCAL_MACHINE "Comm\Cxport" "NoldleTimerReset" is the DWORD 1, and try the device of
// string 8. Plain C++, so that it is tested without a window.
#pragma once

#include <string_view>

#include "handheld/dovra/handheld.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace tovix::dovra {

inline constexpr std::string_view kPowerKey = "Comm\\Cxport";
inline constexpr std::string_view kPowerValue = "NoldleTimerReset";

class MessageSteps {
 public:
  // A write that succeeded vouches for the registry taking writes for this long.
  static constexpr platform::Millis kRewritePeriod{2000};

  struct Result {
    bool updated = false;        // the success flag: the value is written (string 4, else 5)
    bool device_opened = false;  // whether string 8's device opened
  };

  // `registry` may be null (the hive could not be opened): every update then fails.
  MessageSteps(platform::Registry* registry, const platform::Clock& clock, DeviceSet devices);

  Result Run();

 private:
  bool UpdatePowerSetting();
  bool ValueInPlace();
  bool WriteValue();

  platform::Registry* registry_;
  const platform::Clock& clock_;
  const DeviceSet devices_;
  bool written_ = false;            // the last write succeeded ...
  platform::Millis written_at_{0};  // ... at this time
};

}  // namespace tovix::dovra
