// Help's pages: where they are found (the build tree, an installed prefix), in which
// language, and the program's own window wherever the desktop's opener cannot show them.
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/help_window.h"
#include "resources/string_table.h"
#include "tests/app/qtest_cleanup.h"
#include "tests/app/qtest_registry.h"

namespace tovix::app::testing {
namespace {

void Touch(const QString& file, const QByteArray& text = "<title>Page</title>") {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile out(file);
  QVERIFY(out.open(QIODevice::WriteOnly));
  out.write(text);
}

class HelpTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    if (HelpWindow* window = HelpWindow::Current()) delete window;
    ResetSharedState();
  }

  void foundBesideTheProgramOrUnderItsPrefix() {
    QTemporaryDir root;
    const QString build = root.path() + "/build/app/tovix";
    const QString installed = root.path() + "/usr/bin/tovix";
    // Nothing there: the message names the folder the program's layout calls for.
    QCOMPARE(HelpFolder(build), root.path() + "/build/app/tovix.help");
    QCOMPARE(HelpFolder(installed), root.path() + "/usr/share/tovix/help");
    Touch(root.path() + "/usr/share/tovix/help/index.html");
    QCOMPARE(HelpFolder(installed), root.path() + "/usr/share/tovix/help");
    // Pages beside the program win: the build tree's own, not an installed copy.
    Touch(root.path() + "/usr/bin/tovix.help/index.html");
    QCOMPARE(HelpFolder(installed), root.path() + "/usr/bin/tovix.help");
  }

  void theJapaneseSetOpensTheJapanesePage() {
    QTemporaryDir root;
    const QString folder = root.path();
    Touch(folder + "/index.html");
    resources::SetLanguage(resources::Language::kJapanese);
    QCOMPARE(HelpTopic(folder), folder + "/index.html");  // none in Japanese: English
    Touch(folder + "/ja/index.html");
    QCOMPARE(HelpTopic(folder), folder + "/ja/index.html");
    resources::SetLanguage(resources::Language::kEnglish);
    QCOMPARE(HelpTopic(folder), folder + "/index.html");
  }

  // The real pages' titles, English and Japanese, so that both exist and both say so.
  void theHelpWindowShowsThePageWhereTheOpenerCannot_data() {
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("window");
    QTest::newRow("missing") << QString("/nonexistent/xdg-open") << true;
    QTest::newRow("fails") << QString("false") << true;
    QTest::newRow("works") << QString("true") << false;
  }
  void theHelpWindowShowsThePageWhereTheOpenerCannot() {
    QFETCH(QString, opener);
    QFETCH(bool, window);
    const QString page = TOVIX_SOURCE_DIR "/app/help/index.html";
    // The opener's process is gone once its end has been handled.
    QPointer<QProcess> process = OpenHelpPage(page, opener);
    QTRY_VERIFY(process.isNull());
    QCOMPARE(HelpWindow::Current() != nullptr, window);
    if (window) {
      QVERIFY(HelpWindow::Current()->isVisible());
      QCOMPARE(HelpWindow::Current()->windowTitle(), QString("Wavorin Help"));
      QVERIFY(HelpWindow::Current()->browser()->toPlainText().contains("Profiles"));
    }
  }

  void oneWindowIsReusedAndFollowsTheLanguage() {
    HelpWindow* first = HelpWindow::Show(TOVIX_SOURCE_DIR "/app/help/index.html");
    HelpWindow* second = HelpWindow::Show(TOVIX_SOURCE_DIR "/app/help/ja/index.html");
    QCOMPARE(first, second);
    QCOMPARE(second->windowTitle(), QString::fromUtf8("Wavorin ヘルプ"));
  }
};

TOVIX_REGISTER_QTEST(HelpTest)

}  // namespace
}  // namespace tovix::app::testing

#include "help_qtest.moc"
