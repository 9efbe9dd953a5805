// `CIpAddressCtrl`: the IP address control of the IP page: four number fields between
// dots. A field holds up to three digits or is blank; '.' or a third digit moves on to the
// next field. Leaving a field reports it (`FieldChanged`) after its value was brought into
// the field's range. Pasting into the fields can be refused (the page does so while open).
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <array>

namespace tovix::editor {

class CIpFieldEdit : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;
  bool refuse_paste = false;

 signals:
  void NextField();
  void PreviousField();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class CIpAddressCtrl : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kBlank = -1;

  explicit CIpAddressCtrl(QWidget* parent = nullptr);

  bool IsBlank() const;
  int FilledCount() const;
  // The four fields, kBlank for an empty one.
  std::array<int, 4> Fields() const;
  void SetAddress(const std::array<int, 4>& fields);
  void ClearAddress();
  // A dotted text ("" and "0.0.0.0" leave the control blank); parts are read as decimal.
  void SetText(const std::string& dotted);
  // "%d.%d.%d.%d" of the fields.
  std::string Text() const;
  void SetFieldRange(int field, int low, int high);
  // The focus into `field` with its text selected.
  void SetFieldFocus(int field);
  void SetPasteRefused(bool refused);
  CIpFieldEdit* Field(int field) const { return fields_[static_cast<std::size_t>(field)]; }

 signals:
  // `value` as the user left it (before it was brought into range); kBlank for blank.
  void FieldChanged(int field, int value);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void Leave(int field);

  std::array<CIpFieldEdit*, 4> fields_{};
  std::array<QString, 4> entered_;  // each field's text when the user entered it
  std::array<int, 4> low_{0, 0, 0, 0};
  std::array<int, 4> high_{255, 255, 255, 255};
};

}  // namespace tovix::editor
