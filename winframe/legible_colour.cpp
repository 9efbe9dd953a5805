/*
 * Measures how far apart two colours are in brightness and, where they are too close, searches for
 * a substitute. Luminance feeds ContrastRatio, and NearestLegible repeats that test on one shade
 * after another until one passes. The functions keep no state.
 */
#include "winframe/legible_colour.h"

#include <algorithm>
#include <cmath>

namespace tovix::app {

namespace {

// Undoes the sRGB gamma of one channel (0 to 1), since the weighted sum in Luminance needs linear
// values.
double Channel(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double Luminance(const QColor& colour) {
  const QColor c = colour.toRgb();
  return 0.2126 * Channel(c.redF()) + 0.7152 * Channel(c.greenF()) + 0.0722 * Channel(c.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkPair(const QColor& background, const QColor& text) {
  return Luminance(text) > Luminance(background);
}

QColor NearestLegible(const QColor& colour, const QColor& other, double ratio) {
  if (ContrastRatio(colour, other) >= ratio) return colour;
  const QColor hsl = colour.toHsl();
  const double h = hsl.hslHueF(), s = hsl.hslSaturationF(), l = hsl.lightnessF();
  // Lightness in steps of 1/256 either way; the first shade that reads wins.
  for (int step = 1; step <= 256; ++step) {
    // Darker comes first at equal distance: from 0.5, step 64 tries 0.25, then 0.75.
    for (const double candidate : {l - step / 256.0, l + step / 256.0}) {
      if (candidate < 0 || candidate > 1) continue;
      // In the 8 bits a channel is painted with.
      const QColor exact = QColor::fromHslF(static_cast<float>(h), static_cast<float>(s),
                                            static_cast<float>(candidate));
      // Rounding can shift the ratio, so the rounded shade is the one tested and returned.
      const QColor shade(exact.red(), exact.green(), exact.blue());
      if (ContrastRatio(shade, other) >= ratio) return shade;
    }
  }
  return ContrastRatio(Qt::black, other) >= ContrastRatio(Qt::white, other) ? QColor(Qt::black)
                                                                            : QColor(Qt::white);
}

}  // namespace tovix::app
