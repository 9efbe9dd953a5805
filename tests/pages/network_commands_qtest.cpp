// The Network page's Delete and Connect and the group walk, on a fake sheet: what reaches
// the store, what is saved and applied, what is refused, and the walk's order and timing
// on the manual clock.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "editor/group_dlg.h"
#include "editor/set_property.h"
#include "pages/network_dialogs.h"
#include "pages/network_page.h"
#include "tests/app/qtest_registry.h"
#include "tests/pages/fake_page_host.h"
#include "winframe/dialog_builder.h"

namespace tovix::pages::testing {
namespace {

// Drives the Network page's commands on a fake host: a test marks a row, presses a button, then
// reads the store, the recorded saves and the box texts back. A command that opens a modal dialog
// does not return from the press until the dialog closes, so its answers are queued beforehand as
// zero timers that the dialog's own event loop runs. The group-walk tests name a group in the
// store, call Reset and ArmGroupWatch, then move the host's manual clock. One table of commands
// feeds the test that changes the card or the records while a dialog is open.
class CommandsFixture {
 public:
  // Needs at least one profile, because the first one becomes the profile in use. Groups may be
  // left out. Store and settings are in the host before the page is shown and activated.
  explicit CommandsFixture(std::vector<profiles::WlanProfile> profiles,
                           std::vector<profiles::ProfileGroup> groups = {}) {
    // The sort state is static and outlives a page, so a sort left by an earlier test would change
    // the row order that MarkRow(0) relies on.
    CNetworkPage::AvailableSort() = {};
    CNetworkPage::ProfileSort() = {};
    profiles::ProfileStore store;
    store.profiles = std::move(profiles);
    store.groups = std::move(groups);
    store.currentName = store.profiles[0].ConfigurationName;
    store.selectedName = store.currentName;
    host.store = store;
    host.settings.AutoProfile = true;
    // Seconds between two checks of the group watch: 60 here, which is why the walk tests advance
    // the clock by 60000 ms to reach the first check.
    host.settings.AutoProfileCheckTImer = 60;
    page.show();
    page.OnSetActive();
  }
  profiles::ProfileStore& store() { return *host.store; }
  // Marks the row whose first column equals `name`. With no such row the earlier selection stays,
  // so a misspelt name makes the next press act on the old row.
  void Select(const QString& name) {
    ui::CNetListCtrl* list = page.profile_list();
    for (int r = 0; r < list->RowCount(); ++r)
      if (list->CellText(r, 0) == name) list->MarkRow(r);
  }
  // Requires the button to be enabled, since click() on a disabled button does nothing and a test
  // expecting no change would pass for the wrong reason. A failed QVERIFY leaves only this helper;
  // the test function goes on after the call.
  void Press(int id) {
    QPushButton* button = page.Button(id);
    QVERIFY(button->isEnabled());
    button->click();
  }
  // Moves the manual clock, then delivers what was posted to the event queue meanwhile, so that a
  // test sees the finished state on return without running an event loop.
  void Advance(int ms) {
    host.clock.Advance(platform::Millis(ms));
    QCoreApplication::sendPostedEvents();
  }
  // Presses `id` and takes `steps` in turn, each on the modal dialog that is open when its
  // turn comes.
  using Step = std::function<void(QWidget*)>;
  // The first step has to be queued before the press, which blocks while a dialog is open. The
  // shared pointer keeps the steps alive for timers that are still pending when this call has
  // returned.
  void PressThrough(int id, std::vector<Step> steps) {
    Through(std::make_shared<std::vector<Step>>(std::move(steps)), 0);
    Press(id);
  }
  // What a test compares of the store: its names, members and selection.
  std::string Summary() {
    // Holds names only, so a changed channel or key does not show. With Home in use, an empty
    // groupName, profiles Home and Office, and Office in group Work, the result is
    // "Home||Home,Office,|Work:Office,".
    std::string s = store().currentName + "|" + store().groupName + "|";
    for (const auto& p : store().profiles) s += p.ConfigurationName + ",";
    for (const auto& g : store().groups) {
      s += "|" + g.GroupName + ":";
      for (const auto& m : g.members) s += m + ",";
    }
    return s;
  }

  // The order of these members matters: the page is built last, from a host that already exists,
  // and is destroyed first, while the host is still there.
  FakeOs os;
  ProcessFacts facts{os};
  FakePageHost host;
  CNetworkPage page{host};

 private:
  // Queues step i and, from inside it, step i + 1. The recursion ends past the last step. If no
  // modal dialog is open when a step's turn comes, the check fails and the remaining steps are not
  // queued.
  void Through(std::shared_ptr<std::vector<Step>> steps, std::size_t i) {
    if (i >= steps->size()) return;
    QTimer::singleShot(0, [this, steps, i] {
      QWidget* dialog = QApplication::activeModalWidget();
      QVERIFY(dialog != nullptr);
      Through(steps, i + 1);  // for the dialog this step opens
      (*steps)[i](dialog);
    });
  }
};

// The control must exist and be a button: the cast gives null for anything else, and the result is
// used unchecked.
void Click(QWidget* dialog, int id) {
  qobject_cast<QAbstractButton*>(frame::DialogItem(dialog, id))->click();
}

// What each command's dialog does; `happen` makes the row's change while the command's
// dialog or box is open.
struct DialogSteps {
  // Called by the two connect steps before they click, and directly by the "connect" and "delete"
  // commands, whose warning and question are not editors.
  std::function<void()> happen;
  std::function<void(QWidget*)> editor_connect;
  std::function<void(QWidget*)> group_connect;
};
struct CommandUnderDialog {
  const char* name;
  // A plain function pointer, so the lambdas in the table capture nothing and take all they need
  // through the two parameters. That lets one static table serve every fixture.
  void (*drive)(CommandsFixture& f, const DialogSteps& steps);
};
const std::vector<CommandUnderDialog>& CommandsUnderDialog() {
  static const std::vector<CommandUnderDialog> commands = {
      {"add profile",
       [](CommandsFixture& f, const DialogSteps& steps) {
         // Inner lambdas may capture `steps` by reference because PressThrough returns only after
         // the press, and with it the dialogs, is over.
         f.PressThrough(
             CNetworkPage::kIdAdd,
             {[](QWidget* kind) { Click(kind, 1); },
              [&](QWidget* dialog) {
                auto& editor = *qobject_cast<editor::CSetProperty*>(dialog);
                // 1002 takes the profile's name and 1003 the network's. They differ here, and the
                // name "Lab" is not in the store yet, so a stored result changes the summary.
                qobject_cast<QLineEdit*>(frame::DialogItem(&editor.basic(), 1002))->setText("Lab");
                qobject_cast<QLineEdit*>(frame::DialogItem(&editor.basic(), 1003))
                    ->setText("LabNet");
                steps.editor_connect(dialog);
              }});
       }},
      {"add group",
       [](CommandsFixture& f, const DialogSteps& steps) {
         f.PressThrough(CNetworkPage::kIdAdd,
                        {[](QWidget* kind) {
                           // The kind dialog starts on "new profile" while there is room for one,
                           // so the group has to be picked before OK (1).
                           Click(kind, 1039);
                           Click(kind, 1);
                         },
                         [&](QWidget* dialog) {
                           auto& group = *qobject_cast<editor::CGroupDlg*>(dialog);
                           qobject_cast<QLineEdit*>(frame::DialogItem(dialog, editor::kIdGroupName))
                               ->setText("Tour");
                           group.profile_list()->MarkRow(0);  // Home, 2.4 GHz only: no warning
                           Click(dialog, editor::kIdAddMember);
                           steps.group_connect(dialog);
                         }});
       }},
      {"modify profile",
       [](CommandsFixture& f, const DialogSteps& steps) {
         // Office is not the profile in use, so connecting it from the editor changes currentName
         // and with it the summary, even though no field was edited.
         f.Select("Office");
         f.PressThrough(CNetworkPage::kIdModify, {steps.editor_connect});
       }},
      {"modify group",
       [](CommandsFixture& f, const DialogSteps& steps) {
         f.Select("Work");
         f.PressThrough(CNetworkPage::kIdModify, {steps.group_connect});
       }},
      {"add to profiles",
       [](CommandsFixture& f, const DialogSteps& steps) {
         // The available list is filled from a link status marked as holding data. The cell has to
         // be shown by UpdateStatus before a row can be marked and offered to the command.
         f.host.link.hasData = 1;
         adapter::BssEntry cell;
         cell.ssidText = "Cafe";
         cell.bssidText = "00-0B-6B-00-00-09";
         cell.channelText = "B/ 6/2.437GHz";
         f.host.link.bssList = {cell};
         f.page.UpdateStatus({}, f.host.link);
         f.page.available_list()->MarkRow(0);
         f.PressThrough(CNetworkPage::kIdAddToProfiles, {steps.editor_connect});
       }},
      {"connect",
       [](CommandsFixture& f, const DialogSteps& steps) {
         f.host.link.regulatoryDomain = 64;  // Five's 5 GHz asks for the indoor warning
         f.Select("Five");
         // The change happens while the warning is still open, and only then is OK clicked. The
         // command therefore finds the card or the records changed after the user has already
         // agreed.
         f.PressThrough(CNetworkPage::kIdConnect, {[&](QWidget* warning) {
                          steps.happen();
                          Click(warning, 1);
                        }});
       }},
      {"delete",
       [](CommandsFixture& f, const DialogSteps& steps) {
         // Delete asks through the host's message box, which is no widget that a queued step could
         // reach, so the change is hooked into the box itself.
         f.host.during_box = steps.happen;
         f.Select("Spare");
         f.Press(CNetworkPage::kIdDelete);
       }},
  };
  return commands;
}

class NetworkCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void deleteRefusesWhatIsInUseOrListedAndRemovesTheRest() {
    // Home is in use, Office belongs to both groups, Cafe to Town, and Spare to none, so Spare
    // alone is free to be deleted.
    CommandsFixture f({Profile("Home"), Profile("Office"), Profile("Cafe"), Profile("Spare")},
                      {{"Work", {"Office"}, 1}, {"Town", {"Cafe", "Office"}, 2}});
    f.Select("Home");
    f.Press(CNetworkPage::kIdDelete);
    QCOMPARE(
        f.host.box_texts.takeLast(),
        QString(
            "The profile name Home is using to connect currently so that it cannot be deleted."));
    f.Select("Office");
    f.Press(CNetworkPage::kIdDelete);
    // The refusal names every group that lists the profile, joined with a slash in store order:
    // Work, then Town.
    QCOMPARE(f.host.box_texts.takeLast(),
             QString("Since it belongs to the group below present, setup name Office cannot be "
                     "deleted. \n affiliation group [Work/Town]"));
    QCOMPARE(f.store().profiles.size(), std::size_t{4});
    QVERIFY(f.host.saves.empty());

    // Answering No must leave the store alone. Spare also stays selected, so the Yes round below
    // presses Delete again without selecting it anew.
    f.host.box_answer = frame::kIdNo;
    f.Select("Spare");
    f.Press(CNetworkPage::kIdDelete);
    QCOMPARE(f.host.box_texts.takeLast(), QString("Profile Spare will be deleted. It is OK?"));
    QCOMPARE(f.store().profiles.size(), std::size_t{4});
    f.host.box_answer = frame::kIdYes;
    f.Press(CNetworkPage::kIdDelete);
    QCOMPARE(f.store().ProfileIndex("Spare"), -1);
    QCOMPARE(f.host.saves, std::vector<bool>{false});
    // -1 means that the name is neither a profile nor a group in the list, so the row is gone
    // along with the stored profile.
    QCOMPARE(f.page.ClassifyRow("Spare"), -1);

    // A group may go even though it has members. Only the refusals for profiles look at
    // membership.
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
    // Name and index have to agree: Office is the second profile, so the index moves to 1 together
    // with currentName.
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
    // The first connect left the profile buttons disabled until they are allowed again. Without
    // this call Press would fail on a disabled button.
    f.page.SetAllowProfileButtons(true);
    f.Select("Cafe");
    f.Press(CNetworkPage::kIdConnect);
    // Holds just Cafe: the earlier connect to Office, made with the setting off, is not caught up
    // on when it is turned on.
    QCOMPARE(f.host.ip_switches, std::vector<std::string>{"Cafe"});
  }

  void theIndoorWarningGuardsA5GhzConnect_data() {
    QTest::addColumn<int>("domain");
    QTest::addColumn<int>("band");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<bool>("connected");
    // Bands: 0 is 2.4 GHz, 1 is 5 GHz, 2 is both. Under domain 64 a profile that may use 5 GHz at
    // all is enough for the warning, so band 2 warns like band 1.
    QTest::newRow("domain 64, both bands, OK") << 64 << 2 << false << true << true << true;
    QTest::newRow("domain 64, 5 GHz, Cancel") << 64 << 1 << false << false << true << false;
    // The tick is kept even when the dialog is cancelled: the profile is not connected, yet
    // NeverNortice11a ends up set.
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
      // Rows without a warning open no modal loop, so this timer may fire only after the test
      // function has returned. It has to leave here, before it touches any local captured by
      // reference.
      if (dialog == nullptr) return;
      shown = true;
      if (tick) qobject_cast<QCheckBox*>(frame::DialogItem(dialog, 1182))->setChecked(true);
      qobject_cast<QPushButton*>(frame::DialogItem(dialog, ok ? 1 : 2))->click();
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
    // The page takes up the group named in the store at this reset. The watch is armed afterwards,
    // so its first check falls 60 s from here.
    f.page.Reset(kResetProfiles);
    f.page.ArmGroupWatch();
    // With the link up the check finds nothing to do.
    f.host.link_up = true;
    f.Advance(60000);
    QVERIFY(f.host.saves.empty());

    std::vector<std::string> applied;
    // Called for each link test. It notes the profile in use whenever that differs from the last
    // one noted, so A's five tests leave one entry. Home is in the list because the check itself
    // tests the link before the walk begins.
    f.host.link_test = [&] {
      if (applied.empty() || applied.back() != f.store().currentName)
        applied.push_back(f.store().currentName);
      return f.store().currentName == "B";
    };
    const platform::Millis start = f.host.clock.Now();
    f.Advance(60000);  // the check: the link is down
    // The check does not walk by itself; it arms a second timer of 100 ms, and the walk runs when
    // that one fires.
    QVERIFY(f.page.timers().IsArmed(CNetworkPage::kTimerSwitch));
    // The walk's waits move the manual clock themselves: this step of 100 ms ends 12 s further on,
    // after 5 × 2 s for A and 2 s for B. C is never tried.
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
    f.page.Reset(kResetProfiles);
    f.page.ArmGroupWatch();
    f.Advance(60000);  // the check
    f.Advance(100);    // the walk
    // Both members fail, and the walk goes back to A rather than stay on B, the last one tried.
    // The check is armed again, so a later round can retry.
    QVERIFY2(f.store().currentName == "A", f.store().currentName.c_str());
    QVERIFY(f.page.timers().IsArmed(CNetworkPage::kTimerCheck));

    f.store().groupName = "Empty";
    f.page.Reset(kResetProfiles);
    f.page.ArmGroupWatch();
    // Counted before the second walk because the first one has already added saves. Only the
    // difference tells what the empty group causes.
    const std::size_t saves = f.host.saves.size();
    f.Advance(60000);
    f.Advance(100);
    QCOMPARE(f.store().currentName, std::string("A"));
    QCOMPARE(f.host.saves.size(), saves + 1);  // the group's own save, no member
  }

  void noWalkStartsWhileADialogOrBoxIsOpen() {
    CommandsFixture f({Profile("Home"), Profile("A")}, {{"Trip", {"A"}, 1}});
    f.host.link_up = false;
    f.host.query_busy = frame::kBusyMessageBox;
    f.store().groupName = "Trip";
    f.page.Reset(kResetProfiles);
    f.page.ArmGroupWatch();
    // Three whole check periods pass with a box reported open. None of them may arm the walk's
    // timer, or the profile would change beneath the user's dialog.
    f.Advance(3 * 60000);
    QVERIFY(!f.page.timers().IsArmed(CNetworkPage::kTimerSwitch));
    QCOMPARE(f.store().currentName, std::string("Home"));
  }

  // While a command's dialog or box is open the sheet goes on with its messages: the card
  // may go or come, or the adapter records be loaded afresh (resume, an import), which
  // replaces the store. The command then changes nothing, connects nothing and says so
  // (58049); without either, the same steps store and apply.
  void aChangeUnderADialogIsDiscardedAndConnectsNothing_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("change");
    // Each command runs with each change: 7 × 3 = 21 rows. The "none" rows prove that the steps do
    // have an effect, without which the other rows would pass even if the steps did nothing.
    for (std::size_t i = 0; i < CommandsUnderDialog().size(); ++i)
      for (const char* change : {"none", "card pulled", "records reloaded"})
        QTest::newRow(qPrintable(QString("%1, %2").arg(CommandsUnderDialog()[i].name, change)))
            << static_cast<int>(i) << QString(change);
  }
  void aChangeUnderADialogIsDiscardedAndConnectsNothing() {
    QFETCH(int, command);
    QFETCH(QString, change);
    CommandsFixture f({Profile("Home"), Profile("Office"), Profile("Five", 1), Profile("Spare")},
                      {{"Work", {"Office"}, 1}});
    DialogSteps steps;
    // The two changes are signalled differently: a pulled card raises a flag that the command
    // clears, while a reload raises a counter, which the command can only notice by comparing it
    // with an earlier value.
    steps.happen = [&] {
      if (change == "card pulled") f.host.device_changed = true;
      if (change == "records reloaded") ++f.host.records_loaded;
    };
    steps.editor_connect = [&](QWidget* dialog) {
      steps.happen();
      qobject_cast<editor::CSetProperty*>(dialog)->connect_button()->click();
    };
    steps.group_connect = [&](QWidget* dialog) {
      steps.happen();
      Click(dialog, editor::kIdGroupConnect);
    };
    // Taken before the command is driven. Setting up the scan cell or the regulatory domain
    // touches the host's link, not the store, so it cannot alter the comparison.
    const std::string before = f.Summary();
    CommandsUnderDialog()[static_cast<std::size_t>(command)].drive(f, steps);
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    const QString discarded = "The network module may pull out.\nThe changes are cancelled.";
    if (change == "none") {
      QVERIFY(!f.host.box_texts.contains(discarded));
      QVERIFY(f.Summary() != before);
      // Connecting a profile saves at once, while connecting a group may only have armed the
      // walk's timer by now. Either one counts as applied.
      QVERIFY(!f.host.saves.empty() || f.page.timers().IsArmed(CNetworkPage::kTimerSwitch));
    } else {
      // Exactly one notice: a command that checks at several points must not tell the user twice.
      QCOMPARE(f.host.box_texts.count(discarded), 1);
      QCOMPARE(f.Summary(), before);
      QVERIFY(f.host.saves.empty());
      QVERIFY(!f.page.timers().IsArmed(CNetworkPage::kTimerSwitch));
      // The command has to use up the flag, or the next command would be cancelled for a change
      // already reported. In the reload rows the flag was never raised.
      QVERIFY(!f.host.device_changed);
    }
  }

  void aWatchedGroupRemovedBeforeTheWalkEndsTheWatch() {
    CommandsFixture f({Profile("Home"), Profile("A")}, {{"Trip", {"A"}, 1}});
    f.host.link_up = false;
    f.store().groupName = "Trip";
    f.page.Reset(kResetProfiles);
    f.page.ArmGroupWatch();
    f.Advance(60000);
    // Removed between the check, which has armed the walk, and the walk itself, and without a
    // reset of the page. The walk must look the group up again instead of relying on what the
    // check found.
    f.store().groups.clear();
    f.Advance(100);
    QCOMPARE(f.store().currentName, std::string("Home"));
    QVERIFY(!f.page.timers().IsArmed(CNetworkPage::kTimerCheck));
  }

  // A profile renamed in the editor keeps its places in every group that lists it.
  void aRenameInTheEditorRenamesTheGroupsMembers() {
    CommandsFixture f({Profile("Home"), Profile("Office"), Profile("Spare")},
                      {{"Work", {"Office", "Spare"}, 2}, {"Town", {"Spare", "Office"}, 2}});
    // Queued before the press, since Modify opens the editor modally. Only the name is typed; OK
    // stores it without connecting, so Home stays in use.
    QTimer::singleShot(0, [] {
      auto* editor = qobject_cast<editor::CSetProperty*>(QApplication::activeModalWidget());
      QVERIFY(editor != nullptr);
      qobject_cast<QLineEdit*>(frame::DialogItem(&editor->basic(), 1002))->setText("Desk");
      editor->ok_button()->click();
    });
    f.Select("Office");
    f.Press(CNetworkPage::kIdModify);
    QCOMPARE(f.store().profiles[1].ConfigurationName, std::string("Desk"));
    // Office stands first in Work and second in Town, so both a change of position and a group
    // left out would show.
    QCOMPARE(f.store().groups[0].members, (std::vector<std::string>{"Desk", "Spare"}));
    QCOMPARE(f.store().groups[1].members, (std::vector<std::string>{"Spare", "Desk"}));
    QCOMPARE(f.store().currentName, std::string("Home"));
    QCOMPARE(f.host.saves, std::vector<bool>{false});
  }

  // Add, a new profile, only its names typed: every other field as a fresh profile has it.
  void aNewProfileHoldsTheDefaults() {
    CommandsFixture f({Profile("Home")});
    f.PressThrough(
        CNetworkPage::kIdAdd,
        {[](QWidget* kind) {
           Click(kind, 1038);  // Add a new profile
           Click(kind, 1);
         },
         [](QWidget* dialog) {
           auto* editor = qobject_cast<editor::CSetProperty*>(dialog);
           QVERIFY(editor != nullptr);
           for (const int id : {1002, 1003})
             qobject_cast<QLineEdit*>(frame::DialogItem(&editor->basic(), id))->setText("Cafe");
           editor->ok_button()->click();
         }});
    QCOMPARE(f.store().profiles.size(), std::size_t{2});
    const profiles::WlanProfile& p = f.store().profiles[1];
    const auto n = [](int value) { return QString::number(value); };
    // Each field becomes one "name=value" entry, so a mismatch points at the field by its index.
    // Related one-digit values are run together: five key types of 0 read "00000".
    const QStringList stored = {
        "ConfigurationName=" + QString::fromStdString(p.ConfigurationName),
        "NetworkName=" + QString::fromStdString(p.NetworkName),
        "NetworkConnectionType=" + n(p.NetworkConnectionType),
        "PowerManagement=" + n(p.PowerManagement),
        "EnableMacAddress=" + n(p.EnableMacAddress),
        "MacAddress=" + QString::fromStdString(p.MacAddress),
        "HexEntry=" + n(p.HexEntry),
        "EnableSecurity=" + n(p.EnableSecurity),
        "DynamicSecurity=" + n(p.DynamicSecurity),
        "EncryptionAlg=" + n(p.EncryptionAlg),
        "DefaultKey=" + n(p.DefaultKey),
        "keys=" + QString::fromStdString(p.UniqueKey + p.SharedKey1 + p.SharedKey2 + p.SharedKey3 +
                                         p.SharedKey4),
        "keyTypes=" + n(p.uniqKeyType) + n(p.keyType0) + n(p.keyType1) + n(p.keyType2) +
            n(p.keyType3),
        "keyLengths=" + n(p.UniqueKeyLength) + "," + n(p.SharedKey1Length) + "," +
            n(p.SharedKey2Length) + "," + n(p.SharedKey3Length) + "," + n(p.SharedKey4Length),
        "leapEnabled=" + n(p.leapEnabled),
        "leapTexts=" + QString::fromStdString(p.leapUserName + p.leapUserPasswd),
        "leapUserPasswdLength=" + n(p.leapUserPasswdLength),
        "NetBand=" + n(p.NetBand),
        "scanType=" + n(p.scanType),
        "tpc=" + n(p.tpc),
        "QoS=" + n(p.QoS),
        "EnableTurbo=" + n(p.EnableTurbo),
        "Enable11g=" + n(p.Enable11g),
        "EnableRange=" + n(p.EnableRange),
        "AdHocBand=" + n(p.AdHocBand),
        "NicType=" + n(p.NicType),
        "NicTEnable=" + n(p.NicTEnable),
        "adHocOff=" + n(p.adHocOff),
        "Preamble=" + n(p.Preamble),
        "clist=" + n(p.clist),
        "UseDHCP=" + n(p.UseDHCP),
        "DNSAuto=" + n(p.DNSAuto),
        "IpAddress=" + QString::fromStdString(p.IpAddress),
        "SubnetMask=" + QString::fromStdString(p.SubnetMask),
        "DefaultGateway=" + QString::fromStdString(p.DefaultGateway),
        "DNS=" + QString::fromStdString(p.DNS),
        "HotspotURL=" + QString::fromStdString(p.HotspotURL)};
    // The expected text is split at spaces, so no default may contain one, and its entries must
    // stand in the same order as those above.
    QCOMPARE(stored,
             QString("ConfigurationName=Cafe NetworkName=Cafe NetworkConnectionType=1 "
                     "PowerManagement=0 EnableMacAddress=0 MacAddress= HexEntry=1 "
                     "EnableSecurity=0 DynamicSecurity=0 EncryptionAlg=4 DefaultKey=-1 keys= "
                     "keyTypes=00000 keyLengths=40,40,40,40,40 leapEnabled=0 leapTexts= "
                     "leapUserPasswdLength=0 NetBand=2 scanType=2 tpc=0 QoS=0 EnableTurbo=0 "
                     "Enable11g=0 EnableRange=0 AdHocBand=1 NicType=2 NicTEnable=1 adHocOff=0 "
                     "Preamble=1 clist=0 UseDHCP=1 DNSAuto=1 IpAddress=0.0.0.0 "
                     "SubnetMask=0.0.0.0 DefaultGateway=0.0.0.0 DNS=0.0.0.0 HotspotURL=")
                 .split(' '));
  }

  // On NT 4.0 a connect only saves the store: nothing is applied, no address switched.
  void onNt4AConnectOnlySaves() {
    CommandsFixture f({Profile("Home"), Profile("Office")});
    f.host.settings.IpSwitching = true;
    // Starts from the current facts and changes just the three that mark NT 4.0, so the rest stay
    // as the fixture set them.
    app::PlatformFacts nt4 = app::Facts();
    nt4.IsNt4 = true;
    nt4.WindowsGeneration = app::kGenerationNt4;
    nt4.release = adapter::Release::kNt4;
    app::SetPlatformFacts(nt4);
    f.Select("Office");
    f.Press(CNetworkPage::kIdConnect);
    QCOMPARE(f.store().currentName, std::string("Office"));
    QCOMPARE(f.host.saves, std::vector<bool>{false});
    QVERIFY(f.host.ip_switches.empty());
    // An ordinary connect ends with selectionKind 0 because applying the store consumes it. Here
    // it stays 1, which shows that the store was saved but not applied.
    QCOMPARE(f.store().selectionKind, 1);  // nothing consumed it
  }

  // A 5 GHz Peer-to-Peer network where the domain (96) allows none is refused before the
  // editor opens; on 2.4 GHz the editor opens.
  void addingA5GhzPeerToPeerNetworkIsRefused_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("refused");
    QTest::newRow("5 GHz") << "A/36/5.180GHz" << true;
    QTest::newRow("turbo") << "T/42/5.210GHz" << true;
    QTest::newRow("2.4 GHz") << "B/ 6/2.437GHz" << false;
  }
  void addingA5GhzPeerToPeerNetworkIsRefused() {
    QFETCH(QString, channel);
    QFETCH(bool, refused);
    CommandsFixture f({Profile("Home")});
    f.host.link.hasData = 1;
    f.host.link.regulatoryDomain = 96;
    adapter::BssEntry cell;
    cell.ssidText = "Party";
    cell.bssidText = "02-11-22-33-44-55";
    cell.channelText = channel.toStdString();
    // 1 marks a Peer-to-Peer cell. With the domain fixed, the channel text is what differs between
    // the rows: A and T stand for 5 GHz channels, B for 2.4 GHz.
    cell.networkType = 1;
    f.host.link.bssList = {cell};
    f.page.UpdateStatus({}, f.host.link);
    f.page.available_list()->MarkRow(0);
    bool editor_opened = false;
    // Rejects the editor if it opens, or the press would not return. When the network is refused
    // no editor is there, and the timer leaves without touching the captured flag.
    QTimer::singleShot(0, [&] {
      if (auto* editor = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        editor_opened = true;
        editor->reject();
      }
    });
    f.Press(CNetworkPage::kIdAddToProfiles);
    QCOMPARE(editor_opened, !refused);
    QCOMPARE(
        f.host.box_texts,
        refused
            ? QStringList{"In current state, it cannot set up 5GHz (802.11a) Peer-to-Peer mode."}
            : QStringList{});
    // One profile in either case: a refusal adds none, and neither does an editor that was
    // cancelled.
    QCOMPARE(f.store().profiles.size(), std::size_t{1});
  }

  // "Additional Networks": a new profile unless 16 are stored, a new group unless 8 are.
  void theAddKindDialogOffersWhatTheLimitsLeave_data() {
    QTest::addColumn<int>("profiles");
    QTest::addColumn<int>("groups");
    QTest::addColumn<bool>("profile_open");
    QTest::addColumn<bool>("group_open");
    QTest::addColumn<int>("choice");  // what OK delivers as the dialog opens
    // Choice 0 is a profile, 1 a group. OK without a pick delivers the profile while there is room
    // for one. At 16 profiles that button is disabled and the group is preselected.
    QTest::newRow("room for both") << 15 << 7 << true << true << 0;
    QTest::newRow("16 profiles") << 16 << 3 << false << true << 1;
    QTest::newRow("8 groups") << 10 << 8 << true << false << 0;
  }
  void theAddKindDialogOffersWhatTheLimitsLeave() {
    QFETCH(int, profiles);
    QFETCH(int, groups);
    QFETCH(bool, profile_open);
    QFETCH(bool, group_open);
    QFETCH(int, choice);
    CAddKindDlg dialog(profiles, groups, nullptr);
    QCOMPARE(frame::DialogItem(&dialog, 1038)->isEnabled(), profile_open);
    QCOMPARE(frame::DialogItem(&dialog, 1039)->isEnabled(), group_open);
    // The dialog is never run modally: clicking OK sets its result directly, so no timer is needed
    // here.
    qobject_cast<QAbstractButton*>(frame::DialogItem(&dialog, 1))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.choice(), choice);
    if (profile_open && group_open) {  // the user's pick is what OK delivers
      CAddKindDlg other(profiles, groups, nullptr);
      qobject_cast<QAbstractButton*>(frame::DialogItem(&other, 1039))->click();
      qobject_cast<QAbstractButton*>(frame::DialogItem(&other, 1))->click();
      QCOMPARE(other.choice(), 1);
    }
  }
};

}  // namespace
}  // namespace tovix::pages::testing

using tovix::pages::testing::NetworkCommandsTest;
// The macro is handed the bare class name, so the using-declaration above has to come first.
TOVIX_REGISTER_QTEST(NetworkCommandsTest)

#include "network_commands_qtest.moc"
