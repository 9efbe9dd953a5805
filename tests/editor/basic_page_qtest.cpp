// The editor sheet and its Basic Setting page, driven through the real fields and buttons:
// the refusals with their strings and focus, the channel lists per band and regulatory
// domain, the states by board class and domain, OK, Connect and Enter.
#include <QTabWidget>

#include "tests/app/qtest_registry.h"
#include "tests/editor/editor_fixture.h"

namespace tovix::editor::testing {
namespace {

// Drives the profile editor's sheet through its widgets and compares what it shows, what it hands
// back and how it closes. A test first fills an EditorFixture with the host's settings, the
// existing rows and the starting values, then calls Open(), and only then picks, types or presses.
// Results are read from three places: the widgets, the fixture's record of message boxes, and the
// sheet's own Values() or StoreProfile(). The table-driven tests build a new fixture for each row,
// so nothing carries over from one case to the next. The controls are found on a page by the
// numbers below.
constexpr int kName = 1002, kSsid = 1003, kWireless = 1004, kPowerSave = 1005, kBand = 1006,
              kChannel = 1029, kPreamble = 1139, kTurbo = 1011;

QStringList Labels(std::initializer_list<int> ids) {
  QStringList out;
  for (const int id : ids) out << Str(id);
  return out;
}
// Appends the strings of an inclusive id range after those in before, which lets a list start with
// entries from outside the range. With 58122, 58134 and one entry before, the result has 1 + 13 =
// 14 labels.
QStringList Labels(int first, int last, QStringList before = {}) {
  for (int id = first; id <= last; ++id) before << Str(id);
  return before;
}

class BasicPageTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row fills in the page, leaves it for the encryption page and presses OK. A refused row
  // must give exactly one box and bring the user back to the field at fault; an accepted row must
  // close the sheet without a box.
  void refusalsShowTheirStringAndFocusTheField() {
    const QString kFullWidthSpaces = QString::fromUtf8("\u3000\u3000\u3000");
    const struct {
      const char* what;
      unsigned code_page;
      std::int32_t domain;
      QString name;
      QString ssid;
      int wireless;
      int network_mode;
      int edited_index;  // -1 a new profile
      int refusal;       // 0 accepted
      int focus;
    } cases[] = {
        {"blank name", 1252, 64, "   ", "Lab", 0, 0, -1, 58038, kName},
        {"empty name", 1252, 64, "", "Lab", 0, 0, -1, 58038, kName},
        {"full-width spaces", 932, 64, kFullWidthSpaces, "Lab", 0, 0, -1, 58038, kName},
        {"full-width spaces and blanks", 932, 64, QString::fromUtf8(" \u3000 \u3000"), "Lab", 0, 0,
         -1, 58038, kName},
        {"a word between full-width spaces", 932, 64, QString::fromUtf8("\u3000Lab\u3000"), "Lab",
         0, 0, -1, 0, 0},
        {"another profile's name", 1252, 64, "Office", "Lab", 0, 0, -1, 58041, kName},
        {"a group's name", 1252, 64, "Weekdays", "Lab", 0, 0, -1, 58041, kName},
        {"its own name kept", 1252, 64, "Office", "Lab", 0, 0, 0, 0, 0},
        {"another's name when modifying", 1252, 64, "Home", "Lab", 0, 0, 0, 58041, kName},
        {"names compare exactly", 1252, 64, "office", "Lab", 0, 0, -1, 0, 0},
        {"P2P without SSID", 1252, 64, "Lab", "", 2, 1, -1, 58073, kSsid},
        {"AP without SSID", 1252, 64, "Lab", "", 0, 0, -1, 0, 0},
        {"domain 96: Auto and P2P", 1252, 96, "Lab", "Lab", 0, 1, -1, 58169, kWireless},
        {"domain 96: 2.4 GHz P2P", 1252, 96, "Lab", "Lab", 2, 1, -1, 0, 0},
    };
    for (const auto& c : cases) {
      EditorFixture f(c.code_page);
      // The third row has a name and nothing else: it stands for a group, whose name must be as
      // unavailable to a new profile as that of another profile.
      f.rows.rows = {{"Office", "AccessPoint", "Office", "B/ 6/2.437GHz"},
                     {"Home", "AccessPoint", "HomeNet", "A/36/5.180GHz"},
                     {"Weekdays", "", "", ""}};
      f.host.domain = c.domain;
      // An index of 0 means that "Office" itself is being modified, so keeping that name is no
      // duplicate, while taking "Home" is. With -1 the profile is new and both names are refused.
      f.is_new = c.edited_index < 0;
      f.edited_index = c.edited_index;
      f.Open();
      CSetBasicProperty& page = f.sheet->basic();
      f.Pick(f.Combo(page, kWireless), c.wireless);
      f.Pick(f.Combo(page, kNetworkMode), c.network_mode);
      f.Type(f.Edit(page, kName), c.name);
      f.Type(f.Edit(page, kSsid), c.ssid);
      f.sheet->SetActivePage(&f.sheet->secure());  // the refusal brings the page back
      f.PressOk();
      // Accepted rows stop here; the checks below read shown[0], which exists only after a
      // refusal.
      if (c.refusal == 0) {
        QVERIFY2(f.boxes.shown.empty(), c.what);
        QVERIFY2(f.Accepted(), c.what);
        continue;
      }
      QCOMPARE(f.boxes.Texts(), QStringList{Str(c.refusal)});
      QCOMPARE(f.boxes.shown[0].caption, Str(58059));
      QCOMPARE(f.boxes.shown[0].style, frame::kMbOk | frame::kMbIconWarning);
      // The recorded box must carry flag_set, yet the host's message_box_open must be false again
      // once the press has returned. A flag left set would matter later: Enter does not connect
      // while it is set.
      QVERIFY2(f.boxes.shown[0].flag_set, c.what);
      QVERIFY2(!f.host.message_box_open, c.what);
      QVERIFY2(f.sheet->isVisible(), c.what);
      // The encryption page was active when OK was pressed, so this proves that the refusal
      // switched pages before it set the focus.
      QCOMPARE(f.sheet->ActivePage(), &page);
      QCOMPARE(FocusWidget(), f.Item(page, c.focus));
    }
  }

  // Blanks alone are refused as a name, but blanks around a word are part of it: the seven
  // characters typed must come back untrimmed.
  void theNameIsDeliveredAsTypedWithItsSpaces() {
    EditorFixture f;
    f.Open();
    f.Type(f.Edit(f.sheet->basic(), kName), " Lab 2 ");
    f.PressOk();
    QVERIFY(f.Accepted());
    QCOMPARE(f.sheet->Values().basic.profile_name, std::string(" Lab 2 "));
  }

  // For each domain, mode and band, checks the labels offered and their order, and whether the
  // list can be used. Where it can, the last label is also followed into the stored profile, so a
  // list and a channel table that are out of step show up here.
  void channelListsFollowBandAndDomain() {
    const QStringList kDomain64 = Labels({58089, 58090, 58091, 58092, 58093});
    const QStringList kDomain16 = Labels({58089, 58094, 58095, 58096, 58097, 58099, 58100, 58102,
                                          58103, 58115, 58117, 58118, 58120});
    // The nine labels passed as the third argument come first, then the eleven of the range 58104
    // to 58114, so the order on screen is not the order of the ids.
    const QStringList kDomain48 = Labels(
        58104, 58114, Labels({58089, 58094, 58095, 58096, 58097, 58099, 58100, 58102, 58103}));
    const QStringList k24GHz = Labels(58122, 58134, {Str(58089)});
    const QStringList kNone = {Str(58089)};
    // A card of today: the channels every country allows a Peer-to-Peer network.
    const QStringList kToday =
        Labels({58089, 58094, 58095, 58096, 58097, 58115, 58117, 58118, 58120, 58121});
    const struct {
      std::int32_t domain;
      int wireless;
      int band;  // -1: as the state leaves it
      QStringList channels;
      bool enabled;
    } cases[] = {
        {64, 1, -1, kDomain64, true},
        {16, 1, -1, kDomain16, true},
        // Under 96 the 5 GHz mode is AccessPoint-only and moves the band to 2.4 GHz.
        {48, 1, -1, kDomain48, true},
        {96, 1, -1, k24GHz, false},
        {0, 1, -1, kNone, false},
        {64, 2, -1, k24GHz, true},
        {96, 2, -1, k24GHz, false},
        {0x60 + 1, 2, -1, kNone, false},
        {64, 0, 0, kDomain64, true},
        {64, 0, 1, k24GHz, true},
        {16, 0, 0, kDomain16, true},
        {0x80, 1, -1, kToday, true},
        {0x80, 2, -1, k24GHz, true},
        {0x80, 0, 0, kToday, true},
    };
    for (const auto& c : cases) {
      EditorFixture f;
      f.host.domain = c.domain;
      f.Open();
      CSetBasicProperty& page = f.sheet->basic();
      f.Pick(f.Combo(page, kWireless), c.wireless);
      // Index 1 is Peer-to-Peer. It has to be picked first, because in AccessPoint mode the
      // channel list is disabled and stays on its first entry. The band is picked afterwards, and
      // only in the rows that leave the wireless mode at 0.
      f.Pick(f.Combo(page, kNetworkMode), 1);
      if (c.band >= 0) f.Pick(f.Combo(page, kBand), c.band);
      QCOMPARE(f.Items(f.Combo(page, kChannel)), c.channels);
      QCOMPARE(f.Combo(page, kChannel)->isEnabled(), c.enabled);
      QCOMPARE(f.Combo(page, kChannel)->currentIndex(), 0);
      // A disabled list offers the user no choice, so there is no picked channel to follow into a
      // profile.
      if (!c.enabled) continue;
      f.Pick(f.Combo(page, kChannel), c.channels.size() - 1);
      // The last channel offered is the one the profile keeps.
      {
        // UpdateData(true) moves the controls' state into the page's values. They are then put
        // into a copy of the fixture's values, so that StoreValues() can convert them without the
        // sheet being closed.
        f.sheet->basic().UpdateData(true);
        EditorValues values = f.values;
        values.basic = f.sheet->basic().values;
        profiles::WlanProfile p;
        StoreValues(values, c.domain, p);
        const QString label = c.channels.back();
        // Cuts the channel number out of the label: the text up to the first blank, without its
        // slash. A label beginning with "36/ " would give "36", to be compared with clist written
        // as text.
        QCOMPARE(QString::number(p.clist), label.left(label.indexOf(u' ')).remove(u'/'));
      }
      // A change of band brings the channel back to "Auto Selection".
      f.Pick(f.Combo(page, kNetworkMode), 0);
      // Index 0 is AccessPoint, so the last channel, picked above, must not survive the switch.
      QCOMPARE(f.Combo(page, kChannel)->currentIndex(), 0);
    }
  }

  // The two modes lock opposite fields. Power save is first moved to 2 so that its return to 0
  // under Peer-to-Peer is a visible change and not just the starting value; going back to
  // AccessPoint must unlock it again.
  void accessPointFixesTheChannelPeerToPeerThePowerSave() {
    EditorFixture f;
    f.Open();
    CSetBasicProperty& page = f.sheet->basic();
    f.Pick(f.Combo(page, kPowerSave), 2);
    QVERIFY(!f.Combo(page, kChannel)->isEnabled());
    QCOMPARE(f.Combo(page, kChannel)->currentIndex(), 0);
    f.Pick(f.Combo(page, kNetworkMode), 1);
    QVERIFY(f.Combo(page, kChannel)->isEnabled());
    QVERIFY(!f.Combo(page, kPowerSave)->isEnabled());
    QCOMPARE(f.Combo(page, kPowerSave)->currentIndex(), 0);
    f.Pick(f.Combo(page, kNetworkMode), 0);
    QVERIFY(f.Combo(page, kPowerSave)->isEnabled());
  }

  // Board class 1 fixes the wireless mode at index 1 and disables the choice, so those rows pick
  // nothing (-1). In the rows here the preamble is disabled exactly where the mode shown is 1, and
  // the network mode is disabled only where mode 1 meets domain 96.
  void boardClassAndDomainFixTheModes() {
    const struct {
      int board_class;
      std::int32_t domain;
      int wireless;  // what the user picks (board class 0)
      bool wireless_enabled;
      int wireless_shown;
      bool network_mode_enabled;
      int network_mode_shown;
      bool preamble_enabled;
    } cases[] = {
        {1, 64, -1, false, 1, true, 0, false},  // 5 GHz board
        {1, 96, -1, false, 1, false, 0, false},
        {0, 96, 1, true, 1, false, 0, false},  // 5 GHz under 96: AccessPoint only
        {0, 96, 2, true, 2, true, 0, true},
        {0, 96, 0, true, 0, true, 0, true},
        {0, 64, 1, true, 1, true, 0, false},
    };
    for (const auto& c : cases) {
      EditorFixture f;
      f.host.domain = c.domain;
      f.board_class = c.board_class;
      f.Open();
      CSetBasicProperty& page = f.sheet->basic();
      if (c.wireless >= 0) f.Pick(f.Combo(page, kWireless), c.wireless);
      QCOMPARE(f.Combo(page, kWireless)->isEnabled(), c.wireless_enabled);
      QCOMPARE(f.Combo(page, kWireless)->currentIndex(), c.wireless_shown);
      QCOMPARE(f.Combo(page, kNetworkMode)->isEnabled(), c.network_mode_enabled);
      QCOMPARE(f.Combo(page, kNetworkMode)->currentIndex(), c.network_mode_shown);
      QCOMPARE(f.Combo(page, kPreamble)->isEnabled(), c.preamble_enabled);
      QVERIFY(f.Combo(page, kTurbo)->isHidden());
    }
  }

  // Channel 36 is not among domain 64's channels, so the list falls back to Auto Selection and OK
  // stores 0. The same profile loaded under domain 16 still shows its channel. Note that the
  // stored connection type uses 0 for Peer-to-Peer, while the page's list has it at index 1.
  void aFiveGhzChannelUnderAnotherDomainComesBackAsAuto() {
    profiles::WlanProfile stored;
    stored.ConfigurationName = "Lab";
    stored.NetworkName = "Lab";
    stored.NetworkConnectionType = 0;  // Peer-to-Peer
    stored.NetBand = 1;
    stored.clist = 36;  // domain 16's first channel
    EditorFixture f;
    f.host.domain = 64;
    f.is_new = false;
    f.values = LoadValues(stored, 64);
    f.Open();
    QCOMPARE(f.Combo(f.sheet->basic(), kChannel)->currentText(), Str(58089));
    f.PressOk();
    QVERIFY(f.Accepted());
    // Starts as a copy that still holds channel 36, so the 0 found below must have been written by
    // StoreProfile().
    profiles::WlanProfile out = stored;
    f.sheet->StoreProfile(out);
    QCOMPARE(out.clist, 0);

    EditorFixture same;
    same.host.domain = 16;
    same.values = LoadValues(stored, 16);
    same.Open();
    QCOMPARE(same.Combo(same.sheet->basic(), kChannel)->currentText(), Str(58094));
  }

  // With editable off, the network's settings are locked; the SSID can be typed only when the scan
  // gave none. The name is filled from the SSID without its control characters: the third row's a,
  // 0x01, b, 0x07, newline, c, return and 0x7F become "abc".
  void aScannedNetworkKeepsItsOwnSettings() {
    const struct {
      const char* ssid;
      bool ssid_enabled;
      const char* name;  // as the name field would have taken it typed
    } cases[] = {{"Cafe", false, "Cafe"},
                 {"", true, ""},
                 {"a\x01"
                  "b\a\nc\r\x7f",
                  false, "abc"},
                 {"My Cafe~", false, "My Cafe~"}};
    for (const auto& c : cases) {
      adapter::BssEntry entry;
      entry.ssidText = c.ssid;
      entry.channelText = "A/36/5.180GHz";
      entry.networkType = 0;
      EditorFixture f;
      f.editable = false;
      f.values = ScanEntryValues(entry);
      f.Open();
      CSetBasicProperty& page = f.sheet->basic();
      QCOMPARE(f.Edit(page, kSsid)->isEnabled(), c.ssid_enabled);
      QCOMPARE(f.Edit(page, kName)->text(), QString(c.name));
      // Rows whose SSID holds control characters are left out, since the field's text need not
      // equal the raw bytes there.
      if (std::string(c.ssid) == c.name) QCOMPARE(f.Edit(page, kSsid)->text(), QString(c.ssid));
      QVERIFY(!f.Combo(page, kNetworkMode)->isEnabled());
      QVERIFY(!f.Combo(page, kBand)->isEnabled());
      QVERIFY(!f.Combo(page, kChannel)->isEnabled());
      QVERIFY(!f.Combo(page, kPreamble)->isEnabled());
      // The scan entry's channel text begins with "A/", and that alone has to select the 5 GHz
      // mode; the test picks none.
      QCOMPARE(f.Combo(page, kWireless)->currentIndex(), 1);
    }
  }

  // A profile made from a scan joins that network and no other: its SSID is the
  // network's bytes, whatever the field can show.
  void aScannedNetworksSsidIsKeptByteForByte() {
    const struct {
      unsigned code_page;
      std::string ssid;
      QString shown;
    } cases[] = {
        {1252, "\xE6\x97\xA5\xE6\x9C\xAC",
         QString::fromLatin1("\xE6\x97\xA5\xE6\x9C\xAC")},  // 日本 as UTF-8
        {1252, "Caf\xE9", QString::fromLatin1("Caf\xE9")},
        {65001, "Caf\xC3\xA9-G\xC3\xA4ste", QString::fromUtf8("Caf\u00e9-G\u00e4ste")},
        {65001, "\xF0\x9F\x93\xB6Home", QString::fromUtf8("\U0001F4F6Home")},
        {65001, "Caf\xE9\x07", "Caf\\xE9\\x07"},  // not UTF-8: escaped, kept
    };
    for (const auto& c : cases) {
      adapter::BssEntry entry;
      entry.ssidText = c.ssid;
      entry.channelText = "B/ 6/2.437GHz";
      EditorFixture f(c.code_page);
      f.editable = false;
      f.values = ScanEntryValues(entry);
      f.Open();
      CSetBasicProperty& page = f.sheet->basic();
      QVERIFY(!f.Edit(page, kSsid)->isEnabled());
      QCOMPARE(f.Edit(page, kSsid)->text(), c.shown);
      f.PressOk();
      QVERIFY(f.Accepted());
      // Compares the bytes and not the text on screen. In the last row the field shows the eleven
      // characters Caf\xE9\x07, but the profile must get the five original bytes; reading the
      // value back from the field would store a different network's name.
      QCOMPARE(f.sheet->Values().basic.network_name, c.ssid);
    }
  }

  // On a UTF-8 machine the field takes any printable character, up to 32 bytes, and never
  // keeps part of one.
  void theUtf8SsidFieldCountsBytes() {
    EditorFixture f(65001);
    // OK refuses an empty name, so one is given here to let the press at the end succeed.
    f.values.basic.profile_name = "Home";
    f.Open();
    CSetBasicProperty& page = f.sheet->basic();
    QLineEdit* ssid = f.Edit(page, kSsid);
    const QString home = QString::fromUtf8("\U0001F4F6Home \u65e5\u672c");
    f.Type(ssid, home);
    QCOMPARE(ssid->text(), home);
    // 31 bytes typed, then a character of two: refused whole, with a beep.
    f.Type(ssid, QString(31, u'a'));
    // Taken after the earlier typing, so that the check below counts only the beep of the refused
    // character: 31 + 2 = 33 bytes is over the limit of 32.
    const int beeps = f.boxes.beeps;
    Keys(ssid, QString::fromUtf8("\u00e9"));
    QCOMPARE(ssid->text(), QString(31, u'a'));
    QCOMPARE(f.boxes.beeps, beeps + 1);
    // One byte still fits, 31 + 1 = 32, which shows that the refusal above left the field usable.
    Keys(ssid, "b");
    QCOMPARE(ssid->text(), QString(32, u'a').replace(31, 1, u'b'));
    // Set text is cut between characters: eight emoji are 32 bytes, a ninth is dropped.
    static_cast<ui::CRestrictedEdit*>(ssid)->SetText(QString::fromUtf8("\U0001F4F6").repeated(9));
    // Each emoji takes four bytes in UTF-8 but two units in a QString, so eight of them are 32
    // bytes and only 16 units. A limit counted in QString units would let the ninth through.
    QCOMPARE(ssid->text(), QString::fromUtf8("\U0001F4F6").repeated(8));
    f.PressOk();
    QVERIFY(f.Accepted());
    QCOMPARE(f.sheet->Values().basic.network_name.size(), 32u);
  }
};

class EditorSheetTest : public QObject {
  Q_OBJECT

 private slots:
  // The address must come back from Values() in both rounds: without the IP page no control holds
  // it, and saving the profile must still not lose it.
  void theIpPageComesWithIpSwitching() {
    for (const bool switching : {false, true}) {
      EditorFixture f;
      f.host.settings.IpSwitching = switching;
      f.values.ip.address = "10.0.0.5";
      f.Open();
      QCOMPARE(f.sheet->pages().size(), switching ? 3u : 2u);
      auto* tabs = f.sheet->findChild<QTabWidget*>("tabs");
      QCOMPARE(tabs->count(), switching ? 3 : 2);
      QCOMPARE(tabs->tabText(1), QString("Encryption Setting"));
      QCOMPARE(f.sheet->ActivePage(), &f.sheet->basic());
      f.Type(f.Edit(f.sheet->basic(), kName), "Lab");
      f.PressOk();
      QVERIFY(f.Accepted());
      QCOMPARE(f.sheet->Values().ip.address, std::string("10.0.0.5"));
    }
  }

  // For a profile in use, OK is disabled and pressing it must leave the sheet open; Connect is
  // then accepted. The row at edited_index has the same name, which is allowed because it is the
  // profile's own.
  void theProfileInUseClosesOnlyByConnectOrCancel() {
    EditorFixture f;
    f.in_use = true;
    f.is_new = false;
    f.edited_index = 0;
    f.rows.rows = {{"Office", "AccessPoint", "Office", "B/ 6/2.437GHz"}};
    f.values.basic.profile_name = "Office";
    f.Open();
    QVERIFY(!f.sheet->ok_button()->isEnabled());
    f.PressOk();
    QVERIFY(f.sheet->isVisible());
    f.PressConnect();
    QVERIFY(f.Accepted());
    QVERIFY(f.sheet->connect_pressed());
  }

  // Both buttons end in an accepted sheet, so connect_pressed() is what tells the caller whether
  // to connect.
  void okDoesNotConnect() {
    EditorFixture f;
    f.values.basic.profile_name = "Lab";
    f.Open();
    f.PressOk();
    QVERIFY(f.Accepted());
    QVERIFY(!f.sheet->connect_pressed());
  }

  void enterConnectsUnlessABoxIsOpenOrAProfileIsApplied() {
    const struct {
      bool box_open;
      bool applying;
      bool connects;
    } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
      EditorFixture f;
      // Under domain 96 the indoor warning does not run, so only the two flags below decide
      // whether Enter connects.
      f.host.domain = 96;
      f.values.basic.profile_name = "Lab";
      f.Open();
      f.host.message_box_open = c.box_open;
      f.host.applying = c.applying;
      QLineEdit* ssid = f.Edit(f.sheet->basic(), kSsid);
      ssid->setFocus();
      QTest::keyClick(ssid, Qt::Key_Return);
      // Delivers what the key press may have posted, so that the checks see its final effect.
      QCoreApplication::sendPostedEvents();
      QCOMPARE(f.Accepted(), c.connects);
      QCOMPARE(f.sheet->connect_pressed(), c.connects);
    }
  }

  // The warning runs under domain 64 for modes 0 and 1, but not for mode 2, under domain 96, or
  // once never_again is set. A negative answer keeps the sheet open. The rows expecting no run
  // also answer no, so a warning shown by mistake would fail them twice: by the count and by the
  // missing connection.
  void theIndoorWarningGuardsConnect() {
    const struct {
      std::int32_t domain;
      int wireless;
      bool never_again;
      bool answer;
      int runs;
      bool connects;
    } cases[] = {
        {64, 0, false, true, 1, true},  {64, 1, false, false, 1, false},
        {64, 2, false, false, 0, true}, {64, 0, true, false, 0, true},
        {96, 0, false, false, 0, true},
    };
    for (const auto& c : cases) {
      EditorFixture f;
      f.host.domain = c.domain;
      f.host.settings.NeverNortice11a = c.never_again;
      f.host.indoor_ok = c.answer;
      f.values.basic.profile_name = "Lab";
      f.Open();
      f.Pick(f.Combo(f.sheet->basic(), kWireless), c.wireless);
      f.PressConnect();
      QCOMPARE(f.host.indoor_runs, c.runs);
      QCOMPARE(f.Accepted(), c.connects);
      QCOMPARE(f.sheet->connect_pressed(), c.connects);
      // After a declined warning no page may keep its valid mark, although the pages had no
      // mistakes in them.
      if (!c.connects)
        for (CBasePropertyPage* page : f.sheet->pages()) QVERIFY(!page->valid());
    }
  }

  // The result is the same as for a user's Cancel; closed_for_exit() is what distinguishes a sheet
  // closed because the program ends.
  void exitClosesWithCancel() {
    EditorFixture f;
    f.Open();
    f.sheet->CloseForExit();
    QCOMPARE(f.sheet->result(), int(QDialog::Rejected));
    QVERIFY(f.sheet->closed_for_exit());
  }

  void japaneseMachinesShowTheJapaneseSet() {
    EditorFixture f(932);
    f.Open();
    QCOMPARE(f.sheet->windowTitle(), QString::fromUtf8("詳細設定"));
    QCOMPARE(f.sheet->connect_button()->text(), QString::fromUtf8("接続"));
  }
};

}  // namespace

// Both classes declare Q_OBJECT in a .cpp file, so the moc output has to be included at the end of
// this same file, where the classes are visible.
TOVIX_REGISTER_QTEST(BasicPageTest)
TOVIX_REGISTER_QTEST(EditorSheetTest)

}  // namespace tovix::editor::testing

#include "basic_page_qtest.moc"
