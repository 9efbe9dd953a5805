/*
 * Checks how a thrown exception becomes a numeric fatal code, how that code is printed, that one
 * report alone claims the error box, and how a message box style picks its caption. CodeOf throws
 * each sample and passes the caught exception to FatalCodeOf. The claim outlasts a single call, so
 * its test resets it before and after.
 */
#include "appcore/fatal_error.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/reg_key.h"
#include "platform/user_exception.h"
#include "profiles/registry_failure.h"
#include "winframe/message_box_style.h"

namespace tovix::app {
namespace {

// E is deduced from the argument, so the throw keeps the sample's own type, even a plain int.
template <class E>
int CodeOf(E e) {
  try {
    throw e;
  } catch (...) {
    return FatalCodeOf(std::current_exception());
  }
}

TEST(FatalError, HandlerConventionMapsExceptionsToCodes) {
  EXPECT_EQ(CodeOf(std::bad_alloc()), 20);
  EXPECT_EQ(CodeOf(platform::UserException("entry point missing")), 90);
  EXPECT_EQ(CodeOf(profiles::RegistryFailure("write failed")), 90);  // a user exception too
  EXPECT_EQ(CodeOf(std::runtime_error("other")), 10);
  EXPECT_EQ(CodeOf(42), 10);
}

TEST(FatalError, CodeHasTwoDigits) {
  EXPECT_EQ(FormatFatalCode(5), "05");
  EXPECT_EQ(FormatFatalCode(30), "30");
}

TEST(FatalError, OnlyTheFirstReportShowsTheBox) {
  ResetErrorReportedForTesting();
  EXPECT_FALSE(ErrorReported());
  EXPECT_TRUE(ClaimErrorReport());
  EXPECT_FALSE(ClaimErrorReport());
  EXPECT_TRUE(ErrorReported());
  ResetErrorReportedForTesting();
}

TEST(MessageBoxCaption, ComesFromTheIconBits) {
  // A style without icon bits gains the warning icon in shown, as kMbOkCancel does; one that has
  // an icon comes back unchanged.
  struct Case {
    MessageBoxStyle style;
    int caption;
    MessageBoxStyle shown;
  };
  const Case cases[] = {
      {kMbYesNo | kMbIconQuestion, kStrCaptionConfirmation, kMbYesNo | kMbIconQuestion},
      {kMbIconWarning, kStrCaptionConfirmation, kMbIconWarning},  // 0x30 has bit 0x20
      {kMbIconInformation, kStrCaptionInformation, kMbIconInformation},
      {kMbIconError, kStrCaptionError, kMbIconError},
      {kMbOk, kStrCaptionWarning, kMbIconWarning},
      {kMbOkCancel, kStrCaptionWarning, kMbOkCancel | kMbIconWarning},
  };
  for (const auto& c : cases) {
    const CaptionChoice choice = ChooseCaption(c.style);
    EXPECT_EQ(choice.caption_id, c.caption) << c.style;
    EXPECT_EQ(choice.style, c.shown) << c.style;
  }
}

}  // namespace
}  // namespace tovix::app
