/*
 * Lets the user assemble a group by copying rows from the profile list into the priority list,
 * whose row order is the member order. The public name and members are read at the first show and
 * stored again by Validate, so the widgets hold the working state in between. OK and Connect both
 * pass through Validate; Connect may also need the indoor warning accepted before it closes the
 * dialog. Handlers run under Handle, which turns an exception into the fatal-error box, a quit
 * request and a cancelled dialog.
 */
#include "editor/group_dlg.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>

#include "appcore/fatal_error.h"
#include "appcore/platform_facts.h"
#include "editor/ansi_text.h"
#include "editor/base_property_page.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "ui/net_list_ctrl.h"
#include "winframe/dialog_builder.h"
#include "winframe/message_box.h"

namespace tovix::editor {

namespace {

// Outlives the dialog: after one click in one dialog, the first click in the next flips -1 back to
// 1 and sorts the other way.
int g_sort_direction = 1;

QString Str(int id) {
  return resources::LoadString(id);
}

// The sort key: letters upper-cased byte by byte, a double-byte character (code page 932)
// copied unchanged.
std::string SortKey(const QString& text) {
  std::string bytes = ToAnsi(text);
  const bool dbcs = app::Facts().code_page == 932;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // A lead byte takes its trail byte with it. A trail byte can lie between a and z, as in 0x83
    // 0x61, and upper-casing it would make the pair another character.
    if (dbcs && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) {
      ++i;
      continue;
    }
    if (b >= 'a' && b <= 'z') bytes[i] = static_cast<char>(b - 'a' + 'A');
  }
  return bytes;
}

}  // namespace

template <typename F>
void CGroupDlg::Handle(F&& handler) {
  try {
    handler();
  } catch (...) {
    frame::ShowFatalErrorOnce(this, app::FatalCodeOf(std::current_exception()));
    host_.PostQuit();
    QDialog::reject();
  }
}

void CGroupDlg::ResetSortDirectionForTesting() {
  g_sort_direction = 1;
}

CGroupDlg::CGroupDlg(EditorHost& host, const ProfileRows* source, QWidget* parent)
    : QDialog(parent != nullptr ? parent : host.SheetWindow()), host_(host), source_(source) {
  const resources::DialogTemplate& t = resources::Dialog(resources::kDialogGroup);
  setObjectName(QStringLiteral("dialog%1").arg(t.id));
  setWindowTitle(resources::DialogText(t.id));
  setFont(frame::DialogFont());
  setStyleSheet(frame::DialogStyleSheet());
  setFixedSize(frame::MapDialogSize(t.size));
  setModal(true);
  frame::BuildDialogControls(this, t, [](const resources::ControlTemplate& c, QWidget* parent_) {
    QWidget* made = nullptr;
    if (c.id == kIdPriorityList || c.id == kIdProfileList) {
      auto* list = new ui::CNetListCtrl(parent_);
      list->Prepare();
      list->SetPeerToPeerText(Str(resources::kStrPeerToPeer));
      made = list;
    }
    return made;
  });
  // The casts hold because the callback above makes both of these ids as CNetListCtrl.
  priority_ = static_cast<ui::CNetListCtrl*>(frame::DialogItem(this, kIdPriorityList));
  profiles_ = static_cast<ui::CNetListCtrl*>(frame::DialogItem(this, kIdProfileList));
  static_cast<QLineEdit*>(frame::DialogItem(this, kIdGroupName))->setMaxLength(64);

  // Each slot keeps its own copy of the handler, because the one passed in is gone by the time of
  // the click.
  const auto on_click = [this](int id, auto&& handler) {
    connect(static_cast<QPushButton*>(frame::DialogItem(this, id)), &QPushButton::clicked, this,
            [this, handler] { Handle(handler); });
  };
  on_click(kIdAddMember, [this] { OnAddMember(); });
  on_click(kIdRemoveMember, [this] { OnRemoveMember(); });
  on_click(kIdUp, [this] { OnMove(-1); });
  on_click(kIdDown, [this] { OnMove(1); });
  on_click(kIdGroupConnect, [this] { OnConnect(); });
  // Ids 1 and 2 are OK and Cancel. They call the overrides, so OK validates and Cancel empties the
  // members.
  on_click(1, [this] { accept(); });
  on_click(2, [this] { reject(); });
  connect(priority_, &QTreeWidget::itemDoubleClicked, this,
          [this] { Handle([this] { OnRemoveMember(); }); });
  connect(profiles_, &QTreeWidget::itemDoubleClicked, this,
          [this] { Handle([this] { OnAddMember(); }); });
  for (ui::CNetListCtrl* list : {priority_, profiles_})
    connect(list, &QTreeWidget::itemSelectionChanged, this,
            [this] { Handle([this] { UpdateButtons(); }); });
  connect(profiles_->Header(), &QHeaderView::sectionClicked, this,
          [this](int column) { Handle([this, column] { OnSortColumn(column); }); });
}

void CGroupDlg::showEvent(QShowEvent* event) {
  // Filling waits for the first show because the opener sets the name, members and in_use after
  // construction. The flag keeps a later show from appending the profile rows again.
  if (!opened_) {
    opened_ = true;
    Handle([this] { OnInitDialog(); });
  }
  QDialog::showEvent(event);
}

bool CGroupDlg::event(QEvent* event) {
  bool handled = false;
  // If the base handler throws, handled stays false and the event is reported as not handled.
  Handle([&] { handled = QDialog::event(event); });
  return handled;
}

void CGroupDlg::OnInitDialog() {
  // Wide enough for the headings and the mode texts in this font.
  priority_->InsertColumn(0, Str(resources::kStrPriority), Qt::AlignRight,
                          app::ScaleTextLength(48));
  priority_->InsertColumn(1, Str(resources::kStrProfileName), Qt::AlignLeft,
                          app::ScaleTextLength(82));
  priority_->InsertColumn(2, Str(resources::kStrMode), Qt::AlignLeft, app::ScaleTextLength(76));
  priority_->InsertColumn(3, Str(resources::kStrSsid), Qt::AlignLeft, app::ScaleTextLength(90));
  priority_->SetModeColumn(2);
  priority_->SetKeyFromText(true, 1);
  profiles_->InsertColumn(0, Str(resources::kStrProfileName), Qt::AlignLeft,
                          app::ScaleTextLength(82));
  profiles_->InsertColumn(1, Str(resources::kStrMode), Qt::AlignLeft, app::ScaleTextLength(76));
  profiles_->InsertColumn(2, Str(resources::kStrSsid), Qt::AlignLeft, app::ScaleTextLength(100));
  profiles_->SetModeColumn(1);
  profiles_->SetKeyFromText(false);
  static_cast<QLineEdit*>(frame::DialogItem(this, kIdGroupName))->setText(FromAnsi(group_name));

  for (std::size_t a = 0; a < members.size(); ++a) {
    const int row = static_cast<int>(a);
    // Two digits with a leading zero: row 0 shows 01, row 9 shows 10.
    priority_->SetCell(row, 0, QStringLiteral("%1").arg(row + 1, 2, 10, QLatin1Char('0')));
    priority_->SetCell(row, 1, FromAnsi(members[a]));
    // A member whose profile is no longer in the source keeps its row, with mode and SSID left
    // empty, so OK still returns it. Without a source the lookup gives -1, which also guards the
    // reads below.
    if (const int source_row = SourceRowOf(members[a]); source_row >= 0) {
      priority_->SetCell(row, 2, FromAnsi(source_->RowText(source_row, 1)));
      priority_->SetCell(row, 3, FromAnsi(source_->RowText(source_row, 2)));
    }
  }
  if (!members.empty()) priority_->MarkRow(0);

  // Profile rows only: a group row has no channel.
  if (source_ != nullptr) {
    for (int r = 0; r < source_->RowCount(); ++r) {
      if (FromAnsi(source_->RowText(r, 3)).trimmed().isEmpty()) continue;
      // The next free row, not r, because skipped group rows leave gaps: source rows 0 and 2
      // become rows 0 and 1.
      const int row = profiles_->RowCount();
      for (int column = 0; column < 3; ++column)
        profiles_->SetCell(row, column, FromAnsi(source_->RowText(r, column)));
    }
  }
  if (profiles_->RowCount() > 0) profiles_->MarkRow(0);
  UpdateButtons();
  // A group that is modified may keep its own row's name; a new one has no row of its own
  // and is compared with every row.
  source_row_ = source_ != nullptr && !group_name.empty() ? source_->SelectionMark() : -1;
}

// Compares the stored bytes exactly and returns the first match.
int CGroupDlg::SourceRowOf(const std::string& name) const {
  if (source_ == nullptr) return -1;
  for (int r = 0; r < source_->RowCount(); ++r)
    if (source_->RowText(r, 0) == name) return r;
  return -1;
}

int CGroupDlg::Selected(const ui::CNetListCtrl* list) const {
  const QList<QTreeWidgetItem*> items = list->selectedItems();
  return items.isEmpty() ? -1 : list->indexOfTopLevelItem(items.first());
}

void CGroupDlg::UpdateButtons() {
  const int member = Selected(priority_);
  // With three members last is 2: row 0 can only go down, row 1 both ways, row 2 only up. Without
  // a selection member is -1 and both move buttons are off.
  const int last = priority_->RowCount() - 1;
  frame::DialogItem(this, kIdRemoveMember)->setEnabled(member >= 0);
  frame::DialogItem(this, kIdAddMember)->setEnabled(Selected(profiles_) >= 0);
  frame::DialogItem(this, kIdUp)->setEnabled(member > 0);
  frame::DialogItem(this, kIdDown)->setEnabled(member >= 0 && member < last);
  // Only OK depends on in_use; Connect is left as it is.
  frame::DialogItem(this, 1)->setEnabled(!in_use);
}

void CGroupDlg::Renumber() {
  for (int row = 0; row < priority_->RowCount(); ++row)
    priority_->SetCell(row, 0, QStringLiteral("%1").arg(row + 1, 2, 10, QLatin1Char('0')));
}

void CGroupDlg::Refuse(int text, QWidget* field) {
  {
    // The inner block clears the flag before the focus moves, and also when the box throws.
    MessageBoxOpenScope box_open(host_);
    ShowWarning(this, Str(text));
  }
  if (field != nullptr) field->setFocus(Qt::OtherFocusReason);
}

void CGroupDlg::OnAddMember() {
  const int profile = Selected(profiles_);
  if (profile < 0) return;
  const QString name = profiles_->CellText(profile, 0);
  for (int row = 0; row < priority_->RowCount(); ++row) {
    // The number takes column 0 here, so the name in column 1 matches column 0 of the profile
    // list. The same shift by one applies to the copy below.
    if (priority_->CellText(row, 1) == name) {
      Refuse(resources::kStrAlreadyInGroup, nullptr);
      return;
    }
  }
  const int row = priority_->RowCount();
  // Creates the row with an empty number, which Renumber fills in.
  priority_->SetCell(row, 0, QString());
  for (int column = 0; column < 3; ++column)
    priority_->SetCell(row, column + 1, profiles_->CellText(profile, column));
  Renumber();
  priority_->SelectRow(row);
  priority_->MarkRow(row);
  UpdateButtons();
}

void CGroupDlg::OnRemoveMember() {
  const int member = Selected(priority_);
  if (member < 0) return;
  // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
  delete priority_->takeTopLevelItem(member);
  Renumber();
  const int count = priority_->RowCount();
  // Marks the row that moved into the gap, or the new last one: of three rows, removing row 1
  // marks row 1, and removing row 2 also marks row 1.
  if (count > 0) priority_->MarkRow(member < count ? member : count - 1);
  UpdateButtons();
}

void CGroupDlg::OnMove(int step) {
  const int member = Selected(priority_);
  const int other = member + step;
  // The selection needs its own test: with none, member is -1 and a step of 1 gives 0, which looks
  // like a valid row.
  if (member < 0 || other < 0 || other >= priority_->RowCount()) return;
  // Column 0 stays in place, so the numbers remain in order without Renumber while the other cells
  // change places.
  for (int column = 1; column <= 3; ++column) {
    const QString mine = priority_->CellText(member, column);
    priority_->SetCell(member, column, priority_->CellText(other, column));
    priority_->SetCell(other, column, mine);
  }
  priority_->MarkRow(other);
  UpdateButtons();
}

void CGroupDlg::OnSortColumn(int column) {
  g_sort_direction = -g_sort_direction;
  const int direction = g_sort_direction;
  profiles_->SortRows([this, column, direction](int a, int b) {
    return SortKey(profiles_->CellText(a, column)) > SortKey(profiles_->CellText(b, column))
               ? direction
               : -direction;
  });
}

// Stops at the first refusal. The public fields are written only after every check has passed, so
// a refused OK leaves them as they were.
bool CGroupDlg::Validate() {
  auto* name_edit = static_cast<QLineEdit*>(frame::DialogItem(this, kIdGroupName));
  // Converted first, so the checks see the bytes that would be stored, with '?' for what the code
  // page lacks.
  const std::string name = ToAnsi(name_edit->text());
  if (IsBlankName(name)) {
    Refuse(resources::kStrNoGroupName, name_edit);
    return false;
  }
  if (priority_->RowCount() == 0) {
    Refuse(resources::kStrNoGroupMember, nullptr);
    return false;
  }
  if (source_ != nullptr) {
    for (int r = 0; r < source_->RowCount(); ++r) {
      // Profile rows are compared too, so a group cannot take a profile's name either.
      if (r != source_row_ && source_->RowText(r, 0) == name) {
        Refuse(resources::kStrGroupNameTaken, name_edit);
        return false;
      }
    }
  }
  group_name = name;
  members.clear();
  for (int row = 0; row < priority_->RowCount(); ++row)
    members.push_back(ToAnsi(priority_->CellText(row, 1)));
  return true;
}

void CGroupDlg::accept() {
  if (!Validate()) return;
  QDialog::accept();
}

// QDialog also sends Escape and the closing of the window here, so they empty the members as the
// button does.
void CGroupDlg::reject() {
  members.clear();
  QDialog::reject();
}

void CGroupDlg::OnConnect() {
  if (!Validate()) return;
  // Assumed granted; only a declined warning below takes it back.
  connect_requested_ = true;
  const app::SettingsSnapshot settings = host_.Settings();
  for (const std::string& member : members) {
    const int row = SourceRowOf(member);
    int band = -1;
    if (row >= 0) {
      const std::string channel = source_->RowText(row, 3);
      const char first = channel.empty() ? '\0' : channel[0];
      // Only a first letter B gives 2 and rules the warning out. A or T gives 1, other or empty
      // text 0, and a member without a source row keeps -1; all of these can lead to the warning.
      band = first == 'B' ? 2 : (first == 'A' || first == 'T') ? 1 : 0;
    }
    // The 5 GHz indoor-use warning, once, for the first member that may use 5 GHz.
    if (host_.RegulatoryDomain() == 64 && band != 2 && !settings.NeverNortice11a) {
      // Declining leaves the dialog open, although Validate has already stored the name and
      // members.
      if (!host_.RunIndoorWarning(this)) connect_requested_ = false;
      break;
    }
  }
  if (connect_requested_) QDialog::accept();
}

}  // namespace tovix::editor
