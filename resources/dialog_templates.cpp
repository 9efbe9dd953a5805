#include "resources/dialog_templates.h"

namespace tovix::resources {

namespace {

using K = ControlKind;

ControlTemplate Static(int n, K kind, QRect rect) {
  return {kStaticId, QStringLiteral("S%1").arg(n), kind, rect};
}
ControlTemplate Control(int id, K kind, QRect rect, bool with_text = true) {
  return {id, with_text ? QString::number(id) : QString(), kind, rect};
}

DialogTemplate General() {
  DialogTemplate d{kDialogGeneral, {263, 178}, {}};
  auto& c = d.controls;
  c.push_back(Static(1, K::kGroupBox, {6, 3, 251, 27}));
  c.push_back(Static(2, K::kText, {16, 15, 90, 9}));
  c.push_back({1029, "1029", K::kRadioButton, {120, 14, 50, 10}, true, true});
  c.push_back({1030, "1030", K::kRadioButton, {178, 14, 50, 10}, true, true});

  c.push_back(Control(1031, K::kGroupBox, {6, 34, 251, 60}));
  c.push_back(Control(1032, K::kText, {16, 48, 70, 9}));
  c.push_back(Control(1033, K::kText, {92, 48, 22, 9}));
  c.push_back(Control(1048, K::kText, {114, 48, 36, 9}, false));
  c.push_back(Control(1034, K::kText, {152, 48, 22, 9}));
  c.push_back(Control(1049, K::kText, {174, 48, 36, 9}, false));
  c.push_back(Control(1035, K::kText, {16, 62, 70, 9}));
  c.push_back(Control(1050, K::kText, {92, 62, 110, 9}, false));
  c.push_back(Control(1036, K::kText, {16, 76, 74, 9}));
  c.push_back(Control(1051, K::kText, {92, 76, 40, 9}, false));
  c.push_back(Control(1064, K::kIcon, {218, 52, 22, 22}, false));

  c.push_back(Control(1040, K::kGroupBox, {6, 98, 251, 72}));
  c.push_back(Control(1041, K::kText, {16, 111, 86, 9}));
  c.push_back(Control(1052, K::kText, {106, 111, 146, 9}, false));
  c.push_back(Control(1042, K::kText, {16, 122, 86, 9}));
  c.push_back(Control(1053, K::kText, {106, 122, 146, 9}, false));
  c.push_back(Control(1043, K::kText, {16, 133, 86, 9}));
  c.push_back(Control(1054, K::kText, {106, 133, 146, 9}, false));
  c.push_back(Control(1044, K::kText, {16, 144, 86, 9}));
  c.push_back(Control(1055, K::kText, {106, 144, 146, 9}, false));
  c.push_back(Control(1045, K::kText, {16, 155, 86, 9}));
  c.push_back(Control(1046, K::kText, {106, 155, 22, 9}));
  c.push_back(Control(1056, K::kTextRight, {126, 155, 48, 9}, false));
  c.push_back(Control(1047, K::kText, {180, 155, 22, 9}));
  c.push_back(Control(1057, K::kTextRight, {200, 155, 48, 9}, false));

  // Invisible: the page's width reference and the regulatory-domain text.
  c.push_back({1169, {}, K::kText, {0, 170, 263, 8}, false});
  c.push_back({1187, {}, K::kText, {6, 170, 100, 8}, false});
  return d;
}

DialogTemplate Network() {
  // The two lists (1006 at 6,30 and 1007 at 6,120) are the page's own coloured lists.
  DialogTemplate d{kDialogNetwork, {335, 193}, {}};
  auto& c = d.controls;
  c.push_back(Static(1, K::kText, {9, 11, 120, 9}));
  c.push_back(Control(1190, K::kText, {9, 20, 317, 9}, false));
  c.push_back(Control(1012, K::kPushButton, {230, 2, 98, 14}));
  c.push_back(Control(1014, K::kPushButton, {6, 93, 64, 14}));
  c.push_back({1132, "1132", K::kPushButton, {238, 94, 44, 14}, false});
  c.push_back(Control(1013, K::kPushButton, {285, 94, 43, 14}));
  c.push_back(Static(2, K::kText, {9, 111, 120, 9}));
  c.push_back(Control(1008, K::kPushButton, {6, 171, 48, 14}));
  c.push_back(Control(1009, K::kPushButton, {57, 171, 48, 14}));
  c.push_back(Control(1010, K::kPushButton, {108, 171, 48, 14}));
  c.push_back(Control(1015, K::kPushButton, {285, 171, 43, 14}));
  c.push_back({1171, {}, K::kText, {0, 185, 335, 8}, false});  // "DUMMY": the width
  return d;
}

DialogTemplate DisplayMode() {
  DialogTemplate d{kDialogDisplayMode, {177, 93}, {}};
  auto& c = d.controls;
  c.push_back(Static(1, K::kGroupBox, {7, 6, 163, 62}));
  c.push_back(Control(1038, K::kRadioButton, {16, 20, 150, 10}));
  c.push_back(Control(1039, K::kRadioButton, {16, 35, 150, 10}));
  c.push_back(Control(1012, K::kRadioButton, {16, 50, 150, 10}));
  c.push_back(Control(1, K::kDefPushButton, {63, 73, 50, 14}));
  return d;
}

DialogTemplate Options() {
  DialogTemplate d{kDialogOptions, {263, 178}, {}};
  auto& c = d.controls;
  c.push_back(Control(1125, K::kGroupBox, {6, 4, 252, 96}));
  c.push_back(Control(1183, K::kText, {10, 16, 244, 18}));
  // The interval row, the check boxes and the button come with the page's behaviour.
  c.push_back({1173, {}, K::kText, {0, 170, 262, 8}, false});  // "DUMMY": the width
  return d;
}

DialogTemplate IndoorWarning() {
  DialogTemplate d{kDialogIndoorWarning, {230, 92}, {}};
  auto& c = d.controls;
  c.push_back(Static(1, K::kText, {12, 10, 206, 30}));
  c.push_back(Control(1182, K::kCheckBox, {12, 46, 206, 10}));
  c.push_back(Control(1, K::kDefPushButton, {58, 70, 50, 14}));
  c.push_back(Control(2, K::kPushButton, {122, 70, 50, 14}));
  return d;
}

DialogTemplate AddKind() {
  DialogTemplate d{kDialogAddKind, {170, 84}, {}};
  auto& c = d.controls;
  c.push_back(Static(1, K::kGroupBox, {7, 6, 156, 46}));
  c.push_back(Control(1038, K::kRadioButton, {16, 19, 140, 10}));
  c.push_back(Control(1039, K::kRadioButton, {16, 34, 140, 10}));
  c.push_back(Control(1, K::kDefPushButton, {28, 62, 50, 14}));
  c.push_back(Control(2, K::kPushButton, {92, 62, 50, 14}));
  return d;
}

DialogTemplate Busy() {
  DialogTemplate d{kDialogBusy, {150, 50}, {}};
  d.controls.push_back({1133, {}, K::kAnimation, {8, 4, 134, 30}});
  d.controls.push_back({1135, {}, K::kTextCentre, {4, 37, 142, 10}});
  return d;
}

}  // namespace

const DialogTemplate& Dialog(int id) {
  static const DialogTemplate dialogs[] = {General(), Network(), Options(), DisplayMode(),
                                                IndoorWarning(), AddKind(),   Busy()};
  static const DialogTemplate none;
  for (const auto& d : dialogs)
    if (d.id == id) return d;
  return none;
}

}  // namespace tovix::resources
