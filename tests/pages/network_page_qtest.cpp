// The Network page on a fake sheet: what the two lists show of a scan and of the store,
// their colours, selection and sorting, the scan-range line, the filter and the buttons.
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "pages/network_page.h"
#include "resources/artwork.h"
#include "resources/string_table.h"
#include "tests/app/qtest_registry.h"
#include "tests/pages/fake_page_host.h"
#include "winframe/dialog_builder.h"

namespace tovix::pages::testing {
namespace {

using adapter::BssEntry;
using adapter::LinkStatus;

// Feeds scan results and profile stores to a real Network page and reads back what its two lists
// show: texts, colours, arrows and the marked row. The page takes one scan result and keeps it
// until Reset(kResetScan), so Update alone shows a result only if none is held, while Show lets
// the old one go first. A store changed after the fixture is built needs Reset(kResetProfiles) to
// appear. Sort state is shared by all pages, which is why the fixture clears it before showing its
// own.
const QColor kGreen(0, 255, 0);
// Yellow marks the group in use. Green marks the profile in use and, in the available list, the
// connected cell.
const QColor kYellow(255, 255, 0);

// Types 0 and 1 show as AccessPoint and Peer-to-Peer, others as an empty mode. Privacy 0 shows as
// a blank, 1 and 2 as Enable, 3 as Auto Select. By default a cell has the same BSSID as Link(), so
// it is the connected one as soon as its SSID and type match too.
BssEntry Cell(const std::string& ssid, int rssi, int type = 0, int privacy = 0,
              const std::string& bssid = "00-0B-6B-00-00-01",
              const std::string& channel = "B/ 6/2.437GHz") {
  return {channel, std::to_string(rssi), bssid, ssid, type, privacy};
}

// A link to `ssid` at `bssid`, with the scan result `cells`.
LinkStatus Link(std::vector<BssEntry> cells, const std::string& ssid = "OpenAir",
                const std::string& bssid = "00-0B-6B-00-00-01", int type = 0) {
  // Starts from a complete connected status and overrides only what identifies the connection,
  // plus the scan. SSID, BSSID and type together decide which row is the connected one.
  LinkStatus s = ConnectedLink(50);
  s.ssidText = ssid;
  s.bssidText = bssid;
  s.networkType = type;
  s.bssList = std::move(cells);
  return s;
}

// Holds a page on its fake host. The page is the last member, so it is built when the host exists
// and destroyed before it.
class NetworkPageFixture {
 public:
  explicit NetworkPageFixture(std::vector<profiles::WlanProfile> profiles = {Profile("Default")}) {
    // The sort state is shared by every page: each test starts from the first one's.
    CNetworkPage::AvailableSort() = {};
    CNetworkPage::ProfileSort() = {};
    profiles::ProfileStore store;
    store.profiles = std::move(profiles);
    // Unlike the lists, a name cannot be taken from an empty vector, so a store without profiles
    // gets an empty current name. The button test uses this.
    store.currentName = store.profiles.empty() ? "" : store.profiles[0].ConfigurationName;
    host.store = store;
    page.show();
    page.OnSetActive();
  }
  void Update(const LinkStatus& s) { page.UpdateStatus(info, s); }
  // A fresh scan result taken and shown.
  void Show(const LinkStatus& s) {
    // Without this reset the page would go on showing the result it already holds and ignore the
    // new one.
    page.Reset(kResetScan);
    Update(s);
  }
  ui::CNetListCtrl* available() const { return page.available_list(); }
  ui::CNetListCtrl* profiles() const { return page.profile_list(); }
  // Texts from top to bottom as displayed, that is after sorting, so comparing a column checks the
  // contents and the order at once.
  QStringList Column(ui::CNetListCtrl* list, int column) const {
    QStringList texts;
    for (int r = 0; r < list->RowCount(); ++r) texts << list->CellText(r, column);
    return texts;
  }
  bool Enabled(int id) const { return page.Button(id)->isEnabled(); }
  // The arrow the header shows beside `column`'s text: kUp, kDown, or 0 for none.
  static constexpr int kUp = 186, kDown = 187;
  int Arrow(ui::CNetListCtrl* list, int column) const {
    return list->Header()->SectionBitmap(column);
  }
  void ClickHeader(ui::CNetListCtrl* list, int column) {
    // Emits the header's signal directly instead of sending a mouse click, so the test depends
    // neither on column widths nor on a visible header.
    emit list->header()->sectionClicked(column);
  }

  FakeOs os;
  ProcessFacts facts{os};
  FakePageHost host;
  adapter::AdapterInfo info;
  CNetworkPage page{host};
};

class NetworkPageTest : public QObject {
  Q_OBJECT

 private slots:
  void aScanShowsEachCellWithItsModeChannelSignalAndEncryption() {
    NetworkPageFixture f;
    f.Update(Link(
        {Cell("OpenAir", 70, 0, 0), Cell("Home", 45, 1, 1, "02-11-22-33-44-55", "A/36/5.180GHz"),
         Cell("Auto", 9, 0, 3, "00-0B-6B-00-00-09"), Cell("Odd", 20, 7, 2, "00-0B-6B-00-00-07")}));
    // Sorted by mode (the first column), ties in the result's order.
    QCOMPARE(f.Column(f.available(), 1), (QStringList{"Odd", "OpenAir", "Auto", "Home"}));
    // Type 7 has no mode text, and the empty text sorts before "AccessPoint", so Odd comes first
    // although it was last in the result.
    QCOMPARE(f.Column(f.available(), 0),
             (QStringList{"", "AccessPoint", "AccessPoint", "Peer-to-Peer"}));
    QCOMPARE(f.Column(f.available(), 2),
             (QStringList{"B/ 6/2.437GHz", "B/ 6/2.437GHz", "B/ 6/2.437GHz", "A/36/5.180GHz"}));
    QCOMPARE(f.Column(f.available(), 3), (QStringList{"20", "70", "9", "45"}));
    QCOMPARE(f.Column(f.available(), 4), (QStringList{"Enable", " ", "Auto Select", "Enable"}));
    // The connected cell: green, with the check mark; the mode column red or blue.
    QCOMPARE(f.available()->LookOf(1, 1).background, kGreen);
    QVERIFY(!f.available()->LookOf(0, 1).background.isValid());
    QCOMPARE(f.available()->LookOf(3, 0).text, QColor(255, 0, 0));
    QCOMPARE(f.available()->LookOf(1, 0).text, QColor(0, 0, 255));
    QVERIFY(!f.available()->topLevelItem(1)->icon(0).isNull());
    // The key is BSSID, SSID and type run together: "00-0B-6B-00-00-01", "OpenAir" and 0.
    QCOMPARE(f.available()->ConnectedKey(), QString("00-0B-6B-00-00-01OpenAir0"));
    // Later results are ignored until the scan copy is let go: a rebuilt profile list alone
    // keeps it, the scan bit lets it go.
    f.Update(Link({Cell("Other", 1)}));
    QCOMPARE(f.available()->RowCount(), 4);
    f.page.Reset(kResetProfiles);
    f.Update(Link({Cell("Other", 1)}));
    QCOMPARE(f.available()->RowCount(), 4);
    f.page.Reset(kResetScan);
    f.Update(Link({Cell("Other", 1)}));
    QCOMPARE(f.Column(f.available(), 1), QStringList{"Other"});
  }

  void theListHoldsAtMostThirtyTwoCellsAndTheFilterDropsRows_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("access_points");
    QTest::addColumn<int>("peers");
    QTest::addColumn<int>("others");
    QTest::addColumn<int>("rows");
    QTest::newRow("40 cells, all shown") << 0 << 40 << 0 << 0 << 32;
    // Access points and peers alternate, so the first 32 of the 40 cells hold 16 of each. The
    // filter then drops the 16 peers and 16 rows stay. Filtering before the limit would give 20.
    QTest::newRow("filtered cells count toward 32") << 1 << 20 << 20 << 0 << 16;
    QTest::newRow("AccessPoint only, peers alone") << 1 << 0 << 5 << 0 << 0;
    QTest::newRow("Peer-to-Peer only") << 2 << 3 << 4 << 0 << 4;
    // A filter drops only the opposite kind. Cells that are neither access point nor peer pass
    // both filters, so 3 rows remain in this row and in the next.
    QTest::newRow("other types under AP filter") << 1 << 0 << 2 << 3 << 3;
    QTest::newRow("other types under peer filter") << 2 << 2 << 0 << 3 << 3;
  }
  void theListHoldsAtMostThirtyTwoCellsAndTheFilterDropsRows() {
    QFETCH(int, filter);
    QFETCH(int, access_points);
    QFETCH(int, peers);
    QFETCH(int, others);
    QFETCH(int, rows);
    NetworkPageFixture f;
    std::vector<BssEntry> cells;
    // Interleaved, so that the cells a filter drops fall inside the first 32.
    for (int i = 0; i < std::max({access_points, peers, others}); ++i) {
      if (i < access_points) cells.push_back(Cell("ap" + std::to_string(i), 40, 0));
      if (i < peers) cells.push_back(Cell("peer" + std::to_string(i), 40, 1));
      if (i < others) cells.push_back(Cell("other" + std::to_string(i), 40, 5));
    }
    // Through the real dialog, as a user picks the filter.
    QTimer::singleShot(0, [filter] {
      QWidget* dialog = QApplication::activeModalWidget();
      QVERIFY(dialog != nullptr);
      const int radio = filter == 0 ? 1038 : filter == 1 ? 1039 : 1012;
      qobject_cast<QRadioButton*>(frame::DialogItem(dialog, radio))->click();
      qobject_cast<QPushButton*>(frame::DialogItem(dialog, 1))->click();
    });
    f.page.Button(CNetworkPage::kIdDisplayMode)->click();
    QCOMPARE(f.page.display_filter(), filter);
    f.Show(Link(cells));
    QCOMPARE(f.available()->RowCount(), rows);
  }

  // A computer of today (a UTF-8 machine, the host) lists up to 256 cells; beyond them
  // the strongest, whatever the driver's order; its filter drops rows before the bound.
  void aMachineOfTodayListsTheStrongestUpTo256() {
    const struct {
      int cells;
      int filter;
      int rows;
    } cases[] = {{40, 0, 40}, {300, 0, 256}, {600, 2, 256}, {300, 2, 150}};
    for (const auto& c : cases) {
      NetworkPageFixture f;
      app::PlatformFacts facts = app::Facts();
      // 65001 is the UTF-8 code page, which is what makes the page use the limit of 256 instead of
      // 32. It is set after the fixture is built and before any scan is shown.
      facts.code_page = 65001;
      app::SetPlatformFacts(facts);
      if (c.filter != 0) {
        QTimer::singleShot(0, [] {
          QWidget* dialog = QApplication::activeModalWidget();
          QVERIFY(dialog != nullptr);
          qobject_cast<QRadioButton*>(frame::DialogItem(dialog, 1012))->click();
          qobject_cast<QPushButton*>(frame::DialogItem(dialog, 1))->click();
        });
        f.page.Button(CNetworkPage::kIdDisplayMode)->click();
      }
      std::vector<BssEntry> cells;
      // The strongest last; every second one Peer-to-Peer.
      for (int i = 0; i < c.cells; ++i)
        cells.push_back(Cell("c" + std::to_string(i), i == c.cells - 1 ? 99 : 10 + i % 50, i % 2));
      f.Show(Link(cells));
      QCOMPARE(f.available()->RowCount(), c.rows);
      QVERIFY(f.Column(f.available(), 1).contains("c" + QString::number(c.cells - 1)));
    }
  }

  void noRowIsGreenWhenTheConnectedNetworkIsNotInTheResult() {
    NetworkPageFixture f;
    // Each cell misses the connection in its own way: the first has the right SSID at another
    // BSSID, the second the right BSSID under another SSID. The link's type, 1, differs from both.
    f.Update(Link({Cell("OpenAir", 70, 0, 0, "00-0B-6B-00-00-02"), Cell("Office", 60)}, "OpenAir",
                  "00-0B-6B-00-00-01", 1));
    // The key the list holds when nothing is connected. It equals no real row's key.
    QCOMPARE(f.available()->ConnectedKey(), QString("ZZZZZZZZZZ"));
    for (int r = 0; r < f.available()->RowCount(); ++r)
      QVERIFY(!f.available()->LookOf(r, 0).background.isValid());
  }

  void aRefillSelectsTheRowOfTheSameSsidAgain_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("pick");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("selected_rssi");
    // Rows sort by mode, then the order of the result; RSSI tells the rows apart.
    QTest::newRow("same SSID again")
        << QStringList{"A", "B"} << 1 << QStringList{"C", "B", "A"} << 2;
    QTest::newRow("several: the last wins")
        << QStringList{"A", "B"} << 1 << QStringList{"B", "A", "B"} << 3;
    QTest::newRow("none: row 0 before the sort")
        << QStringList{"A", "B"} << 1 << QStringList{"Z", "Y"} << 1;
  }
  void aRefillSelectsTheRowOfTheSameSsidAgain() {
    QFETCH(QStringList, before);
    QFETCH(int, pick);
    QFETCH(QStringList, after);
    QFETCH(int, selected_rssi);
    NetworkPageFixture f;
    // Sorted by RSSI, so that the row order is the result's order.
    std::vector<BssEntry> first, second;
    // The RSSI is the position in the result, counted from 1. It stays below ten, so the numeric
    // sort on a click and the text sort on a refill give the same order.
    for (int i = 0; i < before.size(); ++i) first.push_back(Cell(before[i].toStdString(), i + 1));
    for (int i = 0; i < after.size(); ++i) second.push_back(Cell(after[i].toStdString(), i + 1));
    f.Update(Link(first));
    // Sorts ascending by RSSI. The choice survives the refill, so the second result also keeps its
    // own order.
    f.ClickHeader(f.available(), 3);
    f.available()->MarkRow(pick);
    f.Show(Link(second));
    const int mark = f.available()->SelectionMark();
    QCOMPARE(f.available()->CellText(mark, 3), QString::number(selected_rssi));
  }

  void sortingByRssiIsNumericOnAClickAndPaddedTextOnARefill() {
    NetworkPageFixture f;
    f.Update(Link({Cell("a", 45), Cell("b", 9), Cell("c", 100), Cell("d", -3)}));
    f.ClickHeader(f.available(), 3);
    QCOMPARE(f.Column(f.available(), 3), (QStringList{"-3", "9", "45", "100"}));
    QCOMPARE(f.Arrow(f.available(), 3), NetworkPageFixture::kUp);
    f.ClickHeader(f.available(), 3);
    QCOMPARE(f.Column(f.available(), 3), (QStringList{"100", "45", "9", "-3"}));
    QCOMPARE(f.Arrow(f.available(), 3), NetworkPageFixture::kDown);
    // A refill sorts the same column as text, one-digit values padded: "09" after "-3",
    // "100" before "45".
    f.ClickHeader(f.available(), 1);
    // The column was left descending. Clicking another column and coming back makes it ascending
    // again, as the refill check needs.
    f.ClickHeader(f.available(), 3);
    f.Show(Link({Cell("a", 45), Cell("b", 9), Cell("c", 100), Cell("d", -3)}));
    // As text, the minus sign sorts before the digits, "09" before "100", and "100" before "45"
    // because 1 is less than 4.
    QCOMPARE(f.Column(f.available(), 3), (QStringList{"-3", "9", "100", "45"}));
    // The header shows the arrow on the sort column only.
    QCOMPARE(f.Arrow(f.available(), 3), NetworkPageFixture::kUp);
    QCOMPARE(f.Arrow(f.available(), 0), 0);
  }

  void aSecondClickReversesAndAnotherColumnSortsAscending() {
    NetworkPageFixture f({Profile("b"), Profile("C"), Profile("a")});
    // Sorted as the list is first shown, with case folded: by byte value alone, "C" would come
    // before "a".
    QCOMPARE(f.Column(f.profiles(), 0), (QStringList{"a", "b", "C"}));
    QCOMPARE(f.Arrow(f.profiles(), 0), NetworkPageFixture::kUp);
    f.ClickHeader(f.profiles(), 0);
    QCOMPARE(f.Column(f.profiles(), 0), (QStringList{"C", "b", "a"}));
    QCOMPARE(f.Arrow(f.profiles(), 0), NetworkPageFixture::kDown);
    f.ClickHeader(f.profiles(), 0);
    QCOMPARE(f.Column(f.profiles(), 0), (QStringList{"a", "b", "C"}));
    QCOMPARE(f.Arrow(f.profiles(), 0), NetworkPageFixture::kUp);
    // Leaves column 0 descending, so that the ascending order of column 2 below shows that a new
    // column does not inherit the direction.
    f.ClickHeader(f.profiles(), 0);
    f.ClickHeader(f.profiles(), 2);
    QCOMPARE(CNetworkPage::ProfileSort().direction, 1);
    QCOMPARE(CNetworkPage::ProfileSort().column, 2);
    QCOMPARE(f.Arrow(f.profiles(), 2), NetworkPageFixture::kUp);
    QCOMPARE(f.Arrow(f.profiles(), 0), 0);
  }

  void theProfileListShowsChannelsAndTheScanRange_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("band");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("range");
    const QString line = "Scanning range  [  Wireless Mode: %1   Channel: %2  ]";
    // The band is 2, both, yet the mode reads 2.4GHz Only: a fixed channel decides the mode by
    // itself. Channel 6 is padded to two places, and the range line takes just the frequency.
    QTest::newRow("6") << 6 << 2 << "B/ 6/2.437GHz" << line.arg("2.4GHz Only", "2.437GHz");
    QTest::newRow("11") << 11 << 2 << "B/11/2.462GHz" << line.arg("2.4GHz Only", "2.462GHz");
    QTest::newRow("36") << 36 << 1 << "A/36/5.180GHz" << line.arg("5GHz Only", "5.180GHz");
    QTest::newRow("auto, both bands")
        << 0 << 2 << "Auto Selection" << line.arg("5GHz + 2.4GHz", "Auto Selection");
    QTest::newRow("auto, 5 GHz") << 0 << 1 << "A/Auto Selection"
                                 << line.arg("5GHz Only", "Auto Selection");
    QTest::newRow("auto, 2.4 GHz")
        << 0 << 0 << "B/Auto Selection" << line.arg("2.4GHz Only", "Auto Selection");
    // Channel 20 has no label and is treated like channel 0, so the profile's band decides the
    // text again.
    QTest::newRow("no label") << 20 << 2 << "Auto Selection"
                              << line.arg("5GHz + 2.4GHz", "Auto Selection");
  }
  void theProfileListShowsChannelsAndTheScanRange() {
    QFETCH(int, channel);
    QFETCH(int, band);
    QFETCH(QString, text);
    QFETCH(QString, range);
    // The profile is also the one in use, since the fixture takes the first. That is why the range
    // line describes it and its row is green.
    NetworkPageFixture f({Profile("Default", channel, band)});
    QCOMPARE(f.profiles()->CellText(0, 3), text);
    QCOMPARE(f.page.ScanRangeText(), range);
    QCOMPARE(f.profiles()->LookOf(0, 0).background, kGreen);
  }

  void withNoProfileInUseTheScanRangeCoversBothBands() {
    NetworkPageFixture f({Profile("Home"), Profile("Office")});
    // A name that matches no profile, with an index of -1, means that none is in use. The range
    // line then shows both bands and leaves the channel blank.
    f.host.store->currentName = "Gone";
    f.host.store->currentIndex = -1;
    f.page.Reset(kResetProfiles);
    QCOMPARE(f.page.ScanRangeText(),
             QString("Scanning range  [  Wireless Mode: 5GHz + 2.4GHz   Channel:   ]"));
    QCOMPARE(f.profiles()->ConnectedKey(), QString("ZZZZZZZZZZ"));
  }

  void groupsShowOnlyWithProfileGroupsOn() {
    NetworkPageFixture f({Profile("Home"), Profile("Office")});
    f.host.store->groups = {{"Travel", {"Home"}, 1}, {"Work", {"Office"}, 1}};
    f.host.store->groupName = "Work";
    f.page.Reset(kResetProfiles);
    QCOMPARE(f.profiles()->RowCount(), 2);
    // With the setting off, a stored group is not merely hidden: its name is unknown to the list
    // and classified as -1. Profiles are 0 and groups 1 once it is on.
    QCOMPARE(f.page.ClassifyRow("Travel"), -1);

    f.host.settings.AutoProfile = true;
    f.page.Reset(kResetProfiles);
    // Profiles and groups are sorted together by name, not in two blocks. Work lands in row 3 as
    // the group in use, while Home in row 0 stays green as the profile in use.
    QCOMPARE(f.Column(f.profiles(), 0), (QStringList{"Home", "Office", "Travel", "Work"}));
    QCOMPARE(f.page.ClassifyRow("Work"), 1);
    QCOMPARE(f.page.ClassifyRow("Office"), 0);
    QCOMPARE(f.profiles()->LookOf(3, 0).background, kYellow);
    QCOMPARE(f.profiles()->LookOf(0, 0).background, kGreen);
  }

  void clicksOutsideTheRowsAndRightClicksKeepTheSelection() {
    NetworkPageFixture f;
    f.Update(Link({Cell("A", 1), Cell("B", 2)}));
    ui::CNetListCtrl* list = f.available();
    list->MarkRow(1);
    // The row stays selected, not only focused (Qt's own view would clear the selection).
    const auto selected = [list] {
      const QList<QTreeWidgetItem*> items = list->selectedItems();
      // Exactly one row has to be selected. None or several give -1, so a cleared selection cannot
      // pass for row 0.
      return items.size() == 1 ? list->indexOfTopLevelItem(items[0]) : -1;
    };
    QWidget* viewport = list->viewport();
    // Two pixels above the lower edge, well below the two rows, where there is no item to hit.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(5, viewport->height() - 2));
    QCOMPARE(list->SelectionMark(), 1);
    QCOMPARE(selected(), 1);
    const QPoint row0 = list->visualItemRect(list->topLevelItem(0)).center();
    QTest::mouseClick(viewport, Qt::RightButton, {}, row0);
    QCOMPARE(list->SelectionMark(), 1);
    QCOMPARE(selected(), 1);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, row0);
    QCOMPARE(list->SelectionMark(), 0);
    QCOMPARE(selected(), 0);
    // The arrow keys as the group dialog moves the selection.
    QCOMPARE(list->SelectRow(1), 0);
    QCOMPARE(list->SelectionMark(), 1);
    QCOMPARE(list->SelectRow(5), 1);
  }

  void theButtonsFollowTheAdapterTheRadioTheLimitsAndTheWalk() {
    std::vector<profiles::WlanProfile> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back(Profile("p" + std::to_string(i)));
    {
      NetworkPageFixture f(sixteen);
      f.Update(Link({Cell("OpenAir", 50)}));
      // Sixteen profiles fill the store, so both ways of adding one are off, while connecting to a
      // stored one stays possible.
      QVERIFY(!f.Enabled(CNetworkPage::kIdAddToProfiles));
      QVERIFY(!f.Enabled(CNetworkPage::kIdAdd));
      QVERIFY(f.Enabled(CNetworkPage::kIdConnect));
      QVERIFY(f.Enabled(CNetworkPage::kIdApSetting));
      f.host.settings.AutoProfile = true;  // 24 profiles and groups together
      // The settings and the radio are changed behind the page's back, so the buttons have to be
      // worked out again before each check.
      f.page.UpdateButtons();
      // Add serves groups too. With them switched on, 16 entries are below the joint limit of 24,
      // so it is enabled although no further profile fits.
      QVERIFY(f.Enabled(CNetworkPage::kIdAdd));
      f.host.radio_on = false;
      f.page.UpdateButtons();
      for (const int id : {1008, 1009, 1010, 1013, 1014, 1015, 1132}) QVERIFY(!f.Enabled(id));
    }
    // An explicitly empty store, since the default argument would supply one profile. With nothing
    // to connect to, Connect is off, but adding from the scan is possible.
    NetworkPageFixture f(std::vector<profiles::WlanProfile>{});
    f.Update(Link({Cell("OpenAir", 50)}, "OpenAir", "00-0B-6B-00-00-01", 1));
    QVERIFY(f.Enabled(CNetworkPage::kIdAddToProfiles));
    QVERIFY(!f.Enabled(CNetworkPage::kIdConnect));
    QVERIFY(!f.Enabled(CNetworkPage::kIdApSetting));  // Peer-to-Peer: no access point
    // Scan is blocked by this switch as well, not just the commands on profiles. It is allowed
    // again below before the radio is tested.
    f.page.SetAllowProfileButtons(false);
    QVERIFY(!f.Enabled(CNetworkPage::kIdScan));
    // The radio off empties the available list.
    f.page.SetAllowProfileButtons(true);
    f.host.radio_on = false;
    f.page.FillAvailableList("00-0B-6B-00-00-01");
    QCOMPARE(f.available()->RowCount(), 0);
    // The wireless service in control: the commands are off, the lists stay as they were.
    f.host.radio_on = true;
    f.host.manager_in_control = false;
    f.Update(Link({}));
    QVERIFY(!f.Enabled(CNetworkPage::kIdScan));
  }

  void thePeerToPeerProfileInUseShowsNoSignalAsDashes() {
    profiles::WlanProfile peer = Profile("Adhoc");
    // 0 makes this a Peer-to-Peer profile. Note that a cell's type counts the other way round:
    // there 1 is the peer.
    peer.NetworkConnectionType = 0;
    NetworkPageFixture f({peer});
    f.Update(Link({Cell("Adhoc", 0, 1, 0, "02-00-00-00-00-01"), Cell("AP", 0, 0)}, "Adhoc",
                  "02-00-00-00-00-01", 1));
    // Both cells report 0. The access point sorts first and shows it as a number, while only the
    // Peer-to-Peer row shows dashes.
    QCOMPARE(f.Column(f.available(), 3), (QStringList{"0", "--"}));
  }

  void controlBytesOfAnSsidShowAsDots() {
    NetworkPageFixture f;
    // The literal is split because a hex escape takes in every hex digit that follows, and "c" is
    // one. The length of 5 covers a, b, the two control bytes and c.
    f.Update(Link({Cell(std::string("ab\x01\x7f"
                                    "c",
                                    5),
                        50)}));
    QCOMPARE(f.available()->CellText(0, 1), QString("ab..c"));
  }

  void textComparisonFoldsCaseAndComparesBytes_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("pad");
    QTest::addColumn<int>("order");
    QTest::newRow("case folded") << "abc"
                                 << "ABC" << false << 0;
    QTest::newRow("less") << "Alpha"
                          << "beta" << false << -1;
    // Padding turns "9" into "09", which sorts before "45". Unpadded, as in the next row, 9 is
    // compared with 4 and the order is reversed.
    QTest::newRow("one digit padded") << "9"
                                      << "45" << true << -1;
    QTest::newRow("unpadded") << "9"
                              << "45" << false << 1;
    QTest::newRow("latin letters")
        << QString::fromUtf8("é") << QString::fromUtf8("É") << false << 0;
  }
  void textComparisonFoldsCaseAndComparesBytes() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, pad);
    QFETCH(int, order);
    QCOMPARE(CNetworkPage::CompareText(a, b, pad, 1), order);
    // Direction -1 only flips the sign of the result, so equal texts stay equal whichever way a
    // column is sorted.
    QCOMPARE(CNetworkPage::CompareText(a, b, pad, -1), -order);
  }
};

}  // namespace
}  // namespace tovix::pages::testing

using tovix::pages::testing::NetworkPageTest;
TOVIX_REGISTER_QTEST(NetworkPageTest)

#include "network_page_qtest.moc"
