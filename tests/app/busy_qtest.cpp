// The busy animation: UM_BUSY's rules, the window's end within one tick, and the clip
// moving while a long step of the user-interface thread waits.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <thread>

#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "tests/app/app_fixture.h"
#include "tests/app/qtest_cleanup.h"
#include "tests/app/qtest_registry.h"
#include "winframe/ui_blocking.h"

namespace tovix::app::testing {

using namespace frame;  // the app builds its windows from the frame
namespace {

using platform::Millis;

class BusyTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { ResetSharedState(); }

  void showDisablesTheWindowAndHideEndsWithinATick() {
    AppFixture f;
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    sheet->activateWindow();
    f.Post(UM_BUSY, 0, kBusyAvailableScanning);
    QVERIFY(sheet->busy().shown());
    QVERIFY(!sheet->isEnabled());
    QPointer<AnimationDialog> window = sheet->busy().window();
    QVERIFY(window != nullptr && window->isVisible());
    QCOMPARE(window->findChild<QLabel*>("1135")->text(),
             resources::LoadString(resources::kStrAvailableScanning));
    QVERIFY(window->clip()->playing());
    f.Post(UM_BUSY, 0, kBusyScanning);
    QCOMPARE(sheet->busy().window(), window.data());  // a second show starts nothing

    f.Post(UM_BUSY, 1, 0);
    QVERIFY(!sheet->busy().shown());
    QVERIFY(sheet->isEnabled());
    QVERIFY2(window != nullptr, "gone at the next tick of timer 100, not at once");
    f.Advance(Millis(500));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window == nullptr);
  }

  // Windows XP centres the window on the screen, the others on the main window (moved off
  // the screen's centre here, so that the two differ).
  void theWindowIsCentredOnTheScreenOnXpElseOnTheMainWindow() {
    for (const char* machine : {"default", "2000"}) {
      AppFixture f(machine);
      QVERIFY(f.Start());
      CMainSheet* sheet = f.sheet();
      const QRect screen = sheet->screen()->availableGeometry();
      sheet->move(screen.topLeft() + QPoint(3, 5));
      f.Post(UM_BUSY, 0, kBusyScanning);
      QPointer<AnimationDialog> window = sheet->busy().window();
      QVERIFY(window != nullptr);
      const QPoint centre =
          std::string(machine) == "default" ? screen.center() : sheet->frameGeometry().center();
      const QPoint off = window->frameGeometry().center() - centre;
      QVERIFY2(off.manhattanLength() <= 1,
               qPrintable(QString("%1: %2,%3").arg(machine).arg(off.x()).arg(off.y())));
      QVERIFY(screen.center() != sheet->frameGeometry().center());
      f.Post(UM_BUSY, 1, 0);
    }
  }

  void requestsWhileHiddenAreIgnored() {
    AppFixture f;
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    sheet->OnCommand(2000);  // into the notification area
    f.Post(UM_BUSY, 0, kBusyScanning);
    QVERIFY(!sheet->busy().shown());
    QVERIFY(sheet->busy().window() == nullptr);
    f.Post(UM_BUSY, 1, 0);
    QVERIFY(sheet->isEnabled());
  }

  void textByKind() {
    QCOMPARE(BusyTextId(0), 58082);
    QCOMPARE(BusyTextId(1), 58160);
    QCOMPARE(BusyTextId(2), 58161);
    QCOMPARE(BusyTextId(7), 58082);
  }

  void aShowRightAfterAHideKeepsOneWindow() {
    AppFixture f;
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    f.Post(UM_BUSY, 0, 0);
    QPointer<AnimationDialog> first = sheet->busy().window();
    f.Post(UM_BUSY, 1, 0);
    f.Post(UM_BUSY, 0, 1);
    QPointer<AnimationDialog> second = sheet->busy().window();
    QVERIFY(second != first);
    f.Advance(Millis(500));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(first == nullptr, "the hidden one ends at its tick");
    QVERIFY2(second != nullptr, "the new one keeps running");
  }

  // A long step of the user-interface thread (here 3 s on the clock, advanced by another
  // thread as time would pass) keeps the clip moving, keeps the main window disabled, and
  // the sheet's own messages wait until the step has ended.
  void theClipMovesWhileTheUserInterfaceThreadWaits() {
    AppFixture f;
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    f.Post(UM_BUSY, 0, kBusyScanning);
    ClipControl* clip = sheet->busy().window()->clip();
    const int frames_before = clip->frames_shown();

    platform::ManualClock step_clock(false);  // sleeps wait for the clock to be advanced
    std::atomic<bool> waiting{true};
    std::thread time([&] {
      while (waiting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        f.clock.Advance(Millis(20));  // the animation's clock
        step_clock.Advance(Millis(20));
      }
    });
    bool handled_during_step = false;
    PostWindowMessage(sheet, UM_BUSY, 1, 0);  // a hide waiting in the queue
    UiBlocking::Run([&] {
      step_clock.Sleep(Millis(3000));
      handled_during_step = !sheet->busy().shown();
    });
    waiting = false;
    time.join();
    QVERIFY2(clip->frames_shown() - frames_before >= 10,
             qPrintable(QString::number(clip->frames_shown() - frames_before)));
    QVERIFY(!sheet->isEnabled());
    QVERIFY2(!handled_during_step, "the sheet's messages wait for the step");
    AppFixture::Pump();
    QVERIFY(!sheet->busy().shown());
    QVERIFY(sheet->isEnabled());
  }

  void aStepsExceptionReachesTheCaller() {
    bool caught = false;
    try {
      UiBlocking::Run([] { throw std::runtime_error("step failed"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    QVERIFY(caught);
    QVERIFY(!UiBlocking::Active());
  }
};

TOVIX_REGISTER_QTEST(BusyTest)

}  // namespace
}  // namespace tovix::app::testing

#include "busy_qtest.moc"
