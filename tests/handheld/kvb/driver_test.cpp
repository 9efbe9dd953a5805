// The whole driver on the simulated handheld: start-up and shutdown, the serial port and
// its pacing, the interrupt thread, the named events, the power handlers, many clients.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "handheld/kvb/registers.h"
#include "handheld/kvb/serial_link.h"
#include "handheld/kvb/sim/sim_handheld.h"
#include "platform/named_event.h"

namespace tovix::kvb {
namespace {

using platform::ManualClock;
using platform::NamedEvent;
using sim::HandheldConfig;
using sim::SimHandheld;

constexpr std::uint32_t kGpio = 0xB4E00000;
constexpr std::uint32_t kPower = 0xB4F00000;

// Events of their own for every test, so that parallel runs never share one.
HandheldConfig Config(HandheldConfig config = {}) {
  static int counter = 0;
  config.event_prefix =
      "kvbtest." + std::to_string(getpid()) + "." + std::to_string(++counter) + ".";
  return config;
}

std::vector<std::string> Filter(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> kept;
  for (const auto& line : log)
    if (line.rfind(prefix, 0) == 0) kept.push_back(line);
  return kept;
}

std::size_t IndexOf(const std::vector<std::string>& log, const std::string& line) {
  return static_cast<std::size_t>(std::find(log.begin(), log.end(), line) - log.begin());
}

// Ends a test still running after `limit` of real time, saying why: a call outside
// WhileTimePasses that waits for a reply nothing sends waits on a clock that stands still.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
          ADD_FAILURE() << "still running after " << limit.count()
                        << " s: a call waits for a reply that never comes";
          std::fflush(stdout);
          std::_Exit(1);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

class DriverTest : public ::testing::Test {
 protected:
  explicit DriverTest(HandheldConfig config = {}) : sim_(clock_, Config(std::move(config))) {}

  bool Call(std::uint32_t code, std::uint32_t in_len = 0, std::uint8_t* in = nullptr) {
    std::uint8_t scratch[16] = {};
    std::uint8_t out[16] = {};
    std::uint32_t returned = 0;
    return driver_.IoControl(code, in ? in : scratch, in_len, out, 1, &returned);
  }

  // Runs `work` on a thread of its own while time passes: the clock moves on 1 ms
  // whenever the interrupt thread has taken in everything, as the device's time would
  // while the driver waits.
  template <class F>
  void WhileTimePasses(F work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    const auto give_up = std::chrono::steady_clock::now() + kRealLimit;
    while (!done) {
      if (sim_.Quiet()) clock_.Advance(Millis(1));
      std::this_thread::yield();
      if (std::chrono::steady_clock::now() > give_up)
        GiveUp("the driver's call did not return, though its time-outs had time to pass");
    }
    worker.join();
  }

  // The interrupt thread has taken in what the controller sent.
  void Settle() {
    const auto give_up = std::chrono::steady_clock::now() + kRealLimit;
    while (!sim_.Quiet()) {
      std::this_thread::yield();
      if (std::chrono::steady_clock::now() > give_up)
        GiveUp("the interrupt thread did not take in what the controller sent");
    }
  }

  // A wait that cannot end: the thread inside cannot be joined, so the test ends here,
  // within seconds, rather than at the runner's time-out.
  [[noreturn]] static void GiveUp(const char* what) {
    ADD_FAILURE() << "after " << kRealLimit.count() << " s: " << what;
    std::fflush(stdout);
    std::_Exit(1);
  }

  static constexpr std::chrono::seconds kRealLimit{10};

  std::unique_ptr<NamedEvent> OpenEvent(const char* name) {
    return NamedEvent::Open(sim_.event_prefix() + name);
  }

  Watchdog watchdog_{kRealLimit * 2};  // first in, last out: the driver's end is watched too
  ManualClock clock_;
  SimHandheld sim_;
  Driver driver_{sim_};
};

// ------------------------------------------------------------- start-up

TEST_F(DriverTest, StartUpProgramsThePortAndStartsTheThreadAfterTheEvents) {
  EXPECT_EQ(driver_.Init(), kDeviceContext);
  EXPECT_EQ(sim_.TakeLog(),
            (std::vector<std::string>{
                "map 0xB4200000", "map 0xB4E00000", "map 0xB4F00000", "control 12413(4, 4)",
                "control 12104(4, 50)", "control 12001(26, 0xA0000)", "control 12001(26, 0xA0004)",
                "control 12001(26, 0xA0002)", "control 12004(26, 4)", "event (unnamed)",
                "interrupt 26 bound", "event event.kvb.touch", "event event.kvb.keyboard",
                "event (unnamed)", "thread start"}));
  EXPECT_EQ(sim_.TakeWire(), "R 94 93");
  EXPECT_TRUE(sim_.PortProgrammed());
  EXPECT_EQ(sim_.driver_thread_priority(), kInterruptThreadPriority);
  // Lines 42/43 to alternate functions 1 and 2, 42 in, 43 out; line 69 a plain output,
  // low in sleep.
  EXPECT_EQ((sim_.Peek(kGpio, reg::kGafr1L) >> 20) & 0xF, 0x9u);
  EXPECT_EQ(sim_.Peek(kGpio, reg::kGpdr1) & 0xC00, 0x800u);
  EXPECT_EQ(sim_.Peek(kGpio, reg::kGafr2L) & 0xC00, 0u);
  EXPECT_TRUE(sim_.Peek(kGpio, reg::kGpdr2) & reg::kResetLineBit);
  EXPECT_FALSE(sim_.Peek(kPower, reg::kPgsr2) & reg::kResetLineBit);
  EXPECT_EQ(driver_.core().settings().levels,
            (std::array<std::uint8_t, 4>{0x80, 0x80, 0x80, 0x80}));
  EXPECT_EQ(sim_.counters().bad_accesses, 0);
  driver_.Deinit();
}

struct LineStateCase {
  std::uint32_t word;
  bool out2;
};

class LineState : public ::testing::TestWithParam<LineStateCase> {};

// The word of platform control 12413 decides modem control bit 3.
TEST_P(LineState, DecidesModemControlBit3) {
  ManualClock clock;
  HandheldConfig config;
  config.line_word = GetParam().word;
  SimHandheld sim(clock, Config(config));
  Driver driver(sim);
  ASSERT_EQ(driver.Init(), kDeviceContext);
  EXPECT_EQ((sim.ModemControl() & reg::kMcrOut2) != 0, GetParam().out2);
  driver.Deinit();
}

INSTANTIATE_TEST_SUITE_P(Words, LineState,
                         ::testing::Values(LineStateCase{1, false},
                                           LineStateCase{0xFFFFE3F1, false}, LineStateCase{0, true},
                                           LineStateCase{0x0401, true},
                                           LineStateCase{0x1C0F, true}));

struct FailureCase {
  const char* name;
  HandheldConfig config;
};

HandheldConfig Failing(int reserve, int bind, int event, bool thread) {
  HandheldConfig c;
  c.fail_reserve = reserve;
  c.fail_bind = bind;
  c.fail_event = event;
  c.fail_thread = thread;
  return c;
}

class StartUpFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartUpFailure, LeavesNothingBehind) {
  ManualClock clock;
  SimHandheld sim(clock, Config(GetParam().config));
  Driver driver(sim);
  EXPECT_EQ(driver.Init(), 0u);
  const auto c = sim.counters();
  EXPECT_EQ(c.live_windows, 0);
  EXPECT_EQ(c.live_events, 0);
  EXPECT_EQ(c.live_threads, 0);
  EXPECT_FALSE(c.interrupt_bound);
  EXPECT_EQ(c.event_closed_while_bound, 0);
  EXPECT_EQ(c.bad_accesses, 0);
  EXPECT_FALSE(NamedEvent::Open(sim.event_prefix() + kTouchEventName));
  std::uint8_t in[16] = {};
  EXPECT_FALSE(driver.IoControl(19, in, 0, nullptr, 0, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Steps, StartUpFailure,
                         ::testing::Values(FailureCase{"first_reservation",
                                                       Failing(1, 0, 0, false)},
                                           FailureCase{"last_reservation", Failing(3, 0, 0, false)},
                                           FailureCase{"a_binding", Failing(0, 2, 0, false)},
                                           FailureCase{"interrupt_event", Failing(0, 0, 1, false)},
                                           FailureCase{"touch_event", Failing(0, 0, 2, false)},
                                           FailureCase{"keyboard_event", Failing(0, 0, 3, false)},
                                           FailureCase{"reply_event", Failing(0, 0, 4, false)},
                                           FailureCase{"thread", Failing(0, 0, 0, true)}),
                         [](const auto& test) { return std::string(test.param.name); });

// ------------------------------------------------------------- shutdown

TEST_F(DriverTest, DeinitEndsTheThreadBeforeTheWindowsGoAndCanStartAgain) {
  ASSERT_EQ(driver_.Init(), kDeviceContext);
  sim_.TakeLog();
  driver_.Deinit();
  const auto log = sim_.TakeLog();
  EXPECT_LT(IndexOf(log, "thread end"), IndexOf(log, "unmap 0xB4200000"));
  EXPECT_LT(IndexOf(log, "interrupt 26 unbound"), IndexOf(log, "close (unnamed)"));
  EXPECT_EQ(Filter(log, "unmap").size(), 3u);
  const auto c = sim_.counters();
  EXPECT_EQ(c.live_windows + c.live_events + c.live_threads, 0);
  EXPECT_EQ(c.bad_accesses, 0);
  EXPECT_EQ(c.event_closed_while_bound, 0);

  sim_.TakeWire();
  EXPECT_EQ(driver_.Init(), kDeviceContext);
  EXPECT_EQ(sim_.TakeWire(), "R 94 93");
  driver_.Deinit();
}

// ------------------------------------------------------------- the port

// One byte per transmitter-empty: the first byte after the reset pulse goes at once,
// every further byte after one 1 ms sleep, and none is written while one is still going.
TEST_F(DriverTest, BytesArePacedOnTheTransmitterEmptyBit) {
  ASSERT_EQ(driver_.Init(), kDeviceContext);
  sim_.TakeWire();
  const int sleeps = sim_.counters().one_ms_sleeps;
  ASSERT_TRUE(Call(35));
  std::istringstream wire(sim_.TakeWire());
  const auto bytes =
      std::count_if(std::istream_iterator<std::string>(wire), std::istream_iterator<std::string>(),
                    [](const std::string& t) { return t != "R"; });
  EXPECT_EQ(bytes, 30);
  EXPECT_EQ(sim_.counters().one_ms_sleeps - sleeps, bytes - 1);
  EXPECT_EQ(sim_.counters().uart.transmit_overruns, 0);
  EXPECT_EQ(sim_.counters().uart.garbled, 0);
  driver_.Deinit();
}

class ParityController : public DriverTest {
 protected:
  static HandheldConfig WithErrors() {
    HandheldConfig c;
    c.controller.parity_errors = true;
    return c;
  }
  ParityController() : DriverTest(WithErrors()) {}
};

// Every report comes after a 0x04 with a parity error and a 0x13 with a framing error;
// taken in, either would derail the parser.
// Time passes during the calls: a byte wrongly taken in leaves a call unanswered, and its
// time-out then ends it.
TEST_F(ParityController, BytesWithLineErrorsAreDropped) {
  std::uint32_t context = 0;
  WhileTimePasses([&] { context = driver_.Init(); });
  ASSERT_EQ(context, kDeviceContext);
  auto touch = OpenEvent(kTouchEventName);
  auto keyboard = OpenEvent(kKeyboardEventName);
  ASSERT_TRUE(touch && keyboard);
  std::uint8_t in[16] = {};
  bool ok = false;
  WhileTimePasses([&] { ok = Call(19, 0, in); });
  ASSERT_TRUE(ok) << "code 19 unanswered: a byte with a line error was taken in";
  EXPECT_EQ(in[0], 0x90);
  EXPECT_EQ(in[1], 0x02);
  sim_.Key();
  Settle();
  ManualClock clock;
  EXPECT_EQ(keyboard->Wait(Millis(0), clock), NamedEvent::WaitResult::kSignaled);
  EXPECT_EQ(touch->Wait(Millis(0), clock), NamedEvent::WaitResult::kTimeout);
  EXPECT_EQ(driver_.core().touch(), TouchSample{});
  EXPECT_EQ(sim_.counters().acks_with_data, 0);  // each interrupt drained whole
  driver_.Deinit();
}

// ------------------------------------------------------------- events

TEST_F(DriverTest, TouchAndKeysSignalTheNamedEventsOtherProcessesOpen) {
  ASSERT_EQ(driver_.Init(), kDeviceContext);
  auto touch = OpenEvent(kTouchEventName);
  auto keyboard = OpenEvent(kKeyboardEventName);
  ASSERT_TRUE(touch && keyboard);
  platform::SystemClock real;  // a limit only a broken driver reaches
  ManualClock still;

  sim_.Touch(0x0102, 0x0304);
  EXPECT_EQ(touch->Wait(Millis(5000), real), NamedEvent::WaitResult::kSignaled);
  EXPECT_EQ(touch->Wait(Millis(0), still), NamedEvent::WaitResult::kTimeout);  // auto-reset
  std::uint8_t sample[8] = {};
  ASSERT_TRUE(Call(4, 0, sample));
  EXPECT_EQ(std::vector<std::uint8_t>(sample, sample + 6),
            (std::vector<std::uint8_t>{0x02, 0x01, 0x04, 0x03, 100, 0}));

  sim_.Release();
  EXPECT_EQ(touch->Wait(Millis(5000), real), NamedEvent::WaitResult::kSignaled);
  EXPECT_EQ(driver_.core().touch().state, 0);

  sim_.Key();
  EXPECT_EQ(keyboard->Wait(Millis(5000), real), NamedEvent::WaitResult::kSignaled);
  EXPECT_EQ(touch->Wait(Millis(0), still), NamedEvent::WaitResult::kTimeout);
  driver_.Deinit();
}

// ------------------------------------------------------------- power

TEST_F(DriverTest, PowerHandlersCallNoSystemService) {
  ASSERT_EQ(driver_.Init(), kDeviceContext);
  auto touch = OpenEvent(kTouchEventName);
  ASSERT_TRUE(touch);
  sim_.Touch(5, 6);
  Settle();
  ManualClock still;
  ASSERT_EQ(touch->Wait(Millis(0), still), NamedEvent::WaitResult::kSignaled);
  ASSERT_TRUE(Call(1));  // the transmitter is still busy with it
  sim_.TakeWire();
  sim_.TakeLog();

  sim_.RunPowerHandler([&] { driver_.PowerDown(); });
  EXPECT_EQ(sim_.TakeWire(), "92");
  EXPECT_EQ(sim_.TakeLog(),
            (std::vector<std::string>{"fixed 12104(4, 1000)", "fixed 12005(26, 4)"}));
  EXPECT_EQ(driver_.core().touch(), (TouchSample{5, 6, 0}));
  EXPECT_EQ(touch->Wait(Millis(0), still), NamedEvent::WaitResult::kTimeout);
  EXPECT_FALSE(sim_.PortProgrammed());  // lost in sleep

  sim_.RunPowerHandler([&] { driver_.PowerUp(); });
  EXPECT_EQ(sim_.TakeLog(), (std::vector<std::string>{"fixed 12413(4, 4)", "fixed 12004(26, 4)"}));
  EXPECT_TRUE(sim_.PortProgrammed());
  const auto c = sim_.counters();
  EXPECT_EQ(c.services_in_power_handler, 0);
  EXPECT_EQ(c.fixed_controls, 4);
  EXPECT_EQ(c.uart.transmit_overruns, 0);

  EXPECT_EQ(sim_.TakeWire(), "");  // no resend on resume
  EXPECT_TRUE(Call(19));           // the controller woke with the platform's power-on
  driver_.Deinit();
}

// ------------------------------------------------------------- waiting for replies

class SlowController : public DriverTest {
 protected:
  static HandheldConfig Slow() {
    HandheldConfig c;
    c.controller.reply_delay = Millis(50);
    return c;
  }
  SlowController() : DriverTest(Slow()) {}
};

TEST_F(SlowController, RepliesWithinTheTimeOutAnswerAndSilenceFails) {
  WhileTimePasses([&] { ASSERT_EQ(driver_.Init(), kDeviceContext); });
  std::uint8_t in[16] = {};
  bool ok = false;
  WhileTimePasses([&] { ok = Call(14, 2, in); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(in[0], 0x70);
  EXPECT_EQ(in[1], 0x01);
  sim_.TakeWire();

  sim::ControllerConfig silent;
  silent.silent = true;
  sim_.SetControllerConfig(silent);
  WhileTimePasses([&] { ok = Call(19, 0, in); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(sim_.TakeWire().substr(0, 5), "90 R ");
  driver_.Deinit();
}

// ------------------------------------------------------------- many clients

// Clients call at once; the command lock keeps every command whole on the wire and every
// reply with its query. (Run under the thread sanitizer too.)
TEST_F(DriverTest, ManyClientsNeverInterleaveOnTheWire) {
  ASSERT_EQ(driver_.Init(), kDeviceContext);
  sim_.TakeWire();
  constexpr int kClients = 4;
  constexpr int kRounds = 25;
  std::atomic<int> bad_replies{0};
  std::vector<std::thread> clients;
  for (int k = 1; k <= kClients; ++k) {
    clients.emplace_back([&, k] {
      for (int i = 0; i < kRounds; ++i) {
        std::uint8_t in[16] = {}, out[16] = {};
        std::uint32_t returned = 0;
        const auto p = static_cast<std::uint32_t>(k);
        if (!driver_.IoControl(31, in, p, out, p, &returned)) ++bad_replies;
        if (!driver_.IoControl(19, in, 0, out, 0, &returned) || in[0] != 0x90 || in[1] != 0x02)
          ++bad_replies;
        if (!driver_.IoControl(4, in, 0, out, 0, &returned)) ++bad_replies;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(bad_replies.load(), 0);

  std::istringstream wire(sim_.TakeWire());
  const std::vector<std::string> t{std::istream_iterator<std::string>(wire),
                                   std::istream_iterator<std::string>()};
  int raw = 0, queries = 0;
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == "90") {
      ++queries;
      i += 1;
    } else {
      ASSERT_TRUE(t[i] == "16" && i + 2 < t.size() && t[i + 1] == t[i + 2] && t[i + 1] >= "01" &&
                  t[i + 1] <= "04")
          << "interleaved at byte " << i;
      ++raw;
      i += 3;
    }
  }
  EXPECT_EQ(raw, kClients * kRounds);
  EXPECT_EQ(queries, kClients * kRounds);
  EXPECT_EQ(sim_.counters().uart.transmit_overruns, 0);
  driver_.Deinit();
}

}  // namespace
}  // namespace tovix::kvb
