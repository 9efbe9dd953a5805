// The core's link straight to the simulated controller, on one thread: a byte sent is
// received at once, the controller's reports go to the core as the interrupt thread
// would give them (bytes with a line error dropped), and a reply wait moves the manual
// clock on 1 ms at a time until the reply event or the time-out. Times are exact.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "handheld/kvb/core.h"
#include "handheld/kvb/sim/sim_controller.h"
#include "platform/clock.h"

namespace tovix::kvb {

class FakeLink final : public ByteLink {
 public:
  explicit FakeLink(platform::ManualClock& clock) : clock_(clock) {}
  void Attach(Core& core) { core_ = &core; }

  void SendByte(std::uint8_t byte) override {
    if (const auto answer = controller_.Receive(byte)) Transmit(*answer);
  }
  void ClearReply() override { reply_ = false; }
  void SignalReply() override { reply_ = true; }
  bool WaitReply(Millis timeout) override {
    if (auto hook = std::exchange(during_next_wait_, nullptr)) hook();
    const Millis deadline = clock_.Now() + timeout;
    while (!reply_ && clock_.Now() < deadline) clock_.Advance(Millis(1));
    return std::exchange(reply_, false);
  }
  void SignalTouch() override { ++touch_signals; }
  void SignalKeyboard() override { ++keyboard_signals; }
  void ResetPulse() override {
    controller_.SetReset(true);
    clock_.Advance(Millis(50));
    controller_.SetReset(false);
    clock_.Advance(Millis(20));
  }
  void Pause(Millis duration) override { clock_.Advance(duration); }

  sim::SimController& controller() { return controller_; }
  std::string TakeWire() { return controller_.TakeWire(); }
  // Runs `hook` when the next reply wait begins (a suspend, say).
  void DuringNextWait(std::function<void()> hook) { during_next_wait_ = std::move(hook); }
  // Bytes the controller sends of its own accord.
  void FromController(const std::vector<std::uint8_t>& bytes) {
    for (const std::uint8_t b : bytes) core_->OnByte(b);
  }

  int touch_signals = 0;
  int keyboard_signals = 0;

 private:
  void Transmit(const sim::SimController::Transmission& t) {
    if (t.delay <= Millis(0)) return Feed(t.bytes);
    clock_.StartTimer(t.delay, false, [this, t] {
      if (controller_.Current(t.epoch)) Feed(t.bytes);
    });
  }
  void Feed(const std::vector<sim::LineByte>& bytes) {
    for (const auto& b : bytes)
      if (!b.parity_error && !b.framing_error) core_->OnByte(b.value);
  }

  platform::ManualClock& clock_;
  sim::SimController controller_;
  Core* core_ = nullptr;
  bool reply_ = false;
  std::function<void()> during_next_wait_;
};

}  // namespace tovix::kvb
