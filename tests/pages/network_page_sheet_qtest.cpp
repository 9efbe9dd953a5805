// The Network page inside the real main sheet on a simulated machine, driven through its
// buttons: Scan lists the cells the card finds, a removed access point goes with the next
// scan, a fade moves the signal, and AP Setting opens the access point's page.
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "pages/network_page.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "tests/app/app_fixture.h"
#include "tests/app/qtest_registry.h"
#include "winframe/ui_blocking.h"

namespace tovix::app::testing {

using namespace frame;  // the app builds its windows from the frame
namespace {

using pages::CNetworkPage;

// The row of `ssid` in the available list, -1 when none.
int RowOf(const ui::CNetListCtrl* list, const QString& ssid) {
  for (int r = 0; r < list->RowCount(); ++r)
    if (list->CellText(r, 1) == ssid) return r;
  return -1;
}

class NetworkSheet {
 public:
  explicit NetworkSheet(AppFixture::Options o = {}) : f(WithRealLogic(std::move(o))) {}

  bool Open() {
    pages::CNetworkPage::AvailableSort() = {};
    pages::CNetworkPage::ProfileSort() = {};
    if (!f.Start()) return false;
    f.sheet()->tab_control()->setCurrentIndex(1);
    return page()->created();
  }
  CNetworkPage* page() const { return f.sheet()->network_page(); }
  ui::CNetListCtrl* available() const { return page()->available_list(); }
  // Presses a button of the page as a user does.
  void Press(int id) {
    QPushButton* button = page()->Button(id);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    AppFixture::Pump();
  }
  // Polls until the available list shows `rows` rows.
  bool ShowsRows(int rows) {
    for (int i = 0; i < 40; ++i) {
      if (available()->RowCount() == rows) return true;
      f.Polls(1);
    }
    return available()->RowCount() == rows;
  }

  AppFixture f;

 private:
  static AppFixture::Options WithRealLogic(AppFixture::Options o) {
    o.real_logic = true;
    return o;
  }
};

// The real sheet over the scripted adapter logic, with profiles A and B and the group Trip of
// both in use, profile groups on and checked every 20 s; the link is down. (Before XP:
// no wireless service to share the adapter with.)
AppFixture::Options GroupInUse(const char* machine, bool ip_switching, bool nested_waits) {
  AppFixture::Options o(machine);
  o.nested_waits = nested_waits;
  o.prepare = [ip_switching](sim::SimMachine& m) {
    platform::Registry& registry = m.system().registry;
    platform::HKey key = platform::kNoKey;
    registry.CreateKey(platform::kHkeyCurrentUser, kSettingsKey, platform::kKeyAllAccess, &key);
    registry.SetDword(key, "AutoProfile", 1);
    registry.SetDword(key, "AutoProfileCheckTImer", 20);
    registry.SetDword(key, "IpSwitching", ip_switching ? 1 : 0);
    registry.CloseKey(key);
  };
  o.script = [](FakeAdapterLogic& logic) {
    profiles::ProfileStore& store = logic.record().store;
    for (const char* name : {"A", "B"}) {
      profiles::WlanProfile p;
      p.ConfigurationName = p.NetworkName = name;
      store.profiles.push_back(p);
    }
    store.groups = {{"Trip", {"A", "B"}, 2}};
    store.currentName = store.selectedName = "A";
    store.currentIndex = store.selectedIndex = 0;
    store.groupName = "Trip";
    logic.link_up = false;
  };
  return o;
}

// Starts the program and shows the Network page; null when the start failed.
CNetworkPage* StartOnNetworkPage(AppFixture& f) {
  if (!f.Start()) return nullptr;
  f.sheet()->tab_control()->setCurrentIndex(1);
  AppFixture::Pump();
  return f.sheet()->network_page();
}

int Count(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// Connect on the profile row `name`, as a user presses it.
void ConnectRow(CNetworkPage* page, const QString& name) {
  ui::CNetListCtrl* list = page->profile_list();
  for (int r = 0; r < list->RowCount(); ++r)
    if (list->CellText(r, 0) == name) list->MarkRow(r);
  QPushButton* connect = page->Button(CNetworkPage::kIdConnect);
  QVERIFY(connect->isEnabled() && connect->window()->isEnabled());
  QTest::mouseClick(connect, Qt::LeftButton);
  AppFixture::Pump();
}

// The boxes of the IP switch's failure report.
int IpReports(const AppFixture& f) {
  // The text between the profile's name and the reason.
  const QString middle = resources::LoadString(resources::kStrIpNotSetInUse)
                             .section(QStringLiteral("%1"), 1, 1)
                             .section(QStringLiteral("%2"), 0, 0);
  int n = 0;
  for (const auto& box : f.boxes) n += box.text.contains(middle) ? 1 : 0;
  return n;
}

class NetworkPageSheetTest : public QObject {
  Q_OBJECT

 private slots:
  void scanListsEveryCellInRangeAndARemovedOneGoes() {
    NetworkSheet s;
    QVERIFY(s.Open());
    QVERIFY(s.ShowsRows(6));
    ui::CNetListCtrl* list = s.available();
    const int open_air = RowOf(list, "OpenAir");
    QCOMPARE(list->CellText(open_air, 0), QString("AccessPoint"));
    QCOMPARE(list->CellText(open_air, 2), QString("B/ 6/2.437GHz"));
    QCOMPARE(list->CellText(open_air, 4), QString(" "));
    QCOMPARE(list->LookOf(open_air, 1).background, QColor(0, 255, 0));
    QVERIFY(!list->topLevelItem(open_air)->icon(0).isNull());
    const int office5 = RowOf(list, "Office5");
    QCOMPARE(list->CellText(office5, 2), QString("A/52/5.260GHz"));
    QCOMPARE(list->CellText(office5, 4), QString("Enable"));
    const int workgroup = RowOf(list, "Workgroup5");
    QCOMPARE(list->CellText(workgroup, 0), QString("Peer-to-Peer"));
    QCOMPARE(list->CellText(workgroup, 2), QString("A/149/5.745GHz"));
    QVERIFY(!list->LookOf(workgroup, 1).background.isValid());
    // The profile in use, marked, and the range it scans.
    QCOMPARE(s.page()->profile_list()->CellText(0, 0), QString("Default"));
    QCOMPARE(
        s.page()->ScanRangeText(),
        QString("Scanning range  [  Wireless Mode: 5GHz + 2.4GHz   Channel: Auto Selection  ]"));

    s.f.machine().RemoveAp("00-0B-6B-00-00-03");
    s.Press(CNetworkPage::kIdScan);
    QVERIFY(s.ShowsRows(5));
    QCOMPARE(RowOf(s.available(), "Office"), -1);
    // Polling runs again and the busy animation has gone.
    QCOMPARE(s.f.sheet()->polling_state(), kPollingRunning);
    QVERIFY(!s.f.sheet()->busy().shown());
  }

  void aFadingAccessPointShowsWithTheNextScan() {
    NetworkSheet s;
    QVERIFY(s.Open());
    QVERIFY(s.ShowsRows(6));
    const int before = s.available()->CellText(RowOf(s.available(), "Office5"), 3).toInt();
    s.f.machine().FadeAp("00-0B-6B-00-00-04", 10);
    s.Press(CNetworkPage::kIdScan);
    s.f.Polls(2);
    const int after = s.available()->CellText(RowOf(s.available(), "Office5"), 3).toInt();
    QVERIFY2(after < before - 15, qPrintable(QString("%1 -> %2").arg(before).arg(after)));
  }

  void apSettingOpensTheAccessPointsPageAfterASweep() {
    AppFixture::Options o;
    o.description = MachineDescription("default");
    o.description["browser"]["runs"] = "true";
    NetworkSheet s(o);
    QVERIFY(s.Open());
    QVERIFY(s.ShowsRows(6));
    // The button is hidden; the page's shortcut reaches it.
    QVERIFY(s.page()->Button(CNetworkPage::kIdApSetting)->isHidden());
    QVERIFY(s.page()->Button(CNetworkPage::kIdApSetting)->isEnabled());
    s.f.sheet()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.f.sheet()));
    s.page()->Button(CNetworkPage::kIdScan)->setFocus();
    QTest::keyClick(s.page()->Button(CNetworkPage::kIdScan), Qt::Key_A,
                    Qt::ControlModifier | Qt::ShiftModifier);
    AppFixture::Pump();
    QVERIFY2(s.f.boxes.empty(), qPrintable(s.f.BoxTexts().join('|')));
    QVERIFY(!s.f.machine().ShellLog().empty());
    QCOMPARE(
        s.f.machine().ShellLog().back(),
        std::string("C:\\Program Files\\Internet Explorer\\iexplore.exe|http://192.168.10.1/"));
    QVERIFY(!s.f.sheet()->busy().shown());
  }

  void apSettingFailuresAreReported_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("box");
    QTest::newRow("unquoted handler") << "browser"
                                      << "Browser starting went wrong.";
    QTest::newRow("access point without address")
        << "no address"
        << "The address of an access point has not been discovered.";
  }
  void apSettingFailuresAreReported() {
    QFETCH(QString, change);
    QFETCH(QString, box);
    AppFixture::Options o;
    o.description = MachineDescription("default");
    if (change == "browser")
      o.description["browser"] = {{"command", "C:\\Web\\browser.exe -nohome"}, {"runs", "true"}};
    else
      o.description["radio"]["bss"][0].erase("ap_ip");
    o.description["browser"]["runs"] = "true";
    NetworkSheet s(o);
    QVERIFY(s.Open());
    QVERIFY(s.ShowsRows(6));
    QPushButton* ap = s.page()->Button(CNetworkPage::kIdApSetting);
    QVERIFY(ap->isEnabled());
    ap->click();
    AppFixture::Pump();
    QCOMPARE(s.f.BoxTexts(), QStringList{box});
    QCOMPARE(s.f.boxes[0].caption, QString("Warning"));
    QVERIFY(!s.f.sheet()->busy().shown());
  }

  // The page's timers wait for the end of a wait that blocks it, as the sheet's messages do:
  // the group's check falls due during Scan's wait, and runs (and walks) only once the
  // scan has ended.
  void aGroupCheckDueDuringAScanWaitsForItsEnd() {
    AppFixture f(GroupInUse("2000", false, true));
    CNetworkPage* page = StartOnNetworkPage(f);
    QVERIFY(page != nullptr);
    page->ArmGroupWatch();
    QCOMPARE(page->profile_list()->GroupKey(), QString("Trip"));
    f.Advance(platform::Millis(17000));  // the check falls due in the scan's first wait
    QVERIFY(page->Button(CNetworkPage::kIdScan)->isEnabled());
    f.logic->calls.clear();
    QTest::mouseClick(page->Button(CNetworkPage::kIdScan), Qt::LeftButton);
    // The handler has returned: the scan asked for, no link test and no walk yet.
    QCOMPARE(Count(f.logic->calls, "RequestScan"), 1);
    QVERIFY2(Count(f.logic->calls, "IsLinkUp") == 0, "the check ran inside the scan's wait");
    QCOMPARE(Count(f.logic->calls, "SaveAll(apply)"), 0);
    QVERIFY(!frame::UiBlocking::Active());
    AppFixture::Pump();  // the check, held until now
    QVERIFY(Count(f.logic->calls, "IsLinkUp") > 0);
    QVERIFY(page->timers().IsArmed(CNetworkPage::kTimerSwitch));
    f.Advance(platform::Millis(100));                      // the walk
    QCOMPARE(Count(f.logic->calls, "SaveAll(apply)"), 3);  // the group, then A and B
    QVERIFY(!page->IsGroupSwitching());
  }

  // An IP switch that fails leaves the connect as it is and says so without waiting for
  // the user; the 9x restart that follows runs with the sheet still busy applying.
  void aFailedIpSwitchIsToldWithoutBlockingTheRestart() {
    AppFixture f(GroupInUse("98se", true, false));
    CNetworkPage* page = StartOnNetworkPage(f);
    QVERIFY(page != nullptr);
    LResult busy_in_restart = 0;
    f.logic->on_restart = [&] { busy_in_restart = f.sheet()->SendMessage(UM_QUERY_BUSY); };
    f.logic->link_up = true;
    ConnectRow(page, "B");
    QCOMPARE(f.logic->record().store.currentName, std::string("B"));
    QCOMPARE(f.logic->CallCount("RestartSupportedAdapters"), 1);
    QCOMPARE(busy_in_restart & kBusyMessageBox, kBusyMessageBox);
    QCOMPARE(f.BoxTexts(),
             QStringList{"The profile B is now in use, but its IP address could not be set: "
                         "the adapter's TCP/IP settings were not found.\nThe card keeps the "
                         "address it had."});
    QVERIFY(!f.boxes[0].waits);
    QCOMPARE(f.boxes[0].caption, QString("Warning"));
    QCOMPARE(f.sheet()->SendMessage(UM_QUERY_BUSY), LResult{0});
  }

  // A group walk repeats its switch at every lost link: its failure is told once, while a
  // connect the user asks for is told each time.
  void aWalksIpSwitchFailureIsToldOnce() {
    AppFixture f(GroupInUse("2000", true, false));
    CNetworkPage* page = StartOnNetworkPage(f);
    QVERIFY(page != nullptr);
    for (int walk = 1; walk <= 2; ++walk) {
      f.Advance(platform::Millis(20000));  // the check
      QVERIFY(page->timers().IsArmed(CNetworkPage::kTimerSwitch));
      f.Advance(platform::Millis(100));   // the walk, failing over both members to A
      f.Advance(platform::Millis(5000));  // the adapter's restart
      QCOMPARE(Count(f.logic->calls, "SaveAll(apply)"), 3 * walk);
    }
    QCOMPARE(IpReports(f), 1);
    QVERIFY(!f.boxes[0].waits);

    // The link is back; the adapter's watch ends the last restart's wait.
    f.logic->link_up = true;
    f.Advance(platform::Millis(90000));
    f.Advance(platform::Millis(500));  // the busy animation's window ends at its tick
    ConnectRow(page, "B");
    QCOMPARE(f.logic->record().store.currentName, std::string("B"));
    QCOMPARE(IpReports(f), 2);
  }

  void withTheRadioOffTheListIsEmptyAndTheButtonsAreOff() {
    NetworkSheet s;
    QVERIFY(s.Open());
    QVERIFY(s.ShowsRows(6));
    s.f.sheet()->RadioOff();
    QVERIFY(s.ShowsRows(0));
    for (const int id : {1008, 1009, 1010, 1013, 1014, 1015})
      QVERIFY(!s.page()->Button(id)->isEnabled());
  }
};

}  // namespace
}  // namespace tovix::app::testing

using tovix::app::testing::NetworkPageSheetTest;
TOVIX_REGISTER_QTEST(NetworkPageSheetTest)

#include "network_page_sheet_qtest.moc"
