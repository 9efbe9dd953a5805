#include "app/version_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "winframe/dialog_builder.h"
#include "appcore/platform_facts.h"
#include "resources/artwork.h"
#include "resources/string_table.h"
#include "tovix_version.h"

namespace tovix::app {

QString ProgramVersion() {
  return QString::asprintf("%d.%d.%d.%d", TOVIX_VERSION_MAJOR, TOVIX_VERSION_MINOR,
                           TOVIX_VERSION_PATCH, TOVIX_VERSION_TWEAK);
}

CVersionDlg::CVersionDlg(const QString& driver_version, QWidget* parent) : QDialog(parent) {
  const auto text = [](const char* key) {
    return resources::DialogText(kDialogVersion, QString::fromLatin1(key));
  };
  setWindowTitle(resources::LoadString(58068));
  setWindowIcon(resources::LoadIcon(resources::kIconApplication));
  setFont(DialogFont());

  auto* picture = new QLabel(this);
  const qreal scale = DisplayScalePercent() / 100.0;
  QPixmap bitmap = resources::BitmapPixmap(resources::kBitmapVersion, scale);
  if (bitmap.isNull()) bitmap = resources::IconPixmap(resources::kIconApplication, 64);
  picture->setPixmap(bitmap);
  picture->setAlignment(Qt::AlignTop);

  auto* program = new QLabel(ProgramVersion(), this);
  program->setObjectName(QString::number(kIdProgramVersion));
  auto* driver = new QLabel(driver_version, this);
  driver->setObjectName(QString::number(kIdDriverVersion));
  for (QLabel* l : {program, driver}) l->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(ScaleLength(12));
  grid->setVerticalSpacing(ScaleLength(6));
  grid->addWidget(picture, 0, 0, 3, 1);
  grid->addWidget(new QLabel(text("S1"), this), 0, 1);
  grid->addWidget(new QLabel(text("S3"), this), 0, 2);
  grid->addWidget(program, 0, 3);
  grid->addWidget(new QLabel(text("S2"), this), 1, 1);
  grid->addWidget(new QLabel(text("S4"), this), 1, 2);
  grid->addWidget(driver, 1, 3);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(text("1"), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  grid->addWidget(buttons, 2, 1, 1, 3, Qt::AlignBottom | Qt::AlignRight);
  grid->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace tovix::app
