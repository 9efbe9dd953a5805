// The program's icons and its animation clip, drawn for this project in code so that they
// are crisp at every size the tray, the window and a scaled display ask for.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

namespace tovix::resources {

inline constexpr int kIconApplication = 128;
inline constexpr int kIconNoLink = 141;        // signal level 0
inline constexpr int kIconNotInstalled = 142;  // level 6: not installed or radio off
inline constexpr int kClipBusy = 147;          // the busy animation's AVI resource

// Icon resource `id` at `size` pixels square; a null pixmap for an id that has none.
QPixmap IconPixmap(int id, int size);
// The icon with the sizes a window, a tray and a taskbar use.
QIcon LoadIcon(int id);

// The clip's frames, painted on a transparent background.
int ClipFrameCount(int clip);
int ClipFramePeriodMs(int clip);
QSize ClipFrameSize(int clip);  // at 100 %
QImage ClipFrame(int clip, int frame, qreal scale = 1.0);

}  // namespace tovix::resources
