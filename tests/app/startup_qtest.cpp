// Start-up of the program: single instance, show command, rights, display scale, fatal
// errors and the message-box caption rule.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <stdexcept>

#include "app/window_finder.h"
#include "appcore/rights.h"
#include "platform/user_exception.h"
#include "resources/string_table.h"
#include "tests/app/app_fixture.h"
#include "tests/app/qtest_registry.h"
#include "tests/app/qtest_cleanup.h"

namespace tovix::app::testing {
namespace {

// Each private slot except cleanup() is one test, and all of them run on the same object, so what
// a test needs is kept in locals. Most build an AppFixture, set it up before Start(), and then
// read what it recorded: `boxes` for the message boxes and `quits` for the requests to end. The
// class is declared in a source file, so the .moc file has to be included at the end.
class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  // QVERIFY and QCOMPARE return from the slot when they fail, so restoring lines at the end of a
  // test may not be reached; this call is.
  void cleanup() { ResetSharedState(); }

  void startsWithTheSheetAndTheFirstAdapter() {
    AppFixture f;
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    QVERIFY(sheet != nullptr);
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->windowTitle(), QString("Wavorin"));
    QCOMPARE(sheet->adapter_combo()->currentText(), QString("Wireless LAN Card a/b"));
    QCOMPARE(sheet->polling_state(), kPollingRunning);
    QVERIFY(sheet->opened());
    QCOMPARE(sheet->ActiveIndex(), 0);
    QVERIFY2(sheet->network_page()->created(), "page 1 was activated once for its group watch");
    QCOMPARE(sheet->tab_control()->count(), 3);
    QVERIFY(f.boxes.empty());
    QVERIFY(f.app->holds_instance_mutex());
    QVERIFY(f.Polls(2));
  }

  void aSecondStartBringsTheHiddenWindowBack() {
    AppFixture first;
    QVERIFY(first.Start());
    CMainSheet* window = first.sheet();
    window->OnCommand(2000);  // Close: only the notification icon stays
    QVERIFY(!window->isVisible());
    {
      // The first program has to stay alive during this block: the second one gives up only
      // because the first holds the instance.
      AppFixture second;
      QVERIFY(!second.Start());
      QVERIFY2(second.sheet() == nullptr, "the second process creates no window");
      QVERIFY(second.boxes.empty());
    }
    // QTRY_VERIFY runs the event loop while it waits, which lets the first window act on the
    // request.
    QTRY_VERIFY(window->isVisible());
    QVERIFY(!window->isMinimized());
  }

  void aCallerThatSaysNothingDoesNotHoldTheWindowBack() {
    int restored = 0;
    WindowBeacon beacon("Beacon test", [&] { ++restored; });
    QVERIFY(beacon.listening());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = WindowBeacon::SocketPath("Beacon test");
    std::memcpy(address.sun_path, path.data(), path.size());
    const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QCOMPARE(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Lets the beacon take the silent connection first, so that the real caller below comes
    // second.
    AppFixture::Pump();
    QVERIFY(WindowBeacon::BringBack("Beacon test"));
    // One, not two: a connection that sends nothing is no request to restore.
    QTRY_COMPARE(restored, 1);
    QVERIFY2(!WindowBeacon::BringBack("Another caption"), "nobody listens for it");
    ::close(silent);
  }

  void minimisedStartLeavesOnlyTheNotificationIcon() {
    AppFixture f;
    QVERIFY(f.Start({kSwShowMinNoActive, true}));
    QVERIFY(!f.sheet()->isVisible());
    QVERIFY(f.sheet()->tray().added());
    // Only the icon: nothing left in the queue shows the window later.
    AppFixture::Pump();
    QVERIFY(!f.sheet()->isVisible());
    QVERIFY(f.sheet()->tray().added());
  }

  // With no tray there is no icon to bring the window back by, so the request to start minimised
  // must not hide it.
  void minimisedStartWithoutTrayKeepsTheWindow() {
    AppFixture f;
    f.tray = false;
    QVERIFY(f.Start({kSwShowMinNoActive, false}));
    QVERIFY(f.sheet()->isVisible());
  }

  void aRestrictedUserGetsMessage58164AndNoWindow() {
    AppFixture f("non-admin");
    QVERIFY(!f.Start());
    QCOMPARE(f.boxes.size(), std::size_t{1});
    QCOMPARE(f.boxes[0].text, resources::LoadString(58164));
    QCOMPARE(f.boxes[0].caption, QString("Error"));
    // The style also carries the button bits; the mask leaves only the icon to compare.
    QCOMPARE(f.boxes[0].style & kMbIconMask, kMbIconError);
    QVERIFY(f.NoWindow());
  }

  void onWindows98EveryAccountIsAdministrator() {
    AppFixture f("98");
    QVERIFY(f.Start());
    QVERIFY(IsAdministrator());
  }

  void displayOf120DpiScalesTheControls() {
    nlohmann::json d = MachineDescription();
    // 120 * 100 / 96 = 125 %, so ScaleLength(12) = 1500 / 100 = 15 and ScaleLength(380) = 47500 /
    // 100 = 475. ScaleTextLength(8) is 1000 / 95, cut to 10, the same as ScaleLength(8).
    d["dpi"] = 120;
    AppFixture::Options o;
    o.description = d;
    AppFixture f(o);
    QVERIFY(f.Start());
    QCOMPARE(DisplayScalePercent(), 125);
    QCOMPARE(ScaleLength(8), 10);
    QCOMPARE(ScaleTextLength(8), 10);
    QWidget* label = f.sheet()->findChild<QWidget*>("2002");
    QCOMPARE(label->geometry().topLeft(), QPoint(10, 15));  // ScaleTextLength(8), ScaleLength(12)
    QCOMPARE(f.sheet()->close_button()->geometry().top(), 475);  // ScaleLength(380)
    QCOMPARE(f.sheet()->close_button()->height(), 26);           // 501 - 475
    QCOMPARE(f.sheet()->height(), 501 + 10);  // the Close button's bottom + ScaleLength(8)
  }

  // The first report shows the box, removes the tray icon and asks to quit; the second must add
  // neither a box nor a quit. The claim that silences it is shared by the whole program, so
  // cleanup() has to release it before the next test can expect a box.
  void twoFatalErrorsShowOneBox() {
    AppFixture f;
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    sheet->general_page()->ReportFatalError(20);
    QCOMPARE(f.boxes.size(), std::size_t{1});
    QCOMPARE(f.boxes[0].caption, QString::fromUtf8("エラー"));  // a page's box
    QVERIFY(f.boxes[0].text.contains("(code number : 20)"));
    QVERIFY(!sheet->tray().added());
    QCOMPARE(f.quits, 1);
    // The sheet is used after the quit request, so the object must still exist although its window
    // goes away.
    sheet->ReportFatalError(30);
    QCOMPARE(f.boxes.size(), std::size_t{1});  // the second report shuts down silently
    QCOMPARE(f.quits, 1);
    QVERIFY(sheet->window_destroyed());
  }

  void handlerConventionGivesTheCodeByException() {
    struct Case {
      std::function<void()> fault;
      const char* code;
    };
    // std::bad_alloc and std::runtime_error share the base std::exception, so code 20 needs the
    // more specific type to be matched before the general case that gives 10.
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "20"},
        {[] { throw platform::UserException("gone"); }, "90"},
        {[] { throw std::runtime_error("other"); }, "10"},
    };
    for (const auto& c : cases) {
      AppFixture f;
      QVERIFY(f.Start());
      // Set after Start(), so the fault can strike only in the handling of the message posted
      // next.
      f.logic->on_identify = c.fault;
      f.Post(UM_SELECT_ADAPTER, 0, 0);
      QCOMPARE(f.boxes.size(), std::size_t{1});
      QVERIFY2(f.boxes[0].text.contains(QString("(code number : %1)").arg(c.code)),
               qPrintable(f.boxes[0].text));
      QCOMPARE(f.boxes[0].caption, QString("Error"));
      QCOMPARE(f.quits, 1);
      QVERIFY(f.NoWindow());
    }
  }

  void missingWmiNamespaceIsFatal30() {
    AppFixture::Options o;
    o.real_logic = true;
    o.prepare = [](sim::SimMachine& m) { m.wmi().SetAvailable(false); };
    AppFixture f(o);
    QVERIFY(f.Start());  // the quit message then ends the program
    // Comparing the whole list also proves that no other box came up.
    QCOMPARE(f.BoxTexts(),
             QStringList{resources::FormatMessage(resources::LoadString(58042), {"30"})});
    QCOMPARE(f.quits, 1);
    QVERIFY(f.NoWindow());
  }

  // Unlike the missing WMI namespace, where Start() succeeds and a quit follows, this failure
  // makes Start() itself return false, with a warning instead of a fatal error.
  void windows98WithoutItsSharedBlockWarnsAndEnds() {
    AppFixture::Options o;
    o.machine = "98";
    o.real_logic = true;
    o.prepare = [](sim::SimMachine& m) { m.PullCard(0); };
    AppFixture f(o);
    QVERIFY(!f.Start());
    QCOMPARE(f.boxes.size(), std::size_t{1});
    QCOMPARE(f.boxes[0].text, resources::LoadString(58043));
    QCOMPARE(f.boxes[0].caption, QString("Warning"));
    QCOMPARE(f.boxes[0].style & kMbIconMask, kMbIconWarning);
    QVERIFY(f.NoWindow());
  }

  void aFailingThreadIsFatal30AndClosesTheProgram() {
    AppFixture::Options o;
    o.script = [](FakeAdapterLogic& l) { l.on_acquire = [] { throw std::runtime_error("x"); }; };
    AppFixture f(o);
    QVERIFY(f.Start());
    // Each attempt moves the test's clock on by 10 ms, handles pending events and then yields
    // `quits`; without the advance, work that waits on that clock would not go on. The 5000 is a
    // limit in real milliseconds. The outer parentheses keep the commas from splitting the macro's
    // arguments.
    QTRY_COMPARE_WITH_TIMEOUT((f.clock.Advance(platform::Millis(10)), AppFixture::Pump(), f.quits),
                              1, 5000);
    QCOMPARE(f.BoxTexts(),
             QStringList{resources::FormatMessage(resources::LoadString(58042), {"30"})});
  }

  void theDriversFirstFailureIsToldThenFatal30() {
    // String 1 of the machine's string set, with the system's text of the error in it.
    struct Case {
      unsigned code_page;
      QString told;
    };
    const Case cases[] = {
        {1252,
         "It does not get necessary information because of follows. Error : \n\n\t"
         "driver says no\nPlease confirm the driver version."},
        {932, QString::fromUtf8("以下の理由により必要な情報を取得できません。エラー : \n\n\t"
                                "driver says no\nドライバのバージョンを確認してください。")},
    };
    for (const Case& c : cases) {
      AppFixture::Options o;
      o.description = MachineDescription();
      o.description["code_page"] = c.code_page;
      o.script = [](FakeAdapterLogic& l) {
        // The exchange reads the flag and clears it in one step, so the driver's text is shown
        // once even if this function runs again. The exception after it leads to the second box,
        // code 30.
        l.on_acquire_context = [](LinkContext& context) {
          // As the device path does on the driver's first failure.
          if (context.failureMessagePending.exchange(false))
            context.showDriverFailure("driver says no");
          throw adapter::DriverAccessEnded("ended");
        };
      };
      AppFixture f(o);
      QVERIFY(f.Start());
      QTRY_COMPARE_WITH_TIMEOUT(
          (f.clock.Advance(platform::Millis(10)), AppFixture::Pump(), f.quits), 1, 5000);
      // The first text is spelled out in the table and so proves the language. The second is
      // loaded in whatever language is set by then, so it must be compared before English is
      // restored.
      QCOMPARE(
          f.BoxTexts(),
          (QStringList{c.told, resources::FormatMessage(resources::LoadString(58042), {"30"})}));
      QCOMPARE(f.boxes[0].caption, resources::LoadString(kStrCaptionWarning));
    }
    resources::SetLanguage(resources::Language::kEnglish);
  }

  void messageBoxesTakeTheirCaptionFromTheIcon() {
    AppFixture f;
    AppMessageBox("q", kMbYesNo | kMbIconQuestion);
    // With no icon in the style the box is given the warning icon, and the caption follows from
    // that.
    AppMessageBox("w", kMbOk);
    QCOMPARE(f.boxes[0].caption, QString("Confirmation"));
    QCOMPARE(f.boxes[1].caption, QString("Warning"));
    QCOMPARE(f.boxes[1].style & kMbIconMask, kMbIconWarning);
  }

  // Once the program ends (a signal), the box open at that moment closes as declined, and
  // every box after it is declined at once, unseen: none keeps the program from ending.
  void endedBoxesCloseAndNoneComesUp() {
    int shown = 0;
    // No AppFixture here: the boxes are real ones, and the observer counts those that come up.
    SetMessageBoxObserver([&](const MessageBoxRequest&) { ++shown; });
    int waiting = 0;
    // AppMessageBox returns only when its box is closed, so the ending has to come from inside the
    // box's own event loop. The timer fires there, while one box is waiting.
    QTimer::singleShot(0, [&] {
      waiting = WaitingMessageBoxes();
      EndMessageBoxes();
    });
    const int first = AppMessageBox("open when the program ends", kMbYesNo | kMbIconQuestion);
    QCOMPARE(waiting, 1);
    // A Yes/No box has no Cancel, so declining it means No.
    QCOMPARE(first, kIdNo);
    QCOMPARE(WaitingMessageBoxes(), 0);
    // A box after the end that did come up would wait: the timer tells it apart.
    bool came_up = false;
    // A box that wrongly came up would run its own event loop, where this timer fires, notes it
    // and closes it, so the test fails instead of hanging. Calls that return at once never let it
    // fire.
    QTimer watch;
    watch.setSingleShot(true);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        came_up = true;
        box->close();
      }
    });
    watch.start(2000);
    // The answer depends on the buttons: Cancel where there is one, and OK for a box with nothing
    // else. The ended state lasts until cleanup() resets it; otherwise the boxes of later tests
    // would be declined as well.
    QCOMPARE(AppMessageBox("after", kMbOkCancel | kMbIconError), kIdCancel);
    QCOMPARE(AppMessageBox("after", kMbYesNoCancel | kMbIconQuestion), kIdCancel);
    QCOMPARE(AppMessageBox("after", kMbOk), kIdOk);
    QVERIFY(!came_up);
    QCOMPARE(shown, 1);
  }

  void theDesktopKnowsTheProgramByTheProductsName() {
    // A StatusNotifierItem tray titles the icon with the application's name.
    const QString before = QCoreApplication::applicationName();
    // Set to a different name first, so that the check below can pass only if the start-up changes
    // it.
    QCoreApplication::setApplicationName("tovix");
    AppFixture f;
    QVERIFY(f.Start());
    QCOMPARE(QCoreApplication::applicationName(), QString("Wavorin"));
    QCOMPARE(f.sheet()->windowTitle(), QString("Wavorin"));
    // ResetSharedState() does not cover the application name, so the test puts it back itself.
    QCoreApplication::setApplicationName(before);
  }

  void japaneseMachineSpeaksJapanese() {
    nlohmann::json d = MachineDescription();
    // The machine's code page alone selects the language; the test never calls SetLanguage for
    // Japanese.
    d["code_page"] = 932;
    AppFixture::Options o;
    o.description = d;
    o.prepare = [](sim::SimMachine&) {};
    AppFixture f(o);
    QVERIFY(f.Start());
    QCOMPARE(f.sheet()->close_button()->text(), QString::fromUtf8("閉じる"));
    QCOMPARE(f.sheet()->tab_control()->tabText(0), QString::fromUtf8("一般情報"));
    resources::SetLanguage(resources::Language::kEnglish);
  }
};

// Defines a constant whose constructor adds the class to the registry before main() runs. The test
// object itself is created only when main() comes to its entry.
TOVIX_REGISTER_QTEST(StartupTest)

}  // namespace
}  // namespace tovix::app::testing

#include "startup_qtest.moc"
