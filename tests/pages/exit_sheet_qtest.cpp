// The end of the program while one of its modal dialogs or message boxes is open, in the
// real main sheet on the default simulated machine: the close comes as a signal brings it
// (the Exit command at once, from inside the innermost dialog's loop) or from the tray
// menu's Exit; the program ends cleanly, its window object goes only with its owner, and
// the settings and the profile store are left as they were.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/set_property.h"
#include "pages/network_page.h"
#include "pages/option_page.h"
#include "tests/app/app_fixture.h"
#include "tests/app/qtest_cleanup.h"
#include "tests/app/qtest_registry.h"
#include "winframe/dialog_builder.h"

namespace tovix::app::testing {
namespace {

using pages::CNetworkPage;
using Step = std::function<void(QWidget*)>;

// Every value under `path` and its subkeys, as "key|name" to data.
void Dump(platform::Registry& registry, platform::HKey root, const std::string& path,
          std::map<std::string, platform::Bytes>& out) {
  platform::HKey key = platform::kNoKey;
  if (registry.OpenKey(root, path, platform::kKeyRead, &key) != platform::kErrorSuccess) return;
  const platform::RegKey close(registry, key);
  platform::RegValue value;
  for (std::uint32_t i = 0; registry.EnumValue(key, i, &value) == platform::kErrorSuccess; ++i)
    out[path + "|" + value.name] = value.data;
  std::string name;
  for (std::uint32_t i = 0; registry.EnumKey(key, i, &name) == platform::kErrorSuccess; ++i)
    Dump(registry, root, path + "\\" + name, out);
}

class ExitFixture {
 public:
  ExitFixture() : f(Options()) {}

  bool Open(bool profile_groups) {
    CNetworkPage::AvailableSort() = {};
    CNetworkPage::ProfileSort() = {};
    if (!f.Start()) return false;
    SettingsSnapshot settings = f.sheet()->GetSettings();
    settings.AutoProfile = profile_groups;
    f.sheet()->SetSettings(settings);
    f.sheet()->SaveSettings();
    f.sheet()->tab_control()->setCurrentIndex(1);
    for (int i = 0; i < 40 && page()->available_list()->RowCount() < 6; ++i) f.Polls(1);
    // Real boxes from here on: the test answers them as a user would.
    SetMessageBoxHook({});
    return page()->available_list()->RowCount() == 6;
  }
  CNetworkPage* page() const { return f.sheet()->network_page(); }
  // The settings and every adapter's store, as the registry holds them.
  std::map<std::string, platform::Bytes> Saved() {
    std::map<std::string, platform::Bytes> out;
    platform::Registry& registry = f.machine().system().registry;
    Dump(registry, platform::kHkeyCurrentUser, std::string(kSettingsKey), out);
    Dump(registry, platform::kHkeyLocalMachine, f.sheet()->logic().CurrentRecord()->driverKey, out);
    return out;
  }
  // Runs `open` and then `steps`, each on the modal dialog or box open at its turn; the
  // last one ends the program from inside the innermost loop.
  void Through(const std::function<void()>& open, std::vector<Step> steps) {
    Next(std::make_shared<std::vector<Step>>(std::move(steps)), 0, nullptr);
    open();
  }

  AppFixture f;

 private:
  // Waits for a modal widget other than `below` to be open, then takes step `i` on it.
  void Next(std::shared_ptr<std::vector<Step>> steps, std::size_t i, QWidget* below) {
    if (i >= steps->size()) return;
    QTimer::singleShot(0, [this, steps, i, below] {
      QWidget* open = QApplication::activeModalWidget();
      if (open == nullptr || open == below) {
        Next(steps, i, below);  // not open yet
        return;
      }
      Next(steps, i + 1, open);
      (*steps)[i](open);
    });
  }
  static AppFixture::Options Options() {
    AppFixture::Options o;
    o.real_logic = true;
    return o;
  }
};

// What a user does in the window before the close, up to the dialog or box it leaves open.
struct Opening {
  bool profile_groups = false;
  std::function<void(ExitFixture&)> open;
  std::vector<Step> steps;  // before the one that ends the program
  bool sheet_box = false;   // the innermost is a box of the sheet (Exit is greyed then)
};

void ClickButton(QWidget* dialog, int id) {
  QTest::mouseClick(app::DialogItem(dialog, id), Qt::LeftButton);
}

void PressPage(ExitFixture& x, int id) {
  QTest::mouseClick(x.page()->Button(id), Qt::LeftButton);
}

void SelectProfile(ExitFixture& x, const QString& name) {
  ui::CNetListCtrl* list = x.page()->profile_list();
  for (int r = 0; r < list->RowCount(); ++r)
    if (list->CellText(r, 0) == name) list->MarkRow(r);
}

std::map<QString, Opening> Openings() {
  const auto editor = [](QWidget* w) { return qobject_cast<editor::CSetProperty*>(w); };
  return {
      {"the editor", {false, [](ExitFixture& x) { PressPage(x, CNetworkPage::kIdAdd); }, {}}},
      {"a box over the editor",
       {false,
        [](ExitFixture& x) {
          ui::CNetListCtrl* list = x.page()->available_list();
          for (int r = 0; r < list->RowCount(); ++r)
            if (list->CellText(r, 1) == "Office") list->MarkRow(r);
          PressPage(x, CNetworkPage::kIdAddToProfiles);
        },
        // Static Setting without a key: OK warns (58040).
        {[editor](QWidget* w) {
          editor::CSetProperty* sheet = editor(w);
          sheet->SetActivePage(&sheet->secure());
          qobject_cast<QComboBox*>(app::DialogItem(&sheet->secure(), 1007))->setCurrentIndex(1);
          QTest::mouseClick(sheet->ok_button(), Qt::LeftButton);
        }},
        true}},
      {"the indoor warning over the editor",
       {false,
        [](ExitFixture& x) {
          SelectProfile(x, "Default");
          PressPage(x, CNetworkPage::kIdModify);
        },
        {[editor](QWidget* w) {
          QTest::mouseClick(editor(w)->connect_button(), Qt::LeftButton);
        }}}},
      {"the kind of a new entry",
       {true, [](ExitFixture& x) { PressPage(x, CNetworkPage::kIdAdd); }, {}}},
      {"the group dialog",
       {true, [](ExitFixture& x) { PressPage(x, CNetworkPage::kIdAdd); }, {[](QWidget* kind) {
          ClickButton(kind, 1039);
          ClickButton(kind, 1);
        }}}},
      {"a box of the page",
       {false,
        [](ExitFixture& x) {
          SelectProfile(x, "Default");
          PressPage(x, CNetworkPage::kIdDelete);  // in use: refused with a box
        },
        {},
        true}},
      {"the display filter",
       {false, [](ExitFixture& x) { PressPage(x, CNetworkPage::kIdDisplayMode); }, {}}},
      {"the version dialog",
       {false, [](ExitFixture& x) { x.f.sheet()->OnCommand(kCmdVersion); }, {}}},
      {"the graph",
       {false,
        [](ExitFixture& x) {
          x.f.sheet()->tab_control()->setCurrentIndex(2);
          QTest::mouseClick(x.f.sheet()->option_page()->Item(pages::COptionPage::kIdExecDisp),
                            Qt::LeftButton);
        },
        {}}},
      {"the missing help's box",
       {false, [](ExitFixture& x) { x.f.sheet()->OnCommand(kCmdHelp); }, {}}},
  };
}

class ExitSheetTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { ResetSharedState(); }

  void theProgramEndsCleanlyWhateverIsOpen_data() {
    QTest::addColumn<QString>("opening");
    QTest::addColumn<QString>("close");
    for (const auto& [name, opening] : Openings()) {
      QTest::newRow(qPrintable(name + ", a signal")) << name << "signal";
      // The tray's Exit is greyed while a box of the sheet is open.
      if (!opening.sheet_box)
        QTest::newRow(qPrintable(name + ", the tray's Exit")) << name << "tray";
    }
  }
  void theProgramEndsCleanlyWhateverIsOpen() {
    QFETCH(QString, opening);
    QFETCH(QString, close);
    const Opening o = Openings().at(opening);
    ExitFixture x;
    QVERIFY(x.Open(o.profile_groups));
    const std::map<std::string, platform::Bytes> saved = x.Saved();
    CMainSheet* sheet = x.f.sheet();
    QPointer<CMainSheet> alive = sheet;

    bool closed = false;
    std::vector<Step> steps = o.steps;
    steps.push_back([&](QWidget*) {
      if (close == "signal") {
        sheet->OnCommand(kCmdExit);
      } else {
        QAction* exit = sheet->TrayMenu()->findChild<QAction*>(QString::number(kCmdExit));
        QVERIFY(exit != nullptr && exit->isEnabled());
        exit->trigger();
      }
      AppFixture::Pump();  // in this, the innermost loop
      QVERIFY(sheet->window_destroyed());
      // The quit ends every loop that still runs, innermost first (here, as a user would
      // close them, since the fixture's quit only counts).
      while (QWidget* open = QApplication::activeModalWidget()) {
        if (auto* box = qobject_cast<QMessageBox*>(open))
          box->done(QMessageBox::Ok);
        else
          qobject_cast<QDialog*>(open)->reject();
        AppFixture::Pump();
      }
      closed = true;
    });
    x.Through([&] { o.open(x); }, steps);
    AppFixture::Pump();
    QVERIFY(closed);
    QCOMPARE(x.f.quits, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(alive != nullptr, "the window object stays until its owner ends");
    QVERIFY(sheet->window_destroyed());
    QVERIFY(x.Saved() == saved);
    x.f.app.reset();
    QVERIFY(alive == nullptr);
  }
};

}  // namespace
}  // namespace tovix::app::testing

using tovix::app::testing::ExitSheetTest;
TOVIX_REGISTER_QTEST(ExitSheetTest)

#include "exit_sheet_qtest.moc"
#include "platform/reg_key.h"
