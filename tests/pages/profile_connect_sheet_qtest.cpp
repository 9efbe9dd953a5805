// A user's way to a network the installer did not set up, in the real main sheet on the
// default simulated machine: Add to profiles on the scanned "Office" cell, the WEP key typed
// into the real editor, Connect — and the card associates (or, with a wrong key, does not);
// the key is stored scrambled; the profile in use cannot be deleted.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <shared_mutex>

#include "app/sheet_pipe.h"
#include "editor/group_dlg.h"
#include "editor/set_property.h"
#include "pages/network_page.h"
#include "pages/option_page.h"
#include "profiles/settings_export.h"
#include "profiles/settings_import.h"
#include "resources/string_ids.h"
#include "tests/app/app_fixture.h"
#include "tests/app/qtest_cleanup.h"
#include "tests/app/qtest_registry.h"
#include "winframe/dialog_builder.h"

namespace tovix::app::testing {

using namespace frame;  // the app builds its windows from the frame
namespace {

using pages::CNetworkPage;

// The encryption page's controls: the mode list, the priority list, and shared key 1's
// length list, HEX button and field.
constexpr int kMode = 1007, kPriority = 1008, kKey1Length = 1027, kKey1Hex = 1013, kKey1 = 1014;

class ConnectFixture {
 public:
  ConnectFixture() : f(Options()) {}
  explicit ConnectFixture(nlohmann::json description) : f(Options(std::move(description))) {}

  bool Open() {
    CNetworkPage::AvailableSort() = {};
    CNetworkPage::ProfileSort() = {};
    if (!f.Start()) return false;
    f.sheet()->tab_control()->setCurrentIndex(1);
    for (int i = 0; i < 40 && page()->available_list()->RowCount() < 6; ++i) f.Polls(1);
    return page()->available_list()->RowCount() == 6;
  }
  CNetworkPage* page() const { return f.sheet()->network_page(); }
  // The current adapter's store; looked up afresh, as a reload replaces the records.
  profiles::ProfileStore& Store() const { return f.sheet()->logic().CurrentRecord()->store; }

  // Clicks the row of `text` in column `column` of `list`, as a user picks it.
  static bool ClickRow(ui::CNetListCtrl* list, int column, const QString& text) {
    for (int r = 0; r < list->RowCount(); ++r)
      if (list->CellText(r, column) == text) {
        const QRect rect = list->visualItemRect(list->topLevelItem(r));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        return list->SelectionMark() == r;
      }
    return false;
  }

  // Add to profiles on the "Office" cell; in the editor, shared key 1 as a 40-bit HEX key,
  // then Connect.
  void AddOfficeWithKey(const QString& key) {
    QVERIFY(ClickRow(page()->available_list(), 1, "Office"));
    bool edited = false;
    QTimer::singleShot(0, [&] {
      auto* editor = qobject_cast<editor::CSetProperty*>(QApplication::activeModalWidget());
      QVERIFY(editor != nullptr);
      QWidget* secure = &editor->secure();
      editor->SetActivePage(&editor->secure());
      auto* mode = qobject_cast<QComboBox*>(DialogItem(secure, kMode));
      mode->setCurrentIndex(1);  // Static Setting
      qobject_cast<QComboBox*>(DialogItem(secure, kKey1Length))->setCurrentIndex(0);
      QTest::mouseClick(qobject_cast<QWidget*>(DialogItem(secure, kKey1Hex)), Qt::LeftButton);
      auto* field = qobject_cast<QLineEdit*>(DialogItem(secure, kKey1));
      field->setFocus();
      QTest::keyClicks(field, key);
      auto* priority = qobject_cast<QComboBox*>(DialogItem(secure, kPriority));
      priority->showPopup();
      priority->hidePopup();
      priority->setCurrentIndex(priority->findData(1));
      QTest::mouseClick(editor->connect_button(), Qt::LeftButton);
      edited = true;
    });
    QTest::mouseClick(page()->Button(CNetworkPage::kIdAddToProfiles), Qt::LeftButton);
    QVERIFY(edited);
    AppFixture::Pump();
  }

  // Add on the Network page with profile groups on: the kind dialog's group choice, then
  // the group dialog with `name` and `members` in order, OK.
  void AddGroup(const QString& name, const std::vector<const char*>& members) {
    bool grouped = false;
    QTimer::singleShot(0, [&] {
      QWidget* kind = QApplication::activeModalWidget();
      QVERIFY(kind != nullptr);
      QTest::mouseClick(DialogItem(kind, 1039), Qt::LeftButton);
      QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<editor::CGroupDlg*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        auto* field = qobject_cast<QLineEdit*>(DialogItem(dialog, editor::kIdGroupName));
        field->setFocus();
        QTest::keyClicks(field, name);
        for (const char* member : members) {
          QVERIFY(ClickRow(dialog->profile_list(), 0, member));
          QTest::mouseClick(DialogItem(dialog, editor::kIdAddMember), Qt::LeftButton);
        }
        QTest::mouseClick(DialogItem(dialog, 1), Qt::LeftButton);
        grouped = true;
      });
      QTest::mouseClick(DialogItem(kind, 1), Qt::LeftButton);
    });
    QTest::mouseClick(page()->Button(CNetworkPage::kIdAdd), Qt::LeftButton);
    QVERIFY(grouped);
  }

  // Opens the editor with `button` and runs `in_editor` on it while its window is open.
  void InEditor(int button, const std::function<void(editor::CSetProperty&)>& in_editor) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto* editor = qobject_cast<editor::CSetProperty*>(QApplication::activeModalWidget());
      QVERIFY(editor != nullptr);
      in_editor(*editor);
      ran = true;
    });
    QTest::mouseClick(page()->Button(button), Qt::LeftButton);
    QVERIFY(ran);
    AppFixture::Pump();
  }
  // Runs `step` on the next modal dialog to open over `below` (schedule it just before the
  // click that opens it).
  static void OnNextDialog(QWidget* below, std::function<void(QWidget*)> step) {
    QTimer::singleShot(0, [below, step = std::move(step)] {
      QWidget* next = QApplication::activeModalWidget();
      QVERIFY(next != nullptr && next != below);
      step(next);
    });
  }
  // The card pulled out, handled by the sheet.
  void PullCard() {
    CMainSheet* sheet = f.sheet();
    f.machine().PullCard(0);
    QTRY_COMPARE_WITH_TIMEOUT((AppFixture::Pump(), sheet->polling_state()), kPollingStopped, 5000);
  }
  // The card pulled out and put back, each handled by the sheet (the arrival reloads the
  // adapter records).
  void PullAndReinsertCard() {
    CMainSheet* sheet = f.sheet();
    PullCard();
    f.machine().InsertCard(0);
    QTRY_VERIFY_WITH_TIMEOUT((AppFixture::Pump(), sheet->timers().IsArmed(kTimerArrival)), 5000);
    // The link's regulatory domain (the indoor warning's) is known again after a poll.
    for (int i = 0; i < 20 && RegulatoryDomain() != 64; ++i) f.Polls(1);
    QCOMPARE(RegulatoryDomain(), 64);
  }
  std::int32_t RegulatoryDomain() {
    CMainSheet* sheet = f.sheet();
    if (sheet == nullptr) return 0;
    std::shared_lock lock(sheet->link_context().lock);
    return sheet->link_context().displayed.regulatoryDomain;
  }
  // The text of the device-change discard.
  static QString Discarded() { return resources::LoadString(resources::kStrDeviceChanged); }

  // Polls until the displayed link is to `ssid` (at most `polls` polls).
  bool ConnectedTo(const std::string& ssid, int polls = 60) {
    for (int i = 0; i < polls; ++i) {
      {
        std::shared_lock lock(f.sheet()->link_context().lock);
        const adapter::LinkStatus& shown = f.sheet()->link_context().displayed;
        if (shown.ssidText == ssid && shown.mediaConnectStatus == 0 &&
            (shown.validityA & adapter::valid::kMediaConnect) != 0)
          return true;
      }
      f.Advance(platform::Millis(500));
      f.Polls(1);
    }
    return false;
  }

  // Every stored "SharedKey1" of the adapter's profiles, as the registry holds it.
  std::vector<std::string> StoredSharedKeys() {
    platform::Registry& registry = f.machine().system().registry;
    const std::string path =
        f.sheet()->logic().CurrentRecord()->driverKey + "\\CustomParams\\Configurations";
    std::vector<std::string> keys;
    platform::HKey store = platform::kNoKey;
    if (registry.OpenKey(platform::kHkeyLocalMachine, path, platform::kKeyRead, &store) != 0)
      return keys;
    std::string name;
    for (std::uint32_t i = 0; registry.EnumKey(store, i, &name) == 0; ++i) {
      platform::HKey profile = platform::kNoKey;
      if (registry.OpenKey(store, name, platform::kKeyRead, &profile) != 0) continue;
      platform::RegType type = 0;
      platform::Bytes data;
      if (registry.QueryValue(profile, "SharedKey1", &type, &data) == 0)
        keys.emplace_back(data.begin(), data.end());
      registry.CloseKey(profile);
    }
    registry.CloseKey(store);
    return keys;
  }

  AppFixture f;

 private:
  static AppFixture::Options Options(nlohmann::json description = nullptr) {
    AppFixture::Options o;
    o.real_logic = true;
    o.description = std::move(description);
    return o;
  }
};

class ProfileConnectSheetTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { ResetSharedState(); }
  void aWepProfileAddedFromTheScanConnects() {
    ConnectFixture c;
    QVERIFY(c.Open());
    c.AddOfficeWithKey("0A1B2C3D4E");
    QCOMPARE(c.Store().currentName, std::string("Office"));
    QVERIFY(c.ConnectedTo("Office"));
    // The key is kept scrambled.
    const std::vector<std::string> keys = c.StoredSharedKeys();
    QVERIFY(!keys.empty());
    for (const std::string& key : keys) QVERIFY(key.find("0A1B2C3D4E") == std::string::npos);
    // The commands are allowed again once the adapter is back; the profile in use cannot
    // be deleted.
    QPushButton* remove = c.page()->Button(CNetworkPage::kIdDelete);
    for (int i = 0; i < 200 && !remove->isEnabled(); ++i) c.f.Advance(platform::Millis(500));
    QVERIFY(remove->isEnabled());
    QVERIFY(ConnectFixture::ClickRow(c.page()->profile_list(), 0, "Office"));
    QTest::mouseClick(c.page()->Button(CNetworkPage::kIdDelete), Qt::LeftButton);
    QVERIFY(!c.f.boxes.empty());
    QCOMPARE(
        c.f.BoxTexts().last(),
        QString(
            "The profile name Office is using to connect currently so that it cannot be deleted."));
    QVERIFY(c.Store().ProfileIndex("Office") >= 0);

    // With profile groups on, Add offers a group: "Trip" of Office and Default.
    SettingsSnapshot settings = c.f.sheet()->GetSettings();
    settings.AutoProfile = true;
    c.f.sheet()->SetSettings(settings);
    c.AddGroup("Trip", {"Office", "Default"});
    const int trip = c.Store().GroupIndex("Trip");
    QVERIFY(trip >= 0);
    QCOMPARE(c.Store().groups[static_cast<std::size_t>(trip)].members,
             (std::vector<std::string>{"Office", "Default"}));
    QCOMPARE(c.page()->ClassifyRow("Trip"), 1);
  }

  // "Use the Profile Group" ticked on the Optional Functions page, a group of Default and
  // Office connected; the access point of Default's network goes, and within the watch's
  // check period and one member's link tests the card is on Office, the group still in use.
  void aGroupInUseWalksToTheNextMemberWhenItsAccessPointGoes() {
    ConnectFixture c;
    QVERIFY(c.Open());
    c.AddOfficeWithKey("0A1B2C3D4E");
    QVERIFY(c.ConnectedTo("Office"));
    QPushButton* add = c.page()->Button(CNetworkPage::kIdAdd);
    for (int i = 0; i < 200 && !add->isEnabled(); ++i) c.f.Advance(platform::Millis(500));

    c.f.sheet()->tab_control()->setCurrentIndex(2);
    AppFixture::Pump();
    auto* box = qobject_cast<QCheckBox*>(
        c.f.sheet()->option_page()->Item(pages::COptionPage::kIdProfileGroup));
    QVERIFY(box != nullptr && box->isEnabled() && !box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(c.f.sheet()->GetSettings().AutoProfile);

    c.f.sheet()->tab_control()->setCurrentIndex(1);
    AppFixture::Pump();
    c.AddGroup("Trip", {"Default", "Office"});
    QVERIFY(ConnectFixture::ClickRow(c.page()->profile_list(), 0, "Trip"));
    // Default may use 5 GHz on this domain: the indoor warning comes first.
    bool warned = false;
    QTimer::singleShot(0, [&] {
      QWidget* warning = QApplication::activeModalWidget();
      QVERIFY(warning != nullptr);
      QTest::mouseClick(DialogItem(warning, 1), Qt::LeftButton);
      warned = true;
    });
    QTest::mouseClick(c.page()->Button(CNetworkPage::kIdConnect), Qt::LeftButton);
    QVERIFY(warned);
    QCOMPARE(c.Store().groupName, std::string("Trip"));
    QVERIFY(c.ConnectedTo("OpenAir"));
    QVERIFY(!c.page()->IsGroupSwitching());

    // Clearing the box while the group is in use is refused.
    c.f.sheet()->tab_control()->setCurrentIndex(2);
    AppFixture::Pump();
    for (int i = 0; i < 20 && !box->isEnabled(); ++i) c.f.Polls(1);
    QVERIFY(box->isEnabled() && box->isChecked());
    const std::size_t boxes = c.f.boxes.size();
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(c.f.boxes.size(), boxes + 1);
    QVERIFY(box->isChecked());
    QVERIFY(c.f.sheet()->GetSettings().AutoProfile);
    c.f.sheet()->tab_control()->setCurrentIndex(1);
    AppFixture::Pump();

    // Closed to the notification area, where polls that change nothing shown pass the
    // window by: the walk still shows its scanning tip there.
    QStringList tips;
    TrayIcon::SetTipObserver([&](const QString& tip) { tips << tip; });
    c.f.sheet()->close();
    AppFixture::Pump();
    QVERIFY(!c.f.sheet()->isVisible());
    for (int i = 0; i < 10 && c.f.sheet()->polls_passed() == 0; ++i) c.f.Polls(1);
    QVERIFY(c.f.sheet()->polls_passed() > 0);
    c.f.machine().RemoveAp("00-0B-6B-00-00-01");
    QVERIFY(c.ConnectedTo("Office", 120));
    QVERIFY(tips.contains(resources::LoadString(resources::kStrAvailableScanning)));
    QCOMPARE(c.Store().groupName, std::string("Trip"));
    QCOMPARE(c.Store().currentName, std::string("Office"));
    QCOMPARE(c.page()->profile_list()->GroupKey(), QString("Trip"));
  }

  // The end of a settings import: the two boxes show the imported values, and the group
  // watch follows the imported selection.
  void anImportSetsTheOptionBoxesAndTheGroupWatch() {
    ConnectFixture c;
    QVERIFY(c.Open());
    c.f.sheet()->tab_control()->setCurrentIndex(2);
    AppFixture::Pump();
    pages::COptionPage* options = c.f.sheet()->option_page();
    const auto checked = [&](int id) {
      return qobject_cast<QCheckBox*>(options->Item(id))->isChecked();
    };
    c.f.sheet()->pipe()->ApplySettings(1, 1, std::nullopt);
    QVERIFY(checked(pages::COptionPage::kIdIpSwitching));
    QVERIFY(checked(pages::COptionPage::kIdProfileGroup));
    QVERIFY(c.f.sheet()->GetSettings().IpSwitching);
    c.f.sheet()->pipe()->ApplySettings(0, 1, std::nullopt);
    QVERIFY(!checked(pages::COptionPage::kIdIpSwitching));
    // The settings' own rule: 1 on, anything else off.
    c.f.sheet()->pipe()->ApplySettings(1, 2, std::nullopt);
    QVERIFY(checked(pages::COptionPage::kIdIpSwitching));
    QVERIFY(!checked(pages::COptionPage::kIdProfileGroup));
    QVERIFY(!c.f.sheet()->GetSettings().AutoProfile);
    c.f.sheet()->pipe()->ApplySettings(0x10, 1, std::nullopt);
    QVERIFY(!checked(pages::COptionPage::kIdIpSwitching));
    QVERIFY(!c.f.sheet()->GetSettings().IpSwitching);
    QVERIFY(c.f.sheet()->GetSettings().AutoProfile);

    profiles::ProfileStore& store = c.Store();
    store.groups.push_back({"Trip", {"Default"}, 1});
    store.groupName = "Trip";
    c.f.sheet()->logic().SaveAll(false);
    c.f.sheet()->pipe()->RearmGroupWatch();
    QVERIFY(c.page()->timers().IsArmed(CNetworkPage::kTimerCheck));
    // The Network page is not shown, yet its check knows the group: it walks it once its
    // link is lost.
    QCOMPARE(c.page()->profile_list()->GroupKey(), QString("Trip"));
    c.f.machine().RemoveAp("00-0B-6B-00-00-01");
    // In steps shorter than the switch's delay, so that the switch is seen armed before it
    // runs, however slowly the polls come.
    QElapsedTimer real;
    real.start();
    while (!c.page()->timers().IsArmed(CNetworkPage::kTimerSwitch) && real.elapsed() < 20000) {
      c.f.Advance(platform::Millis(50));
      QThread::msleep(2);
    }
    QVERIFY(c.page()->timers().IsArmed(CNetworkPage::kTimerSwitch));
    c.Store().groupName.clear();
    c.f.sheet()->logic().SaveAll(false);
    c.f.sheet()->pipe()->RearmGroupWatch();
    QVERIFY(!c.page()->timers().IsArmed(CNetworkPage::kTimerCheck));
  }

  // The card pulled out (and put back, which loads the adapter records afresh) while a new
  // profile is edited: its Connect, through the indoor warning (a dialog over the editor),
  // stores and connects nothing, and the store is left whole.
  void aCardPulledUnderTheEditorDiscardsItsConnect_data() {
    QTest::addColumn<bool>("put_back");
    QTest::newRow("pulled out") << false;
    QTest::newRow("pulled out and put back") << true;
  }
  void aCardPulledUnderTheEditorDiscardsItsConnect() {
    QFETCH(bool, put_back);
    ConnectFixture c;
    QVERIFY(c.Open());
    const std::uint64_t loads = c.f.sheet()->logic().RecordsLoaded();
    bool warned = false;
    c.InEditor(CNetworkPage::kIdAdd, [&](editor::CSetProperty& editor) {
      qobject_cast<QLineEdit*>(DialogItem(&editor.basic(), 1002))->setText("Lab");
      qobject_cast<QLineEdit*>(DialogItem(&editor.basic(), 1003))->setText("OpenAir");
      if (put_back)
        c.PullAndReinsertCard();
      else
        c.PullCard();
      ConnectFixture::OnNextDialog(&editor, [&](QWidget* warning) {
        warned = true;
        QTest::mouseClick(DialogItem(warning, 1), Qt::LeftButton);
      });
      QTest::mouseClick(editor.connect_button(), Qt::LeftButton);
    });
    QVERIFY(warned);
    QCOMPARE(c.f.sheet()->logic().RecordsLoaded() > loads, put_back);
    QCOMPARE(c.f.BoxTexts().count(ConnectFixture::Discarded()), 1);
    QCOMPARE(c.Store().ProfileIndex("Lab"), -1);
    QCOMPARE(c.Store().currentName, std::string("Default"));
    QCOMPARE(c.f.sheet()->modal_count(), 0);
  }

  // A network whose name has control bytes becomes a profile named as the name field
  // takes text; the export of that store imports back to the same store (it was refused
  // as not a settings file).
  void aScannedNameWithControlBytesExportsAndImportsBack() {
    nlohmann::json description = MachineDescription();
    for (nlohmann::json& cell : description["radio"]["bss"])
      if (cell["ssid"] == "Workgroup") cell["ssid"] = "Work\u0001gr\u0007o\nup\r";
    ConnectFixture c(description);
    QVERIFY(c.Open());
    ui::CNetListCtrl* available = c.page()->available_list();
    int row = -1;
    for (int r = 0; r < available->RowCount(); ++r)
      if (available->CellText(r, 1).startsWith("Work") && available->CellText(r, 1).size() > 10)
        row = r;
    QVERIFY(row >= 0);
    QVERIFY(ConnectFixture::ClickRow(available, 1, available->CellText(row, 1)));
    c.InEditor(CNetworkPage::kIdAddToProfiles, [&](editor::CSetProperty& editor) {
      QTest::mouseClick(editor.ok_button(), Qt::LeftButton);
    });
    const int added = c.Store().ProfileIndex("Workgroup");
    QVERIFY(added >= 0);

    platform::Registry& registry = c.f.machine().system().registry;
    const std::string file = QDir::tempPath().toStdString() + "/control-bytes-" +
                             std::to_string(QCoreApplication::applicationPid()) + ".reg";
    const auto instances = [&] { return c.f.sheet()->logic().CurrentAdapterInstances(); };
    QVERIFY(profiles::ExportSettings(registry, file, instances));
    const std::string adapter_key = c.f.sheet()->logic().CurrentRecord()->driverKey;
    profiles::ProfileStore before;
    before.Load(registry, platform::kHkeyLocalMachine, adapter_key);
    struct Quiet : profiles::ImportHost {
      void SwitchRadio(bool) override {}
      void ReloadAndSaveStores() override {}
      void ApplySettings(std::uint32_t, std::uint32_t, std::optional<std::uint32_t>) override {}
      void RearmGroupWatch() override {}
    } host;
    std::string why;
    QCOMPARE(profiles::ImportSettings(registry, file, host, &why), profiles::ImportResult::kDone);
    std::remove(file.c_str());
    profiles::ProfileStore after;
    after.Load(registry, platform::kHkeyLocalMachine, adapter_key);
    QVERIFY(after.profiles == before.profiles);
    QVERIFY(after.groups == before.groups);
  }

  // The resume timer reloads the adapter records (no device change is noted) while a
  // scanned network is added: OK stores nothing into the store that went.
  void aResumeUnderTheEditorDiscardsItsEdit() {
    ConnectFixture c;
    QVERIFY(c.Open());
    QVERIFY(ConnectFixture::ClickRow(c.page()->available_list(), 1, "OpenAir"));
    const std::uint64_t loads = c.f.sheet()->logic().RecordsLoaded();
    c.InEditor(CNetworkPage::kIdAddToProfiles, [&](editor::CSetProperty& editor) {
      c.f.Post(WM_POWERBROADCAST, platform::kPbtApmResumeSuspend);
      c.f.Advance(platform::Millis(10000));
      QVERIFY(c.f.sheet()->logic().RecordsLoaded() > loads);
      QTest::mouseClick(editor.ok_button(), Qt::LeftButton);
    });
    QCOMPARE(c.f.BoxTexts().count(ConnectFixture::Discarded()), 1);
    QCOMPARE(c.Store().ProfileIndex("OpenAir"), -1);
    QCOMPARE(c.Store().profiles.size(), std::size_t{1});
  }

  // With IP switching on and the adapter's TCP/IP key gone, a connect still makes the
  // profile the one in use and the card links; the failure is told as it is, by a box that
  // nothing waits for, so the adapter's restart runs on meanwhile and the sheet's flags stay
  // as they were: a Delete answered Yes right after deletes.
  void aFailedIpSwitchIsToldAndTheConnectStands() {
    ConnectFixture c;
    QVERIFY(c.Open());
    SettingsSnapshot settings = c.f.sheet()->GetSettings();
    settings.IpSwitching = true;
    c.f.sheet()->SetSettings(settings);
    const std::string iface =
        "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" +
        c.f.sheet()->logic().CurrentRecord()->netCfgInstanceId;
    QCOMPARE(c.f.machine().system().registry.DeleteTree(platform::kHkeyLocalMachine, iface),
             platform::kErrorSuccess);
    // A box that waits for its answer is read for a while, as a user reads it.
    SetMessageBoxHook([&](const MessageBoxRequest& r) {
      c.f.boxes.push_back(r);
      if (r.waits) c.f.Advance(platform::Millis(3000));
      return (r.style & kMbButtonsMask) == kMbYesNo ? kIdYes : kIdOk;
    });
    c.AddOfficeWithKey("0A1B2C3D4E");
    QCOMPARE(c.f.BoxTexts(),
             QStringList{"The profile Office is now in use, but its IP address could not be set: "
                         "the adapter's TCP/IP settings were not found.\nThe card keeps the "
                         "address it had."});
    QVERIFY(!c.f.boxes[0].waits);
    QCOMPARE(c.Store().currentName, std::string("Office"));
    QVERIFY(c.ConnectedTo("Office"));
    QCOMPARE(c.f.sheet()->SendMessage(UM_QUERY_BUSY), LResult{0});

    QPushButton* remove = c.page()->Button(CNetworkPage::kIdDelete);
    for (int i = 0; i < 200 && !remove->isEnabled(); ++i) c.f.Advance(platform::Millis(500));
    QVERIFY(ConnectFixture::ClickRow(c.page()->profile_list(), 0, "Default"));
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(c.f.BoxTexts().last(), QString("Profile Default will be deleted. It is OK?"));
    QCOMPARE(c.Store().ProfileIndex("Default"), -1);
  }

  void aWrongKeyDoesNotAssociate() {
    ConnectFixture c;
    QVERIFY(c.Open());
    c.AddOfficeWithKey("0A1B2C3D4F");
    QCOMPARE(c.Store().currentName, std::string("Office"));
    QVERIFY(!c.ConnectedTo("Office", 20));
  }
};

}  // namespace
}  // namespace tovix::app::testing

using tovix::app::testing::ProfileConnectSheetTest;
TOVIX_REGISTER_QTEST(ProfileConnectSheetTest)

#include "profile_connect_sheet_qtest.moc"
