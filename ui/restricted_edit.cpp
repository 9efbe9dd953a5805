#include "ui/restricted_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QValidator>

#include "appcore/fatal_error.h"
#include "platform/utf8_text.h"
#include "winframe/dialog_builder.h"
#include "winframe/message_box.h"

namespace tovix::ui {

namespace {

std::function<void()>& BeepHook() {
  static std::function<void()> hook;
  return hook;
}

bool IsHexDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
}

bool KeptWhenSet(CRestrictedEdit::Mode mode, QChar c) {
  if (mode == CRestrictedEdit::kHex) return IsHexDigit(c);
  return c.unicode() >= 0x20 && c.unicode() <= 0x7E;
}

// Refuses an edit that would make the text longer than its bytes allow.
class ByteLimit final : public QValidator {
 public:
  ByteLimit(int max_bytes, QObject* parent) : QValidator(parent), max_(max_bytes) {}
  State validate(QString& text, int&) const override {
    return static_cast<int>(frame::AnsiBytes(text).size()) <= max_ ? Acceptable : Invalid;
  }

 private:
  const int max_;
};

bool PrintableCodePoint(char32_t c) {
  return c == U' ' || QChar::isPrint(c);
}

}  // namespace

bool CRestrictedEdit::Allowed(char32_t c, bool typed) const {
  if (utf8_bytes_ > 0 && mode_ != kHex)
    return PrintableCodePoint(c) && (c != U' ' || !typed || mode_ == kPrintableSpace);
  if (c > 0xFFFF) return false;
  const QChar ch(static_cast<char16_t>(c));
  return typed ? TypedAllowed(mode_, ch) : KeptWhenSet(mode_, ch);
}

QString CRestrictedEdit::FilterText(const QString& text) const {
  if (utf8_bytes_ == 0) return Filter(mode_, text);
  QString out;
  for (const char32_t c : text.toUcs4())
    if (Allowed(c, false)) out += QString::fromUcs4(&c, 1);
  // Cut to the bytes allowed, between characters.
  const std::string bytes = frame::AnsiBytes(out);
  const std::size_t keep = platform::Utf8CutPoint(bytes, static_cast<std::size_t>(utf8_bytes_));
  return keep == bytes.size() ? out : frame::AnsiText(bytes.substr(0, keep));
}

void CRestrictedEdit::SetUtf8(int max_bytes) {
  utf8_bytes_ = max_bytes;
  // An escape "\xHH" is four characters for one byte.
  setMaxLength(4 * max_bytes);
  setValidator(new ByteLimit(max_bytes, this));
  setAttribute(Qt::WA_InputMethodEnabled, mode_ != kHex);
}

CRestrictedEdit::CRestrictedEdit(QWidget* parent) : QLineEdit(parent) {
  // The input method would only offer characters the field refuses.
  setAttribute(Qt::WA_InputMethodEnabled, false);
}

void CRestrictedEdit::SetBeepHook(std::function<void()> hook) {
  BeepHook() = std::move(hook);
}

bool CRestrictedEdit::TypedAllowed(Mode mode, QChar c) {
  const char16_t u = c.unicode();
  switch (mode) {
    case kHex:
      return IsHexDigit(c);
    case kPrintableSpace:
      return u >= 0x20 && u <= 0x7E;
    case kPrintable:
    default:
      return u >= 0x21 && u <= 0x7E;
  }
}

QString CRestrictedEdit::Filter(Mode mode, const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text)
    if (KeptWhenSet(mode, c)) out += c;
  return out;
}

void CRestrictedEdit::SetPasswordStyle(bool on) {
  setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
  // The system's mask character: a key of 32 digits still fits its field.
  setStyleSheet(on ? QStringLiteral("lineedit-password-character: 42;") : QString());
}

void CRestrictedEdit::SetText(const QString& text) {
  setText(FilterText(text));
}

bool CRestrictedEdit::ShowsMask() const {
  return masked_ && echoMode() == QLineEdit::Password && !text().isEmpty();
}

void CRestrictedEdit::Unmask() {
  if (ShowsMask()) {
    clear();
    update();
  }
  masked_ = false;
}

void CRestrictedEdit::Beep() {
  if (BeepHook())
    BeepHook()();
  else
    QApplication::beep();
  emit Refused();
}

void CRestrictedEdit::PasteFiltered(QClipboard::Mode mode) {
  if (isReadOnly()) return;
  Unmask();
  const QString clip = QApplication::clipboard()->text(mode);
  const QString kept = FilterText(clip);
  insert(kept);
  // Whatever the edit made of it (length limit), the text is filtered as set text is.
  SetText(text());
}

void CRestrictedEdit::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste)) {
    PasteFiltered();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    Unmask();
    QLineEdit::keyPressEvent(event);
    return;
  }
  const QString typed = event->text();
  if (typed.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    QLineEdit::keyPressEvent(event);  // navigation and shortcuts
    return;
  }
  // A character typed, a control character (backspace and the like) included, ends the mask.
  Unmask();
  bool printable = false;
  for (const char32_t c : typed.toUcs4()) {
    if (c < 0x20 || c == 0x7F) continue;  // control characters pass
    printable = true;
    if (!Allowed(c, true)) {
      Beep();
      event->accept();
      return;
    }
  }
  const QString before = text();
  QLineEdit::keyPressEvent(event);
  // A character the bytes left have no room for is refused as any other.
  if (utf8_bytes_ > 0 && printable && text() == before) Beep();
}

void CRestrictedEdit::inputMethodEvent(QInputMethodEvent* event) {
  // Composed text (the input method, should one be forced open) obeys the typing rule.
  const QString commit = event->commitString();
  if (!commit.isEmpty()) {
    Unmask();
    for (const char32_t c : commit.toUcs4())
      if (!Allowed(c, true)) {
        Beep();
        QInputMethodEvent none;
        QLineEdit::inputMethodEvent(&none);
        return;
      }
  }
  QLineEdit::inputMethodEvent(event);
}

void CRestrictedEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  for (QAction* action : menu->actions()) {
    if (action->objectName() == QLatin1String("edit-paste")) {
      disconnect(action, &QAction::triggered, nullptr, nullptr);
      connect(action, &QAction::triggered, this, [this] { PasteFiltered(); });
    }
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void CRestrictedEdit::dropEvent(QDropEvent* event) {
  // A drop is a paste: filtered the same way.
  if (isReadOnly() || !event->mimeData()->hasText()) {
    event->ignore();
    return;
  }
  Unmask();
  insert(FilterText(event->mimeData()->text()));
  event->acceptProposedAction();
}

void CRestrictedEdit::mouseReleaseEvent(QMouseEvent* event) {
  // Where the system has a primary selection (X11), the middle button pastes it.
  if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
    deselect();
    PasteFiltered(QClipboard::Selection);
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

bool CRestrictedEdit::event(QEvent* event) {
  try {
    return QLineEdit::event(event);
  } catch (...) {
    frame::ShowFatalErrorOnce(window(), app::FatalCodeOf(std::current_exception()));
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
    return true;
  }
}

}  // namespace tovix::ui
