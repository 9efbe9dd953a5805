// The program's icons and its animation clip, drawn for this project in code so that they
// are crisp at every size the tray, the window and a scaled display ask for.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

namespace tovix::resources {

inline constexpr int kIconApplication = 128;
inline constexpr int kIconNoLink = 141;        // kSignalNoLink
inline constexpr int kIconNotInstalled = 142;  // kSignalOff
inline constexpr int kClipBusy = 147;          // the busy animation's AVI resource
inline constexpr int kBitmapVersion = 144;     // the version dialog's picture

// The Network page's list images, 12 x 12 (24 at 200 %), on a transparent background.
inline constexpr int kIconGroup = 157;       // a folder: a group
inline constexpr int kIconEmpty = 159;       // nothing: a profile or network not in use
inline constexpr int kIconInUse = 181;       // a check mark: the profile or network in use
inline constexpr int kIconGroupInUse = 182;  // a folder with a check mark: the group in use
inline constexpr int kListIconSize = 12;     // at 100 %
// The list headers' sort indicators, 8 x 8 at 100 %: raised triangles pointing up
// (ascending) and down. The face-coloured background is already taken out (transparent),
// so they sit on whatever colour the header has.
inline constexpr int kBitmapSortUp = 186;
inline constexpr int kBitmapSortDown = 187;
inline constexpr int kSortArrowSize = 8;

// The four sets of signal icons: which network kind and band the link is on.
enum class SignalSet { kInfrastructure, kPeerToPeer, kInfrastructureB, kPeerToPeerB };
// The signal levels the tray and the General page show (adapter::RssiLevel gives 1-5).
inline constexpr int kSignalNoLink = 0;
inline constexpr int kSignalWeakest = 1;
inline constexpr int kSignalStrongest = 5;
inline constexpr int kSignalOff = 6;  // not installed or radio off
// The icon resource of signal `level` in `set`; 0 for a level outside kSignalNoLink-kSignalOff.
int SignalIconResource(int level, SignalSet set);

// Icon resource `id` at `size` pixels square; a null pixmap for an id that has none.
QPixmap IconPixmap(int id, int size);
// Bitmap resource `id` (the version dialog's picture, the sort indicators) at `scale`;
// null for an unknown id.
QPixmap BitmapPixmap(int id, qreal scale = 1.0);
// The icon offered in the sizes a window, a tray and a taskbar use (each painted when first
// asked for, any other size too); a list image with its 12 px and 24 px renditions.
QIcon LoadIcon(int id);

// The clip's frames, painted on a transparent background.
int ClipFrameCount(int clip);
int ClipFramePeriodMs(int clip);
QSize ClipFrameSize(int clip);  // at 100 %
QImage ClipFrame(int clip, int frame, qreal scale = 1.0);

}  // namespace tovix::resources
