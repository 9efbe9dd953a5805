/*
 * Turns a dialog template into child widgets of a parent, with dialog units mapped to pixels at
 * the display's scale. BuildDialogControls makes two passes: the first creates, names and places
 * the widgets, the second ties labels to their fields, which may come later in the template than
 * the label. The object names given in the first pass are the link between the two, and DialogItem
 * relies on them afterwards. Positions, font and style sheet all go through Scale, so they grow
 * together.
 */
#include "app/dialog_builder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringDecoder>
#include <cmath>

#include "app/platform_facts.h"
#include "resources/string_table.h"

namespace tovix::app {

namespace {

// Rounds to the nearest pixel, halves away from zero: at 125 percent, 11 becomes 13.75 and then
// 14.
int Scale(double v) {
  return static_cast<int>(std::lround(v * DisplayScalePercent() / 100.0));
}

}  // namespace

// Maps the edges rather than the width, so controls that touch in the template still touch in
// pixels. At 100 percent, left 7 and width 50 give edges 10.5 and 85.5, rounded to 11 and 86; a
// neighbour starting at 57 begins at 86. QRect counts its last pixel as inside, hence the minus 1.
QRect MapDialogRect(const QRect& r) {
  // Horizontal units are a quarter of the 6-pixel base, vertical ones an eighth of 13.
  const int left = Scale(r.left() * 6 / 4.0);
  const int top = Scale(r.top() * 13 / 8.0);
  const int right = Scale((r.left() + r.width()) * 6 / 4.0);
  const int bottom = Scale((r.top() + r.height()) * 13 / 8.0);
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Measured from the origin, so a control of the same size elsewhere can differ by a pixel through
// rounding: width 51 gives 77 here, but 76 for a control whose left is 1.
QSize MapDialogSize(const QSize& s) {
  return MapDialogRect(QRect(QPoint(0, 0), s)).size();
}

QFont DialogFont() {
  QFont font;
  font.setFamilies({"Nimbus Sans", "Liberation Sans", "Arial", "Helvetica", "DejaVu Sans",
                    "Noto Sans CJK JP", "Droid Sans Fallback"});
  // Set in pixels, not points, so that the text follows the same scale as the control rectangles.
  font.setPixelSize(Scale(11));
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QString DialogStyleSheet() {
  return QStringLiteral(
             "QGroupBox { border: 1px solid palette(mid); border-radius: 3px; margin-top: %1px; }"
             "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
             " left: %2px; padding: 0 %3px; }")
      .arg(Scale(6))
      .arg(Scale(7))
      .arg(Scale(2));
}

void BuildDialogControls(QWidget* parent, const resources::DialogTemplate& dialog,
                         const ControlFactory& factory) {
  using resources::ControlKind;
  int statics = 0;
  for (const auto& c : dialog.controls) {
    const QString text = c.key.isEmpty() ? QString() : resources::DialogText(dialog.id, c.key);
    // The factory has first choice, and null means the standard widget for the kind. Its widgets
    // still get the name, font, geometry and state below, but not the template's text.
    QWidget* w = factory ? factory(c, parent) : nullptr;
    // A new kind needs its own case here, because w must be set when the switch ends.
    if (w == nullptr) switch (c.kind) {
      case ControlKind::kGroupBox:
        w = new QGroupBox(text, parent);
        break;
      case ControlKind::kText:
      case ControlKind::kTextRight:
      case ControlKind::kTextCentre: {
        auto* label = new QLabel(text, parent);
        // Above 12 units a text counts as several lines: it wraps and starts at the top. Lower
        // ones stay on one line, centred vertically.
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
        // Splitting an empty text would still yield one empty string, and so a blank item in the
        // list.
        auto* combo = new QComboBox(parent);
        // The template's text is the list's items, separated by '|'.
        if (!text.isEmpty()) combo->addItems(text.split(u'|'));
        w = combo;
        break;
      }
      case ControlKind::kCheckBox:
        w = new QCheckBox(text, parent);
        break;
      case ControlKind::kPushButton: {
        auto* button = new QPushButton(text, parent);
        // Otherwise a push button in a QDialog is an automatic default and could be pressed by
        // Enter.
        button->setAutoDefault(false);
        w = button;
        break;
      }
    }
    // Static controls share one id, so they are numbered in template order: static1, static2 and
    // so on. The second pass counts the same way, so the two must change together.
    w->setObjectName(c.id == resources::kStaticId ? QStringLiteral("static%1").arg(++statics)
                                                  : QString::number(c.id));
    // Set on each control: a style sheet on the page would otherwise give them the
    // application's font.
    w->setFont(DialogFont());
    w->setGeometry(MapDialogRect(c.rect));
    w->setVisible(c.visible);
    w->setEnabled(!c.disabled);
  }
  // Labels name their fields (screen readers read the label with the field).
  for (const auto& c : dialog.controls) {
    if (c.buddy == 0) continue;
    // The index comes from the element's address, so c has to remain a reference into the list,
    // not a copy.
    const int n = static_cast<int>(&c - dialog.controls.data());
    QLabel* label = nullptr;
    if (c.id != resources::kStaticId) {
      label = qobject_cast<QLabel*>(DialogItem(parent, c.id));
    } else {
      // Counts the static controls up to and including this one. With the ids static, 1001,
      // static, the third entry gives 2 and finds static2.
      int nth = 0;
      for (int i = 0; i <= n; ++i)
        if (dialog.controls[static_cast<std::size_t>(i)].id == resources::kStaticId) ++nth;
      label = parent->findChild<QLabel*>(QStringLiteral("static%1").arg(nth),
                                         Qt::FindDirectChildrenOnly);
    }
    // The pair is skipped if either side is missing or the labelling widget is no QLabel. Only the
    // accessible name loses the ampersand; the label keeps it as its shortcut mark.
    if (QWidget* field = DialogItem(parent, c.buddy); label != nullptr && field != nullptr) {
      label->setBuddy(field);
      field->setAccessibleName(label->text().remove(u'&'));
    }
  }
}

// Looks at direct children only, so equal ids in nested pages do not clash. Gives null when there
// is no such control.
QWidget* DialogItem(const QWidget* parent, int id) {
  return parent->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

QString AnsiText(const std::string& text) {
  // Code page 932 is Shift_JIS. If Qt has no decoder for it, the text falls through to Latin-1,
  // one character per byte.
  if (Facts().code_page == 932) {
    QStringDecoder decode("Shift_JIS");
    if (decode.isValid()) return decode(QByteArray::fromStdString(text));
  }
  return QString::fromLatin1(text);
}

}  // namespace tovix::app
