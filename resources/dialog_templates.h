// Dialog resources by number: size in dialog units, and the controls the template itself
// holds (texts come from the string table by dialog and key). The classes that own a
// dialog build its widgets from here, each named by its control id.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

namespace tovix::resources {

enum class ControlKind {
  kGroupBox,
  kText,        // static text, left-aligned
  kTextRight,   // static text, right-aligned
  kTextCentre,  // static text, centred
  kRadioButton,
  kIcon,
  kAnimation,
  kPushButton,
  kCheckBox,
  kDefPushButton,  // the dialog's default button
  kEdit,           // single-line edit
  kComboBox,       // drop-down list
  kCustom,         // a control the dialog's class makes itself (restricted edit, lists, ...)
};

struct ControlTemplate {
  int id;       // 0xFFFF for a static without an id
  QString key;  // string-table key of its text: the id, "S<n>", or empty for none
  ControlKind kind;
  QRect rect;  // dialog units
  bool visible = true;
  bool disabled = false;
  int buddy = 0;    // a label: the id of the field it names (0 none)
  char access = 0;  // the letter of its access key (Alt+letter), 0 for none
};

struct DialogTemplate {
  int id = 0;
  QSize size;  // dialog units
  std::vector<ControlTemplate> controls;
};

inline constexpr int kStaticId = 0xFFFF;

inline constexpr int kDialogGeneral = 129;
inline constexpr int kDialogNetwork = 130;
inline constexpr int kDialogOptions = 132;
inline constexpr int kDialogDisplayMode = 133;
inline constexpr int kDialogGraph = 135;
inline constexpr int kDialogIndoorWarning = 156;
inline constexpr int kDialogAddKind = 160;
inline constexpr int kDialogBusy = 146;
inline constexpr int kDialogBasicSetting = 131;
inline constexpr int kDialogIpSetting = 153;
inline constexpr int kDialogEncryption = 154;
inline constexpr int kDialogGroup = 159;

// The template of dialog `id`; an empty one (id 0) when there is none.
const DialogTemplate& Dialog(int id);

}  // namespace tovix::resources
