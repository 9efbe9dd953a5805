// The string tables through their name column: a named id reads its text in both sets, the
// name never leaks into the text, and lines without a name column (dialogs, menus) are
// read as before.
#include "resources/string_table.h"

#include <gtest/gtest.h>

#include <QString>

#include "resources/string_ids.h"

namespace tovix::resources {
namespace {

class StringTable : public ::testing::Test {
 protected:
  void TearDown() override { SetLanguage(Language::kEnglish); }
};

TEST_F(StringTable, ANamedIdReadsItsTextInBothSets) {
  struct Case {
    Language language;
    int id;
    const char* text;
  };
  const Case cases[] = {
      {Language::kEnglish, kStrCaptionWarning, "Warning"},
      {Language::kEnglish, kStrFatalError,
       "The error (code number : %1) occurred.\n\nThe Wavorin program will be closed."},
      {Language::kEnglish, kStrBlank, "  "},  // spaces only: nothing trimmed
      {Language::kEnglish, kStrChannelLabel1, "1 / 2.412GHz"},
      {Language::kJapanese, kStrAppName, "Wavorin"},
  };
  for (const Case& c : cases) {
    SetLanguage(c.language);
    EXPECT_EQ(LoadString(c.id), QString::fromUtf8(c.text)) << c.id;
  }
}

TEST_F(StringTable, NoTextCarriesItsName) {
  // A text starting with a name means the reader took the wrong column.
  for (Language language : {Language::kEnglish, Language::kJapanese}) {
    SetLanguage(language);
    for (int id : {kStrDriverInfoFailed, kStrCaptionError, kStrTipNotConnected, kStrNoticeRadioOff,
                   kStrChannelLabel165, kStrIpReasonRefused}) {
      const QString text = LoadString(id);
      EXPECT_FALSE(text.isEmpty()) << id;
      EXPECT_FALSE(text.startsWith(u"kStr")) << id;
    }
  }
}

TEST_F(StringTable, DialogLinesHaveNoNameColumn) {
  SetLanguage(Language::kEnglish);
  EXPECT_EQ(DialogText(129), QString("General Information"));
  EXPECT_TRUE(LoadString(99999).isEmpty());
}

}  // namespace
}  // namespace tovix::resources
