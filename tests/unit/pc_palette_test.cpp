/*
 * Checks the table of PC colours against distances worked out here independently. A 24-bit RGB
 * value goes through Linear and ToLab to CIELAB, and DeltaE2000 turns two such points into one
 * number; Distance joins these steps, and XtermColour gives the RGB value behind a terminal
 * colour's index. The first test holds the formula and the conversions to known results, and the
 * second relies on them to judge the table. Changing a colour in the table therefore means working
 * out its stored distances and its 256-colour choice again.
 */
#include "terminal/pc_palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace fnissare {
namespace {

struct Lab {
  double l, a, b;
};

double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// sRGB to CIELAB under D65.
Lab ToLab(uint32_t rgb) {
  const double r = Linear(static_cast<int>(rgb >> 16));
  const double g = Linear(static_cast<int>((rgb >> 8) & 0xFF));
  const double b = Linear(static_cast<int>(rgb & 0xFF));
  // Each divisor is the sum of its row of factors, and the factors of y sum to 1 already, so white
  // gives x = y = z = 1, hence l = 100 and a = b = 0.
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const auto f = [](double t) {
    // The two branches meet at 6/29, so there is no jump at the limit.
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
  };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double Radians(double degrees) { return degrees * std::numbers::pi / 180; }

// The CIEDE2000 colour difference.
double DeltaE2000(const Lab& one, const Lab& two) {
  const double c_mean = (std::hypot(one.a, one.b) + std::hypot(two.a, two.b)) / 2;
  const double c7 = std::pow(c_mean, 7);
  const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + std::pow(25.0, 7))));
  const double a1 = (1 + g) * one.a;
  const double a2 = (1 + g) * two.a;
  const double c1 = std::hypot(a1, one.b);
  const double c2 = std::hypot(a2, two.b);
  const auto hue = [](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    const double h = std::atan2(b, a) * 180 / std::numbers::pi;
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue(one.b, a1);
  const double h2 = hue(two.b, a2);
  // A grey has no hue and counts as 0, so when either colour is grey the sum is already the
  // other's hue, and dh stays 0.
  double dh = 0;
  double h_mean = h1 + h2;
  if (c1 * c2 != 0) {
    dh = h2 - h1;
    // Hues go the short way round: 350 and 10 give dh = -340 + 360 = 20 and a mean of (360 - 360)
    // / 2 = 0, not 180.
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
    if (std::abs(h1 - h2) <= 180) {
      h_mean = (h1 + h2) / 2;
    } else {
      h_mean = (h1 + h2 + (h1 + h2 < 360 ? 360 : -360)) / 2;
    }
  }
  const double d_l = two.l - one.l;
  const double d_c = c2 - c1;
  const double d_h = 2 * std::sqrt(c1 * c2) * std::sin(Radians(dh / 2));
  const double l_mean = (one.l + two.l) / 2;
  const double cp_mean = (c1 + c2) / 2;
  const double t = 1 - 0.17 * std::cos(Radians(h_mean - 30)) +
                   0.24 * std::cos(Radians(2 * h_mean)) + 0.32 * std::cos(Radians(3 * h_mean + 6)) -
                   0.20 * std::cos(Radians(4 * h_mean - 63));
  // Largest at a mean hue of 275, in the blues, where r_t ties the chroma and hue differences
  // together; away from there it fades towards nothing.
  const double rotation = 30 * std::exp(-std::pow((h_mean - 275) / 25, 2));
  const double cp7 = std::pow(cp_mean, 7);
  const double r_c = 2 * std::sqrt(cp7 / (cp7 + std::pow(25.0, 7)));
  const double s_l =
      1 + 0.015 * std::pow(l_mean - 50, 2) / std::sqrt(20 + std::pow(l_mean - 50, 2));
  const double s_c = 1 + 0.045 * cp_mean;
  const double s_h = 1 + 0.015 * cp_mean * t;
  const double r_t = -std::sin(Radians(2 * rotation)) * r_c;
  return std::sqrt(std::pow(d_l / s_l, 2) + std::pow(d_c / s_c, 2) + std::pow(d_h / s_h, 2) +
                   r_t * (d_c / s_c) * (d_h / s_h));
}

double Distance(uint32_t one, uint32_t two) { return DeltaE2000(ToLab(one), ToLab(two)); }

// xterm's default palette: the 16 ANSI colours, the 6x6x6 cube and the grey ramp.
uint32_t XtermColour(int index) {
  constexpr std::array<uint32_t, 16> kAnsi = {
      0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
      0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  if (index < 16) return kAnsi[index];
  if (index >= 232) {
    const auto grey = static_cast<uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  constexpr std::array<uint32_t, 6> kLevels = {0, 95, 135, 175, 215, 255};
  // 130 gives 114, so levels 3, 1 and 0: 0xAF5F00.
  const int cube = index - 16;
  return kLevels[cube / 36] << 16 | kLevels[cube / 6 % 6] << 8 | kLevels[cube % 6];
}

// The distance itself, on pairs whose differences are published with the formula.
TEST(PcPaletteTest, TheDistanceIsCiede2000) {
  // The third and fourth pairs differ only in the last b, yet their hues lie just under and just
  // over 180 degrees apart, so the mean hue jumps from about 270 to about 90.
  const struct {
    Lab one, two;
    double distance;
  } cases[] = {
      {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
      {{50, 0, 0}, {50, -1, 2}, 2.3669},
      {{50, 2.49, -0.001}, {50, -2.49, 0.0009}, 7.1792},
      {{50, 2.49, -0.001}, {50, -2.49, 0.0011}, 7.2195},
      {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(DeltaE2000(c.one, c.two), c.distance, 1e-4) << c.distance;
    EXPECT_NEAR(DeltaE2000(c.two, c.one), c.distance, 1e-4) << c.distance;
  }
  const Lab red = ToLab(0xFF0000);
  EXPECT_NEAR(red.l, 53.24, 0.01);
  EXPECT_NEAR(red.a, 80.09, 0.01);
  EXPECT_NEAR(red.b, 67.20, 0.01);
  EXPECT_EQ(XtermColour(130), 0xAF5F00u);
  EXPECT_EQ(XtermColour(248), 0xA8A8A8u);
}

// Each PC colour's table row holds its true distances, its 256-colour choice is the nearest
// there is, and a colour that is far in the 16 is near in the 256.
TEST(PcPaletteTest, EachChoiceIsTheNearestAndTheFarOnesAreNearInThe256) {
  for (int pc = 0; pc < 16; ++pc) {
    SCOPED_TRACE(testing::Message() << "PC colour " << pc);
    const PcColour& colour = kPcColours[pc];
    EXPECT_NEAR(colour.ansi_distance, Distance(colour.rgb, XtermColour(colour.ansi)), 0.05);
    EXPECT_NEAR(colour.indexed_distance, Distance(colour.rgb, XtermColour(colour.indexed)), 0.05);
    // Indices below 16 are the ANSI colours, which a user's theme may change, so neither the
    // choice nor its rivals come from them.
    ASSERT_GE(colour.indexed, 16);
    ASSERT_LE(colour.indexed, 255);
    for (int other = 16; other < 256; ++other) {
      ASSERT_GE(Distance(colour.rgb, XtermColour(other)),
                Distance(colour.rgb, XtermColour(colour.indexed)))
          << "colour " << other << " is nearer than " << colour.indexed;
    }
    if (TakesIndexedColour(pc)) {
      // An indexed colour has to be worth taking: it must land within half the distance that
      // counts as far.
      EXPECT_LT(colour.indexed_distance, kFarDistance / 2);
    } else {
      EXPECT_LE(colour.ansi_distance, kFarDistance) << "a far ANSI colour kept";
    }
  }
  // Brown, the information pages' background, is the one that read as yellow.
  EXPECT_TRUE(TakesIndexedColour(6));
  EXPECT_GT(Distance(kPcColours[6].rgb, XtermColour(3)), 40);
  EXPECT_EQ(kPcColours[6].indexed, 130);
  EXPECT_FALSE(TakesIndexedColour(15)) << "white";
  EXPECT_FALSE(TakesIndexedColour(3)) << "the headers' cyan";
}

}  // namespace
}  // namespace fnissare
