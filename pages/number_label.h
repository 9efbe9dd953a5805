// The number label control: a static text that shows a count with thousands separators.
// Every text it is given is reformatted before it is stored, so a page writes the raw
// "%u" text (or the blank text) and the control shows "1,234" (or "0").
#pragma once

#include <QLabel>
#include <functional>

namespace tovix::pages {

// The control's reformatting: spaces trimmed at both ends; a text holding ',' kept as it
// is; a leading '+' dropped and a leading '-' kept; leading signs and zeros removed ("0"
// when nothing remains); the digits grouped by three with ','. A text that is not a
// number gives the empty text.
QString FormatNumberText(const QString& text);

class CNumberLabel : public QLabel {
 public:
  // `before_exit` runs after the fatal-error box, before the process ends (the page
  // removes the notification icon there).
  explicit CNumberLabel(QWidget* parent, std::function<void()> before_exit = {});

  // Hides QLabel::setText: only texts written through this class are reformatted.
  void setText(const QString& text);

 private:
  // This control's variant of the fatal-error report: the process ends at once.
  [[noreturn]] void ReportFatalError(int code);

  std::function<void()> before_exit_;
};

}  // namespace tovix::pages
