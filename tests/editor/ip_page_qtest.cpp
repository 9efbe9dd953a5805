// The IP Setting page through its real fields: the class masks, the address checks with
// their strings and focus, the DNS text, the check boxes, the field ranges and pasting.
#include <QCheckBox>
#include <QClipboard>

#include "editor/ip_address_ctrl.h"
#include "tests/app/qtest_registry.h"
#include "tests/editor/editor_fixture.h"

namespace tovix::editor::testing {
namespace {

// Types into the IP page's controls and checks what they show, which boxes appear and which values
// the sheet returns. The fixture adds address typing and reading to the general editor fixture. A
// test sets values first, because Open copies them into the sheet, then types or clicks, and may
// press OK to run the page's checks. Range errors show up while typing, and errors in a whole
// address when OK is pressed. These constants are the page's control ids.
constexpr int kDhcp = 1000, kDnsAuto = 1012, kAddress = 1152, kMask = 1153, kGateway = 1154,
              kPreferred = 1155, kAlternate = 1156;

class IpFixture : public EditorFixture {
 public:
  IpFixture() {
    host.domain = 96;
    host.settings.IpSwitching = true;
    values.basic.profile_name = "Lab";
  }
  CSetIpProperty& page() { return sheet->ip(); }
  CIpAddressCtrl* Control(int id) { return page().Address(id); }
  QCheckBox* Check(int id) { return qobject_cast<QCheckBox*>(Item(page(), id)); }
  // Types an address as a user does ("10.1.2" fills three fields) and leaves the control.
  void TypeAddress(int id, const QString& text) {
    // The page has to be the active one, since a widget on a hidden page cannot take the focus.
    sheet->SetActivePage(&page());
    CIpAddressCtrl* c = Control(id);
    for (int i = 0; i < 4; ++i) c->Field(i)->clear();
    c->SetFieldFocus(0);
    // The focus widget is looked up again for each character because the control moves the focus
    // from field to field as the address is typed. The closing Tab leaves the control, so its
    // leave-time work is done before the caller looks.
    for (const QChar ch : text) QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  QString Shown(int id) {
    QStringList parts;
    // A negative value stands for a blank field, so 10 followed by three blanks reads "10..." and
    // an empty control reads "...".
    for (const int v : Control(id)->Fields()) parts << (v < 0 ? QString() : QString::number(v));
    return parts.join(u'.');
  }
  void FixedAddress() {
    sheet->SetActivePage(&page());
    // Clicks only when the box is checked; a click on an unchecked box would turn automatic
    // addressing back on.
    if (Check(kDhcp)->isChecked()) Click(Check(kDhcp));
  }
};

class IpPageTest : public QObject {
  Q_OBJECT

 private slots:
  void aTypedAddressGetsItsClassMask() {
    const struct {
      const char* address;
      const char* mask_before;
      const char* mask_after;
    } cases[] = {
        {"10.1.2.3", "", "255.0.0.0"},
        {"172.16.0.1", "", "255.255.0.0"},
        {"192.168.1.5", "", "255.255.255.0"},
        {"192.168.1.5", "255.255.0.0", "255.255.0.0"},
        {"10.1.2", "", "..."},  // not complete: no mask yet
    };
    for (const auto& c : cases) {
      IpFixture f;
      f.values.ip.dhcp = false;
      f.values.ip.mask = c.mask_before;
      f.Open();
      f.TypeAddress(kAddress, c.address);
      QCOMPARE(f.Shown(kMask), QString(c.mask_after));
      QVERIFY(f.boxes.shown.empty());
    }
  }

  void fieldsOutOfRangeAreRefusedAndKeptInRange() {
    // The first field of an address runs from 1 to 223 and is refused with 58167; the later fields
    // tried here stop at 255 and use 58168. The field is then set to the nearest limit: 0 becomes
    // 1, 224 becomes 223 and 300 becomes 255.
    const struct {
      int control;
      const char* typed;
      int refusal;
      const char* value;
      const char* shown;
    } cases[] = {
        {kAddress, "0", 58167, "0", "1..."},
        {kAddress, "224", 58167, "224", "223..."},
        {kGateway, "10.300", 58168, "300", "10.255.."},
        {kMask, "255.256", 58168, "256", "255.255.."},
        {kMask, "0", 0, "", "0..."},  // the mask's first field is free
    };
    for (const auto& c : cases) {
      IpFixture f;
      f.values.ip.dhcp = false;
      f.Open();
      f.TypeAddress(c.control, c.typed);
      if (c.refusal == 0) {
        QVERIFY(f.boxes.shown.empty());
      } else {
        // The box quotes the number as typed, 300 for instance, although the field already holds
        // 255 when it is read below.
        QCOMPARE(f.boxes.Texts(), QStringList{Str(c.refusal).replace("%1", c.value)});
        QVERIFY(f.boxes.shown[0].flag_set);
      }
      QCOMPARE(f.Shown(c.control), QString(c.shown));
    }
  }

  void fixedAddressesAreChecked() {
    const struct {
      const char* what;
      const char* address;
      const char* mask;
      const char* gateway;
      const char* preferred;
      const char* alternate;
      int refusal;
      int focus;
      const char* stored_dns;
    } cases[] = {
        {"blank address", "", "", "", "", "", 58144, kAddress, ""},
        {"host part zero", "192.168.1.0", "255.255.255.0", "", "", "", 58144, kAddress, ""},
        {"loopback address", "127.0.0.1", "255.0.0.0", "", "", "", 58144, kAddress, ""},
        {"broken mask", "192.168.1.1", "255.0.255.0", "", "", "", 58145, kMask, ""},
        {"blank mask", "192.168.1.1", "...", "", "", "", 58145, kMask, ""},
        // The host part is checked before the mask is complete (its blank fields count 0).
        {"host part zero, mask unfinished", "10.0.0.0", "255", "", "", "", 58144, kAddress, ""},
        {"mask unfinished", "10.0.0.1", "255", "", "", "", 58145, kMask, ""},
        {"three gateway fields", "192.168.1.1", "", "192.168.1", "", "", 58146, kGateway, ""},
        {"loopback gateway", "192.168.1.1", "", "127.0.0.1", "", "", 58146, kGateway, ""},
        {"loopback DNS", "192.168.1.1", "", "", "127.0.0.1", "", 58147, kPreferred, ""},
        {"partial alternate", "192.168.1.1", "", "", "", "10.0", 58148, kAlternate, ""},
        {"only the alternate", "192.168.1.1", "", "", "", "10.0.0.2", 0, 0, "10.0.0.2"},
        {"both DNS", "192.168.1.1", "", "192.168.1.254", "10.0.0.1", "10.0.0.2", 0, 0,
         "10.0.0.1,10.0.0.2"},
        {"no DNS", "10.0.0.9", "", "", "", "", 0, 0, ""},
    };
    for (const auto& c : cases) {
      IpFixture f;
      f.Open();
      f.FixedAddress();
      // The address goes first because leaving it fills a blank mask; the mask steps after it then
      // replace or clear that text.
      if (*c.address) f.TypeAddress(kAddress, c.address);
      if (*c.mask) f.TypeAddress(kMask, QString(c.mask) == "..." ? "" : c.mask);
      if (QString(c.mask) == "...") f.Control(kMask)->ClearAddress();
      if (*c.gateway) f.TypeAddress(kGateway, c.gateway);
      if (*c.preferred) f.TypeAddress(kPreferred, c.preferred);
      if (*c.alternate) f.TypeAddress(kAlternate, c.alternate);
      // Drops boxes raised during typing, so that what is compared below comes from OK alone.
      f.boxes.shown.clear();
      // OK is pressed from another page, which shows that a refusal brings the IP page back to the
      // front.
      f.sheet->SetActivePage(&f.sheet->basic());
      f.PressOk();
      if (c.refusal == 0) {
        QVERIFY2(f.boxes.shown.empty(), qPrintable(f.boxes.Texts().join("|")));
        QVERIFY2(f.Accepted(), c.what);
        const IpValues ip = f.sheet->Values().ip;
        QCOMPARE(ip.dns, std::string(c.stored_dns));
        QCOMPARE(ip.address, std::string(c.address));
        QCOMPARE(ip.gateway, std::string(c.gateway));
        QVERIFY(!ip.dhcp && !ip.dns_auto);
        continue;
      }
      QCOMPARE(f.boxes.Texts(), QStringList{Str(c.refusal)});  // one box, once
      QVERIFY2(f.boxes.shown[0].flag_set, c.what);
      QCOMPARE(f.sheet->ActivePage(), static_cast<CBasePropertyPage*>(&f.page()));
      // The focus sits in one of the control's four fields and not on the control itself, hence
      // the ancestor test.
      QVERIFY2(f.Control(c.focus)->isAncestorOf(FocusWidget()), c.what);
    }
  }

  void storedTextsOpenInTheirControls() {
    IpFixture f;
    f.values.ip = {false, false, "0.0.0.0", "255.255.255.0", "", "10.0.0.1,10.0.0.2"};
    f.Open();
    QCOMPARE(f.Shown(kAddress), QString("..."));
    QCOMPARE(f.Shown(kMask), QString("255.255.255.0"));
    QCOMPARE(f.Shown(kPreferred), QString("10.0.0.1"));
    QCOMPARE(f.Shown(kAlternate), QString("10.0.0.2"));
  }

  void automaticAddressesKeepTheirTexts() {
    IpFixture f;
    f.values.ip = {true, true, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0"};
    f.Open();
    QVERIFY(!f.Control(kAddress)->isEnabled());
    QVERIFY(!f.Control(kPreferred)->isEnabled());
    f.PressOk();
    QVERIFY(f.Accepted());
    QCOMPARE(f.sheet->Values().ip.dns, std::string("0.0.0.0"));
  }

  void aFixedAddressMeansFixedDns() {
    IpFixture f;
    f.Open();
    f.sheet->SetActivePage(&f.page());
    QVERIFY(f.Check(kDnsAuto)->isChecked() && f.Check(kDnsAuto)->isEnabled());
    f.Click(f.Check(kDhcp));
    QVERIFY(!f.Check(kDnsAuto)->isChecked());
    QVERIFY(!f.Check(kDnsAuto)->isEnabled());
    QVERIFY(f.Control(kPreferred)->isEnabled());
    QVERIFY(f.Control(kAddress)->isEnabled());
    f.Click(f.Check(kDhcp));
    QVERIFY(f.Check(kDnsAuto)->isEnabled());
    // The link works one way: turning automatic addressing off clears the DNS box, but turning it
    // on again only enables the box and leaves the check to the user.
    QVERIFY(!f.Check(kDnsAuto)->isChecked());
  }

  void pastingIntoTheFieldsIsRefused() {
    IpFixture f;
    f.values.ip.dhcp = false;
    f.Open();
    // 42 would be in range for this field, so the field staying empty is due to the refused paste
    // and not to the range check.
    QApplication::clipboard()->setText("42");
    f.sheet->SetActivePage(&f.page());
    f.Control(kAddress)->SetFieldFocus(1);
    QTest::keyClick(f.Control(kAddress)->Field(1), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.Control(kAddress)->Field(1)->text(), QString());
  }
};

}  // namespace

TOVIX_REGISTER_QTEST(IpPageTest)

}  // namespace tovix::editor::testing

#include "ip_page_qtest.moc"
