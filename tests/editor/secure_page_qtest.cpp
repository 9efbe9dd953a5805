// The Encryption Setting page through its real fields: every refusal of the key checks
// with its string and focus, the key lengths and forms, the priority list, the masks.
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRadioButton>
#include <QTimer>

#include "editor/set_secure_property.h"
#include "tests/app/qtest_registry.h"
#include "tests/editor/editor_fixture.h"

namespace tovix::editor::testing {
namespace {

constexpr int kMode = 1007, kPriority = 1008, kLeap = 1186, kUser = 1011, kPassword = 1012;
constexpr int kPhrase = 1202, kIdentity = 1208, kEapPassword = 1212, kDomain = 1216, kCaFile = 1218;
// The four arrays share one index, the key's code: 0 is the unique key and 1 to 4 are the shared
// keys. The ids follow no regular step (the HEX button of key 1 is 1013, that of key 0 is 1059),
// so look them up and do not compute them.
constexpr int kLength[] = {1009, 1027, 1015, 1019, 1023};
constexpr int kAsc[] = {1058, 1060, 1016, 1020, 1024};
constexpr int kHex[] = {1059, 1013, 1017, 1021, 1025};
constexpr int kKey[] = {1010, 1014, 1018, 1022, 1026};

// One key as a user would enter it. length_index 0, 1 or 2 asks for 5, 13 or 16 characters, or for
// 10, 26 or 32 digits when hex is set; a shorter text leaves the key unfinished on purpose.
struct Key {
  int code;
  int length_index;
  bool hex;
  const char* text;
};

// Fills in a profile name and a domain that let OK through, so that a refusal in these tests comes
// from the encryption settings. Tests that need other values or a newer card set them before Open.
class SecureFixture : public EditorFixture {
 public:
  SecureFixture() {
    host.domain = 96;  // no indoor warning
    values.basic.profile_name = "Lab";
  }
  CSetSecureProperty& page() { return sheet->secure(); }
  QComboBox* Combo(int id) { return EditorFixture::Combo(page(), id); }
  QLineEdit* KeyEdit(int code) { return Edit(page(), kKey[code]); }
  // Length and form come before the text, because changing either one empties the key field.
  void EnterKey(const Key& k) {
    Pick(Combo(kLength[k.code]), k.length_index);
    Click(qobject_cast<QAbstractButton*>(Item(page(), k.hex ? kHex[k.code] : kAsc[k.code])));
    Type(KeyEdit(k.code), k.text);
  }
  // Opens the priority list and picks the entry of key `code`.
  void PickPriority(int code) {
    // Opening the popup is what brings the list up to date with the keys. The entry is then found
    // by the key code in its item data, since its position depends on which keys were entered:
    // with Shared Key 2 alone, code 2 is not at position 2.
    QComboBox* list = Combo(kPriority);
    list->showPopup();
    list->hidePopup();
    Pick(list, list->findData(code));
  }
};

// Each case opens a new sheet, so no key, mode or message box is carried over from the case
// before.
class SecurePageTest : public QObject {
  Q_OBJECT

 private slots:
  // The cases sit on the edges of the rules: 25 of 26 digits is refused whether or not that key is
  // the priority key, and a unique key is accepted only with a complete shared key beside it. LEAP
  // asks for the user first and then the password.
  void keyChecksRefuseWithStringAndFocus() {
    // The string has a place for the key's name, which arg() fills in for each case.
    const QString k58039 = Str(58039);
    const struct {
      const char* what;
      int network_mode;
      int mode;
      std::vector<Key> keys;
      int priority;  // -1 none picked
      bool leap;
      const char* user;
      const char* password;
      QString refusal;  // empty: accepted
      int focus;
    } cases[] = {
        {"static, no priority",
         0,
         1,
         {{1, 0, false, "abcde"}},
         -1,
         false,
         "",
         "",
         Str(58040),
         kPriority},
        {"104-bit HEX priority key of 25 digits",
         0,
         1,
         {{1, 1, true, "0123456789ABCDEF012345678"}},
         1,
         false,
         "",
         "",
         k58039.arg("Shared Key 1"),
         kKey[1]},
        {"the same key not the priority key",
         0,
         1,
         {{1, 1, true, "0123456789ABCDEF012345678"}, {2, 0, false, "abcde"}},
         2,
         false,
         "",
         "",
         k58039.arg("Shared Key 1"),
         kKey[1]},
        {"unique key needs a complete shared key",
         0,
         1,
         {{0, 0, false, "abcde"}, {1, 0, false, "ab"}},
         0,
         false,
         "",
         "",
         Str(58047),
         kKey[1]},
        {"unique key with a shared key",
         0,
         1,
         {{0, 0, false, "abcde"}, {3, 2, true, "0123456789abcdef0123456789ABCDEF"}},
         0,
         false,
         "",
         "",
         {},
         0},
        {"128-bit characters", 0, 1, {{4, 2, false, "sixteen-chars-ok"}}, 4, false, "", "", {}, 0},
        {"dynamic without keys", 0, 2, {}, -1, false, "", "", {}, 0},
        {"dynamic LEAP without user", 0, 2, {}, -1, true, "", "secret", Str(58156), kUser},
        {"dynamic LEAP without password", 0, 2, {}, -1, true, "alice", "", Str(58157), kPassword},
        {"dynamic LEAP complete", 0, 2, {}, -1, true, "alice", "secret", {}, 0},
        {"the first unfinished key is named",
         0,
         1,
         {{2, 0, false, "abcde"}, {3, 0, false, "ab"}, {4, 0, false, "a"}},
         2,
         false,
         "",
         "",
         k58039.arg("Shared Key 3"),
         kKey[3]},
        {"disabled encryption checks nothing", 0, 0, {}, -1, false, "", "", {}, 0},
    };
    for (const auto& c : cases) {
      SecureFixture f;
      f.Open();
      f.Pick(f.Combo(kMode), c.mode);
      for (const Key& k : c.keys) f.EnterKey(k);
      // The priority comes after the keys because the list offers only what has been entered; -1
      // leaves it unpicked, which is itself a refused state in static mode.
      if (c.priority >= 0) f.PickPriority(c.priority);
      if (c.leap) {
        f.Click(qobject_cast<QAbstractButton*>(f.Item(f.page(), kLeap)));
        f.Type(f.Edit(f.page(), kUser), c.user);
        f.Type(f.Edit(f.page(), kPassword), c.password);
      }
      // OK is pressed from the other page, so a refusal has to bring the encryption page forward
      // before it can set the focus.
      f.sheet->SetActivePage(&f.sheet->basic());
      f.PressOk();
      if (c.refusal.isEmpty()) {
        QVERIFY2(f.boxes.shown.empty(), c.what);
        QVERIFY2(f.Accepted(), c.what);
        continue;
      }
      // Exactly one box may appear. With Shared Keys 3 and 4 both unfinished, only the first is
      // named and the check stops there.
      QCOMPARE(f.boxes.Texts(), QStringList{c.refusal});
      QCOMPARE(f.boxes.shown[0].caption, Str(58059));
      // The host's flag must be up while the box is open and down again once it has closed.
      QVERIFY2(f.boxes.shown[0].flag_set, c.what);
      QVERIFY2(!f.host.message_box_open, c.what);
      QCOMPARE(f.sheet->ActivePage(), static_cast<CBasePropertyPage*>(&f.page()));
      QCOMPARE(FocusWidget(), f.Item(f.page(), c.focus));
    }
  }

  // Today's modes: offered only by a card of today, each with its own fields in the keys'
  // place, and refused with their own texts until the passphrase or the login is whole
  // and the server is checked.
  void todaysSecurityIsOfferedOnlyByACardOfTodayAndChecked() {
    {
      // card_suites is left at the fixture's default here, and the list then holds just the three
      // old modes.
      SecureFixture original;
      original.Open();
      QCOMPARE(original.Items(original.Combo(kMode)),
               (QStringList{Str(58162), Str(58158), Str(58159)}));
      // The list is named by its label, for screen readers.
      QCOMPARE(original.Combo(kMode)->accessibleName(), QStringLiteral("Data Encryption"));
    }
    const QString ca = QDir::temp().filePath("tovix-secure-page-ca.pem");
    // Opening for writing creates an empty file, and the temporary QFile closes it at once. An
    // empty file is enough for the accepted case, so at this point OK does not ask for a readable
    // certificate.
    QFile(ca).open(QIODevice::WriteOnly);
    // Modes 3 to 5 take a passphrase, 6 and 7 a login with a server check, and 8 nothing. A
    // passphrase passes with 8 to 63 characters, or with 64 if all are hex digits: 64 times "a" is
    // accepted, while 63 times "a" and a "g" is refused. For the server, check 0 wants a domain
    // and check 1 a file that exists.
    const struct {
      const char* what;
      int mode;
      QString passphrase;
      int method;  // 0 PEAP, 1 TTLS
      const char* identity;
      const char* password;
      int server_check;
      const char* domain;
      QString ca_file;
      QString refusal;  // empty: accepted
      int focus;
    } cases[] = {
        {"WPA2 Personal, 7 characters", 3, "1234567", 0, "", "", 0, "", "", Str(58300), kPhrase},
        {"WPA2 Personal, 8 characters", 3, "12345678", 0, "", "", 0, "", "", {}, 0},
        {"WPA3 Personal, 63 characters", 4, QString(63, 'x'), 0, "", "", 0, "", "", {}, 0},
        {"mixed, 64 hex digits", 5, QString(64, 'a'), 0, "", "", 0, "", "", {}, 0},
        {"mixed, 64 characters not all hex", 5, QString(63, 'a') + "g", 0, "", "", 0, "", "",
         Str(58300), kPhrase},
        {"Enterprise without identity", 6, "", 0, "", "pw", 0, "corp.example", "", Str(58301),
         kIdentity},
        {"Enterprise without password", 6, "", 0, "alice", "", 0, "corp.example", "", Str(58302),
         kEapPassword},
        {"Enterprise, system store without a domain", 6, "", 0, "alice", "pw", 0, "", "",
         Str(58303), kDomain},
        {"Enterprise, CA file chosen but none given", 7, "", 1, "alice", "pw", 1, "", "",
         Str(58303), kCaFile},
        {"Enterprise, CA file that is not there", 6, "", 0, "alice", "pw", 1, "",
         "/nonexistent/ca.pem", Str(58304), kCaFile},
        {"Enterprise, system store and domain",
         6,
         "",
         0,
         "alice",
         "pw",
         0,
         "corp.example",
         "",
         {},
         0},
        {"Enterprise TTLS, CA file", 7, "", 1, "alice", "pw", 1, "", ca, {}, 0},
        {"Enhanced Open needs nothing", 8, "", 0, "", "", 0, "", "", {}, 0},
    };
    for (const auto& c : cases) {
      SecureFixture f;
      // These bits make the list offer modes 3 to 8 too, so a mode's number can be used as its
      // position in Pick.
      f.card_suites = 0xFF;
      f.Open();
      f.Pick(f.Combo(kMode), c.mode);
      // isVisible() is false for a field whose page is hidden, so these checks have to run before
      // the sheet is turned to the basic page.
      QVERIFY2(!f.Item(f.page(), kKey[1])->isVisible(), c.what);
      QCOMPARE(f.Item(f.page(), kPhrase)->isVisible(), c.mode >= 3 && c.mode <= 5);
      QCOMPARE(f.Item(f.page(), kIdentity)->isVisible(), c.mode == 6 || c.mode == 7);
      if (c.mode <= 5 && c.mode >= 3) f.Type(f.Edit(f.page(), kPhrase), c.passphrase);
      if (c.mode == 6 || c.mode == 7) {
        f.Pick(f.Combo(1204), c.method);
        f.Type(f.Edit(f.page(), kIdentity), c.identity);
        f.Type(f.Edit(f.page(), kEapPassword), c.password);
        // The server check is picked before its field is filled, and only the field belonging to
        // that check gets text.
        f.Pick(f.Combo(1214), c.server_check);
        if (c.server_check == 0) f.Type(f.Edit(f.page(), kDomain), c.domain);
        if (c.server_check == 1) f.Type(f.Edit(f.page(), kCaFile), c.ca_file);
      }
      f.sheet->SetActivePage(&f.sheet->basic());
      f.PressOk();
      if (c.refusal.isEmpty()) {
        QVERIFY2(f.boxes.shown.empty(), c.what);
        QVERIFY2(f.Accepted(), c.what);
        QCOMPARE(f.sheet->Values().secure.encryption_mode, c.mode);
        continue;
      }
      QCOMPARE(f.boxes.Texts(), QStringList{c.refusal});
      QCOMPARE(f.sheet->ActivePage(), static_cast<CBasePropertyPage*>(&f.page()));
      QCOMPARE(FocusWidget(), f.Item(f.page(), c.focus));
    }
    QFile::remove(ca);
  }

  // Browse picks the CA file in a dialog on the sheet's modal stack; the server check
  // follows the choice.
  void browsePicksTheCertificateFileOnTheModalStack() {
    const QString ca = QDir::temp().filePath("tovix-browse-ca.pem");
    QFile(ca).open(QIODevice::WriteOnly);
    SecureFixture f;
    f.card_suites = 0xFF;
    f.Open();
    f.Pick(f.Combo(kMode), 6);
    QVERIFY(!f.Item(f.page(), 1219)->isEnabled());  // until the file check is chosen
    f.Pick(f.Combo(1214), 1);
    // The click on Browse does not return until the dialog closes, so the answer must be queued
    // beforehand; the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      dialog->selectFile(ca);
      // accept() is protected in QFileDialog but public in QDialog, hence the cast.
      static_cast<QDialog*>(dialog)->accept();
    });
    f.Click(qobject_cast<QAbstractButton*>(f.Item(f.page(), 1219)));
    // The host is told 1 when the dialog opens and 0 when it has closed.
    QCOMPARE(f.host.modal, (std::vector<int>{1, 0}));
    QCOMPARE(f.Edit(f.page(), kCaFile)->text(), ca);
    QCOMPARE(f.Combo(1214)->currentIndex(), 1);
    QVERIFY(f.Edit(f.page(), kCaFile)->isEnabled());
    QFile::remove(ca);
  }

  // "Add to profiles" opens on the scanned network's own security, and the Encryption
  // column names it; the original card's codes keep their original meaning.
  void aScannedNetworkOpensOnItsOwnSecurity() {
    // This bit tells the two codings of privacy apart. Without it the values 0 to 3 are the old
    // codes; with it the other bits name the suites the network offers.
    const std::uint32_t s = card::kPrivacySuites;
    // Code 3 opens with encryption off although its column says "Auto Select". With both Personal
    // suites the mixed mode 5 is chosen, but there is no mixed Enterprise mode, so both Enterprise
    // suites together open on 6, the WPA2 one.
    const struct {
      std::uint32_t privacy;
      int mode;
      const char* column;
    } cases[] = {
        {0, 0, " "},
        {1, 1, "Enable"},
        {2, 2, "Enable"},
        {3, 0, "Auto Select"},
        {s | card::kSuiteOpen, 0, " "},
        {s | card::kSuiteWep, 1, "WEP"},
        {s | card::kSuiteWpa2Personal, 3, "WPA2"},
        {s | card::kSuiteWpa3Personal, 4, "WPA3"},
        {s | card::kSuiteWpa2Personal | card::kSuiteWpa3Personal, 5, "WPA2/WPA3"},
        {s | card::kSuiteWpa2Enterprise, 6, "WPA2-Enterprise"},
        {s | card::kSuiteWpa2Enterprise | card::kSuiteWpa3Enterprise, 6, "WPA2-Enterprise"},
        {s | card::kSuiteWpa3Enterprise, 7, "WPA3-Enterprise"},
        {s | card::kSuiteOwe, 8, "OWE"},
    };
    for (const auto& c : cases) {
      const QByteArray what = QByteArray::number(c.privacy, 16);
      QCOMPARE(Str(CellEncryptionString(c.privacy)), QString::fromLatin1(c.column));
      adapter::BssEntry entry;
      entry.ssidText = "Net";
      entry.channelText = "B/ 6/2.437GHz";
      entry.privacy = c.privacy;
      SecureFixture f;
      f.card_suites = 0xFF;
      f.values = ScanEntryValues(entry);
      f.Open();
      f.sheet->SetActivePage(&f.page());
      // The mode is read from the item data and not from the position, as the list's entries
      // depend on the card.
      QVERIFY2(f.Combo(kMode)->currentData().toInt() == c.mode, what.constData());
    }
  }

  // A list is still open when OK is clicked (a double click on an entry that lies over the
  // list's box opens it again): the click closes the list and is OK's all the same.
  void oneClickOnOkIsEnoughWhileAListIsOpen() {
    SecureFixture f;
    f.Open();
    // Static mode without a key makes OK answer with a refusal, and that box is the proof that the
    // click reached the button.
    f.Pick(f.Combo(kMode), 1);  // Static Setting, no key
    QComboBox* mode = f.Combo(kMode);
    mode->showPopup();
    QWidget* list = mode->view()->window();
    QVERIFY(list->isVisible());
    // The list holds the mouse: a click on OK comes to it, outside its rectangle.
    QPushButton* ok = f.sheet->ok_button();
    // An open popup gets the mouse events of the whole application, so the test sends the click to
    // the popup, with the centre of OK converted to the popup's coordinates.
    QTest::mouseClick(list, Qt::LeftButton, {},
                      list->mapFromGlobal(ok->mapToGlobal(ok->rect().center())));
    // Events still queued by the click are handled here, before the checks look at the result.
    QCoreApplication::processEvents();
    QVERIFY(!list->isVisible());
    QCOMPARE(f.boxes.Texts(), QStringList{Str(58040)});
  }

  // The limit is the key's bits divided by 8 for characters and by 4 for digits: 40 bits give 5 or
  // 10, 104 give 13 or 26, and 128 give 16 or 32.
  void aKeyFollowsItsFormAndLength() {
    const struct {
      int length_index;
      bool hex;
      int limit;
    } cases[] = {{0, false, 5}, {1, false, 13}, {2, false, 16},
                 {0, true, 10}, {1, true, 26},  {2, true, 32}};
    for (const auto& c : cases) {
      SecureFixture f;
      f.Open();
      f.Pick(f.Combo(kMode), 1);
      // From 40 bits in characters: a new length empties the key, and so does a new form.
      f.Type(f.KeyEdit(2), "abc");
      f.Pick(f.Combo(kLength[2]), c.length_index);
      // Position 0 is the length the key already has, so picking it changes nothing and the text
      // need not be emptied.
      if (c.length_index != 0) QCOMPARE(f.KeyEdit(2)->text(), QString());
      f.Type(f.KeyEdit(2), "abc");
      f.Click(qobject_cast<QAbstractButton*>(f.Item(f.page(), c.hex ? kHex[2] : kAsc[2])));
      if (c.hex) QCOMPARE(f.KeyEdit(2)->text(), QString());
      f.Type(f.KeyEdit(2), "");
      QCOMPARE(f.KeyEdit(2)->maxLength(), c.limit);
      // Forty characters are more than the longest limit of 32, and 7 is valid in both forms, so
      // only the limit can cut the text.
      Keys(f.KeyEdit(2), QString(40, u'7'));
      QCOMPARE(f.KeyEdit(2)->text().size(), c.limit);
      // The count is taken after the overlong typing, so beeps from that do not matter. Backspace
      // then makes room, and the g is judged by its form and not by a full field: one beep in HEX,
      // none in characters.
      const int beeps = f.boxes.beeps;
      QTest::keyClick(f.KeyEdit(2), Qt::Key_Backspace);
      Keys(f.KeyEdit(2), "g");
      QCOMPARE(f.boxes.beeps, beeps + (c.hex ? 1 : 0));
    }
  }

  // A screen reader toggles the HEX button through its accessible action, with no click.
  void aFormToggledByAScreenReaderTakesEffect() {
    SecureFixture f;
    f.Open();
    f.Pick(f.Combo(kMode), 1);
    f.Pick(f.Combo(kLength[1]), 0);
    QAccessibleInterface* hex = QAccessible::queryAccessibleInterface(f.Item(f.page(), kHex[1]));
    QVERIFY(hex != nullptr && hex->actionInterface() != nullptr);
    // toggle() changes the button without sending clicked(), so a page that listened only for
    // clicks would miss it.
    hex->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(qobject_cast<QRadioButton*>(f.Item(f.page(), kHex[1]))->isChecked());
    // A checked button alone would prove little. The limit going from 5 to 10 shows that the page
    // has taken over the new form.
    QCOMPARE(f.KeyEdit(1)->maxLength(), 10);
    f.Type(f.KeyEdit(1), "0A1B2C3D4E");
    QCOMPARE(f.KeyEdit(1)->text(), QString("0A1B2C3D4E"));
  }

  // Changing the network mode on the basic page must reach the encryption page at once: the unique
  // key leaves the list and its four fields are disabled, while the shared keys stay usable.
  void peerToPeerOffersNoUniqueKey() {
    SecureFixture f;
    f.Open();
    f.Pick(f.Combo(kMode), 1);
    f.EnterKey({0, 0, false, "uniqu"});
    f.EnterKey({1, 0, false, "share"});
    f.Combo(kPriority)->showPopup();
    f.Combo(kPriority)->hidePopup();
    QCOMPARE(f.Items(f.Combo(kPriority)), (QStringList{"Unique Key", "Shared Key 1"}));
    f.Pick(f.Combo(kPriority), 0);
    // SecureFixture::Combo(int) hides the base class's Combo for any page, so the base has to be
    // named here.
    f.Pick(f.EditorFixture::Combo(f.sheet->basic(), kNetworkMode), 1);
    QCOMPARE(f.Items(f.Combo(kPriority)), QStringList{"Shared Key 1"});
    QCOMPARE(f.Combo(kPriority)->currentIndex(), -1);  // the unique key was the priority key
    for (const int id : {kLength[0], kAsc[0], kHex[0], kKey[0]})
      QVERIFY(!f.Item(f.page(), id)->isEnabled());
    QVERIFY(f.KeyEdit(1)->isEnabled());
  }

  // Walks through the modes: 0 disables everything, 1 enables the keys but not LEAP, and 2 enables
  // LEAP, whose user field still waits for the LEAP button.
  void disabledEncryptionDisablesEveryKey() {
    SecureFixture f;
    f.Open();
    QVERIFY(!f.Combo(kPriority)->isEnabled());
    for (int code = 0; code < 5; ++code) QVERIFY(!f.KeyEdit(code)->isEnabled());
    QVERIFY(!f.Item(f.page(), kLeap)->isEnabled());
    f.Pick(f.Combo(kMode), 1);
    QVERIFY(f.KeyEdit(0)->isEnabled());
    QVERIFY(!f.Item(f.page(), kLeap)->isEnabled());
    f.Pick(f.Combo(kMode), 2);
    QVERIFY(f.Item(f.page(), kLeap)->isEnabled());
    QVERIFY(!f.Edit(f.page(), kUser)->isEnabled());
  }

  // A masked secret is replaced as a whole by the first key, since editing text that cannot be
  // seen would leave an unknown mixture. From the second key on the field behaves like any other.
  void storedSecretsShowMaskedAndTheFirstKeyEmptiesThem() {
    profiles::WlanProfile stored;
    stored.ConfigurationName = "Office";
    stored.EnableSecurity = 1;
    stored.DynamicSecurity = 1;
    stored.DefaultKey = 1;
    stored.SharedKey1 = "0A1B2C3D4E";
    // keyType0 goes with SharedKey1, despite its number: it is what makes the HEX button of key 1
    // come up checked.
    stored.keyType0 = 1;
    stored.leapEnabled = 1;
    stored.leapUserName = "alice";
    stored.leapUserPasswd = "hunter22";
    SecureFixture f;
    f.is_new = false;
    f.values = LoadValues(stored, 96);
    f.Open();
    f.sheet->SetActivePage(&f.page());
    for (QLineEdit* secret : {f.KeyEdit(1), f.Edit(f.page(), kPassword)}) {
      QCOMPARE(secret->echoMode(), QLineEdit::Password);
      QVERIFY(!secret->displayText().contains("0A1B") && !secret->displayText().contains("hunter"));
    }
    QCOMPARE(f.Combo(kPriority)->currentText(), QString("Shared Key 1"));
    QVERIFY(qobject_cast<QRadioButton*>(f.Item(f.page(), kHex[1]))->isChecked());
    f.KeyEdit(1)->setFocus();
    // With the caret at the end, an ordinary edit would append the F to the stored digits, so a
    // text of just "F" shows that the old key was emptied.
    f.KeyEdit(1)->end(false);
    Keys(f.KeyEdit(1), "F");
    QCOMPARE(f.KeyEdit(1)->text(), QString("F"));
    QCOMPARE(f.KeyEdit(1)->echoMode(), QLineEdit::Password);
    // A later key adds to the new text; the mask is gone.
    Keys(f.KeyEdit(1), "0");
    QCOMPARE(f.KeyEdit(1)->text(), QString("F0"));
    // The password: Delete empties it too.
    QLineEdit* password = f.Edit(f.page(), kPassword);
    password->setFocus();
    password->end(false);
    // Delete at the end of a text normally removes nothing; the field can become empty here only
    // through the handling of the mask.
    QTest::keyClick(password, Qt::Key_Delete);
    QCOMPARE(password->text(), QString());
  }

  // OK without touching any field must write back the real key and not the mask shown for it. Only
  // EncryptionAlg is set anew, to the editor's 4.
  void unchangedSecretsLeaveAsTheyCame() {
    profiles::WlanProfile stored;
    stored.ConfigurationName = "Office";
    stored.EnableSecurity = 1;
    stored.DefaultKey = 2;
    stored.SharedKey2 = "K3y!x";
    // The length is in bits, 5 characters of 8, so the stored key counts as complete and OK
    // accepts it.
    stored.SharedKey2Length = 40;
    SecureFixture f;
    f.is_new = false;
    f.values = LoadValues(stored, 96);
    f.Open();
    f.PressOk();
    QVERIFY(f.Accepted());
    profiles::WlanProfile out = stored;
    f.sheet->StoreProfile(out);
    QCOMPARE(out.SharedKey2, std::string("K3y!x"));
    QCOMPARE(out.DefaultKey, 2);
    QCOMPARE(out.EncryptionAlg, 4);
  }
};

}  // namespace

TOVIX_REGISTER_QTEST(SecurePageTest)

}  // namespace tovix::editor::testing

#include "secure_page_qtest.moc"
