// What the profile editor and the group dialog need of the program around them, kept to
// two small interfaces so that the editor does not depend on the Network page or the main
// sheet: the sheet side (`EditorHost`) and the Network page's list of profiles and groups
// (`ProfileRows`). The Network page implements both for the dialogs it opens; the tests
// fake them.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "appcore/settings.h"

namespace tovix::editor {

class EditorHost {
 public:
  // The main sheet: parent of the dialogs and owner of their message boxes.
  virtual QWidget* SheetWindow() = 0;
  // The sheet's message-box-open flag. The dialogs set it while their own boxes show;
  // while it is set, Enter in the editor does not start a Connect.
  virtual bool MessageBoxOpen() = 0;
  virtual void SetMessageBoxOpen(bool open) = 0;
  // A profile is being applied to the adapter (Enter in the editor is ignored meanwhile).
  virtual bool ApplyingProfile() = 0;
  // The sheet's modal-dialog stack (UM_MODAL): push `dialog` with `kind` (1 a dialog,
  // 2 the profile editor), pop the top entry.
  virtual void PushModal(int kind, QWidget* dialog) = 0;
  virtual void PopModal() = 0;
  // `regulatoryDomain` of the adapter's current link snapshot.
  virtual std::int32_t RegulatoryDomain() = 0;
  // A fresh `SettingsSnapshot` ("IpSwitching", "11aNeverNortice").
  virtual app::SettingsSnapshot Settings() = 0;
  // Runs the 5 GHz indoor-use warning (`CIndoorWarningDlg`) over `parent`, announced on
  // the modal stack and popped after; stores "11aNeverNortice" when its box was ticked.
  // True when it was ended with OK.
  virtual bool RunIndoorWarning(QWidget* parent) = 0;
  // The program's help (F1 in a dialog).
  virtual void ShowHelp() = 0;
  // The fatal-error shut-down of a dialog: posts the program's quit message.
  virtual void PostQuit() = 0;

 protected:
  ~EditorHost() = default;
};

// The Network page's profile list: profile rows, then group rows. Texts are the bytes the
// store keeps (the machine's ANSI code page). Columns: 0 name, 1 mode text, 2 SSID,
// 3 channel text ("" on group rows).
class ProfileRows {
 public:
  virtual int RowCount() const = 0;
  virtual std::string RowText(int row, int column) const = 0;
  // The list's selection mark (-1 none).
  virtual int SelectionMark() const = 0;

 protected:
  ~ProfileRows() = default;
};

}  // namespace tovix::editor
