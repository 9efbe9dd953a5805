// Help's pages, opened in the desktop's browser through xdg-open; where that is missing or
// fails (no browser, no handler for local pages), in a window of the program's own, so that
// Help never silently does nothing.
#pragma once

#include <QProcess>
#include <QString>
#include <QTextBrowser>

namespace tovix::app {

// The help folder: beside the program in the build tree (<program>.help), else the
// installed data folder under the program's prefix (share/tovix/help). When neither holds
// the pages, the one the program's layout calls for, for the message that names it.
QString HelpFolder(const QString& program_file);

// The topic in the language of the string set in use: ja/index.html for Japanese when the
// folder has it, else index.html.
QString HelpTopic(const QString& folder);

// Starts `opener` (xdg-open unless a test names another) on the page, without waiting; when
// it cannot be started or ends with a failure, shows the page in the help window. The
// process deletes itself once its end is handled.
QProcess* OpenHelpPage(const QString& page, const QString& opener = QStringLiteral("xdg-open"));

// The program's own help viewer: one window, reused, titled by the page's title.
class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  static HelpWindow* Show(const QString& page);
  // The open window, or null.
  static HelpWindow* Current();
  QTextBrowser* browser() const { return browser_; }

 private:
  HelpWindow();
  QTextBrowser* browser_;
};

}  // namespace tovix::app
