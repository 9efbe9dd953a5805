/*
 * Checks the pipe's request parsing, number formatting and command handling on their own, with no
 * socket or client. Each request text goes straight to a PipeCommands object on the test's thread,
 * which reads and changes the flags of a FakeSheet and calls its actions. The tests then compare
 * two things: the reply text, and the sheet's list of actions, which grows through a whole test
 * and so also shows order and absence. Replies start with a status number padded to ten
 * characters, sometimes followed by a second number or by a tab and text.
 */
#include "pipe/pipe_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "pipe/pipe_status.h"
#include "platform/clock.h"
#include "tests/pipe/fake_sheet.h"

namespace tovix::pipe {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Numbers;

class PipeCommandsTest : public ::testing::Test {
 protected:
  // Runs both halves of a request, so that work put off until the reply is out, such as Exit, has
  // also been done when a test looks at Calls().
  PipeReply Serve(std::string_view request) {
    PipeReply reply = commands_.Serve(request);
    commands_.AfterReply(reply);
    return reply;
  }
  std::vector<std::string> Calls() { return sheet_.Calls(); }

  platform::ManualClock clock_;
  // The sheet's own server is never started here, so tests may set its state directly from their
  // thread. It must stay declared before commands_, which is built on a reference to it.
  testing::FakeSheet sheet_{clock_, PipeNames{}};
  PipeCommands commands_{sheet_};
};

TEST(PipeFormat, NumbersAreRightAlignedInTenCharacters) {
  EXPECT_EQ(FormatNumber(0), "         0");
  EXPECT_EQ(FormatNumber(268435457), " 268435457");
  EXPECT_EQ(FormatNumber(-1), "        -1");
}

TEST(PipeRequestParse, CodeArgumentAndFieldsWithoutEmptyOnes) {
  PipeRequest r;
  ASSERT_TRUE(ParseRequest("004\t\tname\t\t3\t", r));
  EXPECT_EQ(r.code, "004");
  EXPECT_EQ(r.argument, "\t\tname\t\t3\t");
  EXPECT_THAT(r.fields, ElementsAre("name", "3"));
  // Reusing r shows that fields left from the previous parse are cleared.
  ASSERT_TRUE(ParseRequest("001", r));
  EXPECT_THAT(r.fields, IsEmpty());
  EXPECT_FALSE(ParseRequest("00", r));
}

TEST(PipeRequestParse, DecimalIsDigitsOnlyAndSaturates) {
  // Starts at a value no case expects, so a parse that succeeds without writing would show.
  std::uint64_t v = 7;
  EXPECT_TRUE(ParseDecimal("0012", v));
  EXPECT_EQ(v, 12u);
  EXPECT_TRUE(ParseDecimal("99999999999999999999999", v));
  EXPECT_EQ(v, UINT64_MAX);
  for (const char* bad : {"", "-1", "+1", " 1", "1 ", "0x10", "abc"}) {
    EXPECT_FALSE(ParseDecimal(bad, v)) << bad;
  }
}

// The second number adds up bits: 2 is in every case, 4 follows the radio, and 8 appears for
// coexistence 0 with generation 80 or 96, but not 64 or -1. So radio on, 80 and 0 give 2 + 4 + 8 =
// 14.
TEST_F(PipeCommandsTest, StateReportsRadioAndWhoControlsTheAdapter) {
  struct Case {
    bool radio;
    int generation;
    int coexistence;
    std::int32_t bits;
  } cases[] = {
      {true, 80, 1, 6}, {false, 80, 1, 2}, {true, 80, 0, 14},
      {true, 64, 0, 6}, {true, -1, 0, 6},  {false, 96, 0, 10},
  };
  for (const Case& c : cases) {
    sheet_.state.radio_on = c.radio;
    sheet_.state.windows_generation = c.generation;
    sheet_.state.coexistence = c.coexistence;
    EXPECT_EQ(Serve("001").text, Numbers(0, c.bits)) << c.generation << " " << c.coexistence;
    EXPECT_EQ(Serve("001\tignored\tfields").text, Numbers(0, c.bits));
  }
  EXPECT_THAT(Calls(), IsEmpty());
}

// A refusal is the status alone, without a second number. 4294967296 is 2^32, one more than 32
// bits hold, and must not wrap round to 0, which would be a valid request to end.
TEST_F(PipeCommandsTest, BadRequestsAreRefusedWithoutAction) {
  for (const char* request : {"",
                              "0",
                              "05",
                              "009",
                              "000",
                              "1",
                              "abc",
                              "005",
                              "005\t6\t7",
                              "005\tabc",
                              "005\t-6",
                              "005\t4294967296",
                              "004\tx",
                              "004\tx\t-1",
                              "004\tx\tthree",
                              "004\tx\t3\t4",
                              "002",
                              "002\t",
                              "002\ta\tb",
                              "003",
                              "003\ta\tb"}) {
    EXPECT_EQ(Serve(request).text, FormatNumber(268435458)) << request;
  }
  EXPECT_EQ(Serve(std::string(1024, '1')).text, FormatNumber(268435458));
  EXPECT_THAT(Calls(), IsEmpty());  // in particular no Exit for a garbled "005"
}

// The second number is the length of the name actually returned, not the limit asked for: a limit
// of 1023 still gives 6.
TEST_F(PipeCommandsTest, AdapterNameIsCutToTheLimit) {
  EXPECT_EQ(Serve("004\tname\t3").text, Numbers(0, 3) + "\tABC");
  EXPECT_EQ(Serve("004\tname\t6").text, Numbers(0, 6) + "\tABCDEF");
  EXPECT_EQ(Serve("004\tname\t1023").text, Numbers(0, 6) + "\tABCDEF");
  EXPECT_EQ(Serve("004\tname\t0").text, Numbers(0, 0) + "\t");
  EXPECT_EQ(Serve("004\tname\t99999999999999999999").text, Numbers(0, 6) + "\tABCDEF");
  // With no adapter the length is 0, yet the tab stays.
  sheet_.state.adapter_name.reset();
  EXPECT_EQ(Serve("004\tname\t3").text, Numbers(0, 0) + "\t");
}

TEST_F(PipeCommandsTest, SetStateSwitchesTheRadioAndEndsAfterTheReply) {
  sheet_.state.radio_on = false;
  PipeReply reply = Serve("005\t6");
  EXPECT_EQ(reply.text, FormatNumber(0));
  EXPECT_FALSE(reply.exit_after);
  EXPECT_THAT(Calls(), ElementsAre("RadioOn"));

  reply = Serve("005\t0");
  EXPECT_EQ(reply.text, FormatNumber(0));
  EXPECT_TRUE(reply.exit_after);
  EXPECT_THAT(Calls(), ElementsAre("RadioOn", "RadioOff", "Exit"));
}

// With a usable adapter, 14 would switch the radio on and 2 would switch it off.
TEST_F(PipeCommandsTest, SetStateLeavesAnUnusableAdapterAlone) {
  sheet_.state.usable = false;
  sheet_.state.radio_on = false;
  Serve("005\t14");
  sheet_.state.radio_on = true;
  sheet_.state.coexistence = 0;
  Serve("005\t2");
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(PipeCommandsTest, SetStateHandsOverOnlyFromWindowsXpOn) {
  Serve("005\t14");  // radio on already, this program in control
  EXPECT_THAT(Calls(), ElementsAre("Hand"));
  // The fake's hand-over set coexistence to 0, which is why 6, lacking bit 8, now takes control
  // back.
  Serve("005\t6");
  EXPECT_THAT(Calls(), ElementsAre("Hand", "Take"));
  sheet_.state.windows_generation = 64;
  Serve("005\t14");
  EXPECT_THAT(Calls(), ElementsAre("Hand", "Take"));
}

TEST_F(PipeCommandsTest, ExportTakesTheWholeArgumentText) {
  EXPECT_EQ(Serve("002/tmp/a b.reg").text, FormatNumber(0));
  // A tab after the code is still one field, and then the file name begins with it.
  EXPECT_EQ(Serve("002\t/tmp/x.reg").text, FormatNumber(0));
  sheet_.export_settings = [](const std::string&) { return false; };
  EXPECT_EQ(Serve("002/nowhere/x.reg").text, FormatNumber(268435460));
  EXPECT_THAT(Calls(),
              ElementsAre("Export /tmp/a b.reg", "Export \t/tmp/x.reg", "Export /nowhere/x.reg"));
}

TEST_F(PipeCommandsTest, ImportAnswersWithTheImportStatus) {
  sheet_.import_settings = [](const std::string& file) {
    return file == "bad" ? kStatusFormatError : kStatusDone;
  };
  // Unlike export, import drops the tab before the file name, as the recorded calls show; "003bad"
  // works without one.
  EXPECT_EQ(Serve("003\t/tmp/in.reg").text, FormatNumber(0));
  EXPECT_EQ(Serve("003bad").text, FormatNumber(268435463));
  // Why, after the status, for a refusal only.
  sheet_.import_refusal = "the store selects no profile it holds";
  EXPECT_EQ(Serve("003bad").text,
            FormatNumber(268435463) + "\tthe store selects no profile it holds");
  // The refusal text is still set here, but a successful import must not carry it.
  EXPECT_EQ(Serve("003\t/tmp/in.reg").text, FormatNumber(0));
  EXPECT_THAT(Calls(),
              ElementsAre("Import /tmp/in.reg", "Import bad", "Import bad", "Import /tmp/in.reg"));
}

TEST_F(PipeCommandsTest, AnExceptionWhileServingIsAnOtherFailure) {
  // The exception must not leave Serve: the client still gets a status.
  sheet_.export_settings = [](const std::string&) -> bool { throw std::runtime_error("boom"); };
  EXPECT_EQ(Serve("002/tmp/x").text, FormatNumber(268435465));
}

}  // namespace
}  // namespace tovix::pipe
