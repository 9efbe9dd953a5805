#include "handheld/dovra/message_steps.h"

#include <cstdint>

#include "handheld/dovra/resources.h"
#include "platform/reg_key.h"

namespace tovix::dovra {

using platform::kErrorSuccess;

MessageSteps::MessageSteps(platform::Registry* registry, const platform::Clock& clock,
                           DeviceSet devices)
    : registry_(registry), clock_(clock), devices_(std::move(devices)) {}

MessageSteps::Result MessageSteps::Run() {
  Result result;
  result.updated = UpdatePowerSetting();
  result.device_opened = devices_.Open(LoadString(kIdsDevice));
  return result;
}

// The tool writes the value on every message of its window. Every mouse move over the window
// is such a message, and a write is a database transaction, so the value is read back first
// (a read is cheap) and written only when it is not the DWORD 1 (missing, or changed from
// outside: set back at this very message), or when the last successful write is more than
// kRewritePeriod old. That rewrite keeps the success flag honest: it still says whether the
// registry takes the write, not merely that the value was there.
bool MessageSteps::UpdatePowerSetting() {
  if (!registry_) return false;
  const platform::Millis now = clock_.Now();
  if (written_ && now - written_at_ < kRewritePeriod && ValueInPlace()) return true;
  written_ = WriteValue();
  written_at_ = now;
  return written_;
}

bool MessageSteps::ValueInPlace() {
  platform::HKey key = platform::kNoKey;
  if (registry_->OpenKey(platform::kHkeyLocalMachine, kPowerKey, platform::kKeyQueryValue, &key) !=
      kErrorSuccess) {
    return false;
  }
  platform::RegKey scoped(*registry_, key);
  std::uint32_t value = 0;
  return registry_->GetDword(key, kPowerValue, &value) == kErrorSuccess && value == 1;
}

bool MessageSteps::WriteValue() {
  platform::HKey key = platform::kNoKey;
  if (registry_->CreateKey(platform::kHkeyLocalMachine, kPowerKey, platform::kKeyWrite, &key) !=
      kErrorSuccess) {
    return false;
  }
  platform::RegKey scoped(*registry_, key);
  return registry_->SetDword(key, kPowerValue, 1) == kErrorSuccess;
}

}  // namespace tovix::dovra
