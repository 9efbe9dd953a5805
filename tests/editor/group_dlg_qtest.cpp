// The group dialog through its real fields, buttons and lists: the name rules, adding,
// removing and ordering members, sorting the profile list, OK, Cancel and Connect.
#include <QHeaderView>

#include "editor/group_dlg.h"
#include "tests/app/qtest_registry.h"
#include "tests/editor/editor_fixture.h"
#include "ui/net_list_ctrl.h"

namespace tovix::editor::testing {
namespace {

// Drives the group dialog with mouse clicks and typed keys, then checks its lists, buttons,
// message boxes and results. A test builds its own fixture, changes the rows, host answers or
// group fields, and calls Open, which copies the group fields into a new dialog; changing them
// later has no effect on it. The dialog object stays alive after it closes, so its result and
// members can still be read. Table-driven tests build a new fixture per case, so boxes and counts
// start from zero.
class GroupFixture {
 public:
  explicit GroupFixture(unsigned code_page = 1252) : code_page_(code_page) {
    // Under domain 96 the 5 GHz members bring no indoor warning; the test of that warning sets 64
    // instead.
    host.domain = 96;
    rows.rows = {{"Office", "AccessPoint", "CorpNet", "B/ 6/2.437GHz"},
                 {"Home", "AccessPoint", "HomeNet", "A/36/5.180GHz"},
                 {"cafe", "Peer-to-Peer", "Cafe", "B/11/2.462GHz"},
                 {"Weekdays", "", "", ""}};
    // The sort direction belongs to the class and outlives a dialog, so without this reset a
    // sorting test would depend on the clicks of earlier tests.
    CGroupDlg::ResetSortDirectionForTesting();
  }
  void Open() {
    dlg = std::make_unique<CGroupDlg>(host, &rows);
    dlg->group_name = name;
    dlg->members = members;
    dlg->in_use = in_use;
    dlg->show();
    dlg->activateWindow();
    // A failed QVERIFY here returns from Open alone; the calling test is marked failed but runs
    // on.
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
  }
  QPushButton* Button(int id) {
    return qobject_cast<QPushButton*>(frame::DialogItem(dlg.get(), id));
  }
  QLineEdit* NameEdit() {
    return qobject_cast<QLineEdit*>(frame::DialogItem(dlg.get(), kIdGroupName));
  }
  void Press(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }
  // Clicks a row of a list as a user does.
  void ClickRow(ui::CNetListCtrl* list, int row) {
    // visualItemRect answers in viewport coordinates, so the click must go to the viewport and not
    // to the list widget itself.
    const QRect r = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  }
  QStringList Column(ui::CNetListCtrl* list, int column) {
    QStringList out;
    for (int row = 0; row < list->RowCount(); ++row) out << list->CellText(row, column);
    return out;
  }
  void SetName(const QString& text) {
    NameEdit()->setFocus();
    NameEdit()->selectAll();
    QTest::keyClick(NameEdit(), Qt::Key_Delete);
    Keys(NameEdit(), text);
  }
  bool Closed() const { return !dlg->isVisible(); }

  // The order of these members matters. The code page is set first and restored last, boxes needs
  // a host that already exists, and dlg comes last so that it is destroyed while the host, the
  // rows and the message box hook are still there.
  CodePage code_page_;
  FakeEditorHost host;
  FakeRows rows;
  Boxes boxes{host};
  std::string name;
  std::vector<std::string> members;
  bool in_use = false;
  std::unique_ptr<CGroupDlg> dlg;
};

class GroupDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void theDialogOpensWithTheGroupAndTheProfiles() {
    GroupFixture f;
    f.name = "Weekdays";
    // Gone matches no row. It stays in the group as member 02, with a blank network name, and is
    // not dropped on opening.
    f.members = {"Home", "Gone"};
    f.Open();
    QCOMPARE(f.NameEdit()->text(), QString("Weekdays"));
    ui::CNetListCtrl* members = f.dlg->priority_list();
    QCOMPARE(f.Column(members, 0), (QStringList{"01", "02"}));
    QCOMPARE(f.Column(members, 1), (QStringList{"Home", "Gone"}));
    QCOMPARE(f.Column(members, 3), (QStringList{"HomeNet", ""}));
    // The fourth row, Weekdays, is a group and is left out of the profiles on offer.
    QCOMPARE(f.Column(f.dlg->profile_list(), 0), (QStringList{"Office", "Home", "cafe"}));
    QCOMPARE(members->headerItem()->text(0), QString("Priority"));
  }

  void membersAreAddedRemovedAndOrdered() {
    GroupFixture f;
    f.Open();
    ui::CNetListCtrl* members = f.dlg->priority_list();
    ui::CNetListCtrl* profiles = f.dlg->profile_list();
    // Nothing is selected in the empty member list, so there is nothing to remove.
    QVERIFY(!f.Button(kIdRemoveMember)->isEnabled());
    f.ClickRow(profiles, 1);
    f.Press(kIdAddMember);
    f.ClickRow(profiles, 0);
    f.Press(kIdAddMember);
    QCOMPARE(f.Column(members, 1), (QStringList{"Home", "Office"}));
    QCOMPARE(f.Column(members, 0), (QStringList{"01", "02"}));
    // The same profile twice is refused.
    f.Press(kIdAddMember);
    // Row 0 of the profile list was still selected, so the third press offered Office again. The
    // box came up once and the list kept its two members.
    QCOMPARE(f.boxes.Texts(), QStringList{Str(58151)});
    QVERIFY(f.boxes.shown[0].flag_set);
    QCOMPARE(f.Column(members, 1).size(), 2);
    // The new member is selected: Down is closed at the bottom, Up moves it up.
    QVERIFY(!f.Button(kIdDown)->isEnabled());
    f.Press(kIdUp);
    QCOMPARE(f.Column(members, 1), (QStringList{"Office", "Home"}));
    // The numbers belong to the positions: Office moved up and became 01, and Home became 02.
    QCOMPARE(f.Column(members, 0), (QStringList{"01", "02"}));
    QVERIFY(!f.Button(kIdUp)->isEnabled());
    f.Press(kIdDown);
    QCOMPARE(f.Column(members, 1), (QStringList{"Home", "Office"}));
    // Removing the last member selects the new last one.
    f.Press(kIdRemoveMember);
    QCOMPARE(f.Column(members, 1), QStringList{"Home"});
    QVERIFY(members->topLevelItem(0)->isSelected());
    QVERIFY(!f.Button(kIdUp)->isEnabled());
    QVERIFY(!f.Button(kIdDown)->isEnabled());
  }

  void theNameAndMembersAreChecked() {
    const QString kFullWidth = QString::fromUtf8("\u3000\u3000\u3000");
    // Names are tried against the fixture's rows, where Office is row 0 and Weekdays row 3. A
    // refusal of 0 means that OK closes the dialog; other values are the string id of the one box
    // expected.
    const struct {
      const char* what;
      unsigned code_page;
      QString name;
      bool with_member;
      const char* opened_as;  // the group's name when the dialog opened, "" for a new one
      int source_mark;        // the Network page's selection when the dialog opened
      int refusal;
      bool focus_name;
    } cases[] = {
        {"three full-width spaces", 932, kFullWidth, true, "", -1, 58165, true},
        {"blanks", 1252, "   ", true, "", -1, 58165, true},
        {"no member", 1252, "Trip", false, "", -1, 58152, false},
        {"a profile's name", 1252, "Office", true, "", -1, 58166, true},
        {"another group's name", 1252, "Weekdays", true, "", -1, 58166, true},
        {"its own row's name", 1252, "Weekdays", true, "Weekdays", 3, 0, false},
        // A new group is compared with every row, the one selected in the page too.
        {"a new group, the selected profile's name", 1252, "Office", true, "", 0, 58166, true},
        {"a new group, the selected group's name", 1252, "Weekdays", true, "", 3, 58166, true},
        {"spaces around a word", 1252, " Trip ", true, "", -1, 0, false},
    };
    for (const auto& c : cases) {
      GroupFixture f(c.code_page);
      f.rows.mark = c.source_mark;
      // An empty opening name marks a new group. With mark 3 and the name Weekdays, a dialog
      // opened as Weekdays may keep its own name, while one opened with "" is refused with 58166.
      f.name = c.opened_as;
      f.Open();
      // No row has been clicked yet, and the button still adds the first profile; this is why
      // Office is the expected member below.
      if (c.with_member) f.Press(kIdAddMember);
      f.SetName(c.name);
      // Button 1 is OK; button 2, pressed in the cancel test, is Cancel.
      f.Press(1);
      if (c.refusal == 0) {
        QVERIFY2(f.boxes.shown.empty(), c.what);
        QVERIFY2(f.Closed(), c.what);
        QCOMPARE(f.dlg->result(), int(QDialog::Accepted));
        // The dialog stores the name as bytes in the case's code page, so it is converted back
        // before comparing. The spaces around Trip survive: they do not count as a blank name, but
        // they are not trimmed either.
        QCOMPARE(FromAnsi(f.dlg->group_name), c.name);
        QCOMPARE(f.dlg->members, std::vector<std::string>{"Office"});
        continue;
      }
      QCOMPARE(f.boxes.Texts(), QStringList{Str(c.refusal)});
      QCOMPARE(f.boxes.shown[0].caption, Str(58059));
      QVERIFY2(!f.Closed(), c.what);
      if (c.focus_name) QCOMPARE(FocusWidget(), static_cast<QWidget*>(f.NameEdit()));
    }
  }

  void cancelDeliversNoMembers() {
    GroupFixture f;
    f.name = "Weekdays";
    f.members = {"Home"};
    f.Open();
    f.Press(2);
    QVERIFY(f.Closed());
    // Cancel empties the list instead of leaving Home in it, so a caller that needs the old
    // members must keep its own copy.
    QVERIFY(f.dlg->members.empty());
  }

  void theGroupInUseConnectsButHasNoOk() {
    GroupFixture f;
    f.name = "Weekdays";
    f.members = {"Office"};
    f.in_use = true;
    f.rows.mark = 3;
    f.Open();
    QVERIFY(!f.Button(1)->isEnabled());
    f.Press(kIdGroupConnect);
    QVERIFY(f.Closed());
    // Connect ends with Accepted just as OK does, so a caller has to ask connect_requested to tell
    // them apart.
    QVERIFY(f.dlg->connect_requested());
    QCOMPARE(f.dlg->result(), int(QDialog::Accepted));
  }

  void connectWarnsOnceForTheFirstFiveGhzMember() {
    const struct {
      std::vector<std::string> members;
      std::int32_t domain;
      bool answer;
      int runs;
      bool closes;
    } cases[] = {
        // Home and Lab: 5 GHz; the warning comes once, for Home, whatever the answer.
        {{"Office", "Home", "Lab", "cafe"}, 64, false, 1, false},
        {{"Office", "Home", "Lab"}, 64, true, 1, true},
        {{"Office", "cafe"}, 64, false, 0, true},  // 2.4 GHz only
        {{"Home", "Lab"}, 96, false, 0, true},
    };
    for (const auto& c : cases) {
      GroupFixture f;
      // Gives the group a second 5 GHz profile beside Home, which is what shows that the warning
      // is not repeated per member.
      f.rows.rows.push_back({"Lab", "AccessPoint", "LabNet", "T/42/5.210GHz"});
      f.host.domain = c.domain;
      f.host.indoor_ok = c.answer;
      f.name = "Trip";
      f.members = c.members;
      f.Open();
      f.Press(kIdGroupConnect);
      QCOMPARE(f.host.indoor_runs, c.runs);
      QCOMPARE(f.Closed(), c.closes);
      // A declined warning leaves the dialog open with no connection requested, so the user can
      // still change the members.
      QCOMPARE(f.dlg->connect_requested(), c.closes);
    }
  }

  void aColumnClickSortsDescendingThenAscending() {
    GroupFixture f;
    f.Open();
    ui::CNetListCtrl* profiles = f.dlg->profile_list();
    QHeaderView* header = profiles->header();
    // The header's click signal (what a click on a column heading sends).
    const auto click = [&](int column) { emit header->sectionClicked(column); };
    // Case is ignored: descending gives Office, Home, cafe, whereas plain byte order would put the
    // lower-case cafe first. The rows already stand in this order, so it takes the second click to
    // show a change.
    click(0);
    QCOMPARE(f.Column(profiles, 0), (QStringList{"Office", "Home", "cafe"}));
    click(0);
    QCOMPARE(f.Column(profiles, 0), (QStringList{"cafe", "Home", "Office"}));
    click(2);  // the direction flips whatever the column
    QCOMPARE(f.Column(profiles, 2), (QStringList{"HomeNet", "CorpNet", "Cafe"}));
  }
};

}  // namespace

// Q_OBJECT in a .cpp file needs the .moc include at the end, and the class is local to this file,
// so it is registered here.
TOVIX_REGISTER_QTEST(GroupDialogTest)

}  // namespace tovix::editor::testing

#include "group_dlg_qtest.moc"
