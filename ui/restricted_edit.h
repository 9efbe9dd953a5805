// `CRestrictedEdit`: an edit for network names, keys and passwords, which hold single-byte
// characters only. A character typed that the mode does not allow (a double-byte one
// included) beeps and changes nothing; text set or pasted keeps only the allowed
// single-byte characters. A secret filled from the store shows as a mask; the first key
// typed empties it, so a new key is never appended to a hidden old one.
#pragma once

#include <QClipboard>
#include <QLineEdit>
#include <functional>

namespace tovix::ui {

class CRestrictedEdit : public QLineEdit {
  Q_OBJECT

 public:
  enum Mode {
    kPrintable = 0,       // typed: 0x21-0x7E; set or pasted: 0x20-0x7E
    kHex = 1,             // hexadecimal digits
    kPrintableSpace = 2,  // 0x20-0x7E
  };

  explicit CRestrictedEdit(QWidget* parent = nullptr);

  Mode mode() const { return mode_; }
  void SetMode(Mode mode) { mode_ = mode; }
  // A UTF-8 machine's names: the printable modes take any printable character (the input
  // method too), and `max_bytes` bounds the text's bytes, never cutting a character.
  void SetUtf8(int max_bytes);

  // Password style: the text shows as a mask, and copying it out is refused.
  void SetPasswordStyle(bool on);
  // The text, filtered by the mode (the data exchange of the dialogs goes through here).
  void SetText(const QString& text);
  // A password-style field still showing the text it was filled with (a stored secret):
  // the first key typed, Delete or a paste empties it.
  bool ShowsMask() const;

  // The rules of the modes, for a character typed and for text set or pasted.
  static bool TypedAllowed(Mode mode, QChar c);
  static QString Filter(Mode mode, const QString& text);

  // Tests: called instead of the system's beep.
  static void SetBeepHook(std::function<void()> hook);

  // Paste with the mode's filter (Ctrl+V, Shift+Insert and the context menu come here, and
  // the middle button with the X11 primary selection).
  void PasteFiltered(QClipboard::Mode mode = QClipboard::Clipboard);

 signals:
  // A character was refused (after the beep).
  void Refused();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Beep();
  // The first edit of a masked secret empties it.
  void Unmask();

  // The mode's rule for one character; a UTF-8 field's for the printable modes.
  bool Allowed(char32_t c, bool typed) const;
  QString FilterText(const QString& text) const;

  Mode mode_ = kPrintable;
  bool masked_ = true;
  int utf8_bytes_ = 0;  // 0: single-byte characters only
};

}  // namespace tovix::ui
