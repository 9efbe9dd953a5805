// Renders the Network page of the real main sheet on the default simulated machine into
// pictures: the scan sorted by RSSI, the display filter dialog, and the same page on a
// Japanese machine (code page 932), at 200 % and in a dark palette; and the two small
// dialogs of the profile commands in both languages.
//   network_page_shots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "pages/network_dialogs.h"
#include "pages/network_page.h"
#include "resources/string_table.h"
#include "tests/app/app_fixture.h"
#include "tests/app/dark_palette.h"
#include "tests/app/screenshot_tool.h"

using namespace tovix;
using app::testing::AppFixture;

namespace {

// The page with `cells` cells found, sorted by RSSI (strongest first).
bool ShowScan(AppFixture& f, int cells = 6) {
  if (!f.Start()) return false;
  f.sheet()->tab_control()->setCurrentIndex(1);
  pages::CNetworkPage* page = f.sheet()->network_page();
  for (int i = 0; i < 40 && page->available_list()->RowCount() < cells; ++i) f.Polls(1);
  emit page->available_list()->header()->sectionClicked(3);
  emit page->available_list()->header()->sectionClicked(3);
  page->available_list()->MarkRow(0);
  QApplication::processEvents();
  return page->available_list()->RowCount() == cells;
}

}  // namespace

int main(int argc, char** argv) {
  tovix::testing::UseOffscreenByDefault();
  QApplication application(argc, argv);
  const std::optional<QDir> folder = tovix::testing::OutputFolder(argc, argv);
  if (!folder) return 2;
  const QDir& out = *folder;
  bool ok = true;
  {
    AppFixture::Options o;
    o.real_logic = true;
    AppFixture f(o);
    ok = ShowScan(f) && tovix::testing::SaveScreenshot(f.sheet()->grab(), out, "network-page");
    QPixmap filter;
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr) return;
      dialog->move(f.sheet()->pos() + QPoint(80, 60));
      QApplication::processEvents();
      filter = dialog->grab();
      qobject_cast<QDialog*>(dialog)->reject();
    });
    f.sheet()->network_page()->Button(pages::CNetworkPage::kIdDisplayMode)->click();
    ok = ok && !filter.isNull() && tovix::testing::SaveScreenshot(filter, out, "network-filter");
  }
  // Japanese, 200 % and a dark palette (a desktop's dark theme), each on its own.
  struct Variant {
    const char* name;
    int code_page;
    int dpi;
    bool dark;
  };
  for (const Variant& v :
       {Variant{"network-page-ja", 932, 96, false}, Variant{"network-page-200", 1252, 192, false},
        Variant{"network-page-dark", 1252, 96, true},
        Variant{"network-page-dark-ja", 932, 96, true}}) {
    const QPalette light = QApplication::palette();
    if (v.dark) QApplication::setPalette(tovix::testing::DarkPalette());
    {
      AppFixture::Options o;
      o.real_logic = true;
      o.description = app::testing::MachineDescription("default");
      o.description["code_page"] = v.code_page;
      o.description["dpi"] = v.dpi;
      AppFixture f(o);
      ok = ok && ShowScan(f) && tovix::testing::SaveScreenshot(f.sheet()->grab(), out, v.name);
      if (v.dark) {
        // The General page's group frames on the dark palette too.
        f.sheet()->tab_control()->setCurrentIndex(0);
        QApplication::processEvents();
        ok = ok && tovix::testing::SaveScreenshot(
                       f.sheet()->grab(), out,
                       QString::fromLatin1(v.name).replace("network-page", "general"));
      }
    }
    QApplication::setPalette(light);
    resources::SetLanguage(resources::Language::kEnglish);
  }
  // A machine of today (UTF-8, as the host is): names in any script, escapes for bytes
  // that cannot be shown, 6 GHz and today's 5 GHz channels, in both languages.
  for (const char* lang : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
    setenv("LANG", lang, 1);
    AppFixture::Options o;
    o.real_logic = true;
    o.description = app::testing::MachineDescription("default");
    o.description["code_page"] = 65001;
    o.description["radio"]["bss"] = nlohmann::json::parse(R"([
      {"ssid": "Caf\u00e9-G\u00e4ste", "bssid": "00-0B-6B-00-00-11", "channel_word": 5955, "signal": 62},
      {"ssid": "\ud83d\udcf6Home", "bssid": "00-0B-6B-00-00-12", "channel_word": 5720, "signal": 55},
      {"ssid": "\u65e5\u672c\u306e\u7db2", "bssid": "00-0B-6B-00-00-13", "channel_word": 2484, "signal": 40},
      {"ssid": "Bell\u0007", "bssid": "00-0B-6B-00-00-14", "channel_word": 5885, "signal": 35},
      {"ssid": "OpenAir", "bssid": "00-0B-6B-00-00-16", "channel": 6, "band": "b", "signal": 20}
    ])");
    AppFixture f(o);
    ok = ok && ShowScan(f, 5) &&
         tovix::testing::SaveScreenshot(
             f.sheet()->grab(), out,
             QStringLiteral("network-page-utf8%1").arg(lang[0] == 'j' ? "-ja" : ""));
    resources::SetLanguage(resources::Language::kEnglish);
  }
  unsetenv("LANG");
  // A card of today among today's networks: the Encryption column names each kind.
  for (const unsigned code_page : {1252u, 932u}) {
    AppFixture::Options o;
    o.real_logic = true;
    o.description = app::testing::MachineDescription("modern");
    o.description["code_page"] = code_page;
    AppFixture f(o);
    ok = ok && ShowScan(f, 7) &&
         tovix::testing::SaveScreenshot(
             f.sheet()->grab(), out,
             code_page == 932 ? "network-page-today-ja" : "network-page-today");
    resources::SetLanguage(resources::Language::kEnglish);
  }
  for (const auto& [language, suffix] : {std::pair{resources::Language::kEnglish, ""},
                                         std::pair{resources::Language::kJapanese, "-ja"}}) {
    resources::SetLanguage(language);
    pages::CAddKindDlg kind(3, 1, nullptr);
    pages::CIndoorWarningDlg warning(nullptr);
    for (QDialog* dialog : {static_cast<QDialog*>(&kind), static_cast<QDialog*>(&warning)}) {
      dialog->show();
      QApplication::processEvents();
    }
    ok = ok &&
         tovix::testing::SaveScreenshot(kind.grab(), out,
                                        QStringLiteral("add-kind%1").arg(suffix)) &&
         tovix::testing::SaveScreenshot(warning.grab(), out,
                                        QStringLiteral("indoor-warning%1").arg(suffix));
  }
  resources::SetLanguage(resources::Language::kEnglish);
  return ok ? 0 : 1;
}
