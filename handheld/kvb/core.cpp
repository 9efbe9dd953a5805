/*
 * Turns control codes into command bytes for the controller, and the controller's reports into
 * stored values. IoControl runs one command at a time under command_lock_: setting codes send
 * their bytes without waiting and keep in settings_ what a re-send needs, while reading codes go
 * through Request, which sends and then waits on the link's reply event. The other half runs on
 * the thread that calls OnByte: Apply stores a report's value under values_lock_, and Complete
 * signals the event when the report's id matches expected_. A command that fails makes IoControl
 * send the remembered settings again.
 */
#include "handheld/kvb/core.h"

#include <cstring>

namespace tovix::kvb {

namespace {

constexpr std::uint8_t kInfoByte15 = kInfoBlockSize;      // byte 13 of the InfoBlock area
constexpr std::uint8_t kInfoByteA0 = kInfoBlockSize + 1;  // byte 14
constexpr std::uint8_t kRawSendId = 0x20;                 // what kRawSend expects
// Covers bits 32 to 47, where PackTouch puts the state, so clearing them ends a touch and leaves x
// and y in place.
constexpr std::uint64_t kStateMask = 0xFFFFull << 32;

// The number of bytes comes from the array's type, because the lengths a client passes carry p and
// q and not the room in its buffer. The constant true lets a caller copy and succeed in one return
// statement.
template <std::size_t N>
bool Deliver(std::uint8_t* to, const std::array<std::uint8_t, N>& bytes) {
  std::memcpy(to, bytes.data(), N);
  return true;
}

std::array<std::uint8_t, 1> Byte(std::uint8_t v) {
  return {v};
}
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

// x = 1, y = 2 and state = 100 pack to 0x0000006400020001; touch() takes the fields apart again by
// the same shifts.
std::uint64_t PackTouch(const TouchSample& t) {
  return t.x | (std::uint64_t{t.y} << 16) | (std::uint64_t{t.state} << 32);
}

}  // namespace

void Core::Start() {
  std::lock_guard lock(command_lock_);
  // With no answer to either version command the 0x93 query is skipped, so a silent controller
  // costs two time-outs of 200 ms here and not three.
  if (Version()) Query(0x93);  // kReadVersion's, then kReadValue93's
  // This only fills the memory. The levels go out with the next re-send, or one by one as kLevels
  // changes them.
  settings_.levels.fill(0x80);
}

bool Core::IoControl(std::uint32_t code, std::uint8_t* in, std::uint32_t in_len, std::uint8_t* out,
                     std::uint32_t out_len, std::uint32_t* returned) {
  // Refused before the lock: a refusal never waits behind another client's command.
  if (exclusive_ && code != static_cast<std::uint32_t>(IoCode::kRawSend) &&
      code != static_cast<std::uint32_t>(IoCode::kExclusiveOff))
    return false;
  std::lock_guard lock(command_lock_);
  const bool ok = Run(code, in, in_len, out, out_len, returned);
  // A time-out, a missing buffer and an undefined code all lead here, still under the lock, so no
  // other command can slip in before the settings are back. The caller gets the first result
  // whatever the re-send does.
  if (!ok) ResendSettings();
  return ok;
}

bool Core::Run(std::uint32_t code, std::uint8_t* in, std::uint32_t in_len, std::uint8_t* out,
               std::uint32_t out_len, std::uint32_t* returned) {
  // An input length of 0x105 gives p = 0x05; only kValue80 and kWord12300 use the length beyond
  // its low byte.
  const std::uint8_t p = in_len & 0xFF;
  const std::uint8_t q = out_len & 0xFF;
  const auto c = static_cast<IoCode>(code);
  switch (c) {
    case IoCode::kModeAOn:
    case IoCode::kModeAOff:
    case IoCode::kModeBOn:
    case IoCode::kModeBOff:
      SetMode(c);
      return true;
    case IoCode::kChannelsClear:
    case IoCode::kChannelsSet:
    case IoCode::kChannelsAlternate:
    case IoCode::kMaskXClear:
    case IoCode::kMaskXSet:
    case IoCode::kMaskYSet:
    case IoCode::kMaskYClear:
      SetMask(c, p);
      return true;
    case IoCode::kSend03:
    case IoCode::kLevels:
    case IoCode::kValue51:
    case IoCode::kValue50:
    case IoCode::kValue80:
    case IoCode::kFlag81On:
    case IoCode::kFlag81Default:
    case IoCode::kFlag81Off:
    case IoCode::kSend15:
    case IoCode::kValue14:
    case IoCode::kSend16:
      // Setting codes wait for no report, so they return true whether or not the controller took
      // the bytes in.
      SetValue(c, p, q, in_len);
      return true;
    case IoCode::kReadTouch:
    case IoCode::kReadInfoBlock:
    case IoCode::kReadValue70:
    case IoCode::kReadValue90:
    case IoCode::kReadVersion:
    case IoCode::kReadValue93:
    case IoCode::kReadInfoA0:
    case IoCode::kReadInfo15:
      return Read(c, in, p);
    case IoCode::kRawSend:
      return RawSend(in, p, out);
    case IoCode::kExclusiveOn:
    case IoCode::kExclusiveOff:
      // While the mode is on, IoControl refuses a second kExclusiveOn before it gets here;
      // kExclusiveOff with the mode already off simply succeeds.
      exclusive_ = c == IoCode::kExclusiveOn;
      return true;
    case IoCode::kResendSettings:
      ResendSettings();
      return true;
    case IoCode::kWord12300:
      return Word12300(in, in_len, returned);
  }
  return false;  // an undefined code
}

void Core::SetMode(IoCode code) {
  if (code == IoCode::kModeAOn || code == IoCode::kModeAOff) {
    // The memory changes first because SendModeA and SendModeB take what they send from it, which
    // lets ResendSettings share them.
    settings_.mode_a = code == IoCode::kModeAOn;
    SendModeA();
  } else {
    settings_.mode_b = code == IoCode::kModeBOn;
    SendModeB();
  }
}

void Core::SetMask(IoCode code, std::uint8_t p) {
  Settings& s = settings_;
  switch (code) {
    case IoCode::kChannelsClear:
      s.set_mask &= ~p;
      s.alternate_mask &= ~p;
      Send({0x20 | p});
      break;
    case IoCode::kChannelsSet:
      // Setting a channel takes it out of the alternate mask, and the other way round below, so no
      // bit is ever in both. With set_mask 0x02 and p = 0x05 the mask becomes 0x07, and the byte
      // sent, 0x35, names just the new channels.
      s.set_mask |= p;
      s.alternate_mask &= ~p;
      Send({0x30 | p});
      break;
    case IoCode::kChannelsAlternate:
      s.set_mask &= ~p;
      s.alternate_mask |= p;
      Send({0x60 | p});
      break;
    case IoCode::kMaskXClear:
      s.mask_x &= ~p;
      Send({0x1A | p});
      break;
    case IoCode::kMaskXSet:
      s.mask_x |= p;
      Send({0x1B | p});
      break;
    case IoCode::kMaskYSet:
      s.mask_y |= p;
      Send({0x1C | p});
      break;
    case IoCode::kMaskYClear:
      s.mask_y &= ~p;
      Send({0x1D | p});
      break;
    default:
      break;
  }
}

void Core::SetValue(IoCode code, std::uint8_t p, std::uint8_t q, std::uint32_t in_len) {
  Settings& s = settings_;
  switch (code) {
    // p is not remembered, so the next re-send puts value03 back in its place.
    case IoCode::kSend03:
      Send({0x03, p});
      break;
    case IoCode::kLevels:
      // One command can set several channels: p = 0x05 and q = 0x80 store 0x80 in levels[0] and
      // levels[2] and send 45 80.
      for (int i = 0; i < 4; ++i)
        if (p & (1 << i)) s.levels[i] = q;
      Send({0x40 | p, q});
      break;
    case IoCode::kValue51:
      s.value51 = p;
      Send({0x51, p});
      break;
    case IoCode::kValue50:
      s.value50 = p;
      Send({0x50, p});
      break;
    case IoCode::kValue80:
      s.value80 = in_len;
      SendValue80();
      break;
    case IoCode::kFlag81On:
    case IoCode::kFlag81Default:
      s.value81 = code == IoCode::kFlag81On ? p : 0xFF;
      s.flag81 = true;
      SendFlag81();
      break;
    case IoCode::kFlag81Off:
      s.flag81 = false;
      SendFlag81();
      break;
    case IoCode::kSend15:
      Send({0x15});
      break;
    case IoCode::kValue14:
      s.value14 = p;
      Send({0x14, p});
      break;
    case IoCode::kSend16:
      Send({0x16, p, q});
      break;
    default:
      break;
  }
}

// A missing input buffer fails the code before anything is sent.
bool Core::Read(IoCode code, std::uint8_t* in, std::uint8_t p) {
  if (!in) return false;
  if (code == IoCode::kReadTouch) {
    // The touch comes from the last stored report, so this code sends nothing and cannot time out.
    const TouchSample t = touch();
    const auto x = Le16(t.x), y = Le16(t.y), state = Le16(t.state);
    return Deliver(in, std::array<std::uint8_t, 6>{x[0], x[1], y[0], y[1], state[0], state[1]});
  }
  // Locked only after the query has returned: Apply needs the same lock on the other thread to
  // store the reply, so holding it during the wait would keep the reply from ever being signalled.
  std::unique_lock values(values_lock_, std::defer_lock);  // for reading the reply value
  switch (code) {
    case IoCode::kReadInfoBlock:
      if (!Query(0x13)) return false;
      values.lock();
      std::memcpy(in, info_.data(), kInfoBlockSize);
      return true;
    case IoCode::kReadValue70:
      if (!Query(0x70 | p)) return false;
      values.lock();
      return Deliver(in, Le32(value70_));
    case IoCode::kReadValue90:
      if (!Query(0x90)) return false;
      values.lock();
      return Deliver(in, Le32(value90_));
    case IoCode::kReadVersion:
      if (!Version()) return false;
      values.lock();
      return Deliver(in, Le16(value94_));
    case IoCode::kReadValue93:
      if (!Query(0x93)) return false;
      values.lock();
      return Deliver(in, Byte(value93_));
    case IoCode::kReadInfoA0:
      if (!Query(0xA0 | p)) return false;
      values.lock();
      return Deliver(in, Byte(info_[kInfoByteA0]));
    case IoCode::kReadInfo15: {
      // The request has two bytes, which Query cannot send, so it goes to Request directly.
      const std::array<std::uint8_t, 2> bytes{0x15, p};
      if (!Request(0x15, bytes, kQueryTimeout)) return false;
      values.lock();
      return Deliver(in, Byte(info_[kInfoByte15]));
    }
    default:
      return false;
  }
}

bool Core::RawSend(const std::uint8_t* in, std::uint8_t p, std::uint8_t* out) {
  // p is the number of bytes to send, at most 255. With p = 0 a null input is accepted: nothing is
  // sent, but the call still waits up to two seconds for a report.
  if ((!in && p) || !out || !Request(kRawSendId, {in, p}, kRawSendTimeout)) return false;
  std::lock_guard values(values_lock_);
  return Deliver(out, Byte(raw_report_));
}

// Code 12300 keeps a word for clients and never reaches the controller. Both operations
// succeed without a re-send: there is nothing on the controller to repair, and a caller
// that checks the result is told the truth. Anything else fails like an undefined code.
bool Core::Word12300(const std::uint8_t* in, std::uint32_t in_len, std::uint32_t* returned) {
  // Here the length is a real size. The operation lies at byte 4 and the new value at byte 8, and
  // both operations need all 12 bytes although reading uses no value.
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
  // The callers hold command_lock_, so the memory cannot change halfway through the sequence.
  const Settings& s = settings_;
  link_.ResetPulse();
  SendModeA();
  Send({0x03, s.value03});
  SendModeB();
  Send({0x14, s.value14});
  Send({0x50, s.value50});
  Send({0x51, s.value51});
  // 0x2F is the kChannelsClear byte for all four channels; the two masks then switch on what they
  // hold. A set_mask of 0x01 and an alternate_mask of 0x04 give 2F 31 64.
  Send({0x2F, 0x30 | s.set_mask, 0x60 | s.alternate_mask});
  for (int i = 0; i < 4; ++i) Send({0x40 | (1 << i), s.levels[i]});
  SendValue80();
  SendFlag81();
  const int x = s.mask_x;
  const int y = s.mask_y;
  Send({0x1A | (~x & 0xFF), 0x1B | x, 0x1C | (x & y), 0x1D | (x & ~y & 0xFF)});
}

// The list holds ints because an expression such as 0x20 | p is an int, and narrowing it inside
// braces would not compile. Each value is cut to its low byte.
void Core::Send(std::initializer_list<int> bytes) {
  for (const int b : bytes) link_.SendByte(static_cast<std::uint8_t>(b));
}

void Core::SendModeA() {
  Send({settings_.mode_a ? 0x01 : 0x02});
}
void Core::SendModeB() {
  Send({settings_.mode_b ? 0x10 : 0x11});
}

// The memory holds the whole input length, but only its low 16 bits go out, high byte first:
// 0x12345 is sent as 80 23 45.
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

bool Core::Request(std::uint8_t expected, std::span<const std::uint8_t> bytes, Millis timeout) {
  bool answered = false;
  do {
    // Cleared before the first byte goes out, so a suspend at any later point of this round makes
    // the loop send everything again, even if the reply had already come.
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
  // The low four bits of these commands carry p, but the report comes back under the bare id: 0x73
  // is answered by 0x70.
  if ((command & 0xF0) == 0x70) expected = 0x70;
  if ((command & 0xF0) == 0xA0) expected = 0xA0;
  return Request(expected, {&command, 1}, kQueryTimeout);
}

// 0x94 first; a controller that answers only 0x91 is read after the first time-out.
bool Core::Version() {
  return Query(0x94) || Query(0x91);
}

void Core::OnByte(std::uint8_t byte) {
  if (const auto report = parser_.Feed(byte)) Apply(*report);
}

void Core::Apply(const Report& r) {
  // The lock is released before each signal, so the thread it wakes does not run straight into it.
  // The value is stored first, so it is there when Read looks.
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
    // Any of these three ids answers a raw send. They complete under kRawSendId, and raw_report_
    // keeps which one came for RawSend to return.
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
      // Spreads the two nibbles over two bytes, so 0x12 becomes 0x0102, and kReadVersion can read
      // value94_ whichever command was answered.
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
  // A report nobody waits for has still updated its value by now; it just wakes no one.
  if (expected_ == id) link_.SignalReply();
}

void Core::OnSuspend() {
  // Works on atomics alone, since the thread waiting in Request holds command_lock_ and a lock
  // taken here could block the power handler.
  retry_ = true;
  touch_ &= ~kStateMask;
}

TouchSample Core::touch() const {
  // A single load keeps the three fields from one and the same report; a load for each could mix
  // two touches.
  const std::uint64_t t = touch_;
  return {static_cast<std::uint16_t>(t), static_cast<std::uint16_t>(t >> 16),
          static_cast<std::uint16_t>(t >> 32)};
}

Settings Core::settings() const {
  // Waits for a running command to end, including its reply wait.
  std::lock_guard lock(command_lock_);
  return settings_;
}

}  // namespace tovix::kvb
