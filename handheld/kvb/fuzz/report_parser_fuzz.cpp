// Fuzz target for the reply parser and what the core makes of reports: arbitrary bytes
// from the controller, some of them answering control codes the input also chooses.
//
// Input: a byte that picks a control code and one for its p, then the controller's
// output up to the next 0xFE 0xFE, fed while that code waits for a reply; again and again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "handheld/kvb/core.h"

namespace {

using tovix::kvb::ByteLink;
using tovix::kvb::Core;
using tovix::kvb::Millis;

class FuzzLink final : public ByteLink {
 public:
  FuzzLink(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void Attach(Core& core) { core_ = &core; }

  // The next byte of the input, or -1 at its end.
  int Next() { return at_ < size_ ? data_[at_++] : -1; }
  // The controller's bytes up to the separator or the end of the input.
  void Feed() {
    while (at_ < size_ && !reply_) {
      if (at_ + 1 < size_ && data_[at_] == 0xFE && data_[at_ + 1] == 0xFE) {
        at_ += 2;
        return;
      }
      core_->OnByte(data_[at_++]);
      if (core_->touch().state != 0 && core_->touch().state != 100) std::abort();
    }
  }

  void SendByte(std::uint8_t) override {}
  void ClearReply() override { reply_ = false; }
  void SignalReply() override { reply_ = true; }
  bool WaitReply(Millis) override {
    Feed();
    const bool r = reply_;
    reply_ = false;
    return r;
  }
  void SignalTouch() override {}
  void SignalKeyboard() override {}
  void ResetPulse() override {}
  void Pause(Millis) override {}

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  Core* core_ = nullptr;
  bool reply_ = false;
};

constexpr std::array<std::uint32_t, 16> kCodes{4,  7,  14, 19, 20, 23, 25, 30,
                                               32, 33, 34, 35, 4,  11, 24, 12300};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzLink link(data, size);
  Core core(link);
  link.Attach(core);
  std::array<std::uint8_t, 256> in{};
  std::array<std::uint8_t, 16> out{};
  std::uint32_t returned = 0;
  for (;;) {
    const int pick = link.Next();
    const int p = link.Next();
    if (pick < 0 || p < 0) break;
    core.IoControl(kCodes[static_cast<std::size_t>(pick) % kCodes.size()], in.data(),
                   static_cast<std::uint32_t>(p), out.data(), 1, &returned);
    link.Feed();  // and whatever the controller says on its own afterwards
  }
  return 0;
}
