// The Network page's Delete and Connect and the group walk, on a fake sheet: what reaches
// the store, what is saved and applied, what is refused, and the walk's order and timing
// on the manual clock.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "winframe/dialog_builder.h"
#include "pages/network_page.h"
#include "tests/app/qtest_registry.h"
#include "tests/pages/fake_page_host.h"

namespace tovix::pages::testing {
namespace {

class CommandsFixture {
 public:
  explicit CommandsFixture(std::vector<profiles::WlanProfile> profiles,
                           std::vector<profiles::ProfileGroup> groups = {}) {
    CNetworkPage::AvailableSort() = {};
    CNetworkPage::ProfileSort() = {};
    profiles::ProfileStore store;
    store.profiles = std::move(profiles);
    store.groups = std::move(groups);
    store.currentName = store.profiles[0].ConfigurationName;
    store.selectedName = store.currentName;
    host.store = store;
    host.settings.AutoProfile = true;
    host.settings.AutoProfileCheckTImer = 60;
    page.show();
    page.OnSetActive();
  }
  profiles::ProfileStore& store() { return *host.store; }
  void Select(const QString& name) {
    ui::CNetListCtrl* list = page.profile_list();
    for (int r = 0; r < list->RowCount(); ++r)
      if (list->CellText(r, 0) == name) list->MarkRow(r);
  }
  void Press(int id) {
    QPushButton* button = page.Button(id);
    QVERIFY(button->isEnabled());
    button->click();
  }
  void Advance(int ms) {
    host.clock.Advance(platform::Millis(ms));
    QCoreApplication::sendPostedEvents();
  }

  FakeOs os;
  ProcessFacts facts{os};
  FakePageHost host;
  CNetworkPage page{host};
};

class NetworkCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void deleteRefusesWhatIsInUseOrListedAndRemovesTheRest() {
    CommandsFixture f({Profile("Home"), Profile("Office"), Profile("Cafe"), Profile("Spare")},
                      {{"Work", {"Office"}, 1}, {"Town", {"Cafe", "Office"}, 2}});
    f.Select("Home");
    f.Press(CNetworkPage::kIdDelete);
    QCOMPARE(f.host.box_texts.takeLast(),
             QString("The profile name Home is using to connect currently so that it cannot be deleted."));
    f.Select("Office");
    f.Press(CNetworkPage::kIdDelete);
    QCOMPARE(f.host.box_texts.takeLast(),
             QString("Since it belongs to the group below present, setup name Office cannot be "
                     "deleted. \n affiliation group [Work/Town]"));
    QCOMPARE(f.store().profiles.size(), std::size_t{4});
    QVERIFY(f.host.saves.empty());

    f.host.box_answer = app::kIdNo;
    f.Select("Spare");
    f.Press(CNetworkPage::kIdDelete);
    QCOMPARE(f.host.box_texts.takeLast(), QString("Profile Spare will be deleted. It is OK?"));
    QCOMPARE(f.store().profiles.size(), std::size_t{4});
    f.host.box_answer = app::kIdYes;
    f.Press(CNetworkPage::kIdDelete);
    QCOMPARE(f.store().ProfileIndex("Spare"), -1);
    QCOMPARE(f.host.saves, std::vector<bool>{false});
    QCOMPARE(f.page.ClassifyRow("Spare"), -1);

    f.Select("Town");
    f.Press(CNetworkPage::kIdDelete);
    QCOMPARE(f.store().GroupIndex("Town"), -1);
    QCOMPARE(f.store().groups.size(), std::size_t{1});
  }

  void connectMakesTheProfileTheOneInUseAndApplies() {
    CommandsFixture f({Profile("Home"), Profile("Office")});
    f.Select("Home");
    f.Press(CNetworkPage::kIdConnect);  // already in use: nothing
    QVERIFY(f.host.saves.empty());

    f.Select("Office");
    f.Press(CNetworkPage::kIdConnect);
    QCOMPARE(f.store().currentName, std::string("Office"));
    QCOMPARE(f.store().selectedName, std::string("Office"));
    QCOMPARE(f.store().currentIndex, 1);
    QCOMPARE(f.store().selectionKind, 0);  // consumed by the commit
    QCOMPARE(f.host.saves, std::vector<bool>{false});
    QCOMPARE(f.page.profile_list()->ConnectedKey(), QString("Office"));
    // The buttons wait for the link (or a new store) to be allowed again.
    QVERIFY(!f.page.Button(CNetworkPage::kIdConnect)->isEnabled());
  }

  void aConnectSwitchesTheIpAddressOnlyWithIpSwitchingOn() {
    CommandsFixture f({Profile("Home"), Profile("Office"), Profile("Cafe")});
    f.Select("Office");
    f.Press(CNetworkPage::kIdConnect);
    QVERIFY(f.host.ip_switches.empty());
    f.host.settings.IpSwitching = true;
    f.page.SetAllowProfileButtons(true);
    f.Select("Cafe");
    f.Press(CNetworkPage::kIdConnect);
    QCOMPARE(f.host.ip_switches, std::vector<std::string>{"Cafe"});
  }

  void theIndoorWarningGuardsA5GhzConnect_data() {
    QTest::addColumn<int>("domain");
    QTest::addColumn<int>("band");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<bool>("connected");
    QTest::newRow("domain 64, both bands, OK") << 64 << 2 << false << true << true << true;
    QTest::newRow("domain 64, 5 GHz, Cancel") << 64 << 1 << false << false << true << false;
    QTest::newRow("never again and Cancel") << 64 << 1 << true << false << true << false;
    QTest::newRow("domain 64, 2.4 GHz") << 64 << 0 << false << true << false << true;
    QTest::newRow("other domain") << 0x60 << 1 << false << true << false << true;
  }
  void theIndoorWarningGuardsA5GhzConnect() {
    QFETCH(int, domain);
    QFETCH(int, band);
    QFETCH(bool, tick);
    QFETCH(bool, ok);
    QFETCH(bool, warned);
    QFETCH(bool, connected);
    CommandsFixture f({Profile("Home"), Profile("Five", 0, band)});
    f.host.link.regulatoryDomain = domain;
    bool shown = false;
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr) return;
      shown = true;
      if (tick) qobject_cast<QCheckBox*>(app::DialogItem(dialog, 1182))->setChecked(true);
      qobject_cast<QPushButton*>(app::DialogItem(dialog, ok ? 1 : 2))->click();
    });
    f.Select("Five");
    f.Press(CNetworkPage::kIdConnect);
    QCOMPARE(shown, warned);
    QCOMPARE(f.store().currentName == "Five", connected);
    QCOMPARE(f.host.settings.NeverNortice11a, tick);
  }

  void aGroupWalkKeepsTheFirstMemberThatConnects() {
    CommandsFixture f({Profile("Home"), Profile("A"), Profile("B"), Profile("C")},
                      {{"Trip", {"A", "B", "C"}, 3}});
    f.store().groupName = "Trip";
    f.page.Reset(2);
    f.page.ArmGroupWatch();
    // With the link up the check finds nothing to do.
    f.host.link_up = true;
    f.Advance(60000);
    QVERIFY(f.host.saves.empty());

    std::vector<std::string> applied;
    f.host.link_test = [&] {
      if (applied.empty() || applied.back() != f.store().currentName)
        applied.push_back(f.store().currentName);
      return f.store().currentName == "B";
    };
    const platform::Millis start = f.host.clock.Now();
    f.Advance(60000);  // the check: the link is down
    QVERIFY(f.page.timers().IsArmed(CNetworkPage::kTimerSwitch));
    f.Advance(100);  // the walk
    QCOMPARE(f.store().currentName, std::string("B"));
    QCOMPARE(f.page.profile_list()->GroupKey(), QString("Trip"));
    QCOMPARE(applied, (std::vector<std::string>{"Home", "A", "B"}));
    // A had its five tests of 2 s, B connected at its first.
    QCOMPARE(f.host.clock.Now() - start, platform::Millis(60000 + 100 + 5 * 2000 + 2000));
    // The members went to the driver at once; the one kept is applied as usual.
    QCOMPARE(f.host.saves, (std::vector<bool>{true, true, true, false}));
    QVERIFY(!f.page.IsGroupSwitching());
    QVERIFY(f.page.timers().IsArmed(CNetworkPage::kTimerCheck));
  }

  void aWalkWithoutLinkEndsOnTheFirstMemberAndAnEmptyGroupOnNothing() {
    CommandsFixture f({Profile("Home"), Profile("A"), Profile("B")},
                      {{"Trip", {"A", "B"}, 2}, {"Empty", {}, 0}});
    f.host.link_up = false;
    f.store().groupName = "Trip";
    f.page.Reset(2);
    f.page.ArmGroupWatch();
    f.Advance(60000);  // the check
    f.Advance(100);    // the walk
    QVERIFY2(f.store().currentName == "A", f.store().currentName.c_str());
    QVERIFY(f.page.timers().IsArmed(CNetworkPage::kTimerCheck));

    f.store().groupName = "Empty";
    f.page.Reset(2);
    f.page.ArmGroupWatch();
    const std::size_t saves = f.host.saves.size();
    f.Advance(60000);
    f.Advance(100);
    QCOMPARE(f.store().currentName, std::string("A"));
    QCOMPARE(f.host.saves.size(), saves + 1);  // the group's own save, no member
  }

  void noWalkStartsWhileADialogOrBoxIsOpen() {
    CommandsFixture f({Profile("Home"), Profile("A")}, {{"Trip", {"A"}, 1}});
    f.host.link_up = false;
    f.host.query_busy = app::kBusyMessageBox;
    f.store().groupName = "Trip";
    f.page.Reset(2);
    f.page.ArmGroupWatch();
    f.Advance(3 * 60000);
    QVERIFY(!f.page.timers().IsArmed(CNetworkPage::kTimerSwitch));
    QCOMPARE(f.store().currentName, std::string("Home"));
  }

  void aWatchedGroupRemovedBeforeTheWalkEndsTheWatch() {
    CommandsFixture f({Profile("Home"), Profile("A")}, {{"Trip", {"A"}, 1}});
    f.host.link_up = false;
    f.store().groupName = "Trip";
    f.page.Reset(2);
    f.page.ArmGroupWatch();
    f.Advance(60000);
    f.store().groups.clear();
    f.Advance(100);
    QCOMPARE(f.store().currentName, std::string("Home"));
    QVERIFY(!f.page.timers().IsArmed(CNetworkPage::kTimerCheck));
  }
};

}  // namespace
}  // namespace tovix::pages::testing

using tovix::pages::testing::NetworkCommandsTest;
TOVIX_REGISTER_QTEST(NetworkCommandsTest)

#include "network_commands_qtest.moc"
