// Renders the profile editor's pages (and the group dialog) on a fake sheet into PNG
// files, in English and in Japanese: a stored profile with static keys and a fixed address.
//   editor_shots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <cstdio>

#include "appcore/platform_facts.h"
#include "editor/group_dlg.h"
#include "editor/set_property.h"
#include "platform/card/driver_contract.h"
#include "resources/string_table.h"
#include "tests/app/screenshot_tool.h"
#include "tests/editor/editor_fixture.h"

using namespace tovix;
using namespace tovix::editor;

namespace {

// Paints the real editor dialogs with no user present and saves the pictures, once under code page
// 1252 and once under 932. main finds the output folder and runs three shooting functions in turn,
// stopping at the first picture that cannot be saved. A shooting function sets the code page,
// prepares a fake host and rows, gives a dialog its inputs, shows it and passes it to Save. The
// inputs go in before show, and the code page object is built first so that it outlives the
// dialog.
profiles::WlanProfile SampleProfile() {
  profiles::WlanProfile p;
  p.ConfigurationName = "Office";
  p.NetworkName = "CorpNet";
  p.NetBand = 2;
  p.PowerManagement = 1;
  p.EnableSecurity = 1;
  p.DefaultKey = 1;
  p.SharedKey1 = "0A1B2C3D4E5F60718293A4B5C6";
  p.keyType0 = 1;
  p.SharedKey1Length = 104;
  p.SharedKey2 = "Wk3y9";
  p.UseDHCP = 0;
  p.DNSAuto = 0;
  p.IpAddress = "192.168.10.25";
  p.SubnetMask = "255.255.255.0";
  p.DefaultGateway = "192.168.10.1";
  p.DNS = "192.168.10.1,8.8.4.4";
  p.HotspotURL = "http://portal.example.net/";
  return p;
}

bool Save(QWidget& widget, const QDir& out, const QString& name) {
  // Lets pending show, layout and page-change events run first, so that the grab gets the settled
  // window.
  QApplication::processEvents();
  return tovix::testing::SaveScreenshot(widget.grab(), out, name);
}

bool ShootEditor(const QDir& out, unsigned code_page, const QString& suffix) {
  editor::testing::CodePage cp(code_page);
  editor::testing::FakeEditorHost host;
  host.domain = 64;
  host.settings.IpSwitching = true;
  editor::testing::FakeRows rows;
  CSetProperty sheet(58141, host);
  sheet.profile_list = &rows;
  sheet.is_new = false;
  sheet.edited_index = 0;
  sheet.LoadProfile(SampleProfile());
  sheet.show();
  const char* names[] = {"editor-basic", "editor-encryption", "editor-ip"};
  // names runs parallel to pages(): names[1] goes with pages()[1], the encryption page. A page
  // added to the sheet needs its name at the same index.
  for (std::size_t i = 0; i < sheet.pages().size(); ++i) {
    sheet.SetActivePage(sheet.pages()[i]);
    if (!Save(sheet, out, QString::fromLatin1(names[i]) + suffix)) return false;
  }
  return true;
}

// The Encryption page of a card of today: a WPA2/WPA3 Personal profile, and an Enterprise
// one checking its server by the system's certificates and the server's domain.
bool ShootTodaysSecurity(const QDir& out, unsigned code_page, const QString& suffix) {
  editor::testing::CodePage cp(code_page);
  editor::testing::FakeEditorHost host;
  host.domain = 64;
  editor::testing::FakeRows rows;
  profiles::WlanProfile personal;
  personal.ConfigurationName = personal.NetworkName = "Cafe-Mixed";
  personal.SecuritySuite = card::kProfileWpa2Wpa3Personal;
  personal.Passphrase = "espresso-doppio";
  profiles::WlanProfile corp;
  corp.ConfigurationName = corp.NetworkName = "Corp-Secure";
  corp.SecuritySuite = card::kProfileWpa2Enterprise;
  corp.EapMethod = card::kEapTtls;
  corp.EapInnerMethod = card::kInnerPap;
  corp.EapIdentity = "alice";
  corp.EapAnonymousIdentity = "anonymous@corp.example";
  corp.EapPassword = "wonderland";
  corp.EapServerDomain = "radius.corp.example";
  // Both literals decay to const char* when the pair types are deduced, so the two pairs have one
  // type although the names differ in length. A fresh sheet per profile keeps the first one's
  // state out of the second picture.
  for (const auto& [profile, name] : {std::pair{personal, "editor-encryption-personal"},
                                      std::pair{corp, "editor-encryption-enterprise"}}) {
    CSetProperty sheet(58141, host);
    sheet.profile_list = &rows;
    sheet.card_suites = 0xFF;
    sheet.is_new = false;
    sheet.edited_index = 0;
    sheet.LoadProfile(profile);
    sheet.show();
    sheet.SetActivePage(sheet.pages()[1]);
    if (!Save(sheet, out, QString::fromLatin1(name) + suffix)) return false;
  }
  return true;
}

bool ShootGroup(const QDir& out, unsigned code_page, const QString& suffix) {
  editor::testing::CodePage cp(code_page);
  editor::testing::FakeEditorHost host;
  editor::testing::FakeRows rows;
  const bool ja = code_page == 932;
  // Row texts are bytes in the current code page, so the Japanese ones are spelled as code page
  // 932 bytes, matching the CodePage object above.
  const std::string ap =
      ja ? "\x83\x41\x83\x4e\x83\x5a\x83\x58\x83\x7c\x83\x43\x83\x93\x83\x67" : "AccessPoint";
  const std::string p2p = ja ? "\x83\x73\x83\x41\x83\x63\x81\x5b\x83\x73\x83\x41" : "Peer-to-Peer";
  rows.rows = {{"Office", ap, "CorpNet", "B/ 6/2.437GHz"},
               {"Home", ap, "HomeNet", "A/36/5.180GHz"},
               {"Lab", p2p, "LabAdHoc", "B/11/2.462GHz"},
               {"Station", ap, "FreeSpot", "B/ 1/2.412GHz"},
               {"Weekdays", "", "", ""}};
  // Zero-based, so 4 is the Weekdays row, the group this dialog opens. A group's row has a name
  // and blank other columns.
  rows.mark = 4;
  CGroupDlg dialog(host, &rows);
  dialog.group_name = "Weekdays";
  dialog.members = {"Office", "Home", "Lab"};
  dialog.show();
  return Save(dialog, out, QStringLiteral("group-dialog") + suffix);
}

}  // namespace

// Returns 2 without an output folder, 1 when a picture fails and 0 when the whole set is saved.
// The "-ja" suffix keeps the Japanese pictures from taking the English names.
int main(int argc, char** argv) {
  // Has to precede the QApplication, which loads its platform plugin while it is constructed.
  tovix::testing::UseOffscreenByDefault();
  QApplication application(argc, argv);
  const std::optional<QDir> folder = tovix::testing::OutputFolder(argc, argv);
  if (!folder) return 2;
  const QDir& out = *folder;
  if (!ShootEditor(out, 1252, QString())) return 1;
  if (!ShootEditor(out, 932, QStringLiteral("-ja"))) return 1;
  if (!ShootTodaysSecurity(out, 1252, QString())) return 1;
  if (!ShootTodaysSecurity(out, 932, QStringLiteral("-ja"))) return 1;
  if (!ShootGroup(out, 1252, QString())) return 1;
  if (!ShootGroup(out, 932, QStringLiteral("-ja"))) return 1;
  return 0;
}
