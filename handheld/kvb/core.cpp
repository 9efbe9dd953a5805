#include "handheld/kvb/core.h"

#include <cstring>

namespace tovix::kvb {

namespace {

constexpr std::uint8_t kInfoByte15 = kInfoBlockSize;      // byte 13 of the InfoBlock area
constexpr std::uint8_t kInfoByteA0 = kInfoBlockSize + 1;  // byte 14
constexpr std::uint8_t kRawSendId = 0x20;                 // what code 32 expects
constexpr std::uint64_t kStateMask = 0xFFFFull << 32;

template <std::size_t N>
bool Deliver(std::uint8_t* to, const std::array<std::uint8_t, N>& bytes) {
  std::memcpy(to, bytes.data(), N);
  return true;
}

std::array<std::uint8_t, 1> Byte(std::uint8_t v) { return {v}; }
std::array<std::uint8_t, 2> Le16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
std::array<std::uint8_t, 4> Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
std::uint32_t LoadLe32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t PackTouch(const TouchSample& t) {
  return t.x | (std::uint64_t{t.y} << 16) | (std::uint64_t{t.state} << 32);
}

}  // namespace

void Core::Start() {
  std::lock_guard lock(command_lock_);
  if (Version()) Query(0x93);
  settings_.levels.fill(0x80);
}

bool Core::IoControl(std::uint32_t code, std::uint8_t* in, std::uint32_t in_len,
                     std::uint8_t* out, std::uint32_t out_len, std::uint32_t* returned) {
  // Refused before the lock: a refusal never waits behind another client's command.
  if (exclusive_ && code != 32 && code != 34) return false;
  std::lock_guard lock(command_lock_);
  const bool ok = Run(code, in, in_len, out, out_len, returned);
  if (!ok) ResendSettings();
  return ok;
}

bool Core::Run(std::uint32_t code, std::uint8_t* in, std::uint32_t in_len, std::uint8_t* out,
               std::uint32_t out_len, std::uint32_t* returned) {
  const std::uint8_t p = in_len & 0xFF;
  const std::uint8_t q = out_len & 0xFF;
  Settings& s = settings_;
  std::unique_lock values(values_lock_, std::defer_lock);  // for reading a reply value
  switch (code) {
    case 1:
    case 2:
      s.mode_a = code == 1;
      SendModeA();
      return true;
    case 3:
      Send({0x03, p});
      return true;
    case 4: {
      if (!in) return false;
      const TouchSample t = touch();
      const auto x = Le16(t.x), y = Le16(t.y), state = Le16(t.state);
      return Deliver(in, std::array<std::uint8_t, 6>{x[0], x[1], y[0], y[1], state[0], state[1]});
    }
    case 5:
    case 6:
      s.mode_b = code == 5;
      SendModeB();
      return true;
    case 7:
      if (!in || !Query(0x13)) return false;
      values.lock();
      std::memcpy(in, info_.data(), kInfoBlockSize);
      return true;
    case 8:
      s.set_mask &= ~p;
      s.alternate_mask &= ~p;
      Send({0x20 | p});
      return true;
    case 9:
      s.set_mask |= p;
      s.alternate_mask &= ~p;
      Send({0x30 | p});
      return true;
    case 10:
      s.set_mask &= ~p;
      s.alternate_mask |= p;
      Send({0x60 | p});
      return true;
    case 11:
      for (int i = 0; i < 4; ++i)
        if (p & (1 << i)) s.levels[i] = q;
      Send({0x40 | p, q});
      return true;
    case 12:
      s.value51 = p;
      Send({0x51, p});
      return true;
    case 13:
      s.value50 = p;
      Send({0x50, p});
      return true;
    case 14:
      if (!in || !Query(0x70 | p)) return false;
      values.lock();
      return Deliver(in, Le32(value70_));
    case 15:
      s.value80 = in_len;
      SendValue80();
      return true;
    case 16:
    case 17:
      s.value81 = code == 16 ? p : 0xFF;
      s.flag81 = true;
      SendFlag81();
      return true;
    case 18:
      s.flag81 = false;
      SendFlag81();
      return true;
    case 19:
      if (!in || !Query(0x90)) return false;
      values.lock();
      return Deliver(in, Le32(value90_));
    case 20:
      if (!in || !Version()) return false;
      values.lock();
      return Deliver(in, Le16(value94_));
    case 21:
      Send({0x15});
      return true;
    case 22:
      s.value14 = p;
      Send({0x14, p});
      return true;
    case 23:
      if (!in || !Query(0x93)) return false;
      values.lock();
      return Deliver(in, Byte(value93_));
    case 25:
      if (!in || !Query(0xA0 | p)) return false;
      values.lock();
      return Deliver(in, Byte(info_[kInfoByteA0]));
    case 26:
      s.mask_x &= ~p;
      Send({0x1A | p});
      return true;
    case 27:
      s.mask_x |= p;
      Send({0x1B | p});
      return true;
    case 28:
      s.mask_y |= p;
      Send({0x1C | p});
      return true;
    case 29:
      s.mask_y &= ~p;
      Send({0x1D | p});
      return true;
    case 30: {
      const std::array<std::uint8_t, 2> bytes{0x15, p};
      if (!in || !Request(0x15, bytes, kQueryTimeout)) return false;
      values.lock();
      return Deliver(in, Byte(info_[kInfoByte15]));
    }
    case 31:
      Send({0x16, p, q});
      return true;
    case 32:
      if ((!in && p) || !out || !Request(kRawSendId, {in, p}, kRawSendTimeout)) return false;
      values.lock();
      return Deliver(out, Byte(raw_report_));
    case 33:
    case 34:
      exclusive_ = code == 33;
      return true;
    case 35:
      ResendSettings();
      return true;
    case 12300:
      return Word12300(in, in_len, returned);
    default:
      return false;
  }
}

// Code 12300 keeps a word for clients and never reaches the controller. Both operations
// succeed without a re-send: there is nothing on the controller to repair, and a caller
// that checks the result is told the truth. Anything else fails like an undefined code.
bool Core::Word12300(const std::uint8_t* in, std::uint32_t in_len, std::uint32_t* returned) {
  if (!in || in_len < 12) return false;
  switch (LoadLe32(in + 4)) {
    case 1:
      if (!returned) return false;
      *returned = settings_.word12300;
      return true;
    case 2:
      settings_.word12300 = LoadLe32(in + 8);
      return true;
    default:
      return false;
  }
}

// Everything is sent from the memory as it stands; nothing in it changes.
void Core::ResendSettings() {
  const Settings& s = settings_;
  link_.ResetPulse();
  SendModeA();
  Send({0x03, s.value03});
  SendModeB();
  Send({0x14, s.value14});
  Send({0x50, s.value50});
  Send({0x51, s.value51});
  Send({0x2F, 0x30 | s.set_mask, 0x60 | s.alternate_mask});
  for (int i = 0; i < 4; ++i) Send({0x40 | (1 << i), s.levels[i]});
  SendValue80();
  SendFlag81();
  const int x = s.mask_x;
  const int y = s.mask_y;
  Send({0x1A | (~x & 0xFF), 0x1B | x, 0x1C | (x & y), 0x1D | (x & ~y & 0xFF)});
}

void Core::Send(std::initializer_list<int> bytes) {
  for (const int b : bytes) link_.SendByte(static_cast<std::uint8_t>(b));
}

void Core::SendModeA() { Send({settings_.mode_a ? 0x01 : 0x02}); }
void Core::SendModeB() { Send({settings_.mode_b ? 0x10 : 0x11}); }

void Core::SendValue80() {
  const std::uint32_t v = settings_.value80;
  Send({0x80, static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)});
}

void Core::SendFlag81() {
  if (settings_.flag81) {
    Send({0x81, settings_.value81});
    link_.Pause(Millis(10));
  } else {
    Send({0x82, 0xFF});
  }
}

bool Core::Request(std::uint8_t expected, std::span<const std::uint8_t> bytes,
                   Millis timeout) {
  bool answered = false;
  do {
    retry_ = false;
    expected_ = expected;
    // A completion left over from an earlier request (a late or unasked report of the
    // same id) must not answer this one.
    link_.ClearReply();
    for (const std::uint8_t b : bytes) link_.SendByte(b);
    answered = link_.WaitReply(timeout);
  } while (retry_);
  return answered;
}

bool Core::Query(std::uint8_t command) {
  std::uint8_t expected = command;
  if ((command & 0xF0) == 0x70) expected = 0x70;
  if ((command & 0xF0) == 0xA0) expected = 0xA0;
  return Request(expected, {&command, 1}, kQueryTimeout);
}

// 0x94 first; a controller that answers only 0x91 is read after the first time-out.
bool Core::Version() { return Query(0x94) || Query(0x91); }

void Core::OnByte(std::uint8_t byte) {
  if (const auto report = parser_.Feed(byte)) Apply(*report);
}

void Core::Apply(const Report& r) {
  std::unique_lock values(values_lock_);
  switch (r.id) {
    case 0x04:
      touch_ = PackTouch({r.value, r.y, TouchSample::kTouched});
      values.unlock();
      link_.SignalTouch();
      return;
    case 0x05:
      touch_ &= ~kStateMask;
      values.unlock();
      link_.SignalTouch();
      return;
    case 0x12:
      values.unlock();
      link_.SignalKeyboard();
      return;
    case 0x13:
      std::memcpy(info_.data(), r.block.data(), kInfoBlockSize);
      break;
    case 0x15:
      info_[kInfoByte15] = static_cast<std::uint8_t>(r.value);
      break;
    case 0x18:
    case 0x19:
    case 0x1A:
      raw_report_ = r.id;
      values.unlock();
      Complete(kRawSendId);
      return;
    case 0x70:
      value70_ = r.value;
      break;
    case 0x90:
      value90_ = r.value;
      break;
    case 0x91:
      value94_ = static_cast<std::uint16_t>((r.value & 0x0F) | ((r.value & 0xF0) << 4));
      break;
    case 0x93:
      value93_ = static_cast<std::uint8_t>(r.value);
      break;
    case 0x94:
      value94_ = r.value;
      break;
    case 0xA0:
      info_[kInfoByteA0] = static_cast<std::uint8_t>(r.value);
      break;
    default:  // 0x95, 0x96: the byte is dropped
      break;
  }
  values.unlock();
  Complete(r.id);
}

void Core::Complete(std::uint8_t id) {
  if (expected_ == id) link_.SignalReply();
}

void Core::OnSuspend() {
  retry_ = true;
  touch_ &= ~kStateMask;
}

TouchSample Core::touch() const {
  const std::uint64_t t = touch_;
  return {static_cast<std::uint16_t>(t), static_cast<std::uint16_t>(t >> 16),
          static_cast<std::uint16_t>(t >> 32)};
}

Settings Core::settings() const {
  std::lock_guard lock(command_lock_);
  return settings_;
}

}  // namespace tovix::kvb
