// The notification icon, its menu and commands, and radio switching with the XP wireless
// service, on simulated machines and the manual clock.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "adapter/channels.h"
#include "app/sheet_pipe.h"
#include "app/version_dialog.h"
#include "appcore/coexistence.h"
#include "pipe/pipe_commands.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "tests/app/app_fixture.h"
#include "tests/app/qtest_cleanup.h"
#include "tests/app/qtest_registry.h"

namespace tovix::app::testing {

using namespace frame;  // the app builds its windows from the frame
namespace {

using platform::Millis;

// The interface of the scripted adapter's record.
constexpr char kFakeInterface[] = "{5E0A9C41-6F2B-4D1E-9A3C-0B7D2E4F6A81}";

// A machine whose cells keep their level exactly, so that the RSSI a test sets is the one
// the card reports.
nlohmann::json Steady(const std::string& name = "default") {
  nlohmann::json d = MachineDescription(name);
  for (auto& bss : d["radio"]["bss"]) bss["drift"] = 0;
  return d;
}

std::optional<std::uint32_t> ReadDword(sim::SimMachine& m, platform::HKey root,
                                       std::string_view path, const char* name) {
  platform::HKey key = platform::kNoKey;
  if (m.system().registry.OpenKey(root, path, platform::kKeyRead, &key) != 0) return std::nullopt;
  std::uint32_t value = 0;
  const bool ok = m.system().registry.GetDword(key, name, &value) == 0;
  m.system().registry.CloseKey(key);
  return ok ? std::optional(value) : std::nullopt;
}

void WriteControlFlags(sim::SimMachine& m, const std::string& interface_id, std::uint32_t flags) {
  platform::HKey key = platform::kNoKey;
  m.system().registry.CreateKey(platform::kHkeyLocalMachine,
                                std::string(kWirelessInterfacesKey) + interface_id,
                                platform::kKeyAllAccess, &key);
  m.system().registry.SetDword(key, "ControlFlags", flags);
  m.system().registry.CloseKey(key);
}

// Polls until `done` holds (at most `polls` polls).
bool PollUntil(AppFixture& f, const std::function<bool()>& done, int polls = 8) {
  for (int i = 0; i < polls && !done(); ++i)
    if (!f.Polls(1)) return false;
  return done();
}

// Ends the test program with a message when the test has not finished within a minute of
// real time: a test that would otherwise hang on a lock (it returns at once when done).
class Watchdog {
 public:
  explicit Watchdog(const char* what)
      : thread_([this, what] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, std::chrono::minutes(1), [this] { return done_; })) {
            std::fprintf(stderr, "hung: %s\n", what);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

bool IconIsLevel(CMainSheet* sheet, int level) {
  return sheet->tray().icon().cacheKey() == sheet->SignalIcon(level, false).cacheKey();
}

// The start-up that leaves only the notification icon.
StartOptions InTheTrayOnly() {
  StartOptions start;
  start.show_command = kSwShowMinNoActive;
  return start;
}

QAction* Command(QMenu* menu, std::uint32_t id) {
  return menu->findChild<QAction*>(QString::number(id));
}

profiles::WlanProfile HotspotProfile() {
  profiles::WlanProfile p;
  p.ConfigurationName = "Cafe";
  p.HotspotURL = "http://hotspot.example/login?a=1&b=2";
  return p;
}

class TrayRadioTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { ResetSharedState(); }

  void aConnected11bLinkShowsItsLevelAndFourLineTip() {
    AppFixture::Options o;
    o.description = Steady();
    o.real_logic = true;
    o.prepare = [](sim::SimMachine& m) { m.FadeAp(kOpenAir, 35); };
    AppFixture f(o);
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    QVERIFY(PollUntil(f, [&] { return sheet->tray().tip().startsWith("SSID"); }));
    QCOMPARE(sheet->tray().tip(),
             QString("SSID: OpenAir\nWireless Mode: 802.11b\nTx: 11Mbps\nRx: 11Mbps"));
    // The set comes from the older snapshot: the next poll shows the 802.11b icon.
    QVERIFY(f.Polls(2));
    QCOMPARE(sheet->SignalIconId(3), 178);
    QVERIFY(IconIsLevel(sheet, 3));

    // The AP fades: the icon walks down across the level boundaries.
    const std::pair<int, int> steps[] = {{51, 5}, {50, 4}, {21, 2}, {20, 1}};
    for (const auto& [rssi, level] : steps) {
      f.machine().FadeAp(kOpenAir, rssi);
      QVERIFY2(PollUntil(f, [&] { return IconIsLevel(sheet, level); }),
               qPrintable(QString("RSSI %1 should show level %2").arg(rssi).arg(level)));
    }
    QVERIFY(sheet->indoor_label()->isHidden());  // a 2.4 GHz channel
    QVERIFY(f.boxes.empty());
  }

  // Hidden, a poll that changes nothing the icon shows does not wake the window: on the
  // default machine the RSSI moves within its level at nearly every poll.
  void pollsThatChangeNothingShownPassAHiddenWindowBy() {
    AppFixture::Options o;
    o.real_logic = true;
    AppFixture f(o);
    QVERIFY(f.Start(InTheTrayOnly()));
    CMainSheet* sheet = f.sheet();
    QVERIFY(!sheet->isVisible());
    QVERIFY(PollUntil(
        f, [&] { return sheet->tray().tip().startsWith("SSID: OpenAir"); }, 20));
    const long before = sheet->polls_passed();
    QVERIFY(PollUntil(f, [&] { return sheet->polls_passed() > before; }));
    const int heard = f.status.count[kStatusPollEnded];
    const long passed = sheet->polls_passed();
    QVERIFY(f.Polls(5));
    QCOMPARE(f.status.count[kStatusPollEnded], heard);
    QCOMPARE(sheet->polls_passed(), passed + 5);

    // Shown, the window hears every poll again (its pages refresh on them).
    f.Post(UM_TRAY, kTrayIconId, kTrayLeftDoubleClick);
    QVERIFY(sheet->isVisible());
    QVERIFY(f.Polls(3));
    QCOMPARE(f.status.count[kStatusPollEnded], heard + 3);
    QCOMPARE(sheet->polls_passed(), passed + 5);
  }

  // What the icon shows still follows the card while polls pass the hidden window by.
  void aHiddenWindowsIconFollowsEveryChange() {
    AppFixture::Options o;
    o.description = Steady();
    o.real_logic = true;
    AppFixture f(o);
    QVERIFY(f.Start(InTheTrayOnly()));
    CMainSheet* sheet = f.sheet();
    // The tip comes to show `tip` (the card may take some polls to get there), then polls
    // pass the window by again.
    const auto shows = [&](const auto& tip) {
      if (!PollUntil(
              f, [&] { return tip(sheet->tray().tip()); }, 20))
        return false;
      const long passed = sheet->polls_passed();
      return PollUntil(f, [&] { return sheet->polls_passed() > passed; });
    };
    const auto link = [](const QString& tip) { return tip.startsWith("SSID: OpenAir\n"); };
    QVERIFY(shows(link));
    QVERIFY(IconIsLevel(sheet, 5));

    f.machine().FadeAp(kOpenAir, 25);
    QVERIFY(shows(link));
    QVERIFY(IconIsLevel(sheet, 2));

    // The link goes and comes back: the 802.11b icon set follows a poll after the tip, from
    // the older snapshot, and is shown although that poll changes neither tip nor RSSI.
    f.machine().RemoveAp(kOpenAir);
    QVERIFY(shows([](const QString& tip) {
      return tip == resources::LoadString(resources::kStrTipNotConnected);
    }));
    QVERIFY(IconIsLevel(sheet, 0));
    f.machine().ReturnAp(kOpenAir);
    QVERIFY(shows(link));
    QCOMPARE(sheet->SignalIconId(5), 174);  // the 802.11b set
    QVERIFY(IconIsLevel(sheet, 5));         // the AP back at its own level

    // The radio switched off at the card, not by this program.
    f.machine().SetHardwareSwitch(0, false);
    QVERIFY(shows([](const QString& tip) { return tip == "RF Output Circuit is disable."; }));
    QVERIFY(IconIsLevel(sheet, 6));
  }

  void theIndoorLabelFollowsTheBandOnTheJapaneseDomain() {
    struct Case {
      std::uint32_t channel_word;
      std::int32_t domain;
      bool shown;
    };
    const Case cases[] = {{5180, 0x40, true},
                          {5180 | adapter::kChannelTurboFlag, 0x40, false},
                          {2437, 0x40, false},
                          {5180, 0x60, false}};
    for (const Case& c : cases) {
      AppFixture::Options o;
      o.script = [&](FakeAdapterLogic& l) {
        l.link = [c](LinkStatus& s) {
          s.validityA |= adapter::valid::kMediaConnect;
          s.validityB |= adapter::valid::kChannel;
          s.currentChannel = c.channel_word;
          s.regulatoryDomain = c.domain;
          s.ssidText = "OpenAir5";
        };
      };
      AppFixture f(o);
      QVERIFY(f.Start());
      CMainSheet* sheet = f.sheet();
      QVERIFY(sheet != nullptr && f.Polls(2));
      QVERIFY(sheet->tray().tip().startsWith("SSID: OpenAir5"));
      QCOMPARE(!sheet->indoor_label()->isHidden(), c.shown);
    }
  }

  void radioOffShowsLevelSixAndIsRecorded() {
    AppFixture::Options o;
    o.description = Steady();
    o.real_logic = true;
    AppFixture f(o);
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    QVERIFY(PollUntil(f, [&] { return sheet->tray().tip().startsWith("SSID"); }));
    QVERIFY(sheet->radio_on());
    f.Post(WM_COMMAND, kCmdRadioOff);
    QVERIFY(!sheet->radio_on());
    QVERIFY(PollUntil(f, [&] {
      return sheet->tray().tip() == resources::LoadString(resources::kStrTipRadioOff);
    }));
    QCOMPARE(sheet->tray().tip(), QString("RF Output Circuit is disable."));
    QVERIFY(IconIsLevel(sheet, 6));
    QVERIFY(sheet->indoor_label()->isHidden());
    QCOMPARE(ReadDword(f.machine(), platform::kHkeyCurrentUser, kRfStateKey, "rfstate"), 0u);
    QCOMPARE(ReadDword(f.machine(), platform::kHkeyCurrentUser, kSettingsKey, "radioEnable"), 0u);
    QVERIFY(!sheet->timers().IsArmed(kTimerSwitchCheck));

    f.Post(WM_COMMAND, kCmdRadioOn);
    QVERIFY(PollUntil(
        f, [&] { return sheet->tray().tip().startsWith("SSID"); }, 12));
    QCOMPARE(ReadDword(f.machine(), platform::kHkeyCurrentUser, kRfStateKey, "rfstate"), 1u);
  }

  void switchingTwiceDoesNothingTheSecondTime() {
    AppFixture f;
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    const auto count = [&](const char* call) {
      return std::count(f.logic->calls.begin(), f.logic->calls.end(), std::string(call));
    };
    f.Post(WM_COMMAND, kCmdRadioOn);  // already on
    QCOMPARE(count("RadioOn"), 0);
    f.Post(WM_COMMAND, kCmdRadioOff);
    f.Post(WM_COMMAND, kCmdRadioOff);
    QCOMPARE(count("RadioOff"), 1);
    QVERIFY(!sheet->radio_on());
  }

  void theWirelessSwitchIsToldTwoSecondsAfterSwitchingOn() {
    AppFixture::Options o;
    o.real_logic = true;
    o.prepare = [](sim::SimMachine& m) { m.SetHardwareSwitch(0, false); };
    AppFixture f(o);
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    QVERIFY(f.Polls(1));
    QVERIFY(!sheet->radio_on());  // the switch keeps it off
    f.Post(WM_COMMAND, kCmdRadioOn);
    QVERIFY(f.Polls(1));  // the poll finds the radio still off
    QVERIFY(!sheet->radio_on());
    f.Advance(Millis(2000));
    QCOMPARE(f.BoxTexts(), QStringList{"The wireless switch is turned off."});
    QCOMPARE(f.boxes[0].caption, QString("Warning"));

    // A settings import switches on without the check.
    f.boxes.clear();
    sheet->RadioOff();
    sheet->RadioOn(false);
    QVERIFY(!sheet->timers().IsArmed(kTimerSwitchCheck));
    f.Advance(Millis(3000));
    QVERIFY(f.boxes.empty());
  }

  void menuRulesFollowRadioHotspotAndOpenWindows() {
    AppFixture::Options o;
    o.script = [](FakeAdapterLogic& l) {
      l.record().store.profiles = {HotspotProfile()};
      l.record().store.currentIndex = 0;
    };
    o.prepare = [](sim::SimMachine& m) { WriteControlFlags(m, kFakeInterface, 0x00910002); };
    AppFixture f(o);
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    QMenu* menu = sheet->TrayMenu();
    QCOMPARE(menu->actions().size(), 7);
    QVERIFY(menu->actions()[1]->menu() != nullptr);  // the radio submenu
    QVERIFY(menu->actions()[1]->isEnabled());
    QVERIFY(Command(menu, kCmdRadioOn)->isChecked());
    QVERIFY(!Command(menu, kCmdRadioOff)->isChecked());
    QVERIFY(Command(menu, kCmdHotspot)->isEnabled());
    QVERIFY(Command(menu, kCmdExit)->isEnabled());
    QVERIFY(Command(menu, kCmdNotifications)->isChecked());

    sheet->RadioOff();
    menu = sheet->TrayMenu();
    QVERIFY(Command(menu, kCmdRadioOff)->isChecked());
    QVERIFY(!Command(menu, kCmdHotspot)->isEnabled());

    // The caption menu has no "Wavorin" item and its radio submenu first.
    const std::unique_ptr<QMenu> caption = sheet->CaptionMenu();
    QCOMPARE(caption->actions().size(), 6);
    QVERIFY(caption->actions()[0]->menu() != nullptr);
    QVERIFY(Command(caption.get(), kCmdOpen) == nullptr);

    // Exit is greyed while a message box of the sheet is open.
    bool exit_enabled = true;
    SetMessageBoxHook([&](const MessageBoxRequest&) {
      exit_enabled = Command(sheet->TrayMenu(), kCmdExit)->isEnabled();
      return kIdOk;
    });
    sheet->RadioOn();
    platform::HKey key = platform::kNoKey;
    f.machine().system().registry.CreateKey(platform::kHkeyCurrentUser, kSettingsKey,
                                            platform::kKeyAllAccess, &key);
    f.machine().system().registry.SetDword(key, "radioEnable", 1);
    f.machine().system().registry.CloseKey(key);
    f.logic->radio_state = 0;  // the hardware switch
    QVERIFY(f.Polls(1));
    sheet->CheckWirelessSwitch();
    QVERIFY(!exit_enabled);
  }

  void aCardPulledWhileTheMenuIsOpenIsNoError() {
    AppFixture::Options o;
    o.real_logic = true;
    AppFixture f(o);
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    QVERIFY(f.Polls(1));
    QMenu* menu = sheet->TrayMenu();
    QVERIFY(menu->actions()[1]->isEnabled());
    f.machine().PullCard(0);
    Command(menu, kCmdRadioOff)->trigger();  // chosen after the card went
    AppFixture::Pump();
    QVERIFY(!sheet->radio_on());
    QCOMPARE(ReadDword(f.machine(), platform::kHkeyCurrentUser, kSettingsKey, "radioEnable"), 0u);
    f.Advance(Millis(2000));
    menu = sheet->TrayMenu();
    QVERIFY(!menu->actions()[1]->isEnabled());  // not usable now
    QVERIFY(f.boxes.empty());
    QCOMPARE(sheet->tray().tip(), resources::LoadString(resources::kStrTipNotInstalledNt));
  }

  void versionDialogShowsBothVersionsAndGreysItsItem() {
    AppFixture::Options o;
    o.real_logic = true;
    AppFixture f(o);
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    QString program, driver;
    bool version_enabled = true;
    QTimer::singleShot(0, [&] {
      QDialog* dialog = sheet->version_dialog();
      QVERIFY(dialog != nullptr);
      program = dialog->findChild<QLabel*>(QString::number(kIdProgramVersion))->text();
      driver = dialog->findChild<QLabel*>(QString::number(kIdDriverVersion))->text();
      version_enabled = Command(sheet->TrayMenu(), kCmdVersion)->isEnabled();
      QCOMPARE(dialog->windowTitle(), QString("Version Information"));
      sheet->OnCommand(kCmdExit);  // Exit ends the dialog first
    });
    sheet->OnCommand(kCmdVersion);
    QCOMPARE(program, QString("0.1.0.0"));  // the project's version, tweak 0
    QCOMPARE(program.count('.'), 3);
    QCOMPARE(driver, QString("3.1.0.107"));
    QVERIFY(!version_enabled);
    QVERIFY(!sheet->version_open());
    AppFixture::Pump();
    QCOMPARE(f.quits, 1);
  }

  void theGraphsCloseMessageEndsTheVersionDialogWithOk() {
    AppFixture f;
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    int result = -1;
    QTimer::singleShot(0, [&] {
      QDialog* dialog = sheet->version_dialog();
      QVERIFY(dialog != nullptr);
      QObject::connect(dialog, &QDialog::finished, [&](int r) { result = r; });
      sheet->SendMessage(UM_CLOSE_VERSION);
    });
    sheet->OnCommand(kCmdVersion);
    QCOMPARE(result, int{QDialog::Accepted});
    QVERIFY(!sheet->version_open());
    sheet->SendMessage(UM_CLOSE_VERSION);  // none open: nothing
  }

  void losingTheFocusOnTheFirstPageGivesItToTheTabs() {
    AppFixture f;
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    for (const int page : {1, 0}) {
      sheet->tab_control()->setCurrentIndex(page);
      sheet->close_button()->setFocus();
      sheet->SendMessage(WM_KILLFOCUS);
      QWidget* tabs = sheet->tab_control();
      if (tabs->focusProxy() != nullptr) tabs = tabs->focusProxy();
      QCOMPARE(sheet->focusWidget() == tabs, page == 0);
    }
  }

  void hotspotStartsTheRegisteredBrowserWithTheAddress() {
    struct Case {
      const char* command;
      bool starts;
    };
    const Case cases[] = {{"\"C:\\Program Files\\Web\\browser.exe\" -nohome", true},
                          {"C:\\Program Files\\Web\\browser.exe -nohome", false}};
    for (const Case& c : cases) {
      AppFixture::Options o;
      o.description = MachineDescription("default");
      o.description["browser"] = {{"command", c.command}, {"runs", "true"}};
      o.script = [](FakeAdapterLogic& l) {
        l.record().store.profiles = {HotspotProfile()};
        l.record().store.currentIndex = 0;
      };
      AppFixture f(o);
      QVERIFY(f.Start());
      f.Post(WM_COMMAND, kCmdHotspot);
      if (c.starts) {
        QVERIFY(f.boxes.empty());
        QCOMPARE(f.machine().ShellLog().back(),
                 std::string("C:\\Program Files\\Web\\browser.exe|") + HotspotProfile().HotspotURL);
      } else {
        QCOMPARE(f.BoxTexts(), QStringList{"Browser starting went wrong."});
        QCOMPARE(f.boxes[0].caption, QString("Warning"));
      }
    }
  }

  void helpOpensThePagesBesideTheProgramOrSaysTheyAreMissing() {
    AppFixture f;
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    QStringList opened;
    bool viewer_works = true;
    CMainSheet::SetHelpViewerForTesting([&](const QString& page) {
      opened << page;
      return viewer_works;
    });
    // The box is a plain application box: the sheet's message-box-open flag stays clear.
    LResult busy_during_box = -1;
    SetMessageBoxHook([&](const MessageBoxRequest& r) {
      f.boxes.push_back(r);
      busy_during_box = sheet->SendMessage(UM_QUERY_BUSY);
      return kIdOk;
    });
    const QString folder = CMainSheet::HelpFile();
    QDir(folder).removeRecursively();
    f.Post(WM_COMMAND, kCmdHelp);
    QCOMPARE(f.BoxTexts(), QStringList{QString("HELP(%1) Not Found.").arg(folder)});
    QCOMPARE(f.boxes[0].caption, QString("Warning"));  // no icon: the caption rule's
    QCOMPARE(f.boxes[0].style & kMbIconMask, kMbIconWarning);
    QCOMPARE(busy_during_box & kBusyMessageBox, LResult{0});

    QVERIFY(QDir().mkpath(folder));
    QFile page(folder + "/index.html");
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    // The Help command, WM_HELP and F1 open the page; a viewer that fails says nothing.
    f.Post(WM_COMMAND, kCmdHelp);
    f.Post(WM_HELP);
    sheet->show();
    QApplication::setActiveWindow(sheet);
    QTest::keyClick(sheet, Qt::Key_F1);
    AppFixture::Pump();
    viewer_works = false;
    f.Post(WM_COMMAND, 2003);  // the Help button
    QDir(folder).removeRecursively();
    CMainSheet::SetHelpViewerForTesting({});
    QCOMPARE(opened, QStringList(4, folder + "/index.html"));
    QCOMPARE(f.boxes.size(), std::size_t{1});
  }

  void windows2000AlwaysHasControlAndHandOversDoNothing() {
    AppFixture::Options o;
    o.machine = "2000";
    o.real_logic = true;
    AppFixture f(o);
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    QVERIFY(sheet->IsManagerInControl());
    sheet->HandAdapterToWirelessService();
    sheet->TakeAdapterFromWirelessService();
    platform::HKey key = platform::kNoKey;
    QVERIFY(f.machine().system().registry.OpenKey(platform::kHkeyLocalMachine,
                                                  kWirelessInterfacesKey, platform::kKeyRead,
                                                  &key) != platform::kErrorSuccess);
    QVERIFY(sheet->IsManagerInControl());
  }

  void theServiceInControlGreysTheRadioAndLettingGoRestartsOnce() {
    AppFixture::Options o;
    o.machine = "xp";  // the service manages the card
    o.real_logic = true;
    AppFixture f(o);
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    QVERIFY(f.Polls(1));
    QMenu* menu = sheet->TrayMenu();
    QCOMPARE(sheet->coexistence_state(), 0);
    QVERIFY(!menu->actions()[1]->isEnabled());
    QVERIFY(!Command(menu, kCmdHotspot)->isEnabled());

    // Taking control clears the bit; the next menu notices and restarts the adapter once.
    const std::string id = f.machine().layout().cards().at(0).net_cfg_instance_id;
    sheet->TakeAdapterFromWirelessService();
    QCOMPARE(ReadDword(f.machine(), platform::kHkeyLocalMachine,
                       std::string(kWirelessInterfacesKey) + id, "ControlFlags"),
             0x00910002u);
    QVERIFY(!HandoverInProgress());
    menu = sheet->TrayMenu();
    QVERIFY(menu->actions()[1]->isEnabled());
    QCOMPARE(sheet->coexistence_state(), 1);
    AppFixture::Pump();
    QVERIFY(sheet->busy().shown());
    QCOMPARE(sheet->busy().kind(), kBusySetupConfirmed);
    for (int i = 0; i < 40 && sheet->busy().shown(); ++i) f.Advance(Millis(250));
    QVERIFY(!sheet->busy().shown());
    sheet->TrayMenu();
    AppFixture::Pump();
    QVERIFY(!sheet->busy().shown());  // once only
    QVERIFY(f.Polls(1));
    QVERIFY(sheet->IsUsable());
  }

  void thePipeReadsTheCoexistenceStateWithoutRestartingTheAdapter() {
    AppFixture::Options o;
    o.machine = "xp";  // the service manages the card
    o.real_logic = true;
    AppFixture f(o);
    QVERIFY(f.Start());
    CMainSheet* sheet = f.sheet();
    QVERIFY(f.Polls(1));
    sheet->TrayMenu();
    QCOMPARE(sheet->coexistence_state(), 0);
    sheet->TakeAdapterFromWirelessService();

    // "001" and "005" see this program in control, and leave the restart to the menus.
    pipe::PipeCommands commands(*sheet->pipe());
    QCOMPARE(QString::fromStdString(commands.Serve("001").text),
             QString("%1%2").arg(0, 10).arg(6, 10));
    QCOMPARE(QString::fromStdString(commands.Serve("005\t6").text), QString("%1").arg(0, 10));
    AppFixture::Pump();
    QVERIFY(!sheet->busy().shown());
    QCOMPARE(sheet->coexistence_state(), 0);

    sheet->TrayMenu();
    AppFixture::Pump();
    QVERIFY(sheet->busy().shown());
    QCOMPARE(sheet->busy().kind(), kBusySetupConfirmed);
    for (int i = 0; i < 40 && sheet->busy().shown(); ++i) f.Advance(Millis(250));
  }

  void aMissingServiceLibraryIsFatal90() {
    // The service manages the interface, so the coexistence test needs the service manager;
    // the General page asks for it at the first refresh.
    AppFixture::Options o;
    o.description = MachineDescription("default");
    o.description["libraries"]["missing"] = {"advapi32.dll"};
    o.prepare = [](sim::SimMachine& m) { WriteControlFlags(m, kFakeInterface, 0x00918002); };
    AppFixture f(o);
    f.Start();
    AppFixture::Pump();
    QCOMPARE(f.BoxTexts(), QStringList{resources::FormatMessage(
                               resources::LoadString(resources::kStrFatalError), {"90"})});
    QVERIFY(f.NoWindow());
  }

  void aDeviceChangeWhileAPagesFatalBoxIsOpenStillEndsTheProgram() {
    // As above, the General page's first refresh fails. Its box is modal: the box's event
    // loop delivers the sheet's posted messages, here a card removal, which reselects the
    // adapter (StatusLock exclusively, on this same thread).
    AppFixture::Options o;
    o.description = MachineDescription("default");
    o.description["libraries"]["missing"] = {"advapi32.dll"};
    o.prepare = [](sim::SimMachine& m) { WriteControlFlags(m, kFakeInterface, 0x00918002); };
    AppFixture f(o);
    const Watchdog watchdog("a device change during a page's fatal-error box");
    int removals = 0;
    SetMessageBoxHook([&](const MessageBoxRequest& r) {
      f.boxes.push_back(r);
      if (removals++ == 0)
        f.PostDevice(platform::kDbtDeviceRemoveComplete, platform::kDbtDevtypDeviceInterface);
      return kIdOk;
    });
    f.Start();
    AppFixture::Pump();
    QCOMPARE(removals, 1);
    QCOMPARE(f.BoxTexts(), QStringList{resources::FormatMessage(
                               resources::LoadString(resources::kStrFatalError), {"90"})});
    QCOMPARE(f.boxes[0].caption, QString::fromUtf8("エラー"));
    QCOMPARE(f.quits, 1);
    QVERIFY(f.NoWindow());
  }
};

}  // namespace

TOVIX_REGISTER_QTEST(TrayRadioTest)

}  // namespace tovix::app::testing

#include "tray_radio_qtest.moc"
