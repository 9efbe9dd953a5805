#include "winframe/dialog_builder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cmath>

#include "appcore/platform_facts.h"
#include "platform/utf8_text.h"
#include "resources/string_table.h"
#include "winframe/legible_colour.h"

namespace tovix::frame {

namespace {

int Scale(double v) {
  return static_cast<int>(std::lround(v * app::DisplayScalePercent() / 100.0));
}

bool IsButtonKind(resources::ControlKind kind) {
  using resources::ControlKind;
  return kind == ControlKind::kPushButton || kind == ControlKind::kDefPushButton ||
         kind == ControlKind::kRadioButton || kind == ControlKind::kCheckBox;
}

// A push button whose text would touch its edges grows, away from the dialog's nearer edge,
// when the room it grows into is free (a Japanese text or this font's wider one).
void FitButtonText(QPushButton* button, const resources::DialogTemplate& dialog,
                   const resources::ControlTemplate& self) {
  const QString shown = QString(button->text()).remove(QRegularExpression("&(?!&)"));
  const int needed = button->fontMetrics().horizontalAdvance(shown) + 2 * Scale(6);
  QRect r = button->geometry();
  if (needed <= r.width()) return;
  const int grow = needed - r.width();
  const bool right_half = r.center().x() > MapDialogSize(dialog.size).width() / 2;
  QRect grown = right_half ? r.adjusted(-grow, 0, 0, 0) : r.adjusted(0, 0, grow, 0);
  const QRect page(QPoint(0, 0), MapDialogSize(dialog.size));
  if (!page.contains(grown)) return;
  for (const auto& other : dialog.controls) {
    if (&other == &self) continue;
    const QRect o = MapDialogRect(other.rect);
    // The group box around it is no neighbour.
    if (other.kind == resources::ControlKind::kGroupBox && o.contains(r)) continue;
    if (o.intersects(grown) && !o.intersects(r)) return;
  }
  button->setGeometry(grown);
}

}  // namespace

QString WithAccessKey(const QString& text, char letter) {
  QString escaped = text;
  escaped.replace(u'&', QStringLiteral("&&"));
  if (letter == 0) return escaped;
  const QChar key = QChar::fromLatin1(letter).toUpper();
  // The letter where a word begins, else anywhere; a text without it (a Japanese one) gets
  // it in brackets after its first line, as Japanese programs show it.
  int at = -1;
  for (int i = 0; i < escaped.size() && at < 0; ++i) {
    if (escaped[i].toUpper() == key && (i == 0 || !escaped[i - 1].isLetterOrNumber())) at = i;
  }
  for (int i = 0; i < escaped.size() && at < 0; ++i) {
    if (escaped[i].toUpper() == key && (i == 0 || escaped[i - 1] != u'&')) at = i;
  }
  if (at >= 0) return escaped.insert(at, u'&');
  qsizetype line_end = escaped.indexOf(u'\n');
  if (line_end < 0) line_end = escaped.size();
  return escaped.insert(line_end, QStringLiteral("(&%1)").arg(key));
}

QRect MapDialogRect(const QRect& r) {
  // Horizontal units are a quarter of the 6-pixel base, vertical ones an eighth of 13.
  const int left = Scale(r.left() * 6 / 4.0);
  const int top = Scale(r.top() * 13 / 8.0);
  const int right = Scale((r.left() + r.width()) * 6 / 4.0);
  const int bottom = Scale((r.top() + r.height()) * 13 / 8.0);
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QSize MapDialogSize(const QSize& s) {
  return MapDialogRect(QRect(QPoint(0, 0), s)).size();
}

QFont DialogFont() {
  // Fonts with kana and kanji: the IPA Gothic faces (which the setup script installs), then
  // others a desktop may have. On a Japanese machine they come first so that Latin and
  // Japanese text share one face, as the Japanese system's dialog font did; elsewhere
  // they only fill in for Japanese text in a network name.
  const QStringList japanese = {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP",
                                "Droid Sans Fallback"};
  const QStringList latin = {"Nimbus Sans", "Liberation Sans", "Arial", "Helvetica", "DejaVu Sans"};
  QFont font;
  font.setFamilies(resources::CurrentLanguage() == resources::Language::kJapanese
                       ? japanese + latin
                       : latin + japanese);
  font.setPixelSize(Scale(11));
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QString DialogStyleSheet() {
  // The frame in the palette's own mid colour; on a dark palette, where that colour all but
  // vanishes into the window's, the nearest shade that stands out from it.
  const QPalette palette = QGuiApplication::palette();
  const QColor window = palette.color(QPalette::Window);
  QColor frame = palette.color(QPalette::Mid);
  if (IsDarkPair(window, palette.color(QPalette::WindowText)))
    frame = NearestLegible(frame, window, kFrameContrast);
  return QStringLiteral(
             "QGroupBox { border: 1px solid %4; border-radius: 3px; margin-top: %1px; }"
             "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
             " left: %2px; padding: 0 %3px; }")
      .arg(Scale(6))
      .arg(Scale(7))
      .arg(Scale(2))
      .arg(frame.name());
}

void BuildDialogControls(QWidget* parent, const resources::DialogTemplate& dialog,
                         const ControlFactory& factory) {
  using resources::ControlKind;
  int statics = 0;
  for (const auto& c : dialog.controls) {
    const QString plain = c.key.isEmpty() ? QString() : resources::DialogText(dialog.id, c.key);
    // Buttons and keyed labels show '&' as the access key's mark; their own '&' is doubled.
    const bool marked = IsButtonKind(c.kind) || c.access != 0;
    const QString text = marked ? WithAccessKey(plain, c.access) : plain;
    QWidget* w = factory ? factory(c, parent) : nullptr;
    if (w == nullptr) switch (c.kind) {
        case ControlKind::kGroupBox:
          w = new QGroupBox(text, parent);
          break;
        case ControlKind::kText:
        case ControlKind::kTextRight:
        case ControlKind::kTextCentre: {
          auto* label = new QLabel(text, parent);
          const bool multi_line = c.rect.height() > 12;
          label->setWordWrap(multi_line);
          const Qt::Alignment horizontal = c.kind == ControlKind::kTextRight    ? Qt::AlignRight
                                           : c.kind == ControlKind::kTextCentre ? Qt::AlignHCenter
                                                                                : Qt::AlignLeft;
          label->setAlignment(horizontal | (multi_line ? Qt::AlignTop : Qt::AlignVCenter));
          w = label;
          break;
        }
        case ControlKind::kRadioButton:
          w = new QRadioButton(text, parent);
          break;
        case ControlKind::kCheckBox:
          w = new QCheckBox(text, parent);
          break;
        case ControlKind::kPushButton:
        case ControlKind::kDefPushButton: {
          auto* button = new QPushButton(text, parent);
          button->setAutoDefault(false);
          button->setDefault(c.kind == ControlKind::kDefPushButton);
          w = button;
          break;
        }
        case ControlKind::kIcon:
        case ControlKind::kAnimation: {
          auto* label = new QLabel(parent);
          label->setAlignment(Qt::AlignCenter);
          w = label;
          break;
        }
        case ControlKind::kEdit:
        case ControlKind::kCustom:
          w = new QLineEdit(parent);
          break;
        case ControlKind::kComboBox: {
          auto* combo = new QComboBox(parent);
          // The template's text is the list's items, separated by '|'.
          if (!text.isEmpty()) combo->addItems(text.split(u'|'));
          w = combo;
          break;
        }
      }
    w->setObjectName(c.id == resources::kStaticId ? QStringLiteral("static%1").arg(++statics)
                                                  : QString::number(c.id));
    // Set on each control: a style sheet on the page would otherwise give them the
    // application's font.
    w->setFont(DialogFont());
    w->setGeometry(MapDialogRect(c.rect));
    w->setVisible(c.visible);
    w->setEnabled(!c.disabled);
    // A screen reader reads the text as it stands, without the access key's mark.
    if (marked && !plain.isEmpty()) w->setAccessibleName(plain);
    if (auto* button = qobject_cast<QPushButton*>(w)) FitButtonText(button, dialog, c);
  }
  // Labels name their fields (screen readers read the label with the field).
  for (const auto& c : dialog.controls) {
    if (c.buddy == 0) continue;
    const int n = static_cast<int>(&c - dialog.controls.data());
    QLabel* label = nullptr;
    if (c.id != resources::kStaticId) {
      label = qobject_cast<QLabel*>(DialogItem(parent, c.id));
    } else {
      int nth = 0;
      for (int i = 0; i <= n; ++i)
        if (dialog.controls[static_cast<std::size_t>(i)].id == resources::kStaticId) ++nth;
      label = parent->findChild<QLabel*>(QStringLiteral("static%1").arg(nth),
                                         Qt::FindDirectChildrenOnly);
    }
    if (QWidget* field = DialogItem(parent, c.buddy); label != nullptr && field != nullptr) {
      label->setBuddy(field);
      field->setAccessibleName(label->accessibleName().isEmpty() ? label->text().remove(u'&')
                                                                 : label->accessibleName());
    }
  }
}

void BuildDialogWindow(QDialog* dialog, int id) {
  const resources::DialogTemplate& t = resources::Dialog(id);
  dialog->setObjectName(QStringLiteral("dialog%1").arg(id));
  dialog->setWindowTitle(resources::DialogText(id));
  dialog->setFont(DialogFont());
  dialog->setStyleSheet(DialogStyleSheet());
  dialog->setFixedSize(MapDialogSize(t.size));
  BuildDialogControls(dialog, t);
  if (auto* ok = qobject_cast<QPushButton*>(DialogItem(dialog, 1)))
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  if (auto* cancel = qobject_cast<QPushButton*>(DialogItem(dialog, 2)))
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

QWidget* DialogItem(const QWidget* parent, int id) {
  return parent->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

QString AnsiText(const std::string& text) {
  // UTF-8 as it is; bytes that are not, escaped so that AnsiBytes gives them back.
  if (app::Facts().code_page == platform::kCodePageUtf8)
    return QString::fromStdString(platform::BytesToEscaped(text));
  if (app::Facts().code_page == 932) {
    QStringDecoder decode("Shift_JIS");
    if (decode.isValid()) return decode(QByteArray::fromStdString(text));
  }
  return QString::fromLatin1(text);
}

QString SsidText(const std::string& ssid) {
  // The escapes show control bytes already.
  if (app::Facts().code_page == platform::kCodePageUtf8) return AnsiText(ssid);
  std::string shown = ssid;
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '.';
  }
  return AnsiText(shown);
}

std::string AnsiBytes(const QString& text) {
  if (app::Facts().code_page == platform::kCodePageUtf8)
    return platform::EscapedToBytes(text.toStdString());
  if (app::Facts().code_page == 932) {
    QStringEncoder encode("Shift_JIS");
    if (encode.isValid()) return QByteArray(encode(text)).toStdString();
  }
  return text.toLatin1().toStdString();
}

}  // namespace tovix::frame
