/*
 * Turns raw number text into comma-grouped text and puts it into a QLabel. Each write through the
 * control runs the formatter first, inside a try block. An exception there leads to a report that
 * shows a box, runs the caller's hook and ends the process, so the setter does not return after a
 * failure.
 */
#include "pages/number_label.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "appcore/fatal_error.h"
#include "winframe/message_box.h"

namespace tovix::pages {

QString FormatNumberText(const QString& text) {
  if (text.isEmpty()) return text;
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin] == u' ') ++begin;
  while (end > begin && text[end - 1] == u' ') --end;
  const QString trimmed = text.mid(begin, end - begin);
  if (trimmed.contains(u',')) return trimmed;

  const bool negative = trimmed.startsWith(u'-');
  qsizetype first = 0;
  while (first < trimmed.size() &&
         (trimmed[first] == u'+' || trimmed[first] == u'-' || trimmed[first] == u'0'))
    ++first;
  QString digits = trimmed.mid(first);
  if (digits.isEmpty()) digits = QStringLiteral("0");
  for (const QChar c : digits)
    if (c < u'0' || c > u'9') return {};

  QString result;
  result.reserve(digits.size() + digits.size() / 3 + 1);
  if (negative) result += u'-';
  // The first group takes the digits left over from groups of three, or a full three when none are
  // left over. "1234567" has 7 digits, 7 % 3 gives 1, so "1" is followed by ",234" and ",567";
  // "123456" starts with "123".
  const qsizetype lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  result += digits.left(lead);
  for (qsizetype i = lead; i < digits.size(); i += 3) {
    result += u',';
    result += QStringView(digits).mid(i, 3);
  }
  return result;
}

CNumberLabel::CNumberLabel(QWidget* parent, std::function<void()> before_exit)
    : QLabel(parent), before_exit_(std::move(before_exit)) {}

void CNumberLabel::setText(const QString& text) {
  try {
    QLabel::setText(FormatNumberText(text));
  } catch (...) {
    ReportFatalError(app::FatalCodeOf(std::current_exception()));
  }
}

void CNumberLabel::ReportFatalError(int code) {
  frame::ShowFatalErrorOnce(window(), code);
  if (before_exit_) before_exit_();
  // At once: no destructors run behind a control that has just failed.
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace tovix::pages
