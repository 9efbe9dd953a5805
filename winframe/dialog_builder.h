// Builds a dialog resource's controls as widgets, each named by its control id, at the
// position its dialog units give on a display of the program's scale. The dialog font is
// the system's 8-point dialog font (base units 6 x 13 at 96 pixels per inch), so a
// layout in dialog units lands where the Windows dialog put it.
#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QWidget>
#include <functional>
#include <string>

#include "resources/dialog_templates.h"

namespace tovix::frame {

// Pixels of a rectangle in dialog units (MapDialogRect) at the program's display scale.
QRect MapDialogRect(const QRect& dialog_units);
QSize MapDialogSize(const QSize& dialog_units);

// The dialog font at the program's display scale, for the language in use.
QFont DialogFont();

// The look of dialog controls that the style does not give: group boxes with their title
// on the frame line, as dialog templates lay them out.
QString DialogStyleSheet();

// Makes the controls of kind kCustom (and may take over others): returns the widget, or
// null to let the builder make the standard one.
using ControlFactory =
    std::function<QWidget*(const resources::ControlTemplate& control, QWidget* parent)>;

// `text` as a button's or label's text with the access key `letter` marked ('&' before its
// first word-initial occurrence, else " (&X)" style brackets after the first line), the
// text's own '&' doubled; 0: no key.
QString WithAccessKey(const QString& text, char letter);

// Creates the template's controls on `parent`; texts from the string table.
void BuildDialogControls(QWidget* parent, const resources::DialogTemplate& dialog,
                         const ControlFactory& factory = {});

// Makes `dialog` the program's dialog `id`: caption, font, fixed size and controls, with
// its OK (1) and Cancel (2) buttons accepting and rejecting it.
void BuildDialogWindow(QDialog* dialog, int id);

// The control named by `id` on `parent`, or null.
QWidget* DialogItem(const QWidget* parent, int id);

// Text the registry or the driver holds in the system's ANSI code page, for display. On a
// UTF-8 machine bytes that are not UTF-8, and control characters, show as "\xHH".
QString AnsiText(const std::string& text);
// The inverse: a displayed text in the system's ANSI code page (the escapes of a UTF-8
// machine back to their bytes, so that a name shown and taken back is the same).
std::string AnsiBytes(const QString& text);
// A network name as the air brought it, for display: its text in the ANSI code page, with
// control bytes shown as '.' (no code page uses them inside a character); on a UTF-8
// machine as AnsiText shows it.
QString SsidText(const std::string& ssid);

}  // namespace tovix::frame
