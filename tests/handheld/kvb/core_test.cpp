// The core over a fake link to the simulated controller: bytes on the wire, the settings
// memory, replies and their time-outs, on a manual clock.
#include "handheld/kvb/core.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "tests/handheld/kvb/fake_link.h"

namespace tovix::kvb {
namespace {

using platform::ManualClock;

// The re-send of the settings as they stand after start-up.
constexpr const char* kResend =
    "R 02 03 03 11 14 01 50 64 51 7D 2F 30 60 41 80 42 80 44 80 48 80 80 00 00 82 FF FF 1B 1C "
    "1D";

// The lengths often carry the argument itself, not a buffer size: {11, 0x05, 0x20} passes a mask
// in in_len and a level in out_len.
struct Step {
  std::uint32_t code;
  std::uint32_t in_len = 0;
  std::uint32_t out_len = 0;
};

// Everything a test can observe of one call; took is time on the manual clock, so pauses and
// time-outs compare exactly.
struct Outcome {
  bool ok = false;
  std::array<std::uint8_t, 16> in{};
  std::array<std::uint8_t, 16> out{};
  std::uint32_t returned = 0;
  Millis took{0};
  std::string wire;
};

class CoreTest : public ::testing::Test {
 protected:
  // The link needs the core attached before Start, which already exchanges bytes with the
  // controller. Taking the wire afterwards drops the start-up bytes, so a test sees only what its
  // own calls send.
  void SetUp() override {
    link_.Attach(core_);
    core_.Start();
    link_.TakeWire();
  }

  // A client's call: buffers as long as any result, filled with 0xEE to show what changed.
  Outcome Call(Step s, std::vector<std::uint8_t> in_bytes = {}) {
    Outcome o;
    o.in.fill(0xEE);
    o.out.fill(0xEE);
    // in_bytes may hold 16 bytes at most, the size of the array it is copied into.
    std::copy(in_bytes.begin(), in_bytes.end(), o.in.begin());
    const Millis start = clock_.Now();
    // The buffers are 16 bytes whatever the lengths say. Code 15 is called with in_len 0x1234, so
    // the core must not treat such a length as room it may touch.
    o.ok = core_.IoControl(s.code, o.in.data(), s.in_len, o.out.data(), s.out_len, &o.returned);
    o.took = clock_.Now() - start;
    // Taking the wire empties it, so the next call starts with a blank record.
    o.wire = link_.TakeWire();
    return o;
  }

  // Changes the current configuration, not a default one, so several changes within a test add up.
  void Controller(const std::function<void(sim::ControllerConfig&)>& change) {
    sim::ControllerConfig c = link_.controller().config();
    change(c);
    link_.controller().set_config(c);
  }

  // Declared in order of dependence: the link uses the clock and the core uses the link. The link
  // learns of the core only in SetUp, because the core does not exist yet when the link is built.
  ManualClock clock_;
  FakeLink link_{clock_};
  Core core_{link_};
};

// Takes ints so that the lists need no casts; a value above 0xFF would silently lose its high
// bits.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> v;
  for (const int b : list) v.push_back(static_cast<std::uint8_t>(b));
  return v;
}

// ------------------------------------------------------------- codes without a reply

struct SettingCase {
  // The name becomes part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  std::vector<Step> steps;
  const char* wire;
  // Applies the expected changes to a copy of the settings as they stand after start-up. Whatever
  // it leaves alone must stay unchanged in the core as well.
  std::function<void(Settings&)> remembered;
};

class SettingCodes : public CoreTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(SettingCodes, SendTheirBytesAndRememberTheirSettings) {
  const SettingCase& c = GetParam();
  Settings want = core_.settings();
  c.remembered(want);
  std::string wire;
  for (const Step& s : c.steps) {
    const Outcome o = Call(s);
    EXPECT_TRUE(o.ok) << "code " << s.code;
    EXPECT_EQ(o.in[0], 0xEE) << "no result, nothing written";
    // A space goes in only between two non-empty parts, so codes that send nothing, such as 33 and
    // 34, leave no stray blanks.
    wire += (wire.empty() || o.wire.empty() ? "" : " ") + o.wire;
  }
  EXPECT_EQ(wire, c.wire);
  EXPECT_EQ(core_.settings(), want);
}

// Most arguments are cut to their low byte on the wire: 0x144 goes out as 44 and 0x109 as 09. Code
// 15 is different and sends two bytes, the high one first.
INSTANTIATE_TEST_SUITE_P(
    Codes, SettingCodes,
    ::testing::Values(
        SettingCase{"code11_sets_the_levels_of_its_mask",
                    {{11, 0x05, 0x20}},
                    "45 20",
                    [](Settings& s) {
                      // Mask 0x05 has bits 0 and 2 set, so levels 0 and 2 change and the other two
                      // keep their 0x80 from start-up.
                      s.levels = {0x20, 0x80, 0x20, 0x80};
                    }},
        SettingCase{"code15_sends_the_whole_input_length",
                    {{15, 0x1234}},
                    "80 12 34",
                    [](Settings& s) { s.value80 = 0x1234; }},
        SettingCase{"code3_sends_without_remembering", {{3, 7}}, "03 07", [](Settings&) {}},
        SettingCase{"modes", {{1}, {5}, {2}}, "01 10 02", [](Settings& s) { s.mode_b = true; }},
        SettingCase{"values",
                    {{12, 0x33}, {13, 0x144}, {22, 0x55}},
                    "51 33 50 44 14 55",
                    [](Settings& s) {
                      // Memory keeps the byte that was sent, so code 13's 0x144 is remembered as
                      // 0x44.
                      s.value51 = 0x33;
                      s.value50 = 0x44;
                      s.value14 = 0x55;
                    }},
        SettingCase{"channels",
                    {{9, 0x03}, {10, 0x04}, {8, 0x01}, {10, 0x02}},
                    "33 64 21 62",
                    [](Settings& s) {
                      // Code 9 sets bits 0 and 1, code 8 clears bit 0, and code 10 with 0x02 takes
                      // bit 1 out of set_mask as it adds it to alternate_mask. That leaves 0x00 in
                      // the one and 0x04 | 0x02 = 0x06 in the other.
                      s.set_mask = 0x00;
                      s.alternate_mask = 0x06;
                    }},
        SettingCase{
            "flag81", {{16, 0x42}, {18}}, "81 42 82 FF", [](Settings& s) { s.value81 = 0x42; }},
        SettingCase{"code17",
                    {{17}},
                    "81 FF",
                    [](Settings& s) {
                      // Code 17 stores 0xFF and raises flag81. In the case before, code 18 leaves
                      // flag81 as it was after start-up but keeps the 0x42 stored by code 16.
                      s.value81 = 0xFF;
                      s.flag81 = true;
                    }},
        SettingCase{"masks",
                    {{27, 0x06}, {26, 0x02}, {28, 0x05}, {29, 0x01}},
                    "1F 1A 1D 1D",
                    [](Settings& s) {
                      // Codes 27 and 28 add bits, 26 and 29 take them away: X is 0x06 less 0x02, Y
                      // is 0x05 less 0x01, and both end at 0x04.
                      s.mask_x = 0x04;
                      s.mask_y = 0x04;
                    }},
        // A set adds to the bits already set; a clear of bits not set keeps the others.
        SettingCase{"masks_add_up",
                    {{27, 0x02}, {27, 0x04}, {26, 0x01}, {28, 0x01}, {28, 0x04}, {29, 0x02}},
                    "1B 1F 1B 1D 1C 1F",
                    [](Settings& s) {
                      // X is 0x02 | 0x04 and Y is 0x01 | 0x04; the clears of 0x01 in X and 0x02 in
                      // Y find nothing to remove.
                      s.mask_x = 0x06;
                      s.mask_y = 0x05;
                    }},
        SettingCase{"plain_commands", {{21}, {31, 7, 0x109}}, "15 16 07 09", [](Settings&) {}},
        SettingCase{"exclusive_mode_off_again", {{33}, {34}}, "", [](Settings&) {}}),
    [](const auto& test) { return std::string(test.param.name); });

// The same pause turns up as the last 10 ms of a resend that sends 81.
TEST_F(CoreTest, Code16PausesTenMillisecondsAfterItsBytes) {
  EXPECT_EQ(Call({16, 1}).took, Millis(10));
}

// ------------------------------------------------------------- ResendSettings

TEST_F(CoreTest, Code9ThenCode35ResendsTheChannelsAndKeepsTheSetMask) {
  // Against kResend only 30 becomes 31. The 2F before it is code 8's byte with all four mask bits,
  // and sending it must not empty set_mask in memory, or the set channel would be lost.
  Call({9, 0x01});
  const Outcome o = Call({35});
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.wire,
            "R 02 03 03 11 14 01 50 64 51 7D 2F 31 60 41 80 42 80 44 80 48 80 80 00 00 82 FF FF "
            "1B 1C 1D");
  EXPECT_EQ(core_.settings().set_mask, 0x01);
}

TEST_F(CoreTest, ResendSendsEverySettingFromMemoryAndChangesNone) {
  // Gives the settings values that differ from those after start-up, so a resend that fell back on
  // a default would show on the wire.
  for (const Step& s : std::vector<Step>{{1},
                                         {3, 7},
                                         {5},
                                         {22, 9},
                                         {13, 1},
                                         {12, 2},
                                         {9, 0x05},
                                         {10, 0x02},
                                         {11, 0x0C, 0x33},
                                         {15, 0xABCD},
                                         {16, 0x42},
                                         {27, 0x06},
                                         {28, 0x0C}})
    ASSERT_TRUE(Call(s).ok);
  const Settings before = core_.settings();
  const Outcome o = Call({35});
  // 03 goes out with its own 3, not code 3's 7; X = 06, Y = 0C.
  EXPECT_EQ(o.wire,
            "R 01 03 03 10 14 09 50 01 51 02 2F 35 62 41 80 42 80 44 33 48 33 80 AB CD 81 42 FB "
            "1F 1C 1F");
  // 50 and 20 ms belong to the reset pulse. The last 10 are code 16's pause, due here because the
  // resend sends 81 42; kResend sends 82 FF instead and takes only 70 ms.
  EXPECT_EQ(o.took, Millis(50 + 20 + 10));
  EXPECT_EQ(core_.settings(), before);
}

// ------------------------------------------------------------- failures

class FailingCodes : public CoreTest, public ::testing::WithParamInterface<std::uint32_t> {};

// The lengths 3 and 4 describe usable buffers, so the failure comes from the code alone, and the
// 0xEE bytes show that neither buffer was written.
TEST_P(FailingCodes, UndefinedCodesFailAfterAFullResend) {
  const Settings before = core_.settings();
  const Outcome o = Call({GetParam(), 3, 4});
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.wire, kResend);
  EXPECT_EQ(o.in[0], 0xEE);
  EXPECT_EQ(o.out[0], 0xEE);
  EXPECT_EQ(core_.settings(), before);
}

// The values sit at the edges of the defined codes: 0 before 1, 24 between 23 and 25, 36 after 35,
// and the two neighbours of 12300.
INSTANTIATE_TEST_SUITE_P(Codes, FailingCodes,
                         ::testing::Values(0u, 24u, 36u, 100u, 12299u, 12301u, 0xFFFFFFFFu));

// A missing buffer for a result fails the code before anything is asked of the controller.
TEST_F(CoreTest, AMissingResultBufferFailsBeforeSending) {
  for (const std::uint32_t code : {4u, 7u, 14u, 19u, 20u, 23u, 25u, 30u}) {
    EXPECT_FALSE(core_.IoControl(code, nullptr, 0, nullptr, 0, nullptr)) << code;
    // A query byte before the R would show that the buffer was checked too late.
    EXPECT_EQ(link_.TakeWire(), kResend) << code;
  }
  // Code 32 delivers its result through the output buffer, so here the input is valid and only the
  // output is missing.
  std::array<std::uint8_t, 4> raw{0xC1, 0x00};
  EXPECT_FALSE(core_.IoControl(32, raw.data(), 2, nullptr, 1, nullptr));
  EXPECT_EQ(link_.TakeWire(), kResend);
}

// ------------------------------------------------------------- codes with a reply

struct QueryCase {
  const char* name;
  Step step;
  std::vector<std::uint8_t> in_bytes;
  const char* wire;
  std::vector<std::uint8_t> result;  // at the start of the input buffer (code 32: output)
};

class QueryCodes : public CoreTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryCodes, DeliverTheReportsValue) {
  const QueryCase& c = GetParam();
  const Outcome o = Call(c.step, c.in_bytes);
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.wire, c.wire);
  // The simulated controller answers at once unless a delay is configured, so an answered query
  // takes no time on the manual clock.
  EXPECT_EQ(o.took, Millis(0));
  const auto& buffer = c.step.code == 32 ? o.out : o.in;
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + c.result.size()), c.result);
  // The byte after the result must be untouched, which catches a result written too wide. It also
  // means a result here must be shorter than the 16-byte buffer.
  EXPECT_EQ(buffer[c.result.size()], 0xEE);
}

// The byte that completes a request need not equal the byte sent: code 14 sends 73 and is
// completed by 0x70. Read low byte first, the result of code 19 is 0x0290 widened to four bytes,
// so its two zeros are part of the result.
INSTANTIATE_TEST_SUITE_P(
    Codes, QueryCodes,
    ::testing::Values(
        QueryCase{"code7", {7}, {}, "13", Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})},
        QueryCase{"code14_completed_by_0x70", {14, 0x03}, {}, "73", Bytes({0x70, 0x01, 0, 0})},
        QueryCase{"code19", {19}, {}, "90", Bytes({0x90, 0x02, 0, 0})},
        QueryCase{"code20", {20}, {}, "94", Bytes({0x94, 0x03})},
        QueryCase{"code23", {23}, {}, "93", Bytes({0x93})},
        QueryCase{"code25_completed_by_0xA0", {25, 0x05}, {}, "A5", Bytes({0xA5})},
        QueryCase{"code30", {30, 0x09}, {}, "15 09", Bytes({0x51})},
        QueryCase{"code32_raw", {32, 3, 1}, Bytes({0xC2, 0x01, 0x02}), "C2 01 02", Bytes({0x18})}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CoreTest, Code20ReadsAController91AfterTheFirstTimeOut) {
  Controller([](auto& c) {
    c.answers_94 = false;
    c.value91 = 0x23;
  });
  const Outcome o = Call({20});
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.wire, "94 91");
  // Only the unanswered 94 costs a time-out; 91 is answered at once.
  EXPECT_EQ(o.took, Core::kQueryTimeout);
  // The nibbles of 0x23 go to separate bytes: 2 becomes the high byte and 3 the low byte, which is
  // stored first.
  EXPECT_EQ(o.in[0], 0x03);  // 0x0203
  EXPECT_EQ(o.in[1], 0x02);
}

TEST_F(CoreTest, Code32ReportsTheReportThatCompletedIt) {
  Controller([](auto& k) { k.raw_reply = 0x1A; });
  EXPECT_EQ(Call({32, 1, 1}, Bytes({0xC0})).out[0], 0x1A);
}

struct TimeoutCase {
  Step step;
  std::vector<std::uint8_t> in_bytes;
  const char* sent;
  // The wait alone, without the time of the resend that follows.
  Millis took;
};

class SilentController : public CoreTest, public ::testing::WithParamInterface<TimeoutCase> {};

// A reply that never comes: FALSE after the time-out, a full resend, the result buffers
// untouched.
TEST_P(SilentController, FailsAfterItsTimeOutAndResends) {
  const TimeoutCase& c = GetParam();
  Controller([](auto& k) { k.silent = true; });
  const Outcome o = Call(c.step, c.in_bytes);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.wire, std::string(c.sent) + " " + kResend);
  EXPECT_EQ(o.took, c.took + Millis(50 + 20));  // the resend's reset pulse after it
  EXPECT_EQ(c.step.code == 32 ? o.out[0] : o.in[0], 0xEE);
}

// Code 20 waits 200 ms for 94 and another 200 for 91, hence 400. Code 32 has a much longer limit
// of its own.
INSTANTIATE_TEST_SUITE_P(
    Codes, SilentController,
    ::testing::Values(TimeoutCase{{19}, {}, "90", Millis(200)},
                      TimeoutCase{{20}, {}, "94 91", Millis(400)},
                      TimeoutCase{{30, 1}, {}, "15 01", Millis(200)},
                      TimeoutCase{{32, 2, 1}, Bytes({0xC1, 0x05}), "C1 05", Millis(2000)}));

// The limit is inclusive: an answer after exactly 200 ms still counts, one after 201 does not.
TEST_F(CoreTest, AReplyTooLateForItsQueryFails) {
  Controller([](auto& k) { k.reply_delay = Millis(201); });
  EXPECT_FALSE(Call({19}).ok);
  Controller([](auto& k) { k.reply_delay = Millis(200); });
  EXPECT_TRUE(Call({19}).ok);
}

// The expected id stays after a request; a report of that id arriving later must not
// answer the next request with its stale value.
TEST_F(CoreTest, AReportLeftOverFromBeforeDoesNotAnswerTheNextQuery) {
  ASSERT_TRUE(Call({19}).ok);
  // Delivered while no request is waiting. The controller is then silenced, so this old report is
  // the only thing that could complete the next query.
  link_.FromController({0x90, 0x12, 0x34});
  Controller([](auto& k) { k.silent = true; });
  EXPECT_FALSE(Call({19}).ok);
}

TEST_F(CoreTest, StartAsksForTheVersionsAndSetsTheLevels) {
  struct Case {
    std::function<void(sim::ControllerConfig&)> controller;
    const char* wire;
  };
  // When 94 goes unanswered, 91 is tried in its place. When that fails too, Start gives up without
  // asking 93.
  for (const Case& c :
       {Case{[](auto&) {}, "94 93"}, Case{[](auto& k) { k.answers_94 = false; }, "94 91 93"},
        Case{[](auto& k) { k.silent = true; }, "94 91"}}) {
    // Each case needs a fresh core, because the fixture's own has already been started in SetUp;
    // the configuration has to be in place before Start sends its first byte.
    ManualClock clock;
    FakeLink link(clock);
    Core core(link);
    link.Attach(core);
    sim::ControllerConfig k;
    c.controller(k);
    link.controller().set_config(k);
    core.Start();
    EXPECT_EQ(link.TakeWire(), c.wire);  // failures resend nothing
    // The levels are set even with a silent controller. No 41 80 shows on the wire, so start-up
    // only remembers them, and a later resend sends them.
    EXPECT_EQ(core.settings().levels, (std::array<std::uint8_t, 4>{0x80, 0x80, 0x80, 0x80}));
  }
}

// ------------------------------------------------------------- exclusive mode

TEST_F(CoreTest, ExclusiveModeRefusesAllButRawSendsUntilCode34) {
  ASSERT_TRUE(Call({33}).ok);
  // Even 33 itself and the undefined 24 are refused with an empty wire, while outside this mode an
  // undefined code causes a full resend.
  for (const std::uint32_t code : {1u, 19u, 33u, 35u, 24u, 12300u}) {
    const Outcome o = Call({code, 12});
    EXPECT_FALSE(o.ok) << code;
    EXPECT_EQ(o.wire, "") << code;
  }
  EXPECT_TRUE(Call({32, 1, 1}, Bytes({0xC0})).ok);
  Controller([](auto& k) { k.silent = true; });
  // A raw send that times out still resends the settings, and it does not end exclusive mode.
  EXPECT_EQ(Call({32, 1, 1}, Bytes({0xC0})).wire, std::string("C0 ") + kResend);
  EXPECT_TRUE(core_.exclusive());
  EXPECT_TRUE(Call({34}).ok);
  // The controller is still silent here; code 1 succeeds because it waits for no reply.
  const Outcome o = Call({1});
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.wire, "01");
}

// ------------------------------------------------------------- touch and keys

TEST_F(CoreTest, TouchReportsSetTheSampleAndSignalEachTime) {
  // The report carries its coordinates high byte first, so 01 02 is 0x0102. Code 4 hands them out
  // low byte first, followed by the 100 as two more bytes, six in all.
  link_.FromController({0x04, 0x01, 0x02, 0x03, 0x04});
  EXPECT_EQ(core_.touch(), (TouchSample{0x0102, 0x0304, 100}));
  EXPECT_EQ(link_.touch_signals, 1);
  Outcome o = Call({4});
  EXPECT_EQ(std::vector<std::uint8_t>(o.in.begin(), o.in.begin() + 7),
            Bytes({0x02, 0x01, 0x04, 0x03, 100, 0, 0xEE}));
  // Code 4 answers from the remembered sample and asks nothing of the controller.
  EXPECT_EQ(o.wire, "");

  // The end of a touch keeps the last position and sets only the third field to 0.
  link_.FromController({0x05});
  EXPECT_EQ(core_.touch(), (TouchSample{0x0102, 0x0304, 0}));
  EXPECT_EQ(link_.touch_signals, 2);
  link_.FromController({0x12});
  EXPECT_EQ(link_.keyboard_signals, 1);
  EXPECT_EQ(link_.touch_signals, 2);
}

TEST_F(CoreTest, ASuspendEndsTheTouchWithoutASignal) {
  link_.FromController({0x04, 0x00, 0x10, 0x00, 0x20});
  core_.OnSuspend();
  EXPECT_EQ(core_.touch(), (TouchSample{0x10, 0x20, 0}));
  // Still the one signal from the touch itself; the suspend changes the sample silently.
  EXPECT_EQ(link_.touch_signals, 1);
}

// ------------------------------------------------------------- suspend during a request

// The controller answers 50 ms late; the system suspends while code 19 waits (the
// notice 0x92 puts the controller to sleep and loses its answer) and resumes. After the
// time-out the request goes out again and is answered.
TEST_F(CoreTest, ASuspendWhileCode19WaitsSends0x90AgainBeforeReturning) {
  Controller([](auto& k) { k.reply_delay = Millis(50); });
  // The callback runs inside the wait of the Call below. PowerOn must come last, or the request
  // sent again would meet a sleeping controller.
  link_.DuringNextWait([this] {
    core_.OnSuspend();
    link_.controller().Receive(0x92);
    link_.controller().PowerOn();
  });
  const Outcome o = Call({19});
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.wire, "90 92 90");
  // The lost answer costs the whole first time-out of 200 ms, and the second request is answered
  // after its 50 ms delay.
  EXPECT_EQ(o.took, Core::kQueryTimeout + Millis(50));
  EXPECT_EQ(o.in[0], 0x90);
  EXPECT_EQ(o.in[1], 0x02);
}

// ------------------------------------------------------------- code 12300

TEST_F(CoreTest, Code12300KeepsAWordAndSucceedsWithoutResend) {
  // Builds the 12-byte input: the first four bytes stay zero, the operation stands at offset 4 and
  // the value at offset 8, both low byte first.
  auto words = [](std::uint32_t operation, std::uint32_t value) {
    std::vector<std::uint8_t> b(12);
    for (int i = 0; i < 4; ++i) {
      b[4 + i] = static_cast<std::uint8_t>(operation >> (8 * i));
      b[8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return b;
  };
  // Operation 1 reads the word through returned, here its initial value; operation 2 stores a new
  // one.
  Outcome o = Call({12300, 12}, words(1, 0));
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.returned, 0x00F00F00u);
  EXPECT_EQ(o.wire, "");

  o = Call({12300, 12}, words(2, 0xCAFEF00D));
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.wire, "");
  EXPECT_EQ(Call({12300, 12}, words(1, 0)).returned, 0xCAFEF00Du);

  // Anything else fails like an undefined code.
  EXPECT_EQ(Call({12300, 12}, words(3, 0)).wire, kResend);
  // Eight bytes end before the value at offset 8, so the 1 must not be stored.
  EXPECT_EQ(Call({12300, 8}, words(2, 1)).wire, kResend);
  // Operation 1 has nowhere to put the word without a pointer for returned, so the call fails.
  EXPECT_FALSE(core_.IoControl(12300, words(1, 0).data(), 12, nullptr, 0, nullptr));
  // None of the failed calls has changed the stored word.
  EXPECT_EQ(core_.settings().word12300, 0xCAFEF00Du);
}

}  // namespace
}  // namespace tovix::kvb
