// The main sheet's messages, timers and device handling, on the manual clock.
#include <QCloseEvent>
#include <QDialog>
#include <QTest>

#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "tests/app/app_fixture.h"
#include "tests/app/qtest_cleanup.h"
#include "tests/app/qtest_registry.h"
#include "tests/app/registry_fixture.h"

namespace tovix::app::testing {

using namespace frame;  // the app builds its windows from the frame
namespace {

using platform::kDbtDeviceArrival;
using platform::kDbtDeviceRemoveComplete;
using platform::kDbtDevtypDeviceInterface;
using platform::kDbtDevtypDevNode;
using platform::kDbtDevtypNet;
using platform::Millis;

// Drives the sheet the way Windows and the user would, by posted messages, device broadcasts,
// commands and close events, and reads the outcome from page counters, armed timers, tray state
// and message boxes. Each test builds its own AppFixture; Options must be filled before the
// fixture takes them, since they seed the registry or script the fake adapter logic. Timer
// deadlines are reached by advancing the fixture's clock, usually to one millisecond short and
// then over. Tests that count refreshes first stop polling, so that only posted messages count.
void StoreSetting(sim::SimMachine& m, const char* name, std::uint32_t value) {
  platform::HKey key = platform::kNoKey;
  m.system().registry.CreateKey(platform::kHkeyCurrentUser, kSettingsKey, platform::kKeyAllAccess,
                                &key);
  m.system().registry.SetDword(key, name, value);
  m.system().registry.CloseKey(key);
}

// Starts the page's countdown afresh, as a settings change does.
void RestartCountdowns(CMainSheet* sheet) {
  sheet->SetSettings(sheet->GetSettings());
}

// Which of `n` poll-ended messages refreshed the page, as a string of 0 and 1.
QString RefreshPattern(AppFixture& f, int n, const std::function<int()>& refreshes) {
  QString pattern;
  for (int i = 0; i < n; ++i) {
    // Sampled before each post, so one message gives exactly one character even if it refreshes
    // the page more than once. The message must have been handled by the time Post returns.
    const int before = refreshes();
    f.Post(UM_STATUS, 0, kStatusPollEnded);
    pattern += refreshes() > before ? '1' : '0';
  }
  return pattern;
}

class MainSheetTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this after every test function, also when a failed check returned early, so
  // shared state does not leak into the next one. It does not run between the cases of a loop.
  void cleanup() { ResetSharedState(); }

  void pageRefreshFollowsTheStoredPeriods() {
    struct Case {
      std::optional<std::uint32_t> stored;
      QString expected;
    };
    // A stored 0 refreshes on every message and no value on every second one. For 45 the string is
    // 1 + 29 + 1 = 31 characters long: messages 1 and 31 refresh, so 45 acts as a period of 30.
    const Case cases[] = {
        {0u, "1111"},
        {std::nullopt, "1010"},
        {45u, QString("1") + QString(29, '0') + "1"},
    };
    for (const auto& c : cases) {
      AppFixture::Options o;
      // Holds `c` by reference, which is fine because the fixture ends with this pass of the loop,
      // before `c` moves on.
      o.prepare = [&](sim::SimMachine& m) {
        if (c.stored) StoreSetting(m, "disp_interval_time", *c.stored);
      };
      AppFixture f(o);
      QVERIFY(f.Start());
      f.sheet()->StopPolling();  // only the posted messages count
      // Polls during the start may have used up part of a countdown. Restarting makes the first
      // posted message refresh, which is why the patterns begin with 1.
      RestartCountdowns(f.sheet());
      auto* page = f.sheet()->general_page();
      const QString got =
          RefreshPattern(f, static_cast<int>(c.expected.size()), [&] { return page->refreshes(); });
      QCOMPARE(got, c.expected);
    }
  }

  void thirdPageUsesGrpRefreshIntervalAndHiddenWindowsSkip() {
    AppFixture::Options o;
    o.prepare = [](sim::SimMachine& m) { StoreSetting(m, "GrpRefreshInterval", 3); };
    AppFixture f(o);
    QVERIFY(f.Start());
    f.sheet()->StopPolling();
    f.sheet()->tab_control()->setCurrentIndex(2);
    AppFixture::Pump();
    RestartCountdowns(f.sheet());
    auto* page = f.sheet()->option_page();
    // With a period of 3, messages 1 and 4 refresh. The next one is due at message 7, the first of
    // the hidden run below, so a visible page would give "1001" there and the zeros come from
    // hiding alone.
    QCOMPARE(RefreshPattern(f, 6, [&] { return page->refreshes(); }), QString("100100"));
    f.sheet()->OnCommand(2000);  // hidden in the notification area
    QCOMPARE(RefreshPattern(f, 4, [&] { return page->refreshes(); }), QString("0000"));
  }

  void settingsChangesRestartTheCountdowns() {
    AppFixture f;
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    sheet->StopPolling();
    auto* page = sheet->general_page();
    RestartCountdowns(sheet);
    QCOMPARE(RefreshPattern(f, 2, [&] { return page->refreshes(); }), QString("10"));
    SettingsSnapshot s = sheet->GetSettings();
    s.GrpDisplaySpan = 4;
    sheet->SetSettings(s);
    QCOMPARE(RefreshPattern(f, 1, [&] { return page->refreshes(); }), QString("1"));
    // A change of "DataDisplay" refreshes at once, without waiting for a poll.
    const int before = page->refreshes();
    s.DataDisplay = false;
    sheet->SetSettings(s);
    QCOMPARE(page->refreshes(), before + 1);
    // The same SetSettings call carries the flag on to the link context, where false reads as 0.
    QCOMPARE(sheet->link_context().dataDisplay.load(), 0);
  }

  void removalArmsTheTwoSecondTimerAndArrivalSettles() {
    AppFixture f;
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    auto* network = sheet->network_page();
    // The fake loses its adapter and driver before the broadcast is posted, so that the sheet
    // finds nothing when it handles the removal.
    f.logic->present.clear();
    f.logic->driver_loaded = false;
    f.PostDevice(kDbtDeviceRemoveComplete, kDbtDevtypDeviceInterface);
    QCOMPARE(sheet->polling_state(), kPollingStopped);
    QVERIFY(sheet->adapter_names().empty());
    QVERIFY(sheet->timers().IsArmed(kTimerRemoval));
    QCOMPARE(network->list_resets(), 1);
    QVERIFY(!sheet->IsUsable());

    const int refreshes = f.status.count[kStatusPollEnded];
    // The removal timer repeats. Two ticks give two more status messages and two more list resets,
    // on top of the reset done at the removal itself: 1 + 2 = 3.
    f.Advance(Millis(2000));
    f.Advance(Millis(2000));
    QCOMPARE(f.status.count[kStatusPollEnded], refreshes + 2);  // a status refresh every 2 s
    QCOMPARE(network->list_resets(), 3);

    f.logic->present = f.logic->records;
    f.logic->driver_loaded = true;
    // Shown here so that the settle step has something to hide; otherwise the last check of this
    // test would prove nothing.
    sheet->busy().Show(kBusySetupConfirmed);
    // The arrival swaps the removal timer for the arrival timer and restarts polling at once. Only
    // the list refresh waits for the device to settle.
    f.PostDevice(kDbtDeviceArrival, kDbtDevtypDeviceInterface);
    QCOMPARE(sheet->polling_state(), kPollingRunning);
    QVERIFY(!sheet->timers().IsArmed(kTimerRemoval));
    QVERIFY(sheet->timers().IsArmed(kTimerArrival));
    QVERIFY(sheet->IsUsable());
    // 3999 + 1 ms pins the settle time at exactly 4 s.
    f.Advance(Millis(3999));
    QCOMPARE(network->list_refreshes(), 0);
    f.Advance(Millis(1));
    QCOMPARE(network->list_refreshes(), 1);
    QVERIFY(!sheet->timers().IsArmed(kTimerArrival));
    QVERIFY2(!sheet->busy().shown(), "the settle step hides the busy animation");
  }

  void windowsMeSettlesAfterSixSecondsOnDeviceNodes() {
    AppFixture f("me");
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    f.PostDevice(kDbtDeviceRemoveComplete, kDbtDevtypDeviceInterface);  // not a 9x broadcast
    QVERIFY(!sheet->timers().IsArmed(kTimerRemoval));
    f.PostDevice(kDbtDeviceRemoveComplete, kDbtDevtypNet);
    QVERIFY(sheet->timers().IsArmed(kTimerRemoval));
    f.PostDevice(kDbtDeviceArrival, kDbtDevtypDevNode);
    QVERIFY(sheet->timers().IsArmed(kTimerArrival));
    // Four seconds, enough in the default fixture, must not be enough here; the refresh comes by
    // 4000 + 2000 = 6000 ms.
    f.Advance(Millis(4000));
    QCOMPARE(sheet->network_page()->list_refreshes(), 0);
    f.Advance(Millis(2000));
    QCOMPARE(sheet->network_page()->list_refreshes(), 1);
  }

  void resumeRereadsTheAdapterListTenSecondsLater() {
    AppFixture f;
    QVERIFY(f.Start());
    // The start has already listed the adapters, so the test compares against this count and not
    // against zero.
    const int lists = f.logic->CallCount("ListAdapterNames");
    f.Post(WM_POWERBROADCAST, platform::kPbtApmSuspend);
    QVERIFY(!f.sheet()->timers().IsArmed(kTimerResume));
    f.Post(WM_POWERBROADCAST, platform::kPbtApmResumeSuspend);
    QVERIFY(f.sheet()->timers().IsArmed(kTimerResume));
    f.Advance(Millis(9999));
    QCOMPARE(f.logic->CallCount("ListAdapterNames"), lists);
    f.Advance(Millis(1));
    QCOMPARE(f.logic->CallCount("ListAdapterNames"), lists + 1);
    QVERIFY2(!f.sheet()->timers().IsArmed(kTimerResume), "one shot");
  }

  void aFailedEnumerationEmptiesTheList() {
    AppFixture f;
    QVERIFY(f.Start());
    f.logic->enumeration_fails = true;
    f.sheet()->RefreshAdapterList(true);
    QCOMPARE(f.sheet()->adapter_combo()->count(), 0);
    QCOMPARE(f.sheet()->link_context().displayed.validityA, 0u);
  }

  void toggleDisablesWithFiveAttemptsAndEnablesBack() {
    AppFixture::Options o;
    // Four failures are the most a disable can survive: calls 1 to 4 fail and call 5 succeeds. The
    // four pauses between them make the 4 x 200 = 800 ms checked below.
    o.script = [](FakeAdapterLogic& l) { l.disable_failures = 4; };
    AppFixture f(o);
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    QVERIFY(sheet->adapter_present());
    const Millis before = f.clock.Now();
    f.Post(UM_TOGGLE_ADAPTER);
    QCOMPARE(f.logic->CallCount("Disable"), 5);
    QVERIFY2(f.clock.Now() - before >= Millis(800), "200 ms between attempts");
    QVERIFY(!sheet->adapter_present());
    QCOMPARE(sheet->polling_state(), kPollingStopped);
    QVERIFY(f.boxes.empty());

    // The same message now enables, because the sheet no longer counts the adapter as present.
    f.Post(UM_TOGGLE_ADAPTER);
    QCOMPARE(f.logic->CallCount("Enable"), 1);
    QVERIFY(sheet->adapter_present());
    QCOMPARE(sheet->polling_state(), kPollingRunning);
  }

  void fiveFailedDisablesAreFatal32() {
    AppFixture::Options o;
    // One failure more than in the test above uses up all five attempts, so the program reports
    // error 32 and quits.
    o.script = [](FakeAdapterLogic& l) { l.disable_failures = 5; };
    AppFixture f(o);
    QVERIFY(f.Start());
    f.Post(UM_TOGGLE_ADAPTER);
    QCOMPARE(f.BoxTexts(), QStringList{resources::FormatMessage(
                               resources::LoadString(resources::kStrFatalError), {"32"})});
    QCOMPARE(f.quits, 1);
  }

  void aFailedEnableReports31Once() {
    AppFixture::Options o;
    o.script = [](FakeAdapterLogic& l) {
      // Starting disabled makes the first toggle an enable.
      l.disabled = true;
      l.enable_fails = true;
    };
    AppFixture f(o);
    QVERIFY(f.Start());
    QVERIFY(!f.sheet()->adapter_present());
    f.Post(UM_TOGGLE_ADAPTER);
    // Comparing the whole list also proves that no second box appeared.
    QCOMPARE(f.BoxTexts(), QStringList{resources::FormatMessage(
                               resources::LoadString(resources::kStrFatalError), {"31"})});
    QCOMPARE(f.quits, 1);
  }

  void closeBoxHidesAndTheCloseSequenceEnds() {
    AppFixture f;
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    // Becomes null when the sheet is destroyed, so the end of the test can ask about it without
    // touching a dangling pointer.
    QPointer<CMainSheet> alive = sheet;
    QCloseEvent close;
    QCoreApplication::sendEvent(sheet, &close);
    // A QCloseEvent starts out accepted, so the sheet must have refused it explicitly.
    QVERIFY(!close.isAccepted());
    QVERIFY2(!sheet->isVisible(), "hidden; the notification icon stays");
    QVERIFY(sheet->tray().added());
    QCOMPARE(f.quits, 0);
    sheet->OnCommand(kCmdOpen);
    QVERIFY(sheet->isVisible());

    sheet->OnCommand(kCmdExit);
    AppFixture::Pump();
    QCOMPARE(f.quits, 1);
    QVERIFY(sheet->window_destroyed());
    // The object goes with its owner, after the message loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Still alive after the pending deferred deletes have run: closing destroys the window but
    // does not delete the object. Resetting the app does, and `sheet` dangles from then on.
    QVERIFY(alive != nullptr);
    f.app.reset();
    QVERIFY(alive == nullptr);
  }

  void closeBoxWithoutTrayOnlyMinimises() {
    AppFixture f;
    f.tray = false;
    QVERIFY(f.Start());
    QCloseEvent close;
    QCoreApplication::sendEvent(f.sheet(), &close);
    // Qt counts a minimised window as visible, so this check rules out hiding and the next one
    // proves the minimising.
    QVERIFY(f.sheet()->isVisible());
    QVERIFY(f.sheet()->isMinimized());
  }

  void closeBoxDoesNothingWhileAModalDialogIsOpen() {
    AppFixture f;
    QVERIFY(f.Start());
    QDialog dialog;
    // The sheet gets the dialog's address, so the dialog must outlive its entry; the message with
    // zeros further down takes it off.
    f.sheet()->SendMessage(UM_MODAL, kModalDialog, reinterpret_cast<LParam>(&dialog));
    QCOMPARE(f.sheet()->SendMessage(UM_QUERY_BUSY), kBusyModalDialog);
    QCloseEvent close;
    // The dialog has not been shown yet: its entry alone keeps the close box from acting.
    QCoreApplication::sendEvent(f.sheet(), &close);
    QVERIFY(f.sheet()->isVisible());
    // Exit ends the dialogs on the stack before closing.
    dialog.show();
    f.sheet()->OnCommand(kCmdExit);
    QVERIFY(!dialog.isVisible());
    f.sheet()->SendMessage(UM_MODAL, 0, 0);
    QCOMPARE(f.sheet()->modal_count(), 0);
  }

  void modalStackHoldsThreeEntries() {
    AppFixture f;
    QVERIFY(f.Start());
    QDialog a, b, c, d;
    for (QDialog* w : {&a, &b, &c, &d})
      f.sheet()->SendMessage(UM_MODAL, kModalDialog, reinterpret_cast<LParam>(w));
    QCOMPARE(f.sheet()->modal_count(), 3);
    // The fourth entry was dropped, so four removals meet three entries. The extra one must leave
    // the count at 0 and not push it below.
    for (int i = 0; i < 4; ++i) f.sheet()->SendMessage(UM_MODAL, 0, 0);
    QCOMPARE(f.sheet()->modal_count(), 0);
    QCOMPARE(f.sheet()->SendMessage(UM_QUERY_BUSY), LResult{0});
  }

  void usableAndRadioAnswers() {
    AppFixture f;
    QVERIFY(f.Start());
    QCOMPARE(f.sheet()->SendMessage(UM_IS_USABLE), LResult{1});
    QCOMPARE(f.sheet()->SendMessage(UM_IS_RADIO_ON), LResult{1});
    f.logic->radio_state = 0;
    // The changed radio state reaches the answer and the tray tip only through a poll.
    QVERIFY(f.Polls(1));
    QCOMPARE(f.sheet()->SendMessage(UM_IS_RADIO_ON), LResult{0});
    QCOMPARE(f.sheet()->tray().tip(), resources::LoadString(resources::kStrTipRadioOff));
  }

  void aCardPulledAndPutBackWhilePolling() {
    AppFixture::Options o;
    // The real adapter logic runs on the simulated machine, so the removal and arrival come from
    // the card itself and not from a posted broadcast.
    o.real_logic = true;
    AppFixture f(o);
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    QVERIFY(f.Polls(2));
    QVERIFY(sheet->IsUsable());
    f.machine().PullCard(0);
    // The wait is in real time, up to 5 s. The comma expression pumps messages before each
    // reading, as the state changes only when the sheet handles them.
    QTRY_COMPARE_WITH_TIMEOUT((AppFixture::Pump(), sheet->polling_state()), kPollingStopped, 5000);
    QVERIFY(sheet->timers().IsArmed(kTimerRemoval));
    QVERIFY(!sheet->IsUsable());
    f.Advance(Millis(2000));  // the removal timer's status refresh
    QCOMPARE(sheet->tray().tip(), resources::LoadString(resources::kStrTipNotInstalledNt));

    f.machine().InsertCard(0);
    QTRY_VERIFY_WITH_TIMEOUT((AppFixture::Pump(), sheet->timers().IsArmed(kTimerArrival)), 5000);
    QCOMPARE(sheet->polling_state(), kPollingRunning);
    f.Advance(Millis(4000));
    QVERIFY(!sheet->timers().IsArmed(kTimerArrival));
    QVERIFY(f.Polls(2));
    QVERIFY(sheet->IsUsable());
    QVERIFY(f.boxes.empty());
  }
};

TOVIX_REGISTER_QTEST(MainSheetTest)

}  // namespace
}  // namespace tovix::app::testing

#include "main_sheet_qtest.moc"
