// `CGroupDlg`: the modal "Group Setting" dialog (template 159): the group's name and its
// members in order of priority, taken from the Network page's profile list. The opener
// sets the name, the members and `in_use`, runs it, and after OK (or Connect) reads the
// name and members back; Cancel leaves the members empty.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "editor/editor_host.h"

namespace tovix::ui {
class CNetListCtrl;
}

namespace tovix::editor {

inline constexpr int kIdGroupName = 1002, kIdPriorityList = 1185, kIdProfileList = 1192,
                     kIdUp = 1190, kIdDown = 1191, kIdAddMember = 1188, kIdRemoveMember = 1189,
                     kIdGroupConnect = 1130;

class CGroupDlg : public QDialog {
  Q_OBJECT

 public:
  CGroupDlg(EditorHost& host, const ProfileRows* source, QWidget* parent = nullptr);

  // In: the group's name ("" for a new group) and members; out: the name as typed and the
  // priority list from top to bottom.
  std::string group_name;
  std::vector<std::string> members;
  bool in_use = false;  // the group in use: OK is disabled
  bool connect_requested() const { return connect_requested_; }

  ui::CNetListCtrl* priority_list() const { return priority_; }
  ui::CNetListCtrl* profile_list() const { return profiles_; }

  // "<<", ">>", Up, Down, Connect; a column click on the profile list.
  void OnAddMember();
  void OnRemoveMember();
  void OnMove(int step);
  void OnConnect();
  void OnSortColumn(int column);
  void UpdateButtons();

  void accept() override;  // OK
  void reject() override;  // Cancel

  // The sort direction shared by every group dialog of the process (+1 at start; each
  // column click flips it before sorting, so the first click sorts descending).
  static void ResetSortDirectionForTesting();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void OnInitDialog();
  bool Validate();
  void Renumber();
  int Selected(const ui::CNetListCtrl* list) const;
  int SourceRowOf(const std::string& name) const;
  void Refuse(int text, QWidget* field);
  template <typename F>
  void Handle(F&& handler);

  EditorHost& host_;
  const ProfileRows* source_;
  ui::CNetListCtrl* priority_ = nullptr;
  ui::CNetListCtrl* profiles_ = nullptr;
  bool opened_ = false;
  bool connect_requested_ = false;
  int source_row_ = -1;
};

}  // namespace tovix::editor
