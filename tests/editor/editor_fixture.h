// The profile editor on a fake sheet: the host's answers are fields a test sets, its
// message boxes are answered and recorded, and the Network page's list is a table of rows.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "appcore/platform_facts.h"
#include "editor/ansi_text.h"
#include "editor/editor_host.h"
#include "editor/set_property.h"
#include "resources/string_table.h"
#include "ui/restricted_edit.h"
#include "winframe/dialog_builder.h"
#include "winframe/message_box.h"

namespace tovix::editor::testing {

// The basic page's network mode list, which the encryption page follows.
constexpr int kNetworkMode = 1028;

class FakeEditorHost final : public EditorHost {
 public:
  virtual ~FakeEditorHost() = default;

  // --- the answers
  QWidget* sheet = nullptr;
  bool message_box_open = false;
  bool applying = false;
  std::int32_t domain = 64;
  app::SettingsSnapshot settings;
  bool indoor_ok = true;

  // --- what the dialogs did
  int indoor_runs = 0;
  std::vector<int> modal;  // kinds pushed, 0 for a pop
  int quits = 0;
  int helps = 0;

  QWidget* SheetWindow() override { return sheet; }
  bool MessageBoxOpen() override { return message_box_open; }
  void SetMessageBoxOpen(bool open) override { message_box_open = open; }
  bool ApplyingProfile() override { return applying; }
  void PushModal(int kind, QWidget*) override { modal.push_back(kind); }
  void PopModal() override { modal.push_back(0); }
  std::int32_t RegulatoryDomain() override { return domain; }
  app::SettingsSnapshot Settings() override { return settings; }
  bool RunIndoorWarning(QWidget*) override {
    ++indoor_runs;
    return indoor_ok;
  }
  void ShowHelp() override { ++helps; }
  void PostQuit() override { ++quits; }
};

class FakeRows final : public ProfileRows {
 public:
  virtual ~FakeRows() = default;
  std::vector<std::array<std::string, 4>> rows;
  int mark = -1;

  int RowCount() const override { return static_cast<int>(rows.size()); }
  std::string RowText(int row, int column) const override {
    return rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  }
  int SelectionMark() const override { return mark; }
};

// A machine's code page (and its language) for the life of the object.
class CodePage {
 public:
  explicit CodePage(unsigned code_page = 1252) {
    app::PlatformFacts facts;
    facts.code_page = code_page;
    facts.multibyte = code_page == 932;
    app::SetPlatformFacts(facts);
    resources::SetLanguage(resources::LanguageForCodePage(code_page));
  }
  ~CodePage() {
    app::SetPlatformFacts({});
    resources::SetLanguage(resources::Language::kEnglish);
  }
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;
};

// Answers every message box with OK and records it, with the host's message-box-open flag
// as it stood while the box showed; counts the restricted edits' beeps.
class Boxes {
 public:
  struct Shown {
    QString text;
    QString caption;
    frame::MessageBoxStyle style;
    bool flag_set;
  };

  explicit Boxes(FakeEditorHost& host) {
    frame::SetMessageBoxHook([this, &host](const frame::MessageBoxRequest& r) {
      shown.push_back({r.text, r.caption, r.style, host.message_box_open});
      return frame::kIdOk;
    });
    ui::CRestrictedEdit::SetBeepHook([this] { ++beeps; });
  }
  ~Boxes() {
    frame::SetMessageBoxHook({});
    ui::CRestrictedEdit::SetBeepHook({});
  }
  Boxes(const Boxes&) = delete;
  Boxes& operator=(const Boxes&) = delete;

  QStringList Texts() const {
    QStringList texts;
    for (const auto& s : shown) texts << s.text;
    return texts;
  }

  std::vector<Shown> shown;
  int beeps = 0;
};

inline QString Str(int id) {
  return resources::LoadString(id);
}

// Types `text` into `widget` key by key; characters beyond ASCII come as the key events
// an input method or a keyboard layout would deliver (the character as the event's text).
inline void Keys(QWidget* widget, const QString& text) {
  for (const char32_t c : text.toUcs4()) {
    if (c >= 0x20 && c < 0x7F)
      QTest::keyClick(widget, static_cast<char>(c));
    else  // a character beyond U+FFFF is one event too
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(&c, 1),
                          Qt::NoModifier);
  }
}

inline QWidget* FocusWidget() {
  return QApplication::focusWidget();
}

// The editor on a fake sheet: set `values` and the flags, then Open.
class EditorFixture {
 public:
  explicit EditorFixture(unsigned code_page = 1252) : code_page_(code_page) {}

  void Open() {
    sheet = std::make_unique<CSetProperty>(58141, host);
    sheet->profile_list = &rows;
    sheet->is_new = is_new;
    sheet->editable = editable;
    sheet->is_in_use = in_use;
    sheet->board_class = board_class;
    sheet->card_suites = card_suites;
    sheet->edited_index = edited_index;
    sheet->SetValues(values);
    sheet->show();
    sheet->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(sheet.get()));
  }

  QWidget* Item(CBasePropertyPage& page, int id) { return frame::DialogItem(&page, id); }
  QComboBox* Combo(CBasePropertyPage& page, int id) {
    return qobject_cast<QComboBox*>(Item(page, id));
  }
  QLineEdit* Edit(CBasePropertyPage& page, int id) {
    return qobject_cast<QLineEdit*>(Item(page, id));
  }
  QStringList Items(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }
  // Chooses a list entry with the keyboard, as a user does (the list must be enabled).
  void Pick(QComboBox* combo, int index) {
    sheet->SetActivePage(static_cast<CBasePropertyPage*>(combo->parentWidget()));
    combo->setFocus();
    for (int n = combo->count(); n > 0 && combo->currentIndex() != index; --n)
      QTest::keyClick(combo, combo->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
  }
  // Replaces a field's text by typing.
  void Type(QLineEdit* edit, const QString& text) {
    sheet->SetActivePage(static_cast<CBasePropertyPage*>(edit->parentWidget()));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    Keys(edit, text);
  }
  void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  void PressOk() { Click(sheet->ok_button()); }
  void PressConnect() { Click(sheet->connect_button()); }
  bool Accepted() const { return sheet->result() == QDialog::Accepted && !sheet->isVisible(); }

  CodePage code_page_;
  FakeEditorHost host;
  FakeRows rows;
  Boxes boxes{host};
  EditorValues values = NewValues();
  bool is_new = true;
  bool editable = true;
  bool in_use = false;
  int board_class = 0;
  std::uint32_t card_suites = card::kOriginalAbilities.suites;
  int edited_index = -1;
  std::unique_ptr<CSetProperty> sheet;
};

}  // namespace tovix::editor::testing
