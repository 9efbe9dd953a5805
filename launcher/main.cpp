// pallow ("Wavorin Silent Installer", pallow Application 1.0.0.1): runs the card's installer
// from the current folder silently and waits for it. No window and no options.
#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "launcher/launcher.h"

int main(int, char** argv) {
  namespace launcher = tovix::launcher;
  const bool display = launcher::HasDisplay(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                                            std::getenv("WAYLAND_DISPLAY"));
  // Qt starts only when there is a message to show. It gets no arguments of ours: the
  // launcher has no options, and "-platform offscreen" would hide the box it waits on.
  int qt_argc = 1;
  std::optional<QApplication> app;
  return launcher::Launch([&](std::string_view message) {
    // Standard error always: a box on a display that has gone away must not lose the message.
    std::cerr << "pallow: " << message << std::endl;
    if (!display) return;
    if (!app) {
      app.emplace(qt_argc, argv);
      QApplication::setApplicationName("pallow");
      QApplication::setApplicationVersion("1.0.0.1");
    }
    QMessageBox box(QMessageBox::NoIcon, "pallow",
                    QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())),
                    QMessageBox::Ok);
    box.exec();
  });
}
