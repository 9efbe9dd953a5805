/*
 * Drives the real Dovra window through Qt events and checks three things: the line it shows, the
 * value in the hive and the number of registry calls. Each test that needs a window builds a
 * Fixture, whose window runs the message steps on a counted registry and a manual clock. The tests
 * read the hive back through a connection of its own, so they see what another program would see.
 * Time in the steps moves only when a test advances the clock.
 */
#include "handheld/dovra/dovra_window.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "handheld/dovra/resources.h"
#include "tests/handheld/dovra/counting_registry.h"
#include "tests/handheld/dovra/temp_handheld.h"

namespace tovix::dovra {
namespace {

// fromLatin1 gets a bare pointer and reads up to the terminating NUL, so the resource string has
// to end in one.
QString Text(unsigned id) {
  return QString::fromLatin1(LoadString(id).data());
}

// One handheld, its registry counted, a manual clock and the window over them.
struct Fixture {
  // With administrator false the hive is opened without write access, which is how a test gets the
  // failure line.
  explicit Fixture(bool administrator = true, DeviceSet devices = DeviceSet{"DSK2:"})
      : registry(handheld.Open(administrator)), steps(&registry, clock, std::move(devices)) {
    window = std::make_unique<DovraWindow>(steps);
  }
  // A QVERIFY that fails here leaves only Show, not the calling test, though the failure is still
  // recorded. The window must be active before keys are sent to it.
  void Show() {
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
  }

  // The order of these members matters: steps points at registry and clock, and window uses steps.
  // Destruction runs backwards, so the window goes first and the hive's folder is removed last.
  testing::TempHandheld handheld;
  testing::CountingRegistry registry;
  platform::ManualClock clock;
  MessageSteps steps;
  std::unique_ptr<DovraWindow> window;
};

}  // namespace

class DovraWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Show is not called, so the value 1 can only come from the steps that run during construction.
  void writesTheValueWhileTheWindowIsCreated() {
    Fixture f;
    QCOMPARE(f.handheld.Value(), std::optional<std::uint32_t>(1));
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Dovra"));
    QCOMPARE(f.window->View()->Line(), Text(kIdsUpdated));
  }

  void showsTheFailureLineWithAReadOnlyRegistry() {
    Fixture f(false);
    f.Show();
    QCOMPARE(f.window->View()->Line(), Text(kIdsNotUpdated));
    QCOMPARE(f.handheld.Value(), std::nullopt);
  }

  // The line follows the registry: a value changed from outside is set back by the next
  // message, and the window still shows the success line.
  void setsAnOutsideChangeBackAtTheNextMessage() {
    Fixture f;
    f.Show();
    f.handheld.SetDword(0);
    // The clock has not moved since the window was made, so the write that follows comes from
    // noticing the 0, not from a rewrite falling due.
    QTest::mouseMove(f.window->centralWidget(), QPoint(10, 10));
    QCOMPARE(f.handheld.Value(), std::optional<std::uint32_t>(1));
    QCOMPARE(f.window->View()->Line(), Text(kIdsUpdated));
  }

  // Without "\\DSK2:" the window looks the same; the log says once that the device is missing.
  void looksTheSameWithoutTheDevice() {
    Fixture with;
    with.Show();
    // This must stand before the second Fixture, whose construction already tries the device. The
    // literal is \\DSK2: once its escapes are resolved, and the test fails if the warning does not
    // come.
    QTest::ignoreMessage(QtWarningMsg, "Invalid handle: \\\\DSK2:");
    Fixture without(true, DeviceSet{});
    without.Show();
    QTest::mouseMove(without.window->centralWidget(), QPoint(5, 5));
    const QImage shown = with.window->grab().toImage();
    QCOMPARE(without.window->grab().toImage(), shown);
    // The grabs show the line: a window with the other line looks different.
    Fixture other(false);
    other.Show();
    QVERIFY(other.window->grab().toImage() != shown);
  }

  void altSlashOpensTheAboutBoxCentredOverTheWindow() {
    Fixture f;
    f.Show();
    QRect about_geometry;
    QString about_title;
    // The timer is armed before the key press because its callback has to run while the box is
    // open. Escape then closes the box and lets the test go on. Without a modal widget the title
    // stays empty and the comparison below fails.
    QTimer::singleShot(0, [&] {
      QWidget* about = QApplication::activeModalWidget();
      if (!about) return;
      about_geometry = about->geometry();
      about_title = about->windowTitle();
      QTest::keyClick(about, Qt::Key_Escape);
    });
    QTest::keyClick(f.window.get(), Qt::Key_Slash, Qt::AltModifier);
    QCOMPARE(about_title, QStringLiteral("About Dovra"));
    // The offset is in the window's own coordinates, hence mapToGlobal before it is compared with
    // the position of a top-level box.
    const QPoint offset = AboutDialog::CentredOffset(f.window->size(), about_geometry.size());
    QCOMPARE(about_geometry.topLeft(), f.window->mapToGlobal(offset));
    QVERIFY(f.window->isVisible());
  }

  void centredOffset_data() {
    QTest::addColumn<QSize>("parent");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("offset");
    QTest::newRow("room") << QSize(480, 320) << QSize(180, 100) << QPoint(150, 110);
    // (481 - 180) / 2 is 150.5 and (321 - 100) / 2 is 110.5; both lose the half.
    QTest::newRow("odd difference rounds down")
        << QSize(481, 321) << QSize(180, 100) << QPoint(150, 110);
    // 100 - 180 is negative, so x stops at 0 while y is still centred at 110.
    QTest::newRow("wider dialog") << QSize(100, 320) << QSize(180, 100) << QPoint(0, 110);
    // Both differences are -1, and the result must be 0; rounding towards minus infinity without a
    // lower limit would give -1.
    QTest::newRow("one pixel short") << QSize(179, 99) << QSize(180, 100) << QPoint(0, 0);
  }
  void centredOffset() {
    QFETCH(QSize, parent);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, offset);
    QCOMPARE(AboutDialog::CentredOffset(parent, dialog), offset);
  }

  void altF4AndExitCloseTheWindow() {
    Fixture by_keys;
    by_keys.Show();
    QTest::keyClick(by_keys.window.get(), Qt::Key_F4, Qt::AltModifier);
    QVERIFY(!by_keys.window->isVisible());

    Fixture by_menu;
    by_menu.Show();
    // The action is looked up by its object name, which is the decimal text of its command id.
    auto* exit = by_menu.window->findChild<QAction*>(QString::number(kIdmFileExit));
    QVERIFY(exit);
    QCOMPARE(exit->text(), QStringLiteral("E&xit"));
    exit->trigger();
    QVERIFY(!by_menu.window->isVisible());
  }

  // Moving the mouse over the window is a stream of messages: each reads the value, few write.
  void mouseMovesCauseFewWrites() {
    Fixture f;
    f.Show();
    const int writes = f.registry.writes;
    const int reads = f.registry.reads;
    for (int i = 0; i < 500; ++i) {
      // Consecutive points differ even where the remainders wrap, so the pointer really moves at
      // each step.
      QTest::mouseMove(f.window->centralWidget(), QPoint(10 + i % 200, 10 + i % 100));
      f.clock.Advance(platform::Millis(4));
    }
    QVERIFY(f.registry.reads - reads >= 500);
    // 500 steps of 4 ms make 2 s on the manual clock. The limit of 4 counts registry calls, not
    // rewrites, and one rewrite may take several calls.
    QVERIFY2(f.registry.writes - writes <= 4,
             qPrintable(QString::number(f.registry.writes - writes)));
  }
};

}  // namespace tovix::dovra

QTEST_MAIN(tovix::dovra::DovraWindowTest)
#include "dovra_window_test.moc"
