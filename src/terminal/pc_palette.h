// The 16 colours of the PC palette and the terminal colours that show them.
#pragma once

#include <array>
#include <cstdint>

namespace fnissare {

struct PcColour {
  uint32_t rgb;  // 0xRRGGBB, as the PC's VGA showed it
  int ansi;      // the ANSI colour of the same name, in the terminal's numbering 0-15
  // The nearest of the 256-colour palette's own colours (16-255, which terminals rarely
  // change, unlike the 16 that themes recolour).
  int indexed;
  // CIEDE2000 distances from `rgb`: of the ANSI colour as xterm's default palette has it, and
  // of the colour `indexed`.
  double ansi_distance;
  double indexed_distance;
};

// Under this distance an ANSI colour reads as a lighter or darker shade of the PC colour, as
// xterm's blue, green, cyan, red and magenta do; above it, as another colour: brown comes out
// yellow, and light grey comes so near white and dark grey so near light grey that text in
// them reads as the other. Where a terminal has 256 colours those far ones take `indexed`.
inline constexpr double kFarDistance = 10.0;

inline constexpr std::array<PcColour, 16> kPcColours = {{
    {0x000000, 0, 16, 0.0, 0.0},    // black
    {0x0000AA, 4, 19, 8.8, 0.7},    // blue
    {0x00AA00, 2, 34, 9.6, 1.5},    // green
    {0x00AAAA, 6, 37, 9.5, 1.5},    // cyan
    {0xAA0000, 1, 124, 7.1, 1.0},   // red
    {0xAA00AA, 5, 127, 8.3, 1.2},   // magenta
    {0xAA5500, 3, 130, 43.1, 3.8},  // brown
    {0xAAAAAA, 7, 248, 14.7, 0.6},  // light grey
    {0x555555, 8, 240, 16.1, 1.1},  // dark grey
    {0x5555FF, 12, 63, 2.1, 3.0},   // light blue
    {0x55FF55, 10, 83, 3.8, 0.9},   // light green
    {0x55FFFF, 14, 87, 1.9, 0.5},   // light cyan
    {0xFF5555, 9, 203, 11.9, 2.0},  // light red
    {0xFF55FF, 13, 207, 5.5, 1.3},  // light magenta
    {0xFFFF55, 11, 227, 3.6, 0.8},  // yellow
    {0xFFFFFF, 15, 231, 0.0, 0.0},  // white
}};

// Whether a terminal of 256 colours shows PC colour `pc` (0-15) in its `indexed` colour.
constexpr bool TakesIndexedColour(int pc) { return kPcColours[pc].ansi_distance > kFarDistance; }

}  // namespace fnissare
