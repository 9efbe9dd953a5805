/*
 * Builds an address box from four three-character edits with dot labels between them. The edits
 * judge keys and signal when to move on or back; the frame shifts the focus or, after the last
 * field, settles the value. Leave is where a typed value is clamped to its field's range and
 * reported. It compares with entered_, the text last settled or set by code, so an unchanged field
 * reports nothing.
 */
#include "editor/ip_address_ctrl.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>

#include "winframe/dialog_builder.h"

namespace tovix::editor {

void CIpFieldEdit::keyPressEvent(QKeyEvent* event) {
  // Tested first, since the plain handling at the end would let a refused paste through.
  if (event->matches(QKeySequence::Paste)) {
    if (!refuse_paste) QLineEdit::keyPressEvent(event);
    return;
  }
  const QString typed = event->text();
  if (typed == QLatin1String(".") || typed == QLatin1String(" ")) {
    // The separator itself is never inserted. An empty field ignores it, and so does a selected
    // one, so a second dot typed just after SetFieldFocus selected the next field's text does not
    // skip that field.
    if (!text().isEmpty() && !hasSelectedText()) emit NextField();
    return;
  }
  if (event->key() == Qt::Key_Backspace && cursorPosition() == 0 && !hasSelectedText()) {
    emit PreviousField();
    return;
  }
  if (!typed.isEmpty() && typed[0].isPrint() && !(event->modifiers() & Qt::ControlModifier)) {
    // isDigit also accepts digits of other scripts; the upper bound leaves only 0 to 9.
    if (!typed[0].isDigit() || typed[0].unicode() > u'9') return;
    QLineEdit::keyPressEvent(event);
    // After 1, 9, 2 the focus moves on by itself. A cursor before the end means a digit was
    // inserted in the middle, and the focus stays.
    if (text().size() == 3 && cursorPosition() == 3) emit NextField();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void CIpFieldEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  if (refuse_paste)
    for (QAction* action : menu->actions())
      if (action->objectName() == QLatin1String("edit-paste")) action->setEnabled(false);
  // popup returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void CIpFieldEdit::dropEvent(QDropEvent* event) {
  if (refuse_paste) {
    event->ignore();
    return;
  }
  QLineEdit::dropEvent(event);
}

void CIpFieldEdit::mouseReleaseEvent(QMouseEvent* event) {
  // The middle button's paste of the X11 primary selection is a paste like the others.
  if (refuse_paste && event->button() == Qt::MiddleButton) {
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

void CIpFieldEdit::inputMethodEvent(QInputMethodEvent* event) {
  for (const QChar c : event->commitString())
    if (c.unicode() < u'0' || c.unicode() > u'9') {
      // One other character drops the whole commit. The empty event still goes to the base class,
      // so that text being composed is cleared.
      QInputMethodEvent none;
      QLineEdit::inputMethodEvent(&none);
      return;
    }
  QLineEdit::inputMethodEvent(event);
}

CIpAddressCtrl::CIpAddressCtrl(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 1, 2, 1);
  layout->setSpacing(0);
  for (int i = 0; i < 4; ++i) {
    auto* field = new CIpFieldEdit(this);
    field->setObjectName(QStringLiteral("field%1").arg(i));
    field->setFrame(false);
    field->setMaxLength(3);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(frame::DialogFont());
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    fields_[static_cast<std::size_t>(i)] = field;
    layout->addWidget(field, 1);
    if (i < 3) {
      auto* dot = new QLabel(QStringLiteral("."), this);
      dot->setFont(frame::DialogFont());
      layout->addWidget(dot);
    }
    // Moving the focus fires editingFinished and so reaches Leave. After the last field the focus
    // stays, so Leave is called directly.
    connect(field, &CIpFieldEdit::NextField, this, [this, i] {
      if (i < 3)
        SetFieldFocus(i + 1);
      else
        Leave(i);
    });
    connect(field, &CIpFieldEdit::PreviousField, this, [this, i] {
      if (i > 0) {
        SetFieldFocus(i - 1);
        // Replaces the selection made by SetFieldFocus, so the next Backspace removes one digit
        // and not the whole field.
        Field(i - 1)->setCursorPosition(Field(i - 1)->text().size());
      }
    });
    connect(field, &QLineEdit::editingFinished, this, [this, i] { Leave(i); });
  }
  setFocusProxy(fields_[0]);
}

void CIpAddressCtrl::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::EnabledChange)
    setBackgroundRole(isEnabled() ? QPalette::Base : QPalette::Window);
}

void CIpAddressCtrl::Leave(int field) {
  CIpFieldEdit* edit = Field(field);
  const QString now = edit->text();
  // editingFinished can fire for Enter and again for the loss of focus; the second finds the same
  // text and ends here.
  if (now == entered_[static_cast<std::size_t>(field)]) return;
  entered_[static_cast<std::size_t>(field)] = now;
  if (now.isEmpty()) {
    emit FieldChanged(field, kBlank);
    return;
  }
  const int value = now.toInt();
  const auto i = static_cast<std::size_t>(field);
  const int kept = std::clamp(value, low_[i], high_[i]);
  if (kept != value) {
    edit->setText(QString::number(kept));
    entered_[i] = edit->text();
  }
  // Carries the value before clamping: with a range of 0 to 255, typing 300 shows 255 but reports
  // 300, so a listener can tell it was out of range.
  emit FieldChanged(field, value);
}

bool CIpAddressCtrl::IsBlank() const {
  return FilledCount() == 0;
}

int CIpAddressCtrl::FilledCount() const {
  int n = 0;
  for (const CIpFieldEdit* f : fields_) n += f->text().isEmpty() ? 0 : 1;
  return n;
}

std::array<int, 4> CIpAddressCtrl::Fields() const {
  std::array<int, 4> out{};
  for (std::size_t i = 0; i < 4; ++i)
    out[i] = fields_[i]->text().isEmpty() ? kBlank : fields_[i]->text().toInt();
  return out;
}

void CIpAddressCtrl::SetAddress(const std::array<int, 4>& values) {
  for (std::size_t i = 0; i < 4; ++i) {
    fields_[i]->setText(values[i] == kBlank ? QString() : QString::number(values[i]));
    // Keeps the comparison text in step, so a later Leave does not report a value set by code.
    entered_[i] = fields_[i]->text();
  }
}

void CIpAddressCtrl::ClearAddress() {
  SetAddress({kBlank, kBlank, kBlank, kBlank});
}

void CIpAddressCtrl::SetText(const std::string& dotted) {
  // An all-zero address shows as an empty box, and Text writes blank fields as 0, so it comes back
  // unchanged.
  if (dotted.empty() || dotted == "0.0.0.0") {
    ClearAddress();
    return;
  }
  const QStringList parts = QString::fromStdString(dotted).split(u'.');
  std::array<int, 4> values{0, 0, 0, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    if (i >= static_cast<std::size_t>(parts.size())) break;
    // As the system's conversion does: leading digits, 0 without any; then into 0-255.
    const QString part = parts[static_cast<qsizetype>(i)].trimmed();
    // Nine digits always fit an int. "12ab" gives 12, "abc" gives 0 and "300" gives 255; missing
    // parts stay 0, so "10.1" becomes 10.1.0.0.
    qsizetype n = 0;
    while (n < part.size() && n < 9 && part[n].isDigit() && part[n].unicode() <= u'9') ++n;
    values[i] = std::clamp(n == 0 ? 0 : part.left(n).toInt(), 0, 255);
  }
  SetAddress(values);
}

std::string CIpAddressCtrl::Text() const {
  const std::array<int, 4> f = Fields();
  return QStringLiteral("%1.%2.%3.%4")
      .arg(std::max(f[0], 0))
      .arg(std::max(f[1], 0))
      .arg(std::max(f[2], 0))
      .arg(std::max(f[3], 0))
      .toStdString();
}

// Text already in the field is not checked now, but at the next Leave that finds it changed.
void CIpAddressCtrl::SetFieldRange(int field, int low, int high) {
  low_[static_cast<std::size_t>(field)] = low;
  high_[static_cast<std::size_t>(field)] = high;
}

void CIpAddressCtrl::SetFieldFocus(int field) {
  CIpFieldEdit* edit = Field(field);
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
}

void CIpAddressCtrl::SetPasteRefused(bool refused) {
  for (CIpFieldEdit* f : fields_) f->refuse_paste = refused;
}

}  // namespace tovix::editor
