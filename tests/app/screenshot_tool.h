// What the screenshot tools share: the offscreen platform unless another is asked for, the
// output folder from the command line, and each picture saved under its name.
#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>
#include <cstdio>
#include <optional>

namespace tovix::testing {

// Before the application object: the offscreen platform unless QT_QPA_PLATFORM names one.
inline void UseOffscreenByDefault() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The output folder, the first argument; without it the usage line is printed.
inline std::optional<QDir> OutputFolder(int argc, char** argv, const char* more_usage = "") {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR%s\n", argv[0], more_usage);
    return std::nullopt;
  }
  return QDir(QString::fromLocal8Bit(argv[1]));
}

// Saves `picture` as OUT/NAME.png and prints the path.
inline bool SaveScreenshot(const QPixmap& picture, const QDir& out, const QString& name) {
  const QString path = out.filePath(name + ".png");
  if (!picture.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace tovix::testing
