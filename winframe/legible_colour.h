// Colours that stay readable on the palette in use: the contrast ratio of two colours (the
// relative-luminance ratio of the accessibility guidelines) and the nearest shade of a colour
// that reaches a ratio against another.
#pragma once

#include <QColor>

namespace tovix::app {

inline constexpr double kLegibleContrast = 4.5;
// What a control's outline needs against its background to be seen.
inline constexpr double kFrameContrast = 3.0;

// Relative luminance, 0 (black) to 1 (white).
double Luminance(const QColor& colour);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ContrastRatio(const QColor& a, const QColor& b);
// `colour` itself when it reaches `ratio` against `other`; else the shade of its hue
// nearest in lightness that does (black or white when none of the hue does).
QColor NearestLegible(const QColor& colour, const QColor& other, double ratio = kLegibleContrast);
// A palette is dark when its text is lighter than its background.
bool IsDarkPair(const QColor& background, const QColor& text);

}  // namespace tovix::app
