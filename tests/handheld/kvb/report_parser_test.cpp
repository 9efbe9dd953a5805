/*
 * Feeds each row of bytes to a fresh report parser and collects the reports it finishes. They are
 * turned into short text, so that a mismatch with the row's list prints readably. A row must also
 * leave the parser in state 0, so it has to end on a whole report or on bytes the parser skips.
 */
#include "handheld/kvb/report_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tovix::kvb {
namespace {

// "id:value", "04:x,y" for a touch, "13:first..last" for the information block.
std::string Describe(const Report& r) {
  char text[32];
  // An id without a branch of its own gets four digits even for a one-byte value, so 0x91, 0x23
  // reads "91:0023".
  if (r.id == 0x04)
    std::snprintf(text, sizeof text, "04:%04X,%04X", r.value, r.y);
  else if (r.id == 0x13)
    std::snprintf(text, sizeof text, "13:%02X..%02X", r.block.front(), r.block.back());
  else if (r.id == 0x05 || r.id == 0x12 || (r.id >= 0x18 && r.id <= 0x1A))
    std::snprintf(text, sizeof text, "%02X", r.id);
  else
    std::snprintf(text, sizeof text, "%02X:%04X", r.id, r.value);
  return text;
}

struct ParserCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> reports;
};

class ReportParserCases : public ::testing::TestWithParam<ParserCase> {};

TEST_P(ReportParserCases, FinishesTheReportsOfTheTable) {
  ReportParser parser;
  std::vector<std::string> reports;
  // Feed gives a report only with its last byte: 0x90 and 0xAB give nothing, then 0xCD gives
  // "90:ABCD", high byte first.
  for (const std::uint8_t b : GetParam().bytes)
    if (const auto r = parser.Feed(b)) reports.push_back(Describe(*r));
  EXPECT_EQ(reports, GetParam().reports);
  // An unfinished report never reaches the list, so only the state shows one left open.
  EXPECT_EQ(parser.state(), 0);
}

// Row names become test names, so they must differ and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportParserCases,
    ::testing::Values(
        ParserCase{"words",
                   {0x70, 0x12, 0x34, 0x90, 0xAB, 0xCD, 0x94, 0x02, 0x03},
                   {"70:1234", "90:ABCD", "94:0203"}},
        ParserCase{"bytes",
                   {0x91, 0x23, 0x93, 0x07, 0xA0, 0xFF, 0x15, 0x09},
                   {"91:0023", "93:0007", "A0:00FF", "15:0009"}},
        ParserCase{
            "touch_and_release", {0x04, 0x01, 0x02, 0x03, 0x04, 0x05}, {"04:0102,0304", "05"}},
        ParserCase{"single_byte_reports", {0x12, 0x18, 0x19, 0x1A}, {"12", "18", "19", "1A"}},
        ParserCase{
            "information_block", {0x13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {"13:01..0D"}},
        // 0x95 and 0x96 take their byte, even one that would start a report.
        ParserCase{"dropped_bytes", {0x95, 0x04, 0x96, 0x12, 0x05}, {"95:0004", "96:0012", "05"}},
        ParserCase{"bytes_outside_the_table", {0x00, 0x77, 0x92, 0xFF, 0x05}, {"05"}},
        // No time-out: a report cut short is finished by whatever comes next.
        ParserCase{"cut_short", {0x90, 0x12, 0x93, 0x05}, {"90:1293", "05"}},
        ParserCase{"block_swallows_report_ids",
                   {0x13, 0x04, 0x05, 0x12, 0x90, 0x70, 0x13, 0x13, 0x13, 0x13, 0x13, 0x13, 0x13,
                    0x13, 0x12},
                   {"13:04..13", "12"}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tovix::kvb
