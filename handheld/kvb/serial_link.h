// The driver's platform layer: the controller on the processor's second serial port.
// Maps the register windows, programs the port, pulses the controller's reset line, runs
// the interrupt thread that feeds received bytes to the core, owns the events, and holds
// the power handlers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "handheld/kvb/core.h"
#include "handheld/kvb/handheld.h"
#include "handheld/kvb/peripheral_windows.h"

namespace tovix::kvb {

inline constexpr const char* kTouchEventName = "event.kvb.touch";
inline constexpr const char* kKeyboardEventName = "event.kvb.keyboard";
inline constexpr int kInterruptThreadPriority = 97;

class SerialLink final : public ByteLink {
 public:
  using ByteSink = std::function<void(std::uint8_t)>;

  explicit SerialLink(Handheld& handheld);
  ~SerialLink() override { Shutdown(); }
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // LinkStartup. Succeeds at once when the windows are held already. A failure leaves
  // nothing behind. `sink` receives every byte read without a line error.
  bool Startup(ByteSink sink);
  // LinkShutdown: the interrupt thread has ended before the windows it reads go.
  void Shutdown();

  void SendByte(std::uint8_t byte) override;
  void ClearReply() override { reply_->Reset(); }
  void SignalReply() override { reply_->Set(); }
  bool WaitReply(Millis timeout) override { return reply_->Wait(timeout); }
  void SignalTouch() override { touch_->Set(); }
  void SignalKeyboard() override { keyboard_->Set(); }
  void ResetPulse() override;
  void Pause(Millis duration) override { handheld_.Sleep(duration); }

  // The power handlers' part. They run where no system service may be called: they poll
  // the transmitter instead of sleeping and reach the platform control through the
  // fixed entry.
  void PowerDown();
  void PowerUp();

  bool running() const { return thread_ != nullptr; }

 private:
  bool Control(std::uint32_t code, std::uint32_t third, std::uint32_t fifth,
               std::uint32_t* word = nullptr);
  void ProgramSerialPort();
  void InterruptThread();
  void Update(RegisterWindow* window, std::uint32_t offset, std::uint32_t clear,
              std::uint32_t set);

  Handheld& handheld_;
  const ControlEntry* const* fixed_control_;
  ByteSink sink_;

  std::unique_ptr<WindowSet> windows_;
  RegisterWindow* uart_ = nullptr;
  RegisterWindow* gpio_ = nullptr;
  RegisterWindow* power_ = nullptr;

  std::unique_ptr<Event> interrupt_;
  std::unique_ptr<Event> touch_;
  std::unique_ptr<Event> keyboard_;
  std::unique_ptr<Event> reply_;
  std::unique_ptr<Thread> thread_;

  std::atomic<bool> stop_{false};
  std::atomic<bool> in_power_handler_{false};
  bool line_state_ = false;  // from platform control 12413
};

// The whole driver: the core over the serial link, with the lifecycle of the stream
// entry points.
class Driver {
 public:
  explicit Driver(Handheld& handheld) : link_(handheld), core_(link_) {}

  // KVB_Init: kDeviceContext, or 0 when the start-up failed.
  std::uint32_t Init();
  // KVB_Deinit's work: the link shut down.
  void Deinit() { link_.Shutdown(); }
  // FALSE before a successful Init: there is no link to send on.
  bool IoControl(std::uint32_t code, std::uint8_t* in, std::uint32_t in_len, std::uint8_t* out,
                 std::uint32_t out_len, std::uint32_t* returned) {
    return link_.running() && core_.IoControl(code, in, in_len, out, out_len, returned);
  }
  void PowerDown() {
    core_.OnSuspend();
    link_.PowerDown();
  }
  void PowerUp() { link_.PowerUp(); }

  const Core& core() const { return core_; }

 private:
  SerialLink link_;
  Core core_;
};

}  // namespace tovix::kvb
