// The driver's core: command encoding, the settings memory and its re-send, the results
// of the controller's reports and the control-code dispatcher with its exclusive mode
// and command lock. It reaches the controller through a ByteLink alone, so the same code
// runs over the handheld's serial port and over a fake link in tests.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>

#include "handheld/kvb/report_parser.h"
#include "platform/clock.h"

namespace tovix::kvb {

using platform::Millis;

// What KVB_Init returns and KVB_Open hands back; no context is ever tested.
inline constexpr std::uint32_t kDeviceContext = 0x4B564220;

// What the core needs of the link to the controller.
class ByteLink {
 public:
  virtual ~ByteLink() = default;
  // One byte to the controller, paced as the port needs.
  virtual void SendByte(std::uint8_t byte) = 0;
  // The reply event (auto-reset): cleared before a request is sent, signalled when the
  // report it expects has come; WaitReply is true when it came within `timeout`.
  virtual void ClearReply() = 0;
  virtual void SignalReply() = 0;
  virtual bool WaitReply(Millis timeout) = 0;
  virtual void SignalTouch() = 0;
  virtual void SignalKeyboard() = 0;
  // The pulse on the controller's reset line that starts every re-send.
  virtual void ResetPulse() = 0;
  virtual void Pause(Millis duration) = 0;
};

struct TouchSample {
  static constexpr std::uint16_t kTouched = 100;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t state = 0;
  bool operator==(const TouchSample&) const = default;
};

// The settings memory: what ResendSettings sends again. Lives as long as the loaded driver.
struct Settings {
  bool mode_a = false;
  std::uint8_t value03 = 3;  // never changed: code 3 sends without remembering
  bool mode_b = false;
  std::uint8_t value14 = 1;
  std::uint8_t value50 = 100;
  std::uint8_t value51 = 125;
  std::uint8_t set_mask = 0;             // output channels set (bits 0-3)
  std::uint8_t alternate_mask = 0;       // output channels alternating; never a bit of both
  std::array<std::uint8_t, 4> levels{};  // 0x80 each once started
  std::uint32_t value80 = 0;
  std::uint8_t value81 = 0;
  bool flag81 = false;
  std::uint8_t mask_x = 0;
  std::uint8_t mask_y = 0;
  std::uint32_t word12300 = 0x00F00F00;  // never sent
  bool operator==(const Settings&) const = default;
};

// The KVB_IOControl codes. p and q are the low bytes of the input and output lengths.
enum class IoCode : std::uint32_t {
  kModeAOn = 1,
  kModeAOff = 2,
  kSend03 = 3,  // 03, p
  kReadTouch = 4,
  kModeBOn = 5,
  kModeBOff = 6,
  kReadInfoBlock = 7,
  kChannelsClear = 8,       // clear p in the set and alternate masks
  kChannelsSet = 9,         // set p in the set mask, clear it in the alternate mask
  kChannelsAlternate = 10,  // clear p in the set mask, set it in the alternate mask
  kLevels = 11,             // level q for every channel in p
  kValue51 = 12,
  kValue50 = 13,
  kReadValue70 = 14,
  kValue80 = 15,  // the whole input length
  kFlag81On = 16,
  kFlag81Default = 17,  // on, with 0xFF
  kFlag81Off = 18,
  kReadValue90 = 19,
  kReadVersion = 20,
  kSend15 = 21,
  kValue14 = 22,
  kReadValue93 = 23,
  kReadInfoA0 = 25,
  kMaskXClear = 26,
  kMaskXSet = 27,
  kMaskYSet = 28,
  kMaskYClear = 29,
  kReadInfo15 = 30,
  kSend16 = 31,  // 16, p, q
  kRawSend = 32,
  kExclusiveOn = 33,
  kExclusiveOff = 34,
  kResendSettings = 35,
  kWord12300 = 12300,
};

class Core {
 public:
  static constexpr Millis kQueryTimeout{200};
  static constexpr Millis kRawSendTimeout{2000};

  explicit Core(ByteLink& link) : link_(link) {}
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // The core's part of KVB_Init: the version queries (code 20's, then code 23's when that
  // was answered), whose results stay in the reply values, then the four levels.
  void Start();

  // KVB_IOControl. The small parameters come from the lengths: p is the low byte of the
  // input length, q that of the output length. Results go into the input buffer, except
  // for code 32 (output buffer) and code 12300 (the returned-bytes word); a buffer a
  // result needs that is missing fails the code before anything is sent.
  bool IoControl(std::uint32_t code, std::uint8_t* in, std::uint32_t in_len, std::uint8_t* out,
                 std::uint32_t out_len, std::uint32_t* returned);

  // One byte from the controller (interrupt thread, without the command lock).
  void OnByte(std::uint8_t byte);

  // The core's part of the power-down handler: a waiting request sends again after the
  // resume, and the touch ends. Calls no system service.
  void OnSuspend();

  TouchSample touch() const;
  Settings settings() const;
  bool exclusive() const { return exclusive_; }

 private:
  bool Run(std::uint32_t code, std::uint8_t* in, std::uint32_t in_len, std::uint8_t* out,
           std::uint32_t out_len, std::uint32_t* returned);
  // Run's cases by job; each answers for its own codes only.
  void SetMode(IoCode code);
  void SetMask(IoCode code, std::uint8_t p);
  void SetValue(IoCode code, std::uint8_t p, std::uint8_t q, std::uint32_t in_len);
  bool Read(IoCode code, std::uint8_t* in, std::uint8_t p);
  bool RawSend(const std::uint8_t* in, std::uint8_t p, std::uint8_t* out);
  bool Word12300(const std::uint8_t* in, std::uint32_t in_len, std::uint32_t* returned);
  void ResendSettings();

  void Send(std::initializer_list<int> bytes);
  void SendModeA();
  void SendModeB();
  void SendValue80();
  void SendFlag81();

  // Sends `bytes` and waits for the report `expected`, again from the start when a
  // suspend came meanwhile.
  bool Request(std::uint8_t expected, std::span<const std::uint8_t> bytes, Millis timeout);
  bool Query(std::uint8_t command);
  bool Version();
  void Apply(const Report& report);
  void Complete(std::uint8_t id);

  ByteLink& link_;

  mutable std::mutex command_lock_;     // held for a whole command, reply waits included
  std::atomic<bool> exclusive_{false};  // read before the lock, written under it
  Settings settings_;                   // under command_lock_

  std::atomic<std::uint8_t> expected_{0};  // set before each request, left afterwards
  std::atomic<bool> retry_{false};

  ReportParser parser_;  // interrupt thread only
  // x, y and state packed, so that the power handler can end a touch without a lock.
  std::atomic<std::uint64_t> touch_{0};
  mutable std::mutex values_lock_;  // the reply values below
  std::uint32_t value70_ = 0;
  std::uint32_t value90_ = 0;
  std::uint16_t value94_ = 0;
  std::uint8_t value93_ = 0;
  // The InfoBlock, then the bytes of the last 0x15 (13) and 0xA0 (14) reports.
  std::array<std::uint8_t, kInfoBlockSize + 2> info_{};
  std::uint8_t raw_report_ = 0;
};

}  // namespace tovix::kvb
