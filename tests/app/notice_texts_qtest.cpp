// What the desktop notifications say for each notice, in the English set: the profile stands
// in for a lost link's unknown SSID, and a connect without a profile has no second line.
#include <QTest>

#include "app/notice_texts.h"
#include "tests/app/qtest_registry.h"

namespace tovix::app::testing {
namespace {

// Checks NoticeNotification, mostly through a table: Qt Test runs the _data slot first, then calls
// the slot of the same name once per row. The profile is passed beside the notice, which itself
// carries only the kind, SSID, group and member. Group notices use those last two fields, which
// the table has no columns for, so one is checked in its own slot.
class NoticeTextsTest : public QObject {
  Q_OBJECT

 private slots:
  void eachNoticeHasItsTexts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("shown");  // summary, body, category
    const auto row = [](const char* name, NoticeKind kind, const char* ssid, const char* profile,
                        QStringList shown) {
      // The values must follow the order of the addColumn calls. The kind travels as an int and is
      // cast back after fetching, so the enum needs no registration with Qt's type system.
      QTest::newRow(name) << static_cast<int>(kind) << QString(ssid) << QString(profile) << shown;
    };
    row("connected", NoticeKind::kConnected, "OpenAir", "Home",
        {"Connected to OpenAir", "Profile: Home", "network.connected"});
    row("connected, no profile", NoticeKind::kConnected, "OpenAir", "",
        {"Connected to OpenAir", "", "network.connected"});
    // A known SSID wins: the body names Cafe although the profile Home is given too.
    row("link lost", NoticeKind::kLinkLost, "Cafe", "Home",
        {"Link lost", "The link to Cafe was lost.", "network.disconnected"});
    row("link lost, SSID unknown", NoticeKind::kLinkLost, "", "Home",
        {"Link lost", "The link to Home was lost.", "network.disconnected"});
    row("radio switched off", NoticeKind::kRadioSwitchedOff, "", "Home",
        {"RF Output Circuit off", "The wireless switch is turned off.", "device"});
  }
  void eachNoticeHasItsTexts() {
    QFETCH(int, kind);
    QFETCH(QString, ssid);
    QFETCH(QString, profile);
    QFETCH(QStringList, shown);
    const Notice notice{static_cast<NoticeKind>(kind), ssid.toStdString(), "", ""};
    const DesktopNotification n = NoticeNotification(notice, profile);
    QCOMPARE((QStringList{n.summary, n.body, n.category}), shown);
  }

  void aGroupNoticeNamesTheGroupAndTheMember() {
    const DesktopNotification n =
        NoticeNotification({NoticeKind::kGroupNoneConnected, "", "Trip", "A"}, "A");
    QCOMPARE(n.summary, QString("Profile group Trip"));
    QCOMPARE(n.body, QString("No member connected; A, the first member, stays in use."));
    QCOMPARE(n.category, QString("network.error"));
  }
};

TOVIX_REGISTER_QTEST(NoticeTextsTest)

}  // namespace
}  // namespace tovix::app::testing

#include "notice_texts_qtest.moc"
