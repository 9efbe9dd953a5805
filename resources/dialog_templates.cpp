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
  DialogTemplate d{kDialogNetwork, {263, 178}, {}};
  d.controls.push_back(Static(1, K::kGroupBox, {6, 3, 251, 84}));
  d.controls.push_back(Static(2, K::kGroupBox, {6, 91, 251, 83}));
  d.controls.push_back({1171, {}, K::kText, {0, 170, 263, 8}, false});  // "DUMMY"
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

DialogTemplate Busy() {
  DialogTemplate d{kDialogBusy, {150, 50}, {}};
  d.controls.push_back({1133, {}, K::kAnimation, {8, 4, 134, 30}});
  d.controls.push_back({1135, {}, K::kTextCentre, {4, 37, 142, 10}});
  return d;
}

}  // namespace

const DialogTemplate& Dialog(int id) {
  static const DialogTemplate dialogs[] = {General(), Network(), Options(), Busy()};
  static const DialogTemplate none;
  for (const auto& d : dialogs)
    if (d.id == id) return d;
  return none;
}

}  // namespace tovix::resources
