// What the renderer may send to the terminal: its strings for moves, erases, the cursor and
// colours. Read once at start (terminfo.h); the renderer keeps its own diffing and move choice.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fnissare {

// How colours are shown: not at all, 8 with bold for the bright foregrounds, the 16 ANSI
// colours, those of them with the 256-colour palette's nearer ones where the ANSI colour is far
// from the PC's (pc_palette.h), or the PC palette in 24-bit colour.
enum class ColorMode { kNone, kAnsi8, kAnsi16, kAnsi256, kTrueColor };

// The colour mode COLORTERM announces for a colour terminal: true colour, or else 16 colours.
ColorMode DetectColorMode(const char* colorterm);

// The characters of `n` in decimal, its sign included.
constexpr size_t DecimalLength(int n) {
  size_t length = n < 0 ? 2 : 1;
  for (long rest = n < 0 ? -static_cast<long>(n) : n; rest >= 10; rest /= 10) ++length;
  return length;
}

// Appends `n` in decimal.
void AppendDecimal(std::string& out, int n);

// A terminal string with up to two numbers in it, such as a cursor move.
class ParamString {
 public:
  ParamString() = default;  // absent
  // `pattern` holds "%d" for each number; each argument is sent plus `add`.
  ParamString(std::string_view pattern, int add);
  // Pieces around the numbers: `pieces[0]` number `pieces[1]` number `pieces[2]`; number i is
  // argument `arg[i]` plus `add[i]`.
  ParamString(std::array<std::string, 3> pieces, int numbers, std::array<int, 2> arg,
              std::array<int, 2> add);

  bool present() const { return numbers_ >= 0; }
  void Append(std::string& out, int a, int b = 0) const;
  // The bytes Format would give.
  size_t Length(int a, int b = 0) const;
  // The fewest bytes Format can give: one digit a number; 0 when absent.
  size_t MinLength() const {
    return present() ? pieces_length_ + static_cast<size_t>(numbers_) : 0;
  }
  std::string Format(int a, int b = 0) const;

 private:
  std::array<std::string, 3> pieces_;
  size_t pieces_length_ = 0;  // the bytes around the numbers, asked for in every move's size
  int numbers_ = -1;
  std::array<int, 2> arg_{0, 1};
  std::array<int, 2> add_{0, 0};
};

struct TerminalCaps {
  // Arguments as terminfo counts them: rows and columns from 0.
  ParamString cup;  // row, column: always present
  ParamString vpa;  // row
  ParamString hpa;  // column
  ParamString cuf;  // columns to the right
  std::string cuf1;
  ParamString ech;   // blanks from the cursor
  std::string el;    // blanks to the end of the row
  bool bce = false;  // erases take the current background
  ParamString csr;   // top row, bottom row
  std::string clear;
  std::string civis;
  std::string cnorm;
  ParamString ss;  // cursor shape; 0 is the terminal's own
  std::string sgr0;
  std::string rev;
  ColorMode colors = ColorMode::kNone;
  // A colour of the 256 by its index, as a parameter of a colour sequence (the text between
  // ESC [ and m): foreground and background.
  ParamString fg_indexed{"38;5;%d", 0};
  ParamString bg_indexed{"48;5;%d", 0};

  // The ECMA-48 subset that nearly every terminal in use understands: for a TERM that is
  // unset or unknown.
  static TerminalCaps Ecma48(ColorMode colors);

  // Whether cup is ECMA-48's own, so that a column of 1 may be left out.
  bool Ecma48Cup() const;
  // What a signal end sends: default colours, the normal cursor, and a fresh row in the
  // terminal's colours for the shell's prompt.
  std::string HandBack() const;
};

}  // namespace fnissare
