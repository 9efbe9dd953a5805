// The restricted edit on its own: what typing, setting and pasting keep in each mode,
// with the beep for a refused character; and the editor's values against the store:
// the field mapping, and keys that stay scrambled in the registry.
#include <QClipboard>

#include "platform/registry.h"
#include "profiles/profile_store.h"
#include "tests/app/qtest_registry.h"
#include "tests/editor/editor_fixture.h"

namespace tovix::editor::testing {
namespace {

using ui::CRestrictedEdit;

// The edit is driven the way a user drives it, by key events and the clipboard, and also through
// SetText. Typing refuses a character with a beep, while set or pasted text is filtered in
// silence, so the tests check the beep count along with the text.
class RestrictedEditTest : public QObject {
  Q_OBJECT

 private slots:
  // A refused character is dropped and the typing goes on behind it. In hex mode "0aFg9 " loses
  // the g and the space, which gives "0aF9" and two beeps.
  void typingKeepsOnlyTheModesCharacters() {
    const struct {
      CRestrictedEdit::Mode mode;
      QString typed;
      QString kept;
      int beeps;
    } cases[] = {
        {CRestrictedEdit::kPrintable, "ab c~", "abc~", 1},
        {CRestrictedEdit::kPrintableSpace, "ab c~", "ab c~", 0},
        {CRestrictedEdit::kHex, "0aFg9 ", "0aF9", 2},
        {CRestrictedEdit::kPrintableSpace, QString::fromUtf8("x\u3042y\uFF21z"), "xyz", 2},
        {CRestrictedEdit::kPrintable, QString::fromUtf8("\u00e9t\u00e9"), "t", 2},
    };
    for (const auto& c : cases) {
      CodePage cp(932);
      FakeEditorHost host;
      Boxes boxes(host);
      CRestrictedEdit edit;
      edit.SetMode(c.mode);
      Keys(&edit, c.typed);
      QCOMPARE(edit.text(), c.kept);
      QCOMPARE(boxes.beeps, c.beeps);
    }
  }

  // The filter for whole texts is wider than the one for typing: kPrintable refuses a typed space
  // but keeps the one in "a b", dropping just the kana and the tab. Hex digits keep their case, so
  // "12:ab:CD-ef" becomes "12abCDef".
  void setAndPastedTextIsFiltered() {
    const struct {
      CRestrictedEdit::Mode mode;
      QString text;
      QString kept;
    } cases[] = {
        {CRestrictedEdit::kPrintable, QString::fromUtf8("a b\u3042\tc"), "a bc"},
        {CRestrictedEdit::kPrintableSpace, QString::fromUtf8("Caf\u00e9 \uFF2Eet"), "Caf et"},
        {CRestrictedEdit::kHex, "12:ab:CD-ef", "12abCDef"},
    };
    for (const auto& c : cases) {
      FakeEditorHost host;
      Boxes boxes(host);
      CRestrictedEdit set;
      set.SetMode(c.mode);
      set.SetText(c.text);
      QCOMPARE(set.text(), c.kept);

      CRestrictedEdit pasted;
      pasted.SetMode(c.mode);
      // The typed 0 is valid in all the modes used here. It has to survive, which shows that a
      // paste into ordinary text inserts at the caret and does not replace.
      Keys(&pasted, "0");
      QApplication::clipboard()->setText(c.text);
      QTest::keyClick(&pasted, Qt::Key_V, Qt::ControlModifier);
      QCOMPARE(pasted.text(), "0" + c.kept);
      QCOMPARE(boxes.beeps, 0);
    }
  }

  // Pasting over a mask must give "new" and not "storednew", since the user cannot see what the
  // text would be added to.
  void aPasteReplacesAMaskedSecret() {
    FakeEditorHost host;
    Boxes boxes(host);
    CRestrictedEdit edit;
    edit.SetPasswordStyle(true);
    edit.SetText("stored");
    QVERIFY(edit.ShowsMask());
    QApplication::clipboard()->setText("new");
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit.text(), QString("new"));
    QVERIFY(!edit.ShowsMask());
  }
};

// --- the editor's values and the store

constexpr const char* kAdapterKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";

// Gives the raw stored bytes as text, without trailing NULs so that sizes can be compared. A key
// or value that is not there gives an empty string, so callers need a size check before a "does
// not contain" check means anything.
std::string StoredString(platform::Registry& hive, const std::string& path, std::string_view name) {
  platform::HKey key = platform::kNoKey;
  std::string text;
  if (hive.OpenKey(platform::kHkeyLocalMachine, path, platform::kKeyRead, &key) ==
      platform::kErrorSuccess) {
    platform::RegType type = 0;
    platform::Bytes data;
    if (hive.QueryValue(key, name, &type, &data) == platform::kErrorSuccess)
      text.assign(data.begin(), data.end());
    hive.CloseKey(key);
  }
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

class EditorValuesTest : public QObject {
  Q_OBJECT

 private slots:
  void theMappingTurnsListPositionsIntoStoredCodes() {
    profiles::WlanProfile p;
    p.NetworkConnectionType = 1;
    p.NetBand = 0;
    p.AdHocBand = 0;
    p.scanType = 1;
    // tpc 7 and QoS 3 do not survive a round trip: they load as positions 0 and 1 and are written
    // back as 0 and 1.
    p.tpc = 7;
    p.EnableTurbo = 1;
    p.QoS = 3;
    p.Preamble = 0;
    p.EnableSecurity = 1;
    p.DynamicSecurity = 1;
    p.EncryptionAlg = 2;
    p.leapUserPasswd = "abc";
    const EditorValues v = LoadValues(p, 64);
    QCOMPARE(v.basic.network_mode, 0);
    QCOMPARE(v.basic.wireless_mode, 2);
    QCOMPARE(v.basic.adhoc_band, 1);
    QCOMPARE(v.basic.scan_mode, 2);
    QCOMPARE(v.basic.transmit_power, 0);
    QCOMPARE(v.basic.turbo, 0);
    QCOMPARE(v.basic.qos, 1);
    QCOMPARE(v.secure.encryption_mode, 2);

    profiles::WlanProfile out = p;
    StoreValues(v, 64, out);
    QCOMPARE(out.NetBand, 0);
    QCOMPARE(out.AdHocBand, 0);
    QCOMPARE(out.scanType, 1);
    QCOMPARE(out.tpc, 0);
    QCOMPARE(out.EnableTurbo, 1);
    QCOMPARE(out.QoS, 1);
    QCOMPARE(out.EncryptionAlg, 4);  // security on: the editor's algorithm
    // The length counts bits: 3 characters of 8 bits.
    QCOMPARE(out.leapUserPasswdLength, 24);

    EditorValues off = v;
    off.secure.encryption_mode = 0;
    off.basic.power_save = 5;  // not a position of the list: the field keeps its value
    // Starting from a copy of p shows which fields StoreValues leaves alone: with encryption off,
    // EncryptionAlg is still p's 2 and not the 4 written above.
    profiles::WlanProfile none = p;
    StoreValues(off, 64, none);
    QCOMPARE(none.EnableSecurity, 0);
    QCOMPARE(none.DynamicSecurity, 0);
    QCOMPARE(none.EncryptionAlg, 2);
    QCOMPARE(none.PowerManagement, p.PowerManagement);
  }

  void aScanEntryWithAutomaticPrivacyStoresEncryptionOff() {
    adapter::BssEntry entry;
    entry.ssidText = "Cafe";
    entry.channelText = "B/ 6/2.437GHz";
    entry.networkType = 1;
    entry.privacy = 3;
    const EditorValues v = ScanEntryValues(entry);
    QCOMPARE(v.basic.wireless_mode, 2);
    QCOMPARE(v.basic.adhoc_band, 1);
    QCOMPARE(v.basic.network_mode, 1);
    profiles::WlanProfile p;
    StoreValues(v, 64, p);
    QCOMPARE(p.EnableSecurity, 0);
    // The two codings run opposite ways: network_mode 1 is stored as 0, just as a stored 1 loaded
    // as 0 in the mapping test.
    QCOMPARE(p.NetworkConnectionType, 0);
  }

  void keysTypedInTheEditorStayScrambledInTheStore() {
    std::string error;
    auto hive = platform::Registry::Open(":memory:", {true, true, 0}, &error);
    QVERIFY2(hive != nullptr, error.c_str());
    EditorFixture f;
    f.host.domain = 96;
    f.values.basic.profile_name = "Office";
    f.Open();
    CSetSecureProperty& page = f.sheet->secure();
    // LEAP can be chosen only in mode 2, and its user and password fields stay disabled until the
    // LEAP button is clicked, so the order of these steps matters.
    f.Pick(f.Combo(page, 1007), 2);
    f.Type(f.Edit(page, 1014), "s3cr3");
    f.Click(qobject_cast<QAbstractButton*>(f.Item(page, 1186)));
    f.Type(f.Edit(page, 1011), "alice");
    f.Type(f.Edit(page, 1012), "hunter22");
    // The list is built from the keys already entered. Shared Key 1 is the only one, so it stands
    // at position 0.
    page.FillPriorityList();
    f.Pick(f.Combo(page, 1008), 0);
    f.PressOk();
    QVERIFY2(f.Accepted(), qPrintable(f.boxes.Texts().join('|')));

    profiles::ProfileStore store;
    store.profiles.emplace_back();
    f.sheet->StoreProfile(store.profiles.back());
    store.currentIndex = -1;
    store.Save(*hive, platform::kHkeyLocalMachine, kAdapterKey);
    const std::string cfg = std::string(kAdapterKey) + "\\CustomParams\\Configurations\\Cfg0";
    const std::string key = StoredString(*hive, cfg, "SharedKey1");
    const std::string password = StoredString(*hive, cfg, "leapUserPasswd");
    // The size also proves that the value was found, without which the two checks below would pass
    // on an empty string.
    QCOMPARE(key.size(), 16u);
    QVERIFY(key.find("s3cr3") == std::string::npos);
    QVERIFY(key != "7333637233");  // nor its hexadecimal form
    QCOMPARE(password.size(), 16u);

    profiles::ProfileStore loaded;
    loaded.Load(*hive, platform::kHkeyLocalMachine, kAdapterKey);
    QCOMPARE(loaded.profiles.size(), 1u);
    // A second sheet is filled from the loaded profile alone, so the plain secrets can only have
    // come back through the store.
    EditorFixture again;
    again.host.domain = 96;
    again.is_new = false;
    again.Open();
    again.sheet->LoadProfile(loaded.profiles[0]);
    QCOMPARE(again.sheet->Values().secure.keys[1].text, std::string("s3cr3"));
    QCOMPARE(again.sheet->Values().secure.leap_password, std::string("hunter22"));
  }
};

}  // namespace

// The classes have internal linkage in the unnamed namespace, so they can be registered only from
// this source file.
TOVIX_REGISTER_QTEST(RestrictedEditTest)
TOVIX_REGISTER_QTEST(EditorValuesTest)

}  // namespace tovix::editor::testing

#include "restricted_edit_qtest.moc"
