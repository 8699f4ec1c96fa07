/*
 * Keeps terminal strings as fixed pieces around at most two numbers, so that sending or measuring
 * one needs no pattern parsing. A ParamString is split when it is built; Append then writes the
 * pieces and numbers in turn, Length adds up the same parts, and Format wraps Append for a present
 * string. Ecma48 fills a TerminalCaps with such strings, and HandBack joins a few of them.
 */
#include "terminal/terminal_caps.h"

#include <charconv>

namespace fnissare {

ColorMode DetectColorMode(const char* colorterm) {
  if (colorterm == nullptr) return ColorMode::kAnsi16;
  const std::string_view value(colorterm);
  return (value == "truecolor" || value == "24bit") ? ColorMode::kTrueColor : ColorMode::kAnsi16;
}

// Starting from 0 numbers makes even a pattern without "%d" present. A third "%d" would stay as
// plain text in the last piece.
ParamString::ParamString(std::string_view pattern, int add) : numbers_(0), add_{add, add} {
  for (size_t at; numbers_ < 2 && (at = pattern.find("%d")) != std::string_view::npos;) {
    pieces_[numbers_++] = std::string(pattern.substr(0, at));
    pattern.remove_prefix(at + 2);
  }
  pieces_[numbers_] = std::string(pattern);
  for (int i = 0; i <= numbers_; ++i) pieces_length_ += pieces_[i].size();
}

ParamString::ParamString(std::array<std::string, 3> pieces, int numbers, std::array<int, 2> arg,
                         std::array<int, 2> add)
    : pieces_(std::move(pieces)), numbers_(numbers), arg_(arg), add_(add) {
  for (int i = 0; i <= numbers_; ++i) pieces_length_ += pieces_[i].size();
}

// Only for a present string: an absent one has numbers_ at -1, which is no index into pieces_.
void ParamString::Append(std::string& out, int a, int b) const {
  const std::array<int, 2> args{a, b};
  for (int i = 0; i < numbers_; ++i) {
    out += pieces_[i];
    AppendDecimal(out, args[arg_[i]] + add_[i]);
  }
  out += pieces_[numbers_];
}

void AppendDecimal(std::string& out, int n) {
  // Every frame sends several numbers, so the digits go straight into `out`, with no string of
  // their own.
  std::array<char, 12> digits;
  // Twelve characters hold any 32-bit int, the longest being the 11 of -2147483648, so to_chars
  // cannot run out of room.
  out.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr);
}

size_t ParamString::Length(int a, int b) const {
  if (!present()) return 0;
  const std::array<int, 2> args{a, b};
  size_t length = pieces_length_;
  for (int i = 0; i < numbers_; ++i) length += DecimalLength(args[arg_[i]] + add_[i]);
  return length;
}

std::string ParamString::Format(int a, int b) const {
  std::string out;
  if (present()) Append(out, a, b);
  return out;
}

TerminalCaps TerminalCaps::Ecma48(ColorMode colors) {
  TerminalCaps caps;
  // Callers count from 0 and the terminal from 1, hence the 1 added here; cuf and ech take plain
  // counts and add 0.
  caps.cup = ParamString("\x1b[%d;%dH", 1);
  caps.vpa = ParamString("\x1b[%dd", 1);
  caps.cuf = ParamString("\x1b[%dC", 0);
  caps.cuf1 = "\x1b[C";
  caps.ech = ParamString("\x1b[%dX", 0);
  caps.el = "\x1b[K";
  caps.bce = true;
  caps.csr = ParamString("\x1b[%d;%dr", 1);
  caps.clear = "\x1b[2J";
  caps.civis = "\x1b[?25l";
  caps.cnorm = "\x1b[?25h";
  caps.ss = ParamString("\x1b[%d q", 0);
  caps.sgr0 = "\x1b[0m";
  caps.rev = "\x1b[7m";
  caps.colors = colors;
  return caps;
}

bool TerminalCaps::Ecma48Cup() const { return cup.Format(4, 9) == "\x1b[5;10H"; }

// Colours are reset before el, since an erase may take the current background.
std::string TerminalCaps::HandBack() const { return sgr0 + ss.Format(0) + cnorm + "\r\n" + el; }

}  // namespace fnissare
