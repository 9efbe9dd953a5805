/*
 * Checks how ComputePlatformFacts turns an operating system's answers into the facts the program
 * works with. Each test fills in a FakeOs and looks at the result computed from it. The scaling
 * functions take no such object: they read the facts last installed with SetPlatformFacts, so
 * their test installs a new set for each row.
 */
#include "appcore/platform_facts.h"

#include <gtest/gtest.h>

namespace tovix::app {
namespace {

using platform::OsVersionInfo;

class FakeOs : public platform::OsFacts {
 public:
  std::uint32_t version = 0;
  OsVersionInfo info;
  bool ex_works = true;
  bool plain_works = true;
  int dpi = 96;
  bool multibyte = false;

  std::uint32_t GetVersion() const override { return version; }
  // The size passed in tells the two structure forms apart, and each has its own switch for
  // failing. On failure `out` stays as it was.
  bool GetVersionEx(std::uint32_t size, OsVersionInfo* out) const override {
    if ((size == platform::kOsVersionInfoExSize && !ex_works) ||
        (size == platform::kOsVersionInfoSize && !plain_works))
      return false;
    *out = info;
    return true;
  }
  std::string WindowsDirectory() const override { return "C:\\WINDOWS"; }
  std::string DriverDirectory() const override { return "C:\\WINDOWS\\system32\\drivers"; }
  platform::WinError CheckAdministrator(bool* granted) const override {
    *granted = true;
    return platform::kErrorSuccess;
  }
  int DisplayDpi() const override { return dpi; }
  std::uint32_t AnsiCodePage() const override { return multibyte ? 932 : 1252; }
  bool MultibyteCodePage() const override { return multibyte; }
  int TimeZoneBiasMinutes() const override { return 0; }
};

struct GenerationCase {
  std::uint32_t platform_id, major, minor;
  const char* csd;
  int expected;
};

TEST(WindowsGeneration, FollowsTheVersionTable) {
  constexpr std::uint32_t k9x = platform::kVerPlatformWin32Windows;
  constexpr std::uint32_t kNt = platform::kVerPlatformWin32Nt;
  // The suffix counts only for certain versions: B or C lifts 4.0 from 0 to 1 and A lifts 4.10
  // from 16 to 17, but B leaves 4.10 at 16.
  const GenerationCase cases[] = {
      {k9x, 4, 0, "", 0},     {k9x, 4, 0, " A", 0},
      {k9x, 4, 0, " B", 1},   {k9x, 4, 0, " C", 1},
      {k9x, 4, 10, "", 16},   {k9x, 4, 10, " A ", 17},
      {k9x, 4, 10, " B", 16}, {k9x, 4, 90, " ", 32},
      {k9x, 4, 20, "", -1},   {k9x, 5, 0, "", -1},
      {kNt, 3, 51, "", 48},   {kNt, 4, 0, "Service Pack 6", 48},
      {kNt, 5, 0, "", 64},    {kNt, 5, 1, "Service Pack 1", 80},
      {kNt, 5, 2, "", -1},    {kNt, 6, 0, "", -1},
      {0, 3, 10, "", -1},
  };
  for (const auto& c : cases) {
    FakeOs os;
    os.info.platform_id = c.platform_id;
    os.info.major = c.major;
    os.info.minor = c.minor;
    os.info.csd_version = c.csd;
    EXPECT_EQ(ComputePlatformFacts(os).WindowsGeneration, c.expected)
        << c.platform_id << " " << c.major << "." << c.minor << " '" << c.csd << "'";
  }
}

TEST(WindowsGeneration, FallsBackToThePlainStructureAndToZero) {
  FakeOs os;
  os.info = {4, 0, 1381, platform::kVerPlatformWin32Nt, "Service Pack 3"};
  os.ex_works = false;  // NT 4.0 before Service Pack 6
  EXPECT_EQ(ComputePlatformFacts(os).WindowsGeneration, 48);
  os.plain_works = false;
  // With both forms refused the result is 0, not the -1 of an unlisted version.
  EXPECT_EQ(ComputePlatformFacts(os).WindowsGeneration, 0);
}

TEST(PlatformFacts, FamilyAndNt4ComeFromGetVersion) {
  FakeOs os;
  os.version = 0x0A280105;  // XP: build 2600, 5.1
  auto f = ComputePlatformFacts(os);
  EXPECT_TRUE(f.IsNtFamily);
  EXPECT_FALSE(f.IsNt4);
  os.version = 0x05650004;  // NT 4.0
  f = ComputePlatformFacts(os);
  EXPECT_TRUE(f.IsNtFamily);
  EXPECT_TRUE(f.IsNt4);
  // The low byte is the major version and the next one the minor, 0x0A = 10. Major 4 is also that
  // of NT 4.0, so IsNt4 must depend on the high bit too.
  os.version = 0xC0000A04;  // 98: high bit set, major 4
  f = ComputePlatformFacts(os);
  EXPECT_FALSE(f.IsNtFamily);
  EXPECT_FALSE(f.IsNt4);
}

struct ScaleCase {
  int dpi;
  bool multibyte;
  int v, length, text_length;
};

TEST(DisplayScale, ScalesLengthsAndTruncates) {
  // Text lengths divide by 95, or by 110 for a multibyte code page, instead of 100. At 97 dpi the
  // percentage is 9700 / 96 = 101, so 401 gives 40501 / 100 = 405 and 40501 / 95 = 426. At 100 %
  // the division must be skipped, or 8 * 100 / 110 would give 7.
  const ScaleCase cases[] = {
      {96, false, 8, 8, 8},       {96, true, 8, 8, 8},         // exactly 100 %: unchanged
      {120, false, 8, 10, 10},    {120, true, 8, 10, 9},       // 125 %: 8*125/95, 8*125/110
      {144, false, 28, 42, 44},   {72, false, 380, 285, 300},  // 150 %, 75 %
      {97, false, 401, 405, 426},                              // 101 %
  };
  for (const auto& c : cases) {
    FakeOs os;
    os.dpi = c.dpi;
    os.multibyte = c.multibyte;
    SetPlatformFacts(ComputePlatformFacts(os));
    EXPECT_EQ(DisplayScalePercent(), c.dpi * 100 / 96);
    EXPECT_EQ(ScaleLength(c.v), c.length) << c.dpi;
    EXPECT_EQ(ScaleTextLength(c.v), c.text_length) << c.dpi << " " << c.multibyte;
  }
  // The installed facts outlive the test, so the defaults go back in.
  SetPlatformFacts({});
}

}  // namespace
}  // namespace tovix::app
