// The General Information page on a fake sheet: what it shows of a snapshot, what it hides,
// the radio buttons and their switch check on the manual clock, and the number label.
#include <QAccessible>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "adapter/link_status.h"
#include "appcore/fatal_error.h"
#include "pages/general_page.h"
#include "pages/number_label.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "tests/app/qtest_cleanup.h"
#include "tests/app/qtest_registry.h"
#include "tests/pages/fake_page_host.h"
#include "winframe/dialog_builder.h"
#include "winframe/message_box.h"
#include "winframe/ui_blocking.h"

namespace tovix::pages::testing {
namespace {

using namespace adapter::valid;
using adapter::LinkStatus;

// Two spaces, not an empty string: a value the page blanks compares equal to this, while the
// profile name under the wireless service's control is expected to be truly empty.
const QString kBlank = QStringLiteral("  ");

// Everything of the two status boxes.
const int kStatusBox[] = {1031, 1032, 1033, 1034, 1035, 1036, 1048, 1049, 1050, 1051, 1064};
// The regulatory domain text 1187 and the radio buttons 1029 and 1030 are in neither list, so a
// check that both boxes are hidden says nothing about them.
const int kNetworkBox[] = {1040, 1041, 1042, 1043, 1044, 1045, 1046,
                           1047, 1052, 1053, 1054, 1055, 1056, 1057};

// One activated page with its fake sheet and process facts. The facts and the rights source are
// process-wide and the destructor of ProcessFacts clears them, so two fixtures must not overlap; a
// test that needs several lets each end before the next begins.
class GeneralPageFixture {
 public:
  // Activates the page once, as a sheet would before the first refresh. This call is the single
  // sizing that activationSizesTheSheetToThePage counts.
  GeneralPageFixture() { page.OnSetActive(); }

  void Update(const LinkStatus& s) { page.UpdateStatus(info, s); }
  QString Text(int id) const { return Label(id)->text(); }
  QLabel* Label(int id) const { return qobject_cast<QLabel*>(frame::DialogItem(&page, id)); }
  QRadioButton* Radio(int id) const {
    return qobject_cast<QRadioButton*>(frame::DialogItem(&page, id));
  }
  // Asks isHidden rather than isVisible because most tests never show the page: a child of an
  // unshown window is not visible even when the page has chosen to show it.
  bool Shown(int id) const { return !frame::DialogItem(&page, id)->isHidden(); }
  // Returns the ids still shown, in the order of the list, so an empty result means that the whole
  // box is hidden. Taking the array by reference lets N follow the list when ids are added.
  template <std::size_t N>
  QList<int> ShownOf(const int (&ids)[N]) const {
    QList<int> shown;
    for (const int id : ids)
      if (Shown(id)) shown << id;
    return shown;
  }
  // Advances the manual clock and delivers the timers' messages.
  void Advance(int ms) {
    host.clock.Advance(platform::Millis(ms));
    // A timer that falls due only posts its message to the page. Without this delivery the switch
    // check would still be waiting when the test reads its count.
    QCoreApplication::sendPostedEvents();
  }

  // The order of these members matters. ProcessFacts keeps a pointer to os, and the page uses
  // host, so each is declared before its user; destruction runs backwards, ending the page first
  // and clearing the rights source before os goes.
  FakeOs os;
  ProcessFacts facts{os};
  FakePageHost host;
  adapter::AdapterInfo info;
  CGeneralPage page{host};
};

class GeneralPageTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { app::testing::ResetSharedState(); }

  void aConnectedLinkShowsEveryValue() {
    GeneralPageFixture f;
    f.Update(ConnectedLink(45));
    // The snapshot carries the channel as a frequency in MHz. In the 2.4 GHz band channel n lies
    // at 2407 + 5n, so 2437 gives channel 6, padded to two places, and 2.437GHz.
    QCOMPARE(f.Text(1050), QString("B/ 6/2.437GHz"));
    QCOMPARE(f.Text(1048), QString("11Mbps"));
    QCOMPARE(f.Text(1049), QString("5Mbps"));
    QCOMPARE(f.Text(1051), QString("45"));
    // The name comes from the host's default selection, not from the snapshot, which knows only
    // the SSID "OpenAir".
    QCOMPARE(f.Text(1052), QString("Office"));
    QCOMPARE(f.Text(1053), QString("AccessPoint"));
    QCOMPARE(f.Text(1054), QString("OpenAir"));
    QCOMPARE(f.Text(1055), QString("Enable"));
    QCOMPARE(f.Text(1056), QString("1,234"));
    QCOMPARE(f.Text(1057), QString("5,678,901"));
    QCOMPARE(f.Text(1187), QString("DOMAIN 0x40"));
    QVERIFY(f.Radio(1029)->isChecked());
    QVERIFY(!f.Label(1064)->pixmap().isNull());
    QCOMPARE(f.ShownOf(kStatusBox).size(), std::size(kStatusBox));
    QCOMPARE(f.ShownOf(kNetworkBox).size(), std::size(kNetworkBox));
    QVERIFY(f.Radio(1029)->isEnabled());
  }

  void theRssiChoosesTextAndIconLevel() {
    const struct {
      std::int32_t rssi;
      // The upper end of a step belongs to the lower level: 20 is still level 1 and 21 is level 2,
      // 50 is level 4 and 51 is level 5. An RSSI of 0 on an infrastructure link still counts as a
      // signal, with level 1 rather than 0.
      int level;
    } cases[] = {{50, 4}, {51, 5}, {20, 1}, {21, 2}, {0, 1}};
    for (const auto& c : cases) {
      GeneralPageFixture f;
      f.Update(ConnectedLink(c.rssi));
      QCOMPARE(f.Text(1051), QString::number(c.rssi));
      QCOMPARE(f.host.icon_levels.back(), c.level);
      QVERIFY(f.Shown(1040));
    }
  }

  void withoutSignalTheRssiIsDashesAndTheNetworkBoxHides() {
    // Three ways to have no signal: the RSSI's validity bit is missing, the media state is valid
    // but not 0, or the media state is 0 but its own validity bit is cleared.
    LinkStatus no_rssi = ConnectedLink(45);
    no_rssi.validityD = 0;
    LinkStatus not_connected = ConnectedLink(45);
    not_connected.mediaConnectStatus = 1;
    LinkStatus state_unknown = ConnectedLink(45);
    state_unknown.validityA &= ~kMediaConnect;
    for (const LinkStatus& s : {no_rssi, not_connected, state_unknown}) {
      GeneralPageFixture f;
      // A good snapshot first, so that the second one has to hide a box already shown and replace
      // a real RSSI.
      f.Update(ConnectedLink(45));
      f.Update(s);
      QCOMPARE(f.Text(1051), QString("--"));
      QCOMPARE(f.host.icon_levels.back(), 0);
      QCOMPARE(f.ShownOf(kNetworkBox), QList<int>{});
      QCOMPARE(f.ShownOf(kStatusBox).size(), std::size(kStatusBox));
    }
  }

  void withTheRadioOffOnlyTheRadioGroupShows() {
    GeneralPageFixture f;
    f.Update(ConnectedLink(45));
    f.host.radio_on = false;
    // Counted before the second refresh, to show that the page asks for no new icon while the
    // radio is off.
    const int icons = static_cast<int>(f.host.icon_levels.size());
    f.Update(ConnectedLink(45));
    QCOMPARE(f.ShownOf(kStatusBox), QList<int>{});
    QCOMPARE(f.ShownOf(kNetworkBox), QList<int>{});
    QVERIFY(f.Shown(1029) && f.Shown(1030));
    QVERIFY(f.Radio(1030)->isChecked());
    QVERIFY(f.Radio(1029)->isEnabled() && f.Radio(1030)->isEnabled());
    // The values are blanked; the RSSI text and the icon keep theirs.
    QCOMPARE(f.Text(1050), kBlank);
    QCOMPARE(f.Text(1054), kBlank);
    QCOMPARE(f.Text(1056), QString("0"));
    QCOMPARE(f.Text(1051), QString("45"));
    QCOMPARE(static_cast<int>(f.host.icon_levels.size()), icons);
  }

  void anUnusableAdapterHidesTheStatusAndDisablesTheButtons() {
    GeneralPageFixture f;
    f.Update(ConnectedLink(45));
    // The fake sheet also answers the radio question with 0 once it is unusable, so disabled
    // buttons are what sets this case apart from a radio that is merely off.
    f.host.usable = false;
    f.Update(ConnectedLink(45));
    QCOMPARE(f.ShownOf(kStatusBox), QList<int>{});
    QCOMPARE(f.ShownOf(kNetworkBox), QList<int>{});
    QVERIFY(!f.Radio(1029)->isEnabled() && !f.Radio(1030)->isEnabled());
  }

  void withoutARecordTheRadioReadsOffAndTheNameIsBlank() {
    GeneralPageFixture f;
    f.Update(ConnectedLink(45));
    // The host's radio_on stays true here; the Off reading comes from the missing record alone.
    f.host.selection.reset();
    f.Update(ConnectedLink(45));
    QCOMPARE(f.Text(1052), kBlank);
    QVERIFY(f.Radio(1030)->isChecked());
    QCOMPARE(f.ShownOf(kStatusBox), QList<int>{});
  }

  void theRadioButtonsFollowRightsServiceAndConnecting() {
    // The first row meets every condition, and each later row breaks just one, so a failure points
    // to the condition the page ignored.
    const struct {
      bool administrator, in_control, busy, enabled;
    } cases[] = {{true, true, false, true},
                 {false, true, false, false},
                 {true, false, false, false},
                 {true, true, true, false}};
    for (const auto& c : cases) {
      GeneralPageFixture f;
      // Set after the page was built and activated, so the page must take the rights into account
      // at the refresh.
      f.os.administrator = c.administrator;
      f.host.manager_in_control = c.in_control;
      f.host.network_busy = c.busy;
      f.Update(ConnectedLink(45));
      QCOMPARE(f.Radio(1029)->isEnabled(), c.enabled);
      QCOMPARE(f.Radio(1030)->isEnabled(), c.enabled);
    }
    // With the radio off a connection in the making does not lock the buttons.
    GeneralPageFixture f;
    f.host.radio_on = false;
    f.host.network_busy = true;
    f.Update(ConnectedLink(45));
    QVERIFY(f.Radio(1029)->isEnabled());
  }

  void whileTheWirelessServiceControlsTheAdapterTheNameIsEmpty() {
    GeneralPageFixture f;
    f.host.manager_in_control = false;
    f.Update(ConnectedLink(45));
    // A null QString equals any empty text but not kBlank, so this fails if the name is merely
    // blanked.
    QCOMPARE(f.Text(1052), QString());
    QVERIFY(!f.Radio(1029)->isEnabled() && !f.Radio(1030)->isEnabled());
  }

  void theProfileNameComesFromTheIndexAndANegativeIndexKeepsIt() {
    GeneralPageFixture f;
    // The two names differ so that the test can tell them apart: the last one is shown and "Stale"
    // is not.
    f.host.selection = PageHost::ProfileSelection{1, "Stale", "Office"};
    f.Update(ConnectedLink(45));
    QCOMPARE(f.Text(1052), QString("Office"));
    // Must run on the same page as the refresh above, because the expected "Office" is the text
    // left from it.
    f.host.selection = PageHost::ProfileSelection{-1, "", ""};
    f.Update(ConnectedLink(45));
    QCOMPARE(f.Text(1052), QString("Office"));
  }

  void invalidValuesShowBlanksAndAnInvalidCounterShowsZero() {
    GeneralPageFixture f;
    LinkStatus s = ConnectedLink(45);
    // The counter keeps its value 5678901 and loses only its validity bit, so showing 0 proves
    // that the page looks at the bit.
    s.validityA &= ~kRcvOk;
    s.validityB = 0;
    s.validityE = 0;
    f.Update(s);
    QCOMPARE(f.Text(1057), QString("0"));
    QCOMPARE(f.Text(1056), QString("1,234"));
    for (const int id : {1048, 1049, 1050, 1053, 1054, 1055}) QCOMPARE(f.Text(id), kBlank);
  }

  void aPeerToPeerPartnerWithRssiZeroShowsDashes() {
    GeneralPageFixture f;
    LinkStatus s = ConnectedLink(0);
    s.networkType = 1;
    s.encryptionAlg = 0;
    f.Update(s);
    QCOMPARE(f.Text(1053), QString("Peer-to-Peer"));
    QCOMPARE(f.Text(1051), QString("--"));
    QCOMPARE(f.Text(1055), QString("Disable"));
    // The same RSSI of 0 now shows as a number: the dashes belong to network type 1, not to the
    // value 0 in general.
    s.networkType = 2;  // no mode the page knows
    f.Update(s);
    QCOMPARE(f.Text(1053), kBlank);
    QCOMPARE(f.Text(1051), QString("0"));
  }

  void ssidBytesOutsidePrintableAsciiShowAsDots() {
    GeneralPageFixture f;
    LinkStatus s = ConnectedLink(45);
    // Holds both ends of the printable range, the space (0x20) and the tilde (0x7E), which stay,
    // and the tab, 0xE9 and 0x7F, which each become one dot.
    s.ssidText = std::string("Open\tAir\xE9~ ") + '\x7F';
    f.Update(s);
    QCOMPARE(f.Text(1054), QString("Open.Air.~ ."));
  }

  void aSnapshotWithoutDataBlanksTheValues() {
    GeneralPageFixture f;
    f.Update(ConnectedLink(45));
    LinkStatus none;
    f.Update(none);
    QCOMPARE(f.Text(1050), kBlank);
    QCOMPARE(f.Text(1048), kBlank);
    QCOMPARE(f.Text(1057), QString("0"));
    QCOMPARE(f.Text(1051), QString("45"));
  }

  void theFocusFollowsTheRadioState() {
    GeneralPageFixture f;
    f.page.show();
    // A widget has the focus only in an active window, so the focus checks need the page shown and
    // activated first.
    QVERIFY(QTest::qWaitForWindowActive(&f.page));
    f.Update(ConnectedLink(45));
    f.Radio(1030)->setFocus();
    QVERIFY(f.Radio(1030)->hasFocus());
    f.Update(ConnectedLink(45));
    QVERIFY(f.Radio(1029)->hasFocus());
  }

  void onSwitchesTheRadioAndChecksTheSwitchTwoSecondsLater() {
    GeneralPageFixture f;
    // Starts with the radio off so that the click is a real change. The fake's SwitchRadio then
    // sets radio_on itself.
    f.host.radio_on = false;
    f.Update(ConnectedLink(45));
    f.Radio(1029)->click();
    QCOMPARE(f.host.switches, std::vector<bool>{true});
    QVERIFY(f.Radio(1029)->isChecked());
    // Stops one millisecond short of the 2000 the check waits, so the next single step pins the
    // exact moment.
    f.Advance(1999);
    QCOMPARE(f.host.switch_checks, 0);
    f.Advance(1);
    QCOMPARE(f.host.switch_checks, 1);
    f.Advance(10000);  // one shot
    QCOMPARE(f.host.switch_checks, 1);
  }

  // The switch check falls due while a long step of the sheet waits: it runs once the wait
  // has ended, as the sheet's own messages do, not inside the step.
  void theSwitchCheckWaitsForTheEndOfAWait() {
    GeneralPageFixture f;
    f.host.radio_on = false;
    f.Update(ConnectedLink(45));
    f.Radio(1029)->click();
    // Starts at -1 so that a probe that never ran is not mistaken for a count of 0.
    int during = -1;
    frame::UiBlocking::Run([&] {
      f.host.clock.Advance(platform::Millis(2000));
      // Posted after the timer's message: once it runs, the page has had that message.
      std::atomic<bool> delivered{false};
      // The queued call runs on the application's thread while the step spins here, so the step
      // must be on another thread. Spinning until delivered is set also keeps the captured locals
      // alive for the call.
      QMetaObject::invokeMethod(
          qApp, [&] { during = f.host.switch_checks, delivered = true; }, Qt::QueuedConnection);
      while (!delivered) std::this_thread::yield();
    });
    QCOMPARE(during, 0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(f.host.switch_checks, 1);
  }

  void onWhenAlreadyOnAndOffWhenAlreadyOffDoNothing() {
    GeneralPageFixture f;
    f.Update(ConnectedLink(45));
    f.Radio(1029)->click();
    QCOMPARE(f.host.switches, std::vector<bool>{});
    // No timer pending means that the click did not even schedule a switch check.
    QCOMPARE(f.host.clock.PendingTimers(), std::size_t{0});

    f.Radio(1030)->click();
    QCOMPARE(f.host.switches, std::vector<bool>{false});
    QVERIFY(f.Radio(1030)->isChecked());
    QCOMPARE(f.host.clock.PendingTimers(), std::size_t{0});  // no check after Off
    f.Radio(1030)->click();
    QCOMPARE(f.host.switches, std::vector<bool>{false});
  }

  // A screen reader checks a radio button by its Toggle action, which clicks nothing.
  void theToggleActionOfAssistiveTechnologySwitchesOnceEachWay() {
    GeneralPageFixture f;
    f.Update(ConnectedLink(45));
    // A failed QVERIFY inside the lambda returns only from the lambda, and the checks after each
    // toggle then catch the missing switch.
    const auto toggle = [&f](int id) {
      QAccessibleInterface* button = QAccessible::queryAccessibleInterface(f.Radio(id));
      QVERIFY(button != nullptr && button->actionInterface() != nullptr);
      button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    toggle(1030);
    QCOMPARE(f.host.switches, std::vector<bool>{false});
    QVERIFY(f.Radio(1030)->isChecked() && !f.Radio(1029)->isChecked());
    f.Update(ConnectedLink(45));  // the page's own check of the buttons switches nothing
    toggle(1029);
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    QCOMPARE(f.host.switches, (std::vector<bool>{false, true}));
    QVERIFY(f.Radio(1029)->isChecked() && !f.Radio(1030)->isChecked());
    f.Update(ConnectedLink(45));
    QCOMPARE(f.host.switches, (std::vector<bool>{false, true}));
  }

  void activationSizesTheSheetToThePage() {
    GeneralPageFixture f;
    QCOMPARE(f.host.sizings, 1);
    QCOMPARE(f.page.width(), frame::DialogItem(&f.page, 1169)->width());
  }

  void thePacketCountsAreNumberLabels() {
    GeneralPageFixture f;
    for (const int id : {1056, 1057}) {
      // A count of one shows that the number label is the only widget with this id, with no plain
      // label beside it.
      QCOMPARE(f.page.findChildren<QWidget*>(QString::number(id)).size(), 1);
      QVERIFY(dynamic_cast<CNumberLabel*>(frame::DialogItem(&f.page, id)) != nullptr);
    }
  }

  void anAbandonedOperationIsFatal90ThePagesWay() {
    // Whether an error was reported is process-wide, so it is reset before the test and again
    // after it.
    app::ResetErrorReportedForTesting();
    std::vector<frame::MessageBoxRequest> boxes;
    // The hook holds a reference to boxes and answers OK without opening a window. It stays in
    // place until the fixture's block has ended and is removed before boxes goes.
    frame::SetMessageBoxHook([&](const frame::MessageBoxRequest& r) {
      boxes.push_back(r);
      return frame::kIdOk;
    });
    {
      GeneralPageFixture f;
      // Makes the host's IsManagerInControl throw in the middle of the refresh. The page must turn
      // this into one box and then tell the sheet its status and ask it to close, in that order.
      f.host.service_library_missing = true;
      f.Update(ConnectedLink(45));
      QCOMPARE(boxes.size(), std::size_t{1});
      QCOMPARE(boxes[0].text,
               resources::FormatMessage(resources::LoadString(resources::kStrFatalError), {"90"}));
      QCOMPARE(boxes[0].caption, QString::fromUtf8("エラー"));
      QCOMPARE(f.host.sent, (std::vector<std::uint32_t>{frame::UM_STATUS, frame::WM_CLOSE}));
      // The next refresh is not locked out by the one that failed.
      f.host.service_library_missing = false;
      f.Update(ConnectedLink(45));
      QCOMPARE(f.Text(1054), QString("OpenAir"));
    }
    frame::SetMessageBoxHook({});
    app::ResetErrorReportedForTesting();
  }

  void numberFormatting_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Spaces around the text are trimmed and leading zeros dropped. Spaces alone give 0, but an
    // empty text stays empty. The first sign decides and further ones are skipped: "--5" gives -5
    // and "+-0012" gives 12. Text with a comma passes ungrouped, while letters, inner spaces and a
    // non-ASCII digit give an empty text.
    const char* rows[][2] = {
        {"1234567", "1,234,567"},
        {"000123", "123"},
        {"  ", "0"},
        {"-1000", "-1,000"},
        {"+77", "77"},
        {"12a", ""},
        {"1,5", "1,5"},
        {"", ""},
        {" 42 ", "42"},
        {"999", "999"},
        {"1000", "1,000"},
        {"0", "0"},
        {"100000", "100,000"},
        {"4294967295", "4,294,967,295"},
        {" 1,5 ", "1,5"},
        {"--5", "-5"},
        {"+-0012", "12"},
        {"1 2", ""},
        {"\xd9\xa3", ""},
    };
    // The brackets in the row name keep the empty and the space-only rows apart in the test's
    // output.
    for (const auto& row : rows)
      QTest::addRow("[%s]", row[0]) << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1]);
  }
  void numberFormatting() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(FormatNumberText(text), shown);
    // The label must give the same result as the function, and its text() returns the formatted
    // text, not what was set.
    CNumberLabel label(nullptr);
    label.setText(text);
    QCOMPARE(label.text(), shown);
  }
};

}  // namespace
}  // namespace tovix::pages::testing

using tovix::pages::testing::GeneralPageTest;
TOVIX_REGISTER_QTEST(GeneralPageTest)

#include "general_page_qtest.moc"
