// `CVersionDlg`: "Version Information" (dialog 134), the program's version of the running
// build and the driver file's version.
#pragma once

#include <QDialog>
#include <QString>

namespace tovix::app {

inline constexpr int kDialogVersion = 134;
inline constexpr int kIdProgramVersion = 1065;
inline constexpr int kIdDriverVersion = 1066;

// "%d.%d.%d.%d" of the running build's file version.
QString ProgramVersion();

class CVersionDlg : public QDialog {
  Q_OBJECT

 public:
  CVersionDlg(const QString& driver_version, QWidget* parent);
};

}  // namespace tovix::app
