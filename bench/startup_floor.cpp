// The floor of tovix's start-up: what any Qt program with the same face costs before its
// first window shows on the same display. A three-tab dialog with a drop-down list above the
// tabs, a notification icon, the Fusion style, and the 100 ms settle wait that the opening of
// the first adapter orders; nothing of tovix's own work.
//
// Writes "started visible" to $TOVIX_TEST_LOG at the moment tovix writes it (the window shown,
// before the event loop runs), so bench/tovix_startup_idle.sh times both alike.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setStyle(QStyleFactory::create("Fusion"));

  QDialog sheet;
  sheet.setWindowTitle("Wavorin");
  auto* layout = new QVBoxLayout(&sheet);
  auto* adapters = new QComboBox;
  adapters->addItem("Adapter");
  layout->addWidget(adapters);
  auto* tabs = new QTabWidget;
  for (const char* title : {"General Information", "Details of Network", "Optional Functions"}) {
    auto* page = new QWidget;
    auto* rows = new QVBoxLayout(page);
    for (int i = 0; i < 8; ++i) rows->addWidget(new QLabel(QStringLiteral("Label %1").arg(i)));
    tabs->addTab(page, title);
  }
  layout->addWidget(tabs);

  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter(&picture).fillRect(2, 2, 12, 12, Qt::darkGreen);
  QSystemTrayIcon tray{QIcon(picture)};
  tray.setToolTip("Wavorin");
  tray.show();

  QThread::msleep(100);
  sheet.show();
  if (const QByteArray path = qgetenv("TOVIX_TEST_LOG"); !path.isEmpty()) {
    QFile log(QString::fromLocal8Bit(path));
    if (log.open(QIODevice::Append)) log.write("started visible\n");
  }
  return QApplication::exec();
}
