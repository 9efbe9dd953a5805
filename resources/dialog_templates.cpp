/*
 * Holds the layouts of the dialogs as plain data. One function per dialog fills a DialogTemplate
 * with ids, text keys and rectangles in dialog units; Dialog() gathers the results in a table on
 * its first call and searches it by id. The small helpers at the top make single entries and can
 * be nested, as in Keyed(Label(...), 'T'). No widget is made and no text is fetched here: an entry
 * only says which key its text has.
 */
#include "resources/dialog_templates.h"

namespace tovix::resources {

namespace {

using K = ControlKind;

// Statics share the id 0xFFFF, so the text key alone tells them apart: Static(2, ...) gets "S2".
// The number must therefore be unique within its dialog, or two statics would show the same text.
ControlTemplate Static(int n, K kind, QRect rect) {
  return {kStaticId, QStringLiteral("S%1").arg(n), kind, rect};
}
// The last argument is about the text, not the visibility: false leaves the key empty and the
// control still starts visible. A builder has to test for an empty key before it asks DialogText,
// which takes one as a request for the dialog's caption.
ControlTemplate Control(int id, K kind, QRect rect, bool with_text = true) {
  return {id, with_text ? QString::number(id) : QString(), kind, rect};
}

// `c` with the access key `letter`.
ControlTemplate Keyed(ControlTemplate c, char letter) {
  // `c` is a copy, so this can wrap the result of any other helper. Nothing checks for duplicates;
  // within each dialog below the letters differ.
  c.access = letter;
  return c;
}

// The buddy is a bare number that is not looked up here, so a label may come before the field it
// names, as it does throughout.
ControlTemplate Label(int id, QRect rect, int buddy) {
  ControlTemplate c = Control(id, K::kText, rect);
  c.buddy = buddy;
  return c;
}
// For a label without an id of its own: its text is found by "S<n>", its field by the buddy's id.
ControlTemplate StaticLabel(int n, QRect rect, int buddy) {
  ControlTemplate c = Static(n, K::kText, rect);
  c.buddy = buddy;
  return c;
}

DialogTemplate General() {
  DialogTemplate d{kDialogGeneral, {263, 178}, {}};
  auto& c = d.controls;
  c.push_back(Static(1, K::kGroupBox, {6, 3, 251, 27}));
  c.push_back(Static(2, K::kText, {16, 15, 90, 9}));
  // Written out because no helper sets `disabled`, the last flag: the two radio buttons are
  // visible but start disabled.
  c.push_back(Keyed({1029, "1029", K::kRadioButton, {120, 14, 50, 10}, true, true}, 'N'));
  c.push_back(Keyed({1030, "1030", K::kRadioButton, {178, 14, 50, 10}, true, true}, 'F'));

  c.push_back(Control(1031, K::kGroupBox, {6, 34, 251, 60}));
  c.push_back(Control(1032, K::kText, {16, 48, 70, 9}));
  c.push_back(Control(1033, K::kText, {92, 48, 22, 9}));
  // A value, so it has no text key. It starts where its caption ends: 1033 runs from 92 to 92 + 22
  // = 114. The pair 1034 and 1049 meets at 174 in the same way.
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
  // Right-aligned, so the two values of this row end at fixed columns: 126 + 48 = 174 and 200 + 48
  // = 248.
  c.push_back(Control(1056, K::kTextRight, {126, 155, 48, 9}, false));
  c.push_back(Control(1047, K::kText, {180, 155, 22, 9}));
  c.push_back(Control(1057, K::kTextRight, {200, 155, 48, 9}, false));

  // Invisible: the page's width reference and the regulatory-domain text.
  c.push_back({1169, {}, K::kText, {0, 170, 263, 8}, false});
  // Lies over 1169, in the strip below the last group box, which ends at 98 + 72 = 170. The
  // overlap matters only if both are ever shown.
  c.push_back({1187, {}, K::kText, {6, 170, 100, 8}, false});
  return d;
}

// A search of these controls finds neither 1006 nor 1007, so the page has to supply both lists and
// their places. The buttons leave the room for them: from y 30 to the button row at 93, and from
// 120 to the row at 171.
DialogTemplate Network() {
  // The two lists (1006 at 6,30 and 1007 at 6,120) are the page's own coloured lists.
  DialogTemplate d{kDialogNetwork, {335, 193}, {}};
  auto& c = d.controls;
  c.push_back(Static(1, K::kText, {9, 11, 120, 9}));
  c.push_back(Control(1190, K::kText, {9, 20, 317, 9}, false));
  c.push_back(Keyed(Control(1012, K::kPushButton, {230, 2, 98, 14}), 'N'));
  c.push_back(Keyed(Control(1014, K::kPushButton, {6, 93, 64, 14}), 'P'));
  // Hidden at first, but with its text and a place of its own: it ends at 238 + 44 = 282, 3 units
  // before 1013, so showing it covers no other button.
  c.push_back({1132, "1132", K::kPushButton, {238, 94, 44, 14}, false});
  c.push_back(Keyed(Control(1013, K::kPushButton, {285, 94, 43, 14}), 'S'));
  c.push_back(Static(2, K::kText, {9, 111, 120, 9}));
  c.push_back(Keyed(Control(1008, K::kPushButton, {6, 171, 48, 14}), 'A'));
  c.push_back(Keyed(Control(1009, K::kPushButton, {57, 171, 48, 14}), 'D'));
  c.push_back(Keyed(Control(1010, K::kPushButton, {108, 171, 48, 14}), 'M'));
  c.push_back(Keyed(Control(1015, K::kPushButton, {285, 171, 43, 14}), 'C'));
  c.push_back({1171, {}, K::kText, {0, 185, 335, 8}, false});  // "DUMMY": the width
  return d;
}

DialogTemplate DisplayMode() {
  DialogTemplate d{kDialogDisplayMode, {177, 93}, {}};
  auto& c = d.controls;
  c.push_back(Static(1, K::kGroupBox, {7, 6, 163, 62}));
  c.push_back(Control(1038, K::kRadioButton, {16, 20, 150, 10}));
  c.push_back(Control(1039, K::kRadioButton, {16, 35, 150, 10}));
  // Ids are unique only within a dialog: 1012 is a radio button here and a push button on the
  // Network page. The texts stay apart because their keys include the dialog, "D133.1012" against
  // "D130.1012".
  c.push_back(Control(1012, K::kRadioButton, {16, 50, 150, 10}));
  c.push_back(Control(1, K::kDefPushButton, {63, 73, 50, 14}));
  return d;
}

DialogTemplate Options() {
  DialogTemplate d{kDialogOptions, {263, 178}, {}};
  auto& c = d.controls;
  c.push_back(Control(1125, K::kGroupBox, {6, 4, 252, 96}));
  c.push_back(Control(1183, K::kText, {10, 16, 244, 18}));
  // The tick labels, each centred over its slider position. The row sits 8 units further
  // right than the original layout, so that "Interval Time" is not cut in this font.
  const int ticks[] = {1068, 1069, 1080, 1081, 1070, 1082, 1083, 1071};
  // Position i is at x = 90 + 15 * i, and a label 14 wide starts 7 to its left: x 83 for i = 0, x
  // 188 for i = 7. The step of 15 leaves one unit between neighbours. The first position is 4
  // units inside slider 1066, which starts at 86, so the two must be moved together.
  for (int i = 0; i < 8; ++i)
    c.push_back(Control(ticks[i], K::kTextCentre, {90 + 15 * i - 7, 38, 14, 8}));
  c.push_back(Control(1072, K::kText, {209, 38, 16, 8}));
  c.push_back(Keyed(Label(1126, {12, 51, 54, 9}, 1066), 'T'));
  // Right-aligned and ending at 66 + 10 = 76, one unit before text 1128, so that the two read as
  // one.
  c.push_back(Control(1078, K::kTextRight, {66, 52, 10, 8}, false));
  c.push_back(Control(1128, K::kText, {77, 52, 8, 8}));
  c.push_back(Control(1066, K::kCustom, {86, 50, 120, 22}, false));  // the interval slider
  c.push_back(Keyed(Control(1037, K::kPushButton, {208, 78, 44, 15}), 'E'));
  // The three check boxes are 20 high, against 10 in the other dialogs, which leaves room for a
  // caption of two lines.
  c.push_back(Keyed(Control(1174, K::kCheckBox, {6, 104, 248, 20}), 'I'));
  c.push_back(Keyed(Control(1184, K::kCheckBox, {6, 126, 248, 20}), 'G'));
  c.push_back(Keyed(Control(1181, K::kCheckBox, {6, 148, 248, 20}), 'W'));
  c.push_back({1173, {}, K::kText, {0, 170, 262, 8}, false});  // "DUMMY": the width
  return d;
}

DialogTemplate Graph() {
  // Two graphs side by side, each with its legend above, its RSSI scale on the left, its
  // rate scales on the right and its time scale below; the labels of the scales are placed
  // by the dialog along its canvas.
  DialogTemplate d{kDialogGraph, {408, 206}, {}};
  auto& c = d.controls;
  c.push_back(Static(1, K::kText, {8, 8, 26, 9}));
  c.push_back(Control(1054, K::kText, {36, 8, 118, 9}, false));
  c.push_back(Static(2, K::kText, {158, 8, 34, 9}));
  c.push_back(Control(1050, K::kText, {194, 8, 90, 9}, false));
  c.push_back(Static(3, K::kText, {288, 8, 34, 9}));
  c.push_back(Control(1080, K::kText, {324, 8, 78, 9}, false));
  // What differs between the two graphs: the left edge, the control ids and the numbers of the
  // statics. The statics go on from S4, as S1 to S3 are used in the row above.
  struct Side {
    int x, rssi_swatch, rate_swatch, rssi_title, rate_title, rssi_value, rate_value, canvas, unit;
  };
  const Side sides[] = {{24, 1153, 1152, 4, 5, 1126, 1123, 1082, 8},
                        {224, 1151, 1150, 6, 7, 1124, 1122, 1081, 9}};
  // The offsets are relative to the graph's left edge, so both sides come out alike. On the left,
  // the values end at 24 + 112 + 48 = 184, which is also the right edge of the canvas, 24 + 160.
  for (const Side& side : sides) {
    c.push_back(Control(side.rssi_swatch, K::kCustom, {side.x, 24, 16, 8}, false));
    c.push_back(Static(side.rssi_title, K::kText, {side.x + 20, 24, 90, 9}));
    c.push_back(Control(side.rssi_value, K::kText, {side.x + 112, 24, 48, 9}, false));
    c.push_back(Control(side.rate_swatch, K::kCustom, {side.x, 35, 16, 8}, false));
    c.push_back(Static(side.rate_title, K::kText, {side.x + 20, 35, 90, 9}));
    c.push_back(Control(side.rate_value, K::kText, {side.x + 112, 35, 48, 9}, false));
    c.push_back(Control(side.canvas, K::kCustom, {side.x, 50, 160, 120}, false));
    c.push_back(Static(side.unit, K::kText, {side.x + 140, 176, 24, 9}));
  }
  // The scales' labels: RSSI, OFDM rates, 802.11b rates and time, left graph then right.
  const int labels[] = {1107, 1108, 1109, 1110, 1111, 1112, 1113, 1106, 1105, 1114, 1115,
                        1116, 1117, 1118, 1091, 1092, 1093, 1094, 1095, 1096, 1098, 1090,
                        1089, 1088, 1087, 1086, 1085, 1083, 1141, 1142, 1143, 1144, 1146,
                        1147, 1148, 1149, 1101, 1102, 1104, 1099, 1100, 1103};
  // Only the id and the 16 x 8 size mean anything here. The labels are visible from the start, so
  // those the dialog does not move would lie on top of one another in the corner at 0,0.
  for (const int id : labels) c.push_back(Control(id, K::kTextCentre, {0, 0, 16, 8}, false));
  c.push_back(Control(1, K::kDefPushButton, {179, 186, 50, 14}));
  return d;
}

DialogTemplate IndoorWarning() {
  DialogTemplate d{kDialogIndoorWarning, {230, 92}, {}};
  auto& c = d.controls;
  c.push_back(Static(1, K::kText, {12, 10, 206, 30}));
  c.push_back(Control(1182, K::kCheckBox, {12, 46, 206, 10}));
  // The default button has id 1 in each template that has one. The pair is centred: 58 units are
  // free on the left and 230 - 172 = 58 on the right.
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
  // Neither control has a text key, so a message in 1135 has to be set by the code that opens the
  // dialog. There is no button in this template.
  d.controls.push_back({1133, {}, K::kAnimation, {8, 4, 134, 30}});
  d.controls.push_back({1135, {}, K::kTextCentre, {4, 37, 142, 10}});
  return d;
}

// --- the profile editor's pages and the group dialog

DialogTemplate BasicSetting() {
  DialogTemplate d{kDialogBasicSetting, {287, 139}, {}};
  auto& c = d.controls;
  // One row per setting: its label, then the field.
  const int rows[] = {1002, 1003, 1004, 1028, 1006, 1029, 1005, 1137, 1139, 1010};
  // Row i starts at y = 6 + 13 * i, so the tenth starts at 123 and ends at 135 of 139 units. The
  // order in `rows` also numbers the labels: 1028 is fourth and its label is "S4". A row put in
  // the middle therefore shifts the text keys of all rows after it.
  for (int i = 0; i < 10; ++i) {
    const int id = rows[i];
    const int top = 6 + i * 13;
    const K kind = id == 1002 || id == 1010 ? K::kEdit : id == 1003 ? K::kCustom : K::kComboBox;
    // The label sits 2 units lower than the field to bring its text level with the text inside the
    // taller field.
    c.push_back(StaticLabel(i + 1, {8, top + 2, 98, 9}, id));
    const int width = kind == K::kComboBox ? 110 : 170;
    c.push_back({id, QString::number(id), kind, {108, top, width, 12}});
  }
  // Kept for the driver but not offered: turbo (with its label 1142), scan mode, QoS.
  c.push_back({1142, "1142", K::kText, {8, 0, 60, 9}, false});
  // These three lists share one rectangle at y 0, across the first row. One that is to be shown
  // needs a place of its own first.
  c.push_back({1011, "1011", K::kComboBox, {108, 0, 110, 12}, false});
  c.push_back({1136, "1136", K::kComboBox, {108, 0, 110, 12}, false});
  c.push_back({1140, "1140", K::kComboBox, {108, 0, 110, 12}, false});
  return d;
}

// Two sets of controls share the inside of group box 1061 (y 23 to 134): the key rows, visible
// from the start, and 1201 to 1219, all hidden. Their rectangles overlap, so one set has to be
// hidden before the other is shown.
DialogTemplate EncryptionSetting() {
  DialogTemplate d{kDialogEncryption, {287, 179}, {}};
  auto& c = d.controls;
  c.push_back(StaticLabel(1, {10, 8, 72, 9}, 1007));
  c.push_back(Control(1007, K::kComboBox, {86, 6, 90, 12}));
  c.push_back(Control(1061, K::kGroupBox, {6, 23, 275, 111}));
  c.push_back(Label(1062, {14, 37, 68, 9}, 1008));
  c.push_back(Control(1008, K::kComboBox, {86, 35, 90, 12}, false));
  // The three headings stand over the columns of the loop below: lengths at 86, the ASC and HEX
  // buttons from 146, keys at 210.
  c.push_back(Control(1164, K::kText, {86, 52, 56, 9}));
  c.push_back(Control(1165, K::kText, {146, 52, 60, 9}));
  c.push_back(Control(1166, K::kText, {210, 52, 66, 9}));
  c.push_back(Label(1158, {14, 65, 68, 9}, 1010));
  c.push_back(Control(1159, K::kText, {14, 79, 48, 9}));
  // Rows: the unique key, then shared keys 1-4 (length list, ASC, HEX, key).
  const int lengths[] = {1009, 1027, 1015, 1019, 1023};
  // The lists run in parallel, one index per row. They are written out because the ids follow no
  // single formula: the last three rows count up from 1015 to 1026, the first two do not.
  const int asc[] = {1058, 1060, 1016, 1020, 1024};
  const int hex[] = {1059, 1013, 1017, 1021, 1025};
  const int keys[] = {1010, 1014, 1018, 1022, 1026};
  for (int i = 0; i < 5; ++i) {
    const int top = 63 + i * 14;
    // Row 0 has its label 1158 already. The shared keys get 1159 + i, that is 1160 to 1163; 1159
    // itself is the text on their left, level with the first of them at 63 + 14 + 2 = 79.
    if (i > 0) c.push_back(Label(1159 + i, {68, top + 2, 12, 9}, keys[i]));
    c.push_back(Control(lengths[i], K::kComboBox, {86, top, 56, 12}));
    // A template has no notion of button groups, so the class has to pair ASC with HEX per row. Qt
    // otherwise treats auto-exclusive radio buttons under one parent as a single group.
    c.push_back(Control(asc[i], K::kRadioButton, {146, top + 1, 30, 10}));
    c.push_back(Control(hex[i], K::kRadioButton, {177, top + 1, 30, 10}));
    c.push_back(Control(keys[i], K::kCustom, {210, top, 66, 12}, false));
  }
  c.push_back(Control(1186, K::kCheckBox, {14, 139, 90, 10}));
  c.push_back(Label(1167, {14, 153, 68, 9}, 1011));
  c.push_back(Control(1011, K::kEdit, {86, 151, 110, 12}, false));
  c.push_back(Label(1168, {14, 167, 68, 9}, 1012));
  c.push_back(Control(1012, K::kCustom, {86, 165, 110, 12}, false));
  // Today's security, in the keys' place; shown only for a mode of a card that has it.
  const auto hidden = [&](ControlTemplate t) {
    // `t` is a copy, so whatever Label or Control returns can be passed straight in.
    t.visible = false;
    c.push_back(t);
  };
  hidden(Label(1201, {14, 39, 68, 9}, 1202));
  hidden(Control(1202, K::kCustom, {86, 37, 190, 12}, false));
  // 1203 to 1206 take the same row as 1201 and 1202, whose field covers x 86 to 276. The two
  // groups are alternatives and cannot be shown together.
  hidden(Label(1203, {14, 39, 68, 9}, 1204));
  hidden(Control(1204, K::kComboBox, {86, 37, 56, 12}));
  hidden(Label(1205, {146, 39, 60, 9}, 1206));
  hidden(Control(1206, K::kComboBox, {210, 37, 66, 12}, false));
  // From here each field has a row to itself, 14 units apart. The last one starts at 121 and ends
  // at 133, just inside the group box.
  hidden(Label(1207, {14, 53, 68, 9}, 1208));
  hidden(Control(1208, K::kEdit, {86, 51, 190, 12}, false));
  hidden(Label(1209, {14, 67, 68, 9}, 1210));
  hidden(Control(1210, K::kEdit, {86, 65, 190, 12}, false));
  hidden(Label(1211, {14, 81, 68, 9}, 1212));
  hidden(Control(1212, K::kCustom, {86, 79, 190, 12}, false));
  hidden(Label(1213, {14, 95, 68, 9}, 1214));
  hidden(Control(1214, K::kComboBox, {86, 93, 190, 12}));
  hidden(Label(1215, {14, 109, 68, 9}, 1216));
  hidden(Control(1216, K::kEdit, {86, 107, 190, 12}, false));
  hidden(Label(1217, {14, 123, 68, 9}, 1218));
  // Shorter than the fields above to make room for button 1219, which ends at 230 + 46 = 276 like
  // those fields.
  hidden(Control(1218, K::kEdit, {86, 121, 140, 12}, false));
  hidden(Control(1219, K::kPushButton, {230, 120, 46, 14}));
  return d;
}

DialogTemplate IpSetting() {
  DialogTemplate d{kDialogIpSetting, {287, 139}, {}};
  auto& c = d.controls;
  c.push_back(Static(1, K::kGroupBox, {6, 4, 275, 68}));
  c.push_back(Control(1000, K::kCheckBox, {14, 16, 140, 10}));
  c.push_back(Label(1175, {24, 31, 84, 9}, 1152));
  // 1152 and 1153 are colour swatches in the Graph dialog and fields here; again only dialog and
  // id together name a control.
  c.push_back(Control(1152, K::kCustom, {112, 29, 90, 12}, false));
  c.push_back(Label(1176, {24, 44, 84, 9}, 1153));
  c.push_back(Control(1153, K::kCustom, {112, 42, 90, 12}, false));
  c.push_back(Label(1177, {24, 57, 84, 9}, 1154));
  c.push_back(Control(1154, K::kCustom, {112, 55, 90, 12}, false));
  c.push_back(Static(2, K::kGroupBox, {6, 78, 275, 55}));
  c.push_back(Control(1012, K::kCheckBox, {14, 90, 140, 10}));
  c.push_back(Label(1178, {24, 105, 84, 9}, 1155));
  c.push_back(Control(1155, K::kCustom, {112, 103, 90, 12}, false));
  c.push_back(Label(1179, {24, 118, 84, 9}, 1156));
  c.push_back(Control(1156, K::kCustom, {112, 116, 90, 12}, false));
  return d;
}

DialogTemplate GroupSetting() {
  DialogTemplate d{kDialogGroup, {434, 200}, {}};
  auto& c = d.controls;
  c.push_back(StaticLabel(1, {8, 9, 52, 9}, 1002));
  c.push_back(Control(1002, K::kEdit, {62, 7, 150, 12}, false));
  c.push_back(StaticLabel(2, {8, 27, 196, 9}, 1185));
  c.push_back(Control(1185, K::kCustom, {8, 37, 200, 122}, false));
  c.push_back(Control(1190, K::kPushButton, {8, 163, 44, 14}));
  c.push_back(Control(1191, K::kPushButton, {56, 163, 44, 14}));
  // The two buttons stand in the gap between the lists, which runs from 208 to 246, with 6 units
  // free on either side.
  c.push_back(Control(1188, K::kPushButton, {214, 76, 26, 14}));
  c.push_back(Control(1189, K::kPushButton, {214, 96, 26, 14}));
  c.push_back(StaticLabel(3, {246, 27, 180, 9}, 1192));
  c.push_back(Control(1192, K::kCustom, {246, 37, 180, 122}, false));
  c.push_back(Control(1130, K::kPushButton, {266, 180, 50, 14}));
  c.push_back(Control(1, K::kDefPushButton, {321, 180, 50, 14}));
  c.push_back(Control(2, K::kPushButton, {376, 180, 50, 14}));
  return d;
}

}  // namespace

// The table is built once, on the first call, and lives until the program ends, so callers may
// keep the reference. A new dialog needs a line here besides its function, or its id is not found.
const DialogTemplate& Dialog(int id) {
  static const DialogTemplate dialogs[] = {
      General(),      Network(),           Options(),   Graph(),
      DisplayMode(),  IndoorWarning(),     AddKind(),   Busy(),
      BasicSetting(), EncryptionSetting(), IpSetting(), GroupSetting()};
  static const DialogTemplate none;
  for (const auto& d : dialogs)
    if (d.id == id) return d;
  // An unknown id gives a dialog without controls rather than an error, so a caller that cares has
  // to check for id 0.
  return none;
}

}  // namespace tovix::resources
