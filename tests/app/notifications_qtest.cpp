// Desktop notifications of the real sheet on the default simulated machine and the manual
// clock: what the link, a Connect, the card and the radio make the sheet tell the desktop,
// the setting in the tray menu, its way through the settings export and import, and the
// icon's own message where no session bus is there (the tests have none).
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/desktop_notifier.h"
#include "app/sheet_pipe.h"
#include "pages/network_page.h"
#include "profiles/settings_key.h"
#include "tests/app/app_fixture.h"
#include "tests/app/qtest_cleanup.h"
#include "tests/app/qtest_registry.h"

namespace tovix::app::testing {

using namespace frame;  // the app builds its windows from the frame
namespace {

using platform::Millis;

// The default machine with its real adapter logic; every notification sent is kept.
class NoticeFixture {
 public:
  explicit NoticeFixture(AppFixture::Options options = Options()) : f(std::move(options)) {
    DesktopNotifier::SetObserver(
        [this](const DesktopNotification& n) { sent.push_back(n.summary + "|" + n.body); });
  }
  ~NoticeFixture() { DesktopNotifier::SetObserver({}); }

  static AppFixture::Options Options() {
    AppFixture::Options o;
    o.real_logic = true;
    return o;
  }
  bool Start() {
    const bool started = f.Start();
    sheet_ = f.sheet();
    return started && sheet_ != nullptr;
  }
  // Started, and on for a while with the link the card found (told of nobody).
  bool StartLinked() {
    return Start() && Until([&] { return Linked(); }) && Seconds(15) && sent.isEmpty();
  }
  QString Tip() const { return sheet_->tray().tip(); }
  bool Linked() const { return Tip().startsWith("SSID: "); }
  bool Unlinked() const { return Tip() == "Connection is not completed."; }
  // Polls a second apart until `done` (at most a minute of the program's time).
  bool Until(const std::function<bool()>& done) {
    for (int i = 0; i < 60 && !done(); ++i) Seconds(1);
    return done();
  }
  bool Seconds(int n) {
    for (int i = 0; i < n; ++i) {
      f.Advance(Millis(950));
      if (!f.Polls(1)) return false;
    }
    return true;
  }
  CMainSheet* sheet() const { return sheet_; }

  AppFixture f;
  QStringList sent;

 private:
  CMainSheet* sheet_ = nullptr;
};

class NotificationsTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { ResetSharedState(); }

  void aLostLinkIsToldOnceAndAFlappingOneAtMostTwice() {
    NoticeFixture n;
    QVERIFY(n.StartLinked());
    n.f.machine().FadeAp(kOpenAir, 0);
    QVERIFY(n.Until([&] { return n.Unlinked(); }));
    QVERIFY(n.Seconds(20));
    QCOMPARE(n.sent, QStringList{"Link lost|The link to OpenAir was lost."});
    // No session bus in the tests: the notification icon's own message said it.
    QCOMPARE(n.sheet()->tray().last_message(),
             QString("Wavorin\nLink lost\nThe link to OpenAir was lost."));

    n.f.machine().FadeAp(kOpenAir, 70);
    QVERIFY(n.Until([&] { return n.Linked(); }));
    QVERIFY(n.Seconds(20));
    n.sent.clear();
    for (int i = 0; i < 10; ++i) {
      n.f.machine().FadeAp(kOpenAir, i % 2 == 0 ? 0 : 70);
      QVERIFY(n.Seconds(1));
    }
    QVERIFY(n.Until([&] { return n.Linked(); }));
    QVERIFY(n.Seconds(20));
    QVERIFY2(n.sent.size() <= 2, qPrintable(n.sent.join(", ")));
    QCOMPARE(n.sent.last(), QString("Connected to OpenAir|Profile: Default"));
  }

  // A Connect is told by its result, not by its adapter restart; with IP switching on and
  // the adapter's TCP/IP key gone, the address that could not be set is told too.
  void aConnectIsToldByItsResultAlone() {
    for (const bool ip_switching : {false, true}) {
      ConnectToAir5(ip_switching);
      ResetSharedState();
      if (QTest::currentTestFailed()) return;
    }
  }

 private:
  static void ConnectToAir5(bool ip_switching) {
    AppFixture::Options o = NoticeFixture::Options();
    // The domain is Japan's: no indoor-use question before the 5 GHz profile connects.
    o.prepare = [](sim::SimMachine& m) {
      platform::Registry& registry = m.system().registry;
      platform::HKey key = platform::kNoKey;
      registry.CreateKey(platform::kHkeyCurrentUser, std::string(profiles::kSettingsKeyPath),
                         platform::kKeyAllAccess, &key);
      registry.SetDword(key, "11aNeverNortice", 1);
      registry.CloseKey(key);
    };
    NoticeFixture n(o);
    QVERIFY(n.StartLinked());
    CMainSheet* sheet = n.sheet();
    if (ip_switching) {
      SettingsSnapshot settings = sheet->GetSettings();
      settings.IpSwitching = true;
      sheet->SetSettings(settings);
      QCOMPARE(n.f.machine().system().registry.DeleteTree(
                   platform::kHkeyLocalMachine,
                   "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" +
                       sheet->logic().CurrentRecord()->netCfgInstanceId),
               platform::kErrorSuccess);
    }
    profiles::WlanProfile air5;
    air5.ConfigurationName = "Air5";
    air5.NetworkName = "OpenAir5";
    sheet->logic().CurrentRecord()->store.profiles.push_back(air5);
    sheet->logic().SaveAll(false);
    sheet->tab_control()->setCurrentIndex(1);
    pages::CNetworkPage* page = sheet->network_page();
    page->Reset(pages::kResetProfiles, true);
    ui::CNetListCtrl* list = page->profile_list();
    int row = -1;
    for (int r = 0; r < list->RowCount(); ++r)
      if (list->CellText(r, 0) == "Air5") row = r;
    QVERIFY(row >= 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(row)).center());
    QCOMPARE(list->SelectionMark(), row);
    page->Button(pages::CNetworkPage::kIdConnect)->click();
    AppFixture::Pump();

    // The adapter restarts (its device disabled and enabled) and links to OpenAir5.
    QVERIFY(n.Until([&] { return n.Tip().startsWith("SSID: OpenAir5"); }));
    QVERIFY(n.Seconds(40));
    QStringList expected{"Connected to OpenAir5|Profile: Air5"};
    if (ip_switching)
      expected.prepend(
          "IP address not set|The IP address of the profile Air5 could not be "
          "set: the adapter's TCP/IP settings were not found.");
    QCOMPARE(n.sent, expected);
  }

 private slots:
  void theCardAndTheSwitchAreToldForThemselves() {
    NoticeFixture n;
    QVERIFY(n.StartLinked());
    n.f.machine().PullCard(0);
    QVERIFY(n.Seconds(10));
    QCOMPARE(n.sent, QStringList{"Card removed|The wireless LAN card was removed."});
    n.f.machine().InsertCard(0);
    QVERIFY(n.Until([&] { return n.Linked(); }));
    QVERIFY(n.Seconds(10));
    QCOMPARE(n.sent, (QStringList{"Card removed|The wireless LAN card was removed.",
                                  "Card inserted|The wireless LAN card was inserted.",
                                  "Connected to OpenAir|Profile: Default"}));

    n.sent.clear();
    QVERIFY(n.Seconds(15));
    n.f.machine().SetHardwareSwitch(0, false);
    QVERIFY(n.Seconds(20));
    QCOMPARE(n.sent, QStringList{"RF Output Circuit off|The wireless switch is turned off."});
    // The user's own switching off is not told.
    n.f.machine().SetHardwareSwitch(0, true);
    QVERIFY(n.Until([&] { return n.Linked(); }));
    QVERIFY(n.Seconds(15));
    n.sent.clear();
    n.sheet()->OnCommand(kCmdRadioOff);
    QVERIFY(n.Seconds(20));
    QVERIFY2(n.sent.isEmpty(), qPrintable(n.sent.join(", ")));
  }

  void switchedOffInTheTrayMenuNothingIsSent() {
    NoticeFixture n;
    QVERIFY(n.StartLinked());
    CMainSheet* sheet = n.sheet();
    QAction* item = sheet->TrayMenu()->findChild<QAction*>(QString::number(kCmdNotifications));
    QVERIFY(item != nullptr && item->isCheckable() && item->isChecked());
    item->trigger();
    AppFixture::Pump();
    QVERIFY(!sheet->GetSettings().Notifications);
    QVERIFY(
        !sheet->TrayMenu()->findChild<QAction*>(QString::number(kCmdNotifications))->isChecked());
    QCOMPARE(LoadAppSettings(n.f.machine().system().registry).values.Notifications, false);

    n.f.machine().FadeAp(kOpenAir, 0);
    QVERIFY(n.Until([&] { return n.Unlinked(); }));
    n.f.machine().PullCard(0);
    QVERIFY(n.Seconds(20));
    QVERIFY2(n.sent.isEmpty(), qPrintable(n.sent.join(", ")));
    QVERIFY(sheet->tray().last_message().isEmpty());
  }

  void theSettingGoesOutWithTheExportAndComesBackWithTheImport() {
    NoticeFixture n;
    QVERIFY(n.Start());
    CMainSheet* sheet = n.sheet();
    QTemporaryDir dir;
    const std::string on = (dir.path() + "/on.reg").toStdString();
    QVERIFY(sheet->pipe()->ExportSettings(on));
    QFile file(QString::fromStdString(on));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("\"Notifications\"=dword:00000001\r\n"));

    // The exported file with "Notifications" replaced by `value`, imported.
    const auto import_with = [&](const QByteArray& value) {
      QByteArray changed = text;
      changed.replace("\"Notifications\"=dword:00000001\r\n", value);
      QFile out(dir.path() + "/changed.reg");
      if (!out.open(QIODevice::WriteOnly) || out.write(changed) != changed.size()) return -1u;
      out.close();
      return sheet->pipe()->ImportSettings(out.fileName().toStdString());
    };
    // Off in a file: off here. A value other than 1 is off, as when the setting is read.
    QCOMPARE(import_with("\"Notifications\"=dword:00000002\r\n"), 0u);
    QVERIFY(!sheet->GetSettings().Notifications);
    QCOMPARE(LoadAppSettings(n.f.machine().system().registry).values.Notifications, false);

    // A file without the value leaves the setting as it is.
    QCOMPARE(import_with(""), 0u);
    QVERIFY(!sheet->GetSettings().Notifications);
  }
};

TOVIX_REGISTER_QTEST(NotificationsTest)

}  // namespace
}  // namespace tovix::app::testing

#include "notifications_qtest.moc"
