// The General Information page inside the real main sheet, on a simulated machine: the
// link the card makes shows up on the page, and the page's "On" with the hardware switch
// off warns two seconds later.
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "tests/app/app_fixture.h"
#include "tests/app/qtest_cleanup.h"
#include "tests/app/qtest_registry.h"
#include "winframe/dialog_builder.h"

namespace tovix::app::testing {

using namespace frame;  // the app builds its windows from the frame
namespace {

QString Text(QWidget* page, int id) {
  return qobject_cast<QLabel*>(DialogItem(page, id))->text();
}

QRadioButton* Radio(QWidget* page, int id) {
  return qobject_cast<QRadioButton*>(DialogItem(page, id));
}

class GeneralPageSheetTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { ResetSharedState(); }

  void theCardsLinkShowsOnThePage() {
    AppFixture::Options o;
    o.real_logic = true;
    AppFixture f(o);
    QVERIFY(f.Start());
    QWidget* page = f.sheet()->general_page();
    QTRY_COMPARE_WITH_TIMEOUT((f.Polls(1), Text(page, 1054)), QString("OpenAir"), 5000);
    QCOMPARE(Text(page, 1050), QString("B/ 6/2.437GHz"));
    QCOMPARE(Text(page, 1053), QString("AccessPoint"));
    QCOMPARE(Text(page, 1052), QString("Default"));
    QVERIFY(Radio(page, 1029)->isChecked());
    QVERIFY(!DialogItem(page, 1040)->isHidden());
    QVERIFY(!DialogItem(page, 1064)->isHidden());
  }

  void onWithTheHardwareSwitchOffWarnsTwoSecondsLater() {
    AppFixture::Options o;
    o.real_logic = true;
    o.description = MachineDescription();
    o.description["adapters"][0]["hardware_switch"] = "off";
    AppFixture f(o);
    QVERIFY(f.Start());
    QWidget* page = f.sheet()->general_page();
    QTRY_VERIFY_WITH_TIMEOUT((f.Polls(1), Radio(page, 1030)->isChecked()), 5000);
    QVERIFY(Radio(page, 1029)->isEnabled());

    Radio(page, 1029)->click();
    QVERIFY(f.Polls(1));  // the driver still reports the radio off
    QVERIFY(f.boxes.empty());
    QVERIFY(f.Polls(2));
    QCOMPARE(f.BoxTexts(), QStringList{resources::LoadString(resources::kStrRadioSwitchOff)});
  }
};

}  // namespace
}  // namespace tovix::app::testing

using tovix::app::testing::GeneralPageSheetTest;
TOVIX_REGISTER_QTEST(GeneralPageSheetTest)

#include "general_page_sheet_qtest.moc"
