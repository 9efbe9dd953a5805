/*
 * Locates the help pages and opens one with an external program, falling back to a window of its
 * own when that program cannot start or ends badly. HelpFolder's result feeds HelpTopic, which
 * picks the page by language. The fallback runs from the process's signals, so it needs a running
 * event loop. At most one help window is kept, and it is reused for later pages.
 */
#include "app/help_window.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QUrl>
#include <QVBoxLayout>

#include "resources/artwork.h"
#include "resources/string_table.h"
#include "tovix_version.h"

namespace tovix::app {

namespace {

// The window deletes itself on closing, which turns this pointer null, so the next Show builds a
// new one.
QPointer<HelpWindow>& Window() {
  static QPointer<HelpWindow> window;
  return window;
}

}  // namespace

QString HelpFolder(const QString& program_file) {
  const QFileInfo program(program_file);
  // Only the last suffix is dropped: client.bin looks for client.help in its own folder. This
  // folder wins when both contain an index page.
  const QString beside = program.absolutePath() + "/" + program.completeBaseName() + ".help";
  const QString installed =
      QDir::cleanPath(program.absolutePath() + "/" TOVIX_DATA_FROM_BIN "/help");
  if (QFileInfo::exists(beside + "/index.html")) return beside;
  if (QFileInfo::exists(installed + "/index.html")) return installed;
  // A program in a bin/ folder is an installed one.
  return program.absoluteDir().dirName() == "bin" ? installed : beside;
}

// The Japanese page is chosen only if it exists. The general one is returned unchecked.
QString HelpTopic(const QString& folder) {
  if (resources::CurrentLanguage() == resources::Language::kJapanese &&
      QFileInfo::exists(folder + "/ja/index.html"))
    return folder + "/ja/index.html";
  return folder + "/index.html";
}

QProcess* OpenHelpPage(const QString& page, const QString& opener) {
  // Owned by nobody until it ends: a browser that xdg-open runs in the foreground must
  // outlive the program's exit, which destroying the QProcess would prevent.
  auto* process = new QProcess;
  process->setProgram(opener);
  process->setArguments({QUrl::fromLocalFile(page).toString()});
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  // The opener gets no input from the program's terminal, while its output still appears there.
  process->setStandardInputFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, page](QProcess::ProcessError error) {
                     // Only a failed start is handled here, because finished does not follow it. A
                     // crash is followed by finished, which shows the page and deletes the process
                     // itself.
                     if (error != QProcess::FailedToStart) return;
                     HelpWindow::Show(page);
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::finished, process,
                   [process, page](int code, QProcess::ExitStatus status) {
                     if (status != QProcess::NormalExit || code != 0) HelpWindow::Show(page);
                     process->deleteLater();
                   });
  // Started only after both handlers are connected, so an early failure is not missed. The
  // returned pointer is valid only until the process has ended and been deleted.
  process->start();
  return process;
}

HelpWindow::HelpWindow() : browser_(new QTextBrowser(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  browser_->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  setWindowIcon(resources::LoadIcon(resources::kIconApplication));
  resize(760, 620);
  // Runs for each page the reader moves to, so the title follows the links.
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Wavorin") : title);
  });
}

HelpWindow* HelpWindow::Show(const QString& page) {
  QPointer<HelpWindow>& window = Window();
  if (window == nullptr) window = new HelpWindow;
  window->browser_->setSource(QUrl::fromLocalFile(page));
  window->show();
  // A window that is already open may lie behind others, and show alone would not bring it
  // forward.
  window->raise();
  window->activateWindow();
  return window;
}

// Null when no help window is open.
HelpWindow* HelpWindow::Current() {
  return Window();
}

}  // namespace tovix::app
