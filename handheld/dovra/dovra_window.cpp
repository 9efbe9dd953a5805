#include "handheld/dovra/dovra_window.h"

#include <QEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>

#include "handheld/dovra/resources.h"

namespace tovix::dovra {
namespace {

QString Text(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);
  // The handheld: a dark body, its screen, two keys.
  p.setPen(QPen(QColor(0x22, 0x2c, 0x38), 2));
  p.setBrush(QColor(0x3d, 0x4e, 0x63));
  p.drawRoundedRect(QRectF(13, 3, 38, 58), 7, 7);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xe4, 0xf4, 0xe8));
  p.drawRect(QRectF(18, 9, 28, 32));
  p.setBrush(QColor(0xa9, 0xb7, 0xc6));
  p.drawEllipse(QPointF(25, 51), 3.5, 3.5);
  p.drawEllipse(QPointF(39, 51), 3.5, 3.5);
  // The power sign on its screen.
  QPen sign(QColor(0x1f, 0x8a, 0x3b), 3.2, Qt::SolidLine, Qt::RoundCap);
  p.setPen(sign);
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(23, 16, 18, 18), 125 * 16, -250 * 16);
  p.drawLine(QPointF(32, 13.5), QPointF(32, 24));
  return pixmap;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(DrawIcon(size));
  return icon;
}

MessageView::MessageView(QWidget* parent) : QWidget(parent) {
  // The class brush is the white stock brush.
  QPalette palette;
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);
  // Every mouse move is a message of the window, as on the device.
  setMouseTracking(true);
}

bool MessageView::SetUpdated(bool updated) {
  const bool changed = updated != updated_;
  updated_ = updated;
  return changed;
}

QString MessageView::Line() const {
  return Text(LoadString(updated_ ? kIdsUpdated : kIdsNotUpdated));
}

void MessageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, Line());
}

QPoint AboutDialog::CentredOffset(QSize parent, QSize dialog) {
  return {std::max(0, (parent.width() - dialog.width()) / 2),
          std::max(0, (parent.height() - dialog.height()) / 2)};
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(kIddAbout));
  setWindowTitle(Text(kAboutCaption));
  setFont(QFont(Text(kAboutFont), kAboutFontPoints));

  // Dialog units from the dialog's font, the way the window manager derives them.
  const QFontMetrics metrics(font());
  const int base_x =
      (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) /
      2;
  const int base_y = metrics.height();
  const auto pixels = [&](const DialogItem& item) {
    return QRect(item.x * base_x / 4, item.y * base_y / 8, item.width * base_x / 4,
                 item.height * base_y / 8);
  };
  setFixedSize(pixels(kAboutSize).size());

  auto* icon = new QLabel(this);
  const QRect icon_rect = pixels(kAboutIcon);
  icon->setGeometry(icon_rect);
  icon->setPixmap(AppIcon().pixmap(std::min(icon_rect.width(), icon_rect.height())));
  icon->setObjectName(QString::number(kIdiApp));
  for (const auto& [item, text] : {std::pair{kAboutVersion, kAboutVersionText},
                                   std::pair{kAboutSecondLine, kAboutSecondLineText}}) {
    auto* label = new QLabel(Text(text), this);
    label->setGeometry(pixels(item));
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(pixels(kAboutOk));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // Client area over client area: the frame is the window manager's and unknown until shown.
  if (parent)
    setGeometry(QRect(parent->mapToGlobal(CentredOffset(parent->size(), size())), size()));
}

DovraWindow::DovraWindow(MessageSteps& steps) : steps_(steps) {
  setObjectName(Text(LoadString(kIdsClassName)));
  setWindowTitle(Text(LoadString(kIdsAppName)));
  setWindowIcon(AppIcon());
  resize(480, 320);

  // The command bar: menu 102 and the close adornment.
  auto* bar = new QMenuBar(this);
  bar->setObjectName(QString::number(kIdCommandBar));
  const auto add_command = [this](QMenu* menu, std::string_view text, int id) {
    QAction* action = menu->addAction(Text(text), this, [this, id] { OnCommand(id); });
    action->setObjectName(QString::number(id));
  };
  add_command(bar->addMenu(Text(kMenuFile)), kMenuFileExit, kIdmFileExit);
  add_command(bar->addMenu(Text(kMenuHelp)), kMenuHelpAbout, kIdmHelpAbout);
  auto* close_button = new QToolButton(bar);
  close_button->setText(QStringLiteral("\u2715"));
  close_button->setAutoRaise(true);
  close_button->setToolTip(QStringLiteral("Close"));
  connect(close_button, &QToolButton::clicked, this, &QWidget::close);
  bar->setCornerWidget(close_button, Qt::TopRightCorner);
  setMenuBar(bar);

  view_ = new MessageView(this);
  setCentralWidget(view_);
  // The value is first written while the window is being created.
  RunSteps(false);

  // Accelerator table 3.
  for (const auto& [keys, id] : {std::pair{QKeySequence(Qt::ALT | Qt::Key_Slash), kIdmHelpAbout},
                                 std::pair{QKeySequence(Qt::ALT | Qt::Key_F4), kIdmFileExit}}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this, id = id] { OnCommand(id); });
  }

  installEventFilter(this);
  view_->installEventFilter(this);
}

DovraWindow::~DovraWindow() {
  removeEventFilter(this);
  view_->removeEventFilter(this);
}

void DovraWindow::OnCommand(int id) {
  switch (id) {
    case kIdmFileExit:
      close();
      break;
    case kIdmHelpAbout: {
      AboutDialog about(this);
      about.exec();
      break;
    }
    default:
      break;
  }
}

bool DovraWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this || watched == view_) RunSteps(event->type() == QEvent::Paint);
  return QMainWindow::eventFilter(watched, event);
}

void DovraWindow::RunSteps(bool painting) {
  const MessageSteps::Result result = steps_.Run();
  // The tool keeps string 7 for a device that does not open but shows nothing; the log gets
  // it once each time the device goes missing.
  if (device_opened_ && !result.device_opened) {
    qWarning("%s %s", LoadString(kIdsInvalidHandle).data(), LoadString(kIdsDevice).data());
  }
  device_opened_ = result.device_opened;
  // A paint draws the flag its own steps just set; any other message that changes the flag
  // asks for a paint, so the line never lags behind the registry.
  if (view_->SetUpdated(result.updated) && !painting) view_->update();
}

}  // namespace tovix::dovra
