// Dovra's resources by number: the string table (English), menu 102, accelerator table 3
// and the about box 103. A reader with the tool's resource list beside this file finds
// every number.
#pragma once

#include <string_view>

namespace tovix::dovra {

// String table.
inline constexpr unsigned kIdsAppName = 1;     // window title
inline constexpr unsigned kIdsClassName = 3;   // window class
inline constexpr unsigned kIdsUpdated = 4;     // success line
inline constexpr unsigned kIdsNotUpdated = 5;  // failure line
inline constexpr unsigned kIdsOldDevice = 6;   // the device an earlier build checked
inline constexpr unsigned kIdsInvalidHandle = 7;
inline constexpr unsigned kIdsDevice = 8;  // the device that is opened
// The text of string `id`; empty for a number the table does not have.
std::string_view LoadString(unsigned id);

// Resources and command ids.
inline constexpr int kIdiApp = 101;    // the program's icon
inline constexpr int kIdmMenu = 102;   // menu shown in the command bar
inline constexpr int kIddAbout = 103;  // about box
inline constexpr int kIdAccelerators = 3;
inline constexpr int kIdCommandBar = 1;
inline constexpr int kIdmFileExit = 40002;
inline constexpr int kIdmHelpAbout = 40003;

// Menu 102.
inline constexpr std::string_view kMenuFile = "&File";
inline constexpr std::string_view kMenuFileExit = "E&xit";
inline constexpr std::string_view kMenuHelp = "&Help";
inline constexpr std::string_view kMenuHelpAbout = "&About";

// Dialog 103: 125 x 55 dialog units, "System" 8 points. Positions in dialog units.
struct DialogItem {
  int x, y, width, height;
};
inline constexpr DialogItem kAboutSize{0, 0, 125, 55};
inline constexpr std::string_view kAboutCaption = "About Dovra";
inline constexpr std::string_view kAboutFont = "System";
inline constexpr int kAboutFontPoints = 8;
inline constexpr DialogItem kAboutIcon{11, 17, 20, 20};
inline constexpr DialogItem kAboutVersion{38, 10, 70, 8};
inline constexpr std::string_view kAboutVersionText = "Dovra Version 1.0";
inline constexpr DialogItem kAboutSecondLine{38, 25, 70, 8};
inline constexpr std::string_view kAboutSecondLineText = "Power management";
// The OK button rides in the caption on the device; a desktop window's title bar takes no
// buttons, so it sits in the free corner below the texts.
inline constexpr DialogItem kAboutOk{88, 40, 32, 12};

}  // namespace tovix::dovra
