#include "terminal/renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console.h"
#include "runtime/text_screen.h"
#include "terminal/keyboard.h"
#include "terminal/pc_palette.h"
#include "text/cp437.h"

namespace fnissare {
namespace {

// The ANSI colour numbers a PC colour must come out as.
constexpr std::array<int, 16> kAnsiForeground = {30, 34, 32, 36, 31, 35, 33, 37,
                                                 90, 94, 92, 96, 91, 95, 93, 97};
constexpr std::array<int, 8> kAnsiBackground = {40, 44, 42, 46, 41, 45, 43, 47};
constexpr std::array<uint32_t, 16> kVga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
constexpr int kRgb = 0x1000000;      // marks a 24-bit colour in the emulator's cells
constexpr int kIndexed = 0x2000000;  // and a colour of the 256 by its index
constexpr int kDefault = -1;

// A small terminal that understands exactly the sequences a frame may hold, and fails the
// test on anything else: a stray control byte, a write past the edge, an implicit wrap.
class Emulator {
 public:
  struct Cell {
    char32_t glyph = U'Z';  // what the terminal showed before the program
    int fg = 12345;
    int bg = 12345;
    bool blink = false;
    int writes = 0;
  };

  Emulator(int rows, int cols) : rows_(rows), cols_(cols), cells_(rows * cols) {}

  void Feed(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1B) {
        i = Escape(bytes, i);
      } else if (b == '\a') {
        ++bells, ++i;
      } else if (b == '\r') {
        col_ = 1, ++i;
      } else if (b == '\n') {
        LineFeed(), ++i;
      } else if (b < 0x20 || b == 0x7F) {
        ADD_FAILURE() << "control byte " << int{b} << " in a frame at " << i;
        ++i;
      } else {
        size_t length = 0;
        const std::optional<char32_t> cp = DecodeUtf8(bytes.substr(i), length);
        if (!cp) {
          ADD_FAILURE() << "bad UTF-8 at " << i;
          i += std::max<size_t>(length, 1);
          continue;
        }
        Put(*cp);
        i += length;
      }
    }
  }

  const Cell& At(int row, int col) const { return cells_[(row - 1) * cols_ + (col - 1)]; }
  std::string RowText(int row) const {
    std::string text;
    for (int c = 1; c <= cols_; ++c) AppendUtf8(text, At(row, c).glyph);
    return text;
  }

  int row() const { return row_; }
  int col() const { return col_; }
  int fg() const { return fg_; }
  int bg() const { return bg_; }
  bool blink() const { return blink_; }

  int bells = 0;
  int clears = 0;
  int erases = 0;
  int scrolls = 0;
  bool cursor_visible = true;
  bool cursor_blinks = false;
  int cursor_shape = 0;

 private:
  Cell& Mutable(int row, int col) { return cells_[(row - 1) * cols_ + (col - 1)]; }

  void Put(char32_t cp) {
    if (col_ > cols_) {
      ADD_FAILURE() << "a glyph written with the wrap pending at row " << row_;
      return;
    }
    Cell& cell = Mutable(row_, col_);
    cell.glyph = cp;
    cell.fg = fg_;
    cell.bg = bg_;
    cell.blink = blink_;
    ++cell.writes;
    ++col_;
  }

  size_t Escape(std::string_view bytes, size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      ADD_FAILURE() << "ESC not followed by [ at " << i;
      return i + 1;
    }
    size_t j = i + 2;
    std::string params;
    while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x3F) params += bytes[j++];
    if (j >= bytes.size()) {
      ADD_FAILURE() << "unfinished sequence";
      return j;
    }
    Csi(params, bytes[j]);
    return j + 1;
  }

  static std::vector<int> Numbers(std::string_view params) {
    std::vector<int> numbers;
    int n = 0;
    bool any = false;
    for (char c : params) {
      if (c == ';') {
        numbers.push_back(any ? n : 0);
        n = 0, any = false;
      } else {
        n = n * 10 + (c - '0'), any = true;
      }
    }
    numbers.push_back(any ? n : 0);
    return numbers;
  }

  void Csi(const std::string& params, char final) {
    if (final == 'H') {
      const std::vector<int> n = Numbers(params);
      row_ = n.empty() || n[0] == 0 ? 1 : n[0];
      col_ = n.size() < 2 || n[1] == 0 ? 1 : n[1];
      if (row_ > rows_ || col_ > cols_) ADD_FAILURE() << "move off the terminal: " << params;
    } else if (final == 'm') {
      Sgr(Numbers(params));
    } else if (final == 'J' && params == "2") {
      ++clears;
      for (Cell& cell : cells_) cell = Cell{U' ', fg_, bg_, blink_, cell.writes};
    } else if (final == 'l' && params == "?25") {
      cursor_visible = false;
    } else if (final == 'h' && params == "?25") {
      cursor_visible = true;
    } else if ((final == 'h' || final == 'l') && params == "?12") {
      cursor_blinks = final == 'h';
    } else if (final == 'q' && params.size() == 2 && params[1] == ' ') {
      cursor_shape = params[0] - '0';
    } else if (final == 'C') {
      const int n = std::max(Numbers(params)[0], 1);
      if (col_ + n > cols_) ADD_FAILURE() << "move right off the terminal: " << params;
      col_ = std::min(col_ + n, cols_);
    } else if (final == 'd') {
      row_ = std::max(Numbers(params)[0], 1);
      col_ = std::min(col_, cols_);
      if (row_ > rows_) ADD_FAILURE() << "move off the terminal: " << params;
    } else if (final == 'X' || final == 'K') {
      if (col_ > cols_) ADD_FAILURE() << "an erase with the wrap pending at row " << row_;
      const int n = final == 'K' ? cols_ - col_ + 1 : std::max(Numbers(params)[0], 1);
      for (int c = col_; c < std::min(col_ + n, cols_ + 1); ++c) Erase(row_, c);
      ++erases;
    } else if (final == 'r') {
      const std::vector<int> n = Numbers(params);
      top_ = n.empty() || n[0] == 0 ? 1 : n[0];
      bottom_ = n.size() < 2 || n[1] == 0 ? rows_ : n[1];
      row_ = col_ = 1;
    } else {
      ADD_FAILURE() << "unexpected sequence ESC [" << params << final;
    }
  }

  // Erased and scrolled-in cells take the current background, as terminals do.
  void Erase(int row, int col) {
    Cell& cell = Mutable(row, col);
    cell = Cell{U' ', fg_, bg_, false, cell.writes + 1};
  }

  void LineFeed() {
    if (row_ != bottom_) {
      if (row_ < rows_) ++row_;
      return;
    }
    ++scrolls;
    for (int r = top_; r < bottom_; ++r) {
      for (int c = 1; c <= cols_; ++c) Mutable(r, c) = At(r + 1, c);
    }
    for (int c = 1; c <= cols_; ++c) Erase(bottom_, c);
  }

  void Sgr(const std::vector<int>& n) {
    for (size_t k = 0; k < n.size(); ++k) {
      const int p = n[k];
      if (p == 0) {
        fg_ = bg_ = kDefault, blink_ = reverse_ = false;
      } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
        fg_ = p;
      } else if (p >= 40 && p <= 47) {
        bg_ = p;
      } else if ((p == 38 || p == 48) && k + 4 < n.size() && n[k + 1] == 2) {
        const int rgb = kRgb | (n[k + 2] << 16) | (n[k + 3] << 8) | n[k + 4];
        (p == 38 ? fg_ : bg_) = rgb;
        k += 4;
      } else if ((p == 38 || p == 48) && k + 2 < n.size() && n[k + 1] == 5 && n[k + 2] < 256) {
        (p == 38 ? fg_ : bg_) = kIndexed | n[k + 2];
        k += 2;
      } else if (p == 7) {
        reverse_ = true;
      } else if (p == 5) {
        blink_ = true;
      } else if (p == 25) {
        blink_ = false;
      } else {
        ADD_FAILURE() << "unexpected SGR parameter " << p;
      }
    }
  }

  int rows_;
  int cols_;
  std::vector<Cell> cells_;
  int row_ = 1;
  int col_ = 1;
  int top_ = 1;
  int bottom_ = rows_;
  int fg_ = kDefault;
  int bg_ = kDefault;
  bool blink_ = false;
  bool reverse_ = false;
};

// The too-small note as the terminal shows it.
constexpr std::string_view kNote =
    " FNISSARE beh\u00F6ver ett f\u00F6nster p\u00E5 minst 80 x 24 tecken ";

int CountOf(std::string_view haystack, std::string_view needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// The frame with every escape sequence taken out.
std::string WithoutSequences(std::string_view frame) {
  std::string rest;
  for (size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] == 0x1B && i + 1 < frame.size() && frame[i + 1] == '[') {
      i += 2;
      while (i < frame.size() && frame[i] >= 0x20 && frame[i] <= 0x3F) ++i;
      continue;  // the final byte goes too
    }
    rest += frame[i];
  }
  return rest;
}

// A PC colour as the terminal must hold it: in 16-colour mode, or on a terminal of 256 where the
// ANSI colour is far from the PC's.
int Shown(int pc, bool background, ColorMode mode) {
  if (mode == ColorMode::kAnsi256 && TakesIndexedColour(pc))
    return kIndexed | kPcColours[pc].indexed;
  return background ? kAnsiBackground[pc] : kAnsiForeground[pc];
}

// Every model cell as the terminal must show it.
void ExpectShown(const Emulator& term, const TextScreen& s, int rows = kRows, int cols = kCols,
                 ColorMode mode = ColorMode::kAnsi16) {
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const fnissare::Cell& cell = s.At(r, c);
      const Emulator::Cell& shown = term.At(r, c);
      ASSERT_EQ(shown.glyph, Cp437Glyph(cell.ch)) << r << "," << c;
      // A blank shows no foreground and nothing that blinks, so the terminal may keep any.
      const bool blank = cell.ch == ' ' || cell.ch == 0 || cell.ch == 255;
      if (!blank) {
        ASSERT_EQ(shown.fg, Shown(Foreground(cell.attr), false, mode)) << r << "," << c;
        ASSERT_EQ(shown.blink, Blinks(cell.attr)) << r << "," << c;
      }
      ASSERT_EQ(shown.bg, Shown(Background(cell.attr), true, mode)) << r << "," << c;
    }
  }
}

// A screen like a menu: a cyan header row and red below.
TextScreen MenuLike() {
  TextScreen s;
  s.SetColors(14, 4);
  s.ClearScreen();
  s.SetColors(15, 3);
  s.PrintText("| header" + std::string(71, ' ') + "|", true);
  s.SetColors(std::nullopt, 4);
  s.PrintText(std::string(80, '\xEE'), true);
  s.PrintText(" Sl\x86 in ditt VAL...", false);
  return s;
}

TEST(RendererTest, NothingIsPaintedBeforeTheFirstClear) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s;
  s.Observe(renderer);
  s.PrintText("early", false);
  const std::string frame = renderer.BuildFrame(s.image(), {});
  EXPECT_EQ(WithoutSequences(frame), "");
  EXPECT_EQ(CountOf(frame, "\x1b[2J"), 0);
}

TEST(RendererTest, FirstFrameClearsOnceAndPaintsEveryCell) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s = MenuLike();
  s.Observe(renderer);
  const std::string frame = renderer.BuildFrame(s.image(), {});
  EXPECT_EQ(CountOf(frame, "\x1b[2J"), 1);
  Emulator term(25, 80);
  term.Feed(frame);
  ExpectShown(term, s);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) ASSERT_EQ(term.At(r, c).writes, 1) << r << "," << c;
  }
  EXPECT_FALSE(term.cursor_visible);
  // A later clear of the model does not clear the terminal again.
  s.ClearScreen();
  const std::string again = renderer.BuildFrame(s.image(), {});
  EXPECT_EQ(CountOf(again, "\x1b[2J"), 0);
  term.Feed(again);
  ExpectShown(term, s);
}

TEST(RendererTest, AnUnchangedScreenSendsNothing) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s = MenuLike();
  s.Observe(renderer);
  renderer.BuildFrame(s.image(), {});
  EXPECT_EQ(renderer.BuildFrame(s.image(), {}), "");
  // Redrawing the same screen from scratch changes no cell either.
  s = MenuLike();
  EXPECT_EQ(WithoutSequences(renderer.BuildFrame(s.image(), {})), "");
}

TEST(RendererTest, OnlyChangedCellsAreSent) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s = MenuLike();
  s.Observe(renderer);
  renderer.BuildFrame(s.image(), {});
  s.MoveCursor(10, 40);
  s.PrintText("x", false);
  EXPECT_EQ(renderer.BuildFrame(s.image(), {}), "\x1b[10;40Hx");
  // Neighbours go in one run; a gap takes one move, the cheapest there is.
  s.MoveCursor(12, 5);
  s.PrintText("ab", false);
  s.MoveCursor(12, 30);
  s.PrintText("c", false);
  EXPECT_EQ(renderer.BuildFrame(s.image(), {}), "\x1b[12;5Hab\x1b[23Cc");
  // A cell written again with what it already holds is no change; only the hidden cursor
  // follows the print position.
  s.MoveCursor(12, 5);
  s.PrintText("a", false);
  EXPECT_EQ(renderer.BuildFrame(s.image(), {}), "\x1b[12;6H");
}

// Rows are passed over whole when they hold what the terminal shows; blanks that differ only
// in a colour that does not show must not keep a row from being passed over, nor hide a later
// change in it.
TEST(RendererTest, RowsThatLookTheSameAreSkippedAndLaterChangesInThemStillSent) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s;
  s.Observe(renderer);
  s.SetColors(7, 1);
  s.ClearScreen();
  renderer.BuildFrame(s.image(), {});
  s.SetColors(15, 1);
  s.ClearScreen();
  EXPECT_EQ(renderer.BuildFrame(s.image(), {}), "");
  s.MoveCursor(5, 10);
  s.PrintText("x", false);
  EXPECT_EQ(WithoutSequences(renderer.BuildFrame(s.image(), {})), "x");
  s.MoveCursor(5, 10);
  s.PrintText(" ", false);
  s.MoveCursor(9, 1);
  EXPECT_EQ(WithoutSequences(renderer.BuildFrame(s.image(), {})), " ");
  EXPECT_EQ(renderer.BuildFrame(s.image(), {}), "");
}

// After a key the frame that shows the cursor is not followed by one that only hides it: the
// next frame hides it before it draws anything.
TEST(RendererTest, TheFrameAfterAShownCursorHidesItFirst) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s = MenuLike();
  s.Observe(renderer);
  Emulator term(25, 80);
  term.Feed(renderer.BuildFrame(s.image(), {}));
  s.MoveCursor(10, 7);
  term.Feed(renderer.BuildFrame(s.image(), CursorView{true, CursorShape::kUnderline}));
  EXPECT_TRUE(term.cursor_visible);
  s.MoveCursor(20, 3);
  s.PrintText("elsewhere", false);
  const std::string frame = renderer.BuildFrame(s.image(), {});
  EXPECT_EQ(frame.rfind("\x1b[?25l", 0), 0u);
  term.Feed(frame);
  EXPECT_FALSE(term.cursor_visible);
  ExpectShown(term, s);
}

TEST(RendererTest, ColourChangesAreSentAsDeltas) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s;
  s.Observe(renderer);
  s.SetColors(15, 4);
  s.ClearScreen();
  Emulator term(25, 80);
  term.Feed(renderer.BuildFrame(s.image(), {}));
  struct Step {
    int fg, bg;
    const char* sgr;  // expected colour sequence before the glyph, "" for none
  };
  const Step steps[] = {
      {15, 4, ""},           {14, 4, "\x1b[93m"},    {14, 4, ""},
      {14, 1, "\x1b[44m"},   {30, 1, "\x1b[5m"},     {14, 1, "\x1b[25m"},
      {7, 0, "\x1b[37;40m"}, {15, 4, "\x1b[97;41m"}, {18, 4, "\x1b[32;5m"},
  };
  // One cell at a time, so each frame shows the delta from the cell before.
  int col = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.fg << " on " << step.bg);
    s.SetColors(step.fg, step.bg);
    s.MoveCursor(5, col);
    s.PrintText("#", false);
    const std::string frame = renderer.BuildFrame(s.image(), {});
    // After the first cell the terminal's cursor already stands on the next one.
    EXPECT_EQ(frame, std::string(col == 1 ? "\x1b[5H" : "") + step.sgr + "#");
    term.Feed(frame);
    ++col;
  }
  ExpectShown(term, s);
}

// A cell in every pair of colours: foreground f and background b at row 1 + f % 24, column
// 1 + b + 16 * (f / 24).
void PrintEveryColourPair(TextScreen& s) {
  s.ClearScreen();
  for (int fg = 0; fg < 32; ++fg) {
    for (int bg = 0; bg < 16; ++bg) {
      s.SetColors(fg, bg);
      s.MoveCursor(1 + fg % 24, 1 + bg + 16 * (fg / 24));
      s.PrintText("x", false);
    }
  }
}

TEST(RendererTest, PcColoursMapToAnsiColours) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s;
  s.Observe(renderer);
  PrintEveryColourPair(s);
  Emulator term(25, 80);
  term.Feed(renderer.BuildFrame(s.image(), {}));
  ExpectShown(term, s);
  // The colours that matter most, spelled out.
  EXPECT_EQ(term.At(1 + 14, 1 + 4).fg, 93);  // yellow on red: the reading menu
  EXPECT_EQ(term.At(1 + 14, 1 + 4).bg, 41);
  EXPECT_EQ(term.At(1 + 15, 1 + 3).fg, 97);  // white on cyan: the headers
  EXPECT_EQ(term.At(1 + 15, 1 + 3).bg, 46);
  EXPECT_EQ(term.At(1 + 10, 1 + 1).bg, 44);  // blue
  EXPECT_EQ(term.At(1 + 8, 1 + 6).fg, 90);   // dark grey on brown
  EXPECT_EQ(term.At(1 + 8, 1 + 6).bg, 43);
  EXPECT_EQ(term.At(1 + 6, 1).fg, 33);
  EXPECT_TRUE(term.At(1 + (20 % 24), 1 + 2 + 16 * (20 / 24)).blink);
}

// On a terminal of 256 colours the PC colours far from their ANSI ones take the nearer of the
// 256, in the sequences of the terminal's own description; the others stay ANSI colours, which
// follow the user's theme. Brown, the information pages' background, is one of the far ones.
TEST(RendererTest, On256ColoursTheFarColoursTakeTheNearerOnes) {
  TerminalCaps caps = TerminalCaps::Ecma48(ColorMode::kAnsi256);
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "the description's own form" : "the common form");
    if (own) {
      caps.fg_indexed = ParamString("38:5:%d", 0);
      caps.bg_indexed = ParamString("48:5:%d", 0);
    }
    Renderer renderer(-1, caps, 25, 80);
    TextScreen s;
    s.Observe(renderer);
    PrintEveryColourPair(s);
    const std::string frame = renderer.BuildFrame(s.image(), {});
    if (own) {
      EXPECT_NE(frame.find("48:5:130"), std::string::npos);
      EXPECT_EQ(frame.find(";5;"), std::string::npos);
      continue;
    }
    Emulator term(25, 80);
    term.Feed(frame);
    ExpectShown(term, s, kRows, kCols, ColorMode::kAnsi256);
    EXPECT_EQ(term.At(1 + 15, 1 + 6).fg, 97);  // white on brown: the information pages
    EXPECT_EQ(term.At(1 + 15, 1 + 6).bg, kIndexed | 130);
    EXPECT_EQ(term.At(1 + 7, 1).fg, kIndexed | 248);
    EXPECT_EQ(term.At(1 + 14, 1 + 4).fg, 93);  // yellow on red: the reading menu
    EXPECT_EQ(term.At(1 + 14, 1 + 4).bg, 41);
    EXPECT_EQ(term.At(1 + 15, 1 + 3).bg, 46);  // the headers' cyan
    EXPECT_EQ(frame.find("43m"), std::string::npos);
  }
}

TEST(RendererTest, TrueColourUsesTheVgaPalette) {
  Renderer renderer(-1, ColorMode::kTrueColor, 25, 80);
  TextScreen s;
  s.Observe(renderer);
  s.ClearScreen();
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      s.SetColors(fg, bg);
      s.MoveCursor(1 + fg, 1 + bg);
      s.PrintText("x", false);
    }
  }
  const std::string frame = renderer.BuildFrame(s.image(), {});
  Emulator term(25, 80);
  term.Feed(frame);
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      EXPECT_EQ(term.At(1 + fg, 1 + bg).fg, static_cast<int>(kRgb | kVga[fg])) << fg;
      EXPECT_EQ(term.At(1 + fg, 1 + bg).bg, static_cast<int>(kRgb | kVga[bg])) << bg;
    }
  }
  EXPECT_NE(frame.find("38;2;170;0;0"), std::string::npos);
  EXPECT_NE(frame.find("48;2;170;85;0"), std::string::npos);
  EXPECT_EQ(frame.find("\x1b[31m"), std::string::npos);
}

TEST(RendererTest, ColourModeFromColorterm) {
  EXPECT_EQ(DetectColorMode(nullptr), ColorMode::kAnsi16);
  EXPECT_EQ(DetectColorMode(""), ColorMode::kAnsi16);
  EXPECT_EQ(DetectColorMode("truecolor"), ColorMode::kTrueColor);
  EXPECT_EQ(DetectColorMode("24bit"), ColorMode::kTrueColor);
  EXPECT_EQ(DetectColorMode("yes"), ColorMode::kAnsi16);
}

TEST(RendererTest, EveryByteShowsAsAGlyphAndNoneAsAControl) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s;
  s.Observe(renderer);
  s.ClearScreen();
  // Rows 1-24 exactly, so nothing scrolls.
  for (int i = 0; i < kWindowRows * kCols; ++i)
    s.PutChar(static_cast<uint8_t>(i % 256), PrintWay::kEcho);
  // Through the print path too: a story's ESC, BEL-free glyph bytes.
  s.MoveCursor(25, 1);
  s.PrintText("\x1b[2J\x1b]0;x\x07", false);
  const std::string frame = renderer.BuildFrame(s.image(), {});
  int bells = 0;
  for (char c : WithoutSequences(frame)) {
    const auto b = static_cast<uint8_t>(c);
    if (b == '\a') {
      ++bells;
      continue;
    }
    if (b == '\r' || b == '\n')
      continue;  // the renderer's own cursor moves; the emulator checks them
    ASSERT_FALSE(b < 0x20 || b == 0x7F) << "byte " << int{b};
  }
  EXPECT_EQ(bells, 1) << "the story's BEL is the bell, not a byte on the screen";
  EXPECT_EQ(CountOf(frame, "\x1b[2J"), 1) << "the story's own ESC [ 2 J must not get out";
  Emulator term(25, 80);
  term.Feed(frame);
  ExpectShown(term, s);
  EXPECT_EQ(term.At(1, 1).glyph, U' ');        // byte 0
  EXPECT_EQ(term.At(4, 16).glyph, U' ');       // byte 255
  EXPECT_EQ(term.At(3, 79).glyph, U'\u00AF');  // byte 238
  EXPECT_EQ(term.At(1, 2).glyph, U'\u263A');   // byte 1
  EXPECT_EQ(term.At(1, 8).glyph, U'\u2022');   // byte 7
  EXPECT_EQ(term.At(1, 10).glyph, U'\u25CB');  // byte 9
  EXPECT_EQ(term.At(1, 11).glyph, U'\u25D9');  // byte 10
  EXPECT_EQ(term.At(1, 14).glyph, U'\u266A');  // byte 13
  EXPECT_EQ(term.At(1, 28).glyph, U'\u2190');  // byte 27
  EXPECT_EQ(term.At(2, 48).glyph, U'\u2302');  // byte 127
  EXPECT_EQ(term.At(2, 55).glyph, U'\u00E5');  // byte 0x86
  EXPECT_EQ(term.At(3, 42).glyph, U'\u2554');  // byte 201
  EXPECT_EQ(term.At(25, 1).glyph, U'\u2190');
  EXPECT_EQ(term.At(25, 2).glyph, U'[');
  EXPECT_EQ(term.bells, 1);
}

TEST(RendererTest, BellsTravelWithTheFrame) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s = MenuLike();
  s.Observe(renderer);
  renderer.BuildFrame(s.image(), {});
  s.PutChar(7);
  s.PutChar(7);
  EXPECT_EQ(renderer.BuildFrame(s.image(), {}), "\a\a");
  EXPECT_EQ(renderer.BuildFrame(s.image(), {}), "");
}

TEST(RendererTest, CursorHiddenUnlessAsked) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s = MenuLike();
  s.Observe(renderer);
  Emulator term(25, 80);
  std::string frame = renderer.BuildFrame(s.image(), {});
  EXPECT_EQ(frame.rfind("\x1b[?25l", 0), 0u) << "hidden before anything is drawn";
  term.Feed(frame);
  EXPECT_FALSE(term.cursor_visible);
  EXPECT_EQ(CountOf(frame, "\x1b[?25h"), 0);

  s.MoveCursor(10, 7);
  frame = renderer.BuildFrame(s.image(), CursorView{true, CursorShape::kUnderline});
  term.Feed(frame);
  EXPECT_NE(frame.find("\x1b[4 q"), std::string::npos);
  EXPECT_TRUE(term.cursor_visible);
  EXPECT_EQ(term.cursor_shape, 4);
  EXPECT_EQ(term.row(), 10);
  EXPECT_EQ(term.col(), 7);

  frame = renderer.BuildFrame(s.image(), CursorView{true, CursorShape::kBlock});
  term.Feed(frame);
  EXPECT_NE(frame.find("\x1b[2 q"), std::string::npos);
  EXPECT_EQ(term.cursor_shape, 2);
  EXPECT_TRUE(term.cursor_visible);

  frame = renderer.BuildFrame(s.image(), {});
  term.Feed(frame);
  EXPECT_FALSE(term.cursor_visible);

  // A pending wrap shows the cursor on the last cell of its row.
  s.MoveCursor(11, 1);
  s.PrintText(std::string(80, 'w'), false);
  term.Feed(renderer.BuildFrame(s.image(), CursorView{true, CursorShape::kUnderline}));
  EXPECT_EQ(term.row(), 11);
  EXPECT_EQ(term.col(), 80);
  ExpectShown(term, s);
}

TEST(RendererTest, LargerTerminalIsClearedOnceAndOnlyTheTopLeftPainted) {
  Renderer renderer(-1, ColorMode::kAnsi16, 40, 100);
  TextScreen s = MenuLike();
  s.Observe(renderer);
  Emulator term(40, 100);
  const std::string first = renderer.BuildFrame(s.image(), {});
  term.Feed(first);
  EXPECT_EQ(term.clears, 1);
  ExpectShown(term, s);
  for (int r = 1; r <= 40; ++r) {
    for (int c = 1; c <= 100; ++c) {
      if (r <= kRows && c <= kCols) continue;
      ASSERT_EQ(term.At(r, c).writes, 0) << r << "," << c;
      ASSERT_EQ(term.At(r, c).glyph, U' ') << r << "," << c;
      ASSERT_EQ(term.At(r, c).bg, kDefault) << "beyond the screen in default colours";
    }
  }
  s.SetColors(7, 0);
  s.ClearScreen();
  term.Feed(renderer.BuildFrame(s.image(), {}));
  EXPECT_EQ(term.clears, 1);
  ExpectShown(term, s);
}

TEST(RendererTest, SmallerTerminalGetsWhatFitsAndOneNote) {
  Renderer renderer(-1, ColorMode::kAnsi16, 20, 60);
  TextScreen s = MenuLike();
  s.Observe(renderer);
  Emulator term(20, 60);
  term.Feed(renderer.BuildFrame(s.image(), {}));
  ExpectShown(term, s, 19, 60);
  int note_rows = 0;
  for (int r = 1; r <= 20; ++r) {
    if (term.RowText(r).find("80 x 24") != std::string::npos) ++note_rows;
  }
  EXPECT_EQ(note_rows, 1);
  EXPECT_EQ(term.RowText(20).rfind(kNote, 0), 0u);
  // Nothing changed: nothing sent, the note stays.
  EXPECT_EQ(renderer.BuildFrame(s.image(), {}), "");
  // A change that fits is sent; one off the terminal is not.
  s.MoveCursor(5, 10);
  s.PrintText("seen", false);
  s.MoveCursor(5, 70);
  s.PrintText("unseen", false);
  term.Feed(renderer.BuildFrame(s.image(), {}));
  ExpectShown(term, s, 19, 60);
  EXPECT_NE(term.RowText(20).find("80 x 24"), std::string::npos);
}

TEST(RendererTest, ResizeRepaintsEverything) {
  Renderer renderer(-1, ColorMode::kAnsi16, 20, 60);
  TextScreen s = MenuLike();
  s.Observe(renderer);
  renderer.BuildFrame(s.image(), {});
  renderer.Resize(25, 80);
  Emulator term(25, 80);
  const std::string frame = renderer.BuildFrame(s.image(), {});
  term.Feed(frame);
  EXPECT_EQ(term.clears, 1);
  ExpectShown(term, s);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) ASSERT_EQ(term.At(r, c).writes, 1) << r << "," << c;
  }
  EXPECT_EQ(term.RowText(25).find("80 x 24"), std::string::npos);
  // Even to the same size: the terminal's cells are unknown after a resize.
  renderer.Resize(25, 80);
  Emulator again(25, 80);
  again.Feed(renderer.BuildFrame(s.image(), {}));
  ExpectShown(again, s);
  // Shrinking below 24 rows brings the note back.
  renderer.Resize(23, 80);
  Emulator shrunk(23, 80);
  shrunk.Feed(renderer.BuildFrame(s.image(), {}));
  ExpectShown(shrunk, s, 22);
  EXPECT_NE(shrunk.RowText(23).find("80 x 24"), std::string::npos);
}

TEST(RendererTest, RestoreHandsBackDefaultColoursAndANormalVisibleCursor) {
  TextScreen s = MenuLike();
  s.MoveCursor(4, 1);
  s.PrintText("last words", false);
  std::string out;
  {
    // Restore sends through the descriptor: catch it in a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Renderer piped(fds[1], ColorMode::kAnsi16, 25, 80);
    s.Observe(piped);
    piped.Present(s.image(), CursorView{true, CursorShape::kBlock});
    piped.Restore(s.image());
    close(fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    close(fds[0]);
  }
  const std::string tail = "\x1b[0m\x1b[K\x1b[0 q\x1b[?25h";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  Emulator after(25, 80);
  after.Feed(out);
  ExpectShown(after, s, 3);
  // The rest of the last row is the shell's, in its own colours; the words before stay.
  for (int c = 1; c <= kCols; ++c) {
    ASSERT_EQ(after.At(4, c).bg, c < 11 ? kAnsiBackground[4] : kDefault) << c;
  }
  EXPECT_EQ(after.fg(), kDefault);
  EXPECT_EQ(after.bg(), kDefault);
  EXPECT_TRUE(after.cursor_visible);
  EXPECT_EQ(after.cursor_shape, 0);
  EXPECT_EQ(after.row(), 4);
  EXPECT_EQ(after.col(), 11);
}

// A page of text on rows 3-23, as the viewer leaves it at its prompt.
TextScreen PageLike() {
  TextScreen s = MenuLike();
  s.MoveCursor(3, 1);
  for (int row = 3; row <= 23; ++row) {
    s.PrintText("row " + std::to_string(row) + " of a story, with some words in it", true);
  }
  s.PrintText(" Tryck p\x86 RETURN", false);
  return s;
}

TEST(RendererTest, TwentyFourRowsShowTheScreenWithoutANote) {
  Renderer renderer(-1, ColorMode::kAnsi16, 24, 80);
  TextScreen s = PageLike();
  s.Observe(renderer);
  Emulator term(24, 80);
  term.Feed(renderer.BuildFrame(s.image(), {}));
  ExpectShown(term, s, 24);
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(term.RowText(r).find("80 x 24"), std::string::npos);
  EXPECT_EQ(term.row(), 24);
  EXPECT_EQ(term.col(), s.col());
  // Output on row 25, as a failure report's, brings rows 2-25 into view.
  s.MoveCursor(25, 1);
  s.PrintText("Hit any key", false);
  term.Feed(renderer.BuildFrame(s.image(), {}));
  for (int r = 1; r <= 24; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      ASSERT_EQ(term.At(r, c).glyph, Cp437Glyph(s.At(r + 1, c).ch)) << r << "," << c;
    }
  }
  EXPECT_EQ(term.row(), 24);
  EXPECT_EQ(term.col(), 12);
}

TEST(RendererTest, TheNoteKeepsOffThePrintPositionsRow) {
  struct Case {
    int rows, cols;
  };
  const Case cases[] = {{23, 80}, {12, 80}, {2, 80}, {25, 79}, {30, 60}, {1, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols);
    Renderer renderer(-1, ColorMode::kAnsi16, c.rows, c.cols);
    TextScreen s = PageLike();  // the print position on row 24, after the prompt
    s.Observe(renderer);
    Emulator term(c.rows, c.cols);
    term.Feed(renderer.BuildFrame(s.image(), {}));
    int note_row = 0;
    for (int r = 1; r <= c.rows; ++r) {
      if (term.RowText(r).rfind(std::string(kNote).substr(0, 9), 0) == 0) {
        EXPECT_EQ(note_row, 0) << "one note only";
        note_row = r;
      }
    }
    EXPECT_EQ(note_row, c.rows) << "the note on the last row";
    if (c.rows == 1) continue;
    EXPECT_NE(term.row(), note_row);
    EXPECT_EQ(term.RowText(term.row()).rfind(" Tryck p\u00E5 RETURN", 0), 0u)
        << "the print position's row is the one shown at the cursor";
    EXPECT_EQ(term.col(), s.col());
  }
}

// On a terminal too narrow for the whole note a shorter one: whatever the size, the note names
// the size the screen needs wherever that fits at all, and is never cut.
TEST(RendererTest, TheNoteNamesTheSizeNeededOnEveryWidth) {
  // Longest first: the longest that fits is shown, with a blank either side where there is room.
  const std::vector<std::u32string> notes = {
      U"FNISSARE beh\u00F6ver ett f\u00F6nster p\u00E5 minst 80 x 24 tecken",
      U"FNISSARE beh\u00F6ver minst 80 x 24 tecken",
      U"Minst 80 x 24 tecken beh\u00F6vs",
      U"Minst 80 x 24 tecken",
      U"Minst 80 x 24",
      U"80 x 24",
      U"80x24",
  };
  for (const int rows : {1, 2, 5, 10, 23, 24, 25, 30}) {
    for (int cols = 1; cols <= 90; ++cols) {
      if (rows >= kWindowRows && cols >= kCols) continue;
      SCOPED_TRACE(testing::Message() << rows << "x" << cols);
      Renderer renderer(-1, ColorMode::kAnsi16, rows, cols);
      TextScreen s = PageLike();
      s.Observe(renderer);
      Emulator term(rows, cols);
      term.Feed(renderer.BuildFrame(s.image(), {}));
      std::u32string shown;
      for (int col = 1; col <= cols; ++col) shown += term.At(rows, col).glyph;
      std::u32string expected;
      for (const std::u32string& note : notes) {
        if (note.size() > static_cast<size_t>(cols)) continue;
        expected = note.size() + 2 <= static_cast<size_t>(cols) ? U" " + note + U" " : note;
        break;
      }
      const bool size_fits = cols >= 5;
      ASSERT_EQ(expected.empty(), !size_fits);
      ASSERT_EQ(shown.substr(0, expected.size()), expected);
      ASSERT_EQ(shown.find_first_not_of(U' ', expected.size()), std::u32string::npos)
          << "the rest of the row stays blank";
      if (size_fits) {
        ASSERT_TRUE(shown.find(U"80 x 24") != std::u32string::npos ||
                    shown.find(U"80x24") != std::u32string::npos);
      } else {
        ASSERT_EQ(shown.find_first_of(U"0123456789"), std::u32string::npos) << "a cut size";
      }
    }
  }
}

TEST(RendererTest, ScrolledRowsMoveOnTheTerminalInsteadOfBeingRepainted) {
  struct Case {
    const char* name;
    int cols;
    bool whole_screen;  // the failure report's scroll of all 25 rows
    int lines;
  };
  const Case cases[] = {
      {"one row of the window", 80, false, 1},
      {"three rows, as after Redo from start", 80, false, 3},
      {"all 25 rows", 80, true, 2},
      {"a wider terminal", 100, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer(-1, ColorMode::kAnsi16, 25, c.cols);
    TextScreen s = PageLike();
    s.Observe(renderer);
    Emulator term(25, c.cols);
    term.Feed(renderer.BuildFrame(s.image(), {}));
    s.MoveCursor(c.whole_screen ? 25 : 24, 1);
    s.PrintText("bottom", false);
    for (int i = 0; i < c.lines; ++i) {
      if (c.whole_screen) {
        s.NewLine(PrintWay::kReport);
      } else {
        s.NewLine();
      }
    }
    const std::string frame = renderer.BuildFrame(s.image(), {});
    term.Feed(frame);
    ExpectShown(term, s);
    EXPECT_EQ(term.scrolls, c.lines);
    EXPECT_LT(frame.size(), 200u) << "a repaint would send well over a thousand bytes";
    for (int r = 1; r <= 25; ++r) {
      for (int col = kCols + 1; col <= c.cols; ++col) {
        ASSERT_EQ(term.At(r, col).bg, kDefault) << "beyond the screen the terminal stays default";
      }
    }
  }
}

TEST(RendererTest, ScrollingIsLeftOutWhereItWouldNotHelp) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s = PageLike();
  s.Observe(renderer);
  Emulator term(25, 80);
  term.Feed(renderer.BuildFrame(s.image(), {}));
  // The window scrolls, then the rows are put back as they stood: a scroll would only cost.
  const TextScreen before = s;
  s.MoveCursor(24, 1);
  s.NewLine();
  for (int r = 1; r <= kRows; ++r) {
    s.MoveCursor(r, 1);
    for (int col = 1; col <= kCols; ++col) {
      s.SetColors(Foreground(before.At(r, col).attr), Background(before.At(r, col).attr));
      s.PutChar(before.At(r, col).ch);
    }
  }
  const std::string frame = renderer.BuildFrame(s.image(), {});
  term.Feed(frame);
  ExpectShown(term, s);
  EXPECT_EQ(term.scrolls, 0);
}

// A row whose rest is blank is erased to its end in one sequence, also where blanks that
// stay blank break the cells to erase into short runs.
TEST(RendererTest, ABlankRestOfARowIsOneErase) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s;
  s.Observe(renderer);
  s.SetColors(15, 1);
  s.ClearScreen();
  s.MoveCursor(4, 1);
  s.PrintText("a b c d e f g h i j k l m n o p", false);
  s.MoveCursor(5, 1);
  s.PrintText("Det var en g\x86ng en katt som hette Pelle", false);
  Emulator term(25, 80);
  term.Feed(renderer.BuildFrame(s.image(), {}));
  s.ClearScreen();
  s.MoveCursor(5, 1);
  s.PrintText("Det var", false);
  const std::string frame = renderer.BuildFrame(s.image(), {});
  EXPECT_EQ(WithoutSequences(frame), "");
  EXPECT_EQ(CountOf(frame, "\x1b[K"), 2);
  term.Feed(frame);
  ExpectShown(term, s);
}

TEST(RendererTest, BlankRunsAreErasedAndShortGapsRewritten) {
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  TextScreen s = MenuLike();
  s.Observe(renderer);
  Emulator term(25, 80);
  const std::string first = renderer.BuildFrame(s.image(), {});
  term.Feed(first);
  EXPECT_GT(term.erases, 20) << "the red rows go as erases, not as 80 blanks each";
  EXPECT_LT(first.size(), 700u);
  // Two changes one cell apart on the same row: the cell between is written, not moved over.
  s.MoveCursor(10, 10);
  s.PrintText("a", false);
  s.MoveCursor(10, 12);
  s.PrintText("b", false);
  const std::string frame = renderer.BuildFrame(s.image(), {});
  EXPECT_EQ(frame, "\x1b[10;10Ha b");
  term.Feed(frame);
  ExpectShown(term, s);
}

// The unchanged cells between two changes on a row are written again where they take no more
// bytes than the cheapest move over them, and moved over where a move is shorter.
TEST(RendererTest, AGapIsRewrittenUnlessAMoveIsShorter) {
  TerminalCaps cup_only = TerminalCaps::Ecma48(ColorMode::kAnsi16);
  cup_only.cuf1.clear();
  cup_only.cuf = cup_only.hpa = cup_only.vpa = ParamString();
  const std::string box(1, static_cast<char>(Cp437Byte(U'═')));
  const struct {
    const char* name;
    TerminalCaps caps;
    std::string cell;  // each cell of the gap
    int cells;
    std::string over;  // what the frame has between "a" and "b"
  } cases[] = {
      {"four one-byte glyphs against the shortest move right",
       TerminalCaps::Ecma48(ColorMode::kAnsi16), "x", 4, "xxxx"},
      {"one three-byte glyph against the three bytes of one step right",
       TerminalCaps::Ecma48(ColorMode::kAnsi16), box, 1, "═"},
      {"two three-byte glyphs against a step of two", TerminalCaps::Ecma48(ColorMode::kAnsi16), box,
       2, "\x1b[2C"},
      {"two three-byte glyphs against a full move", cup_only, box, 2, "══"},
      {"three three-byte glyphs against a full move", cup_only, box, 3, "\x1b[10;14H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer(-1, c.caps, 25, 80);
    TextScreen s;
    s.Observe(renderer);
    s.ClearScreen();
    s.MoveCursor(10, 11);
    for (int i = 0; i < c.cells; ++i) s.PrintText(c.cell, false);
    renderer.BuildFrame(s.image(), {});
    s.MoveCursor(10, 10);
    s.PrintText("a", false);
    s.MoveCursor(10, 11 + c.cells);
    s.PrintText("b", false);
    EXPECT_EQ(renderer.BuildFrame(s.image(), {}), "\x1b[10;10Ha" + c.over + "b");
  }
}

// After a line feed, the cells at the start of the next row are rewritten where that is
// shorter than a move past them.
TEST(RendererTest, TheStartOfTheNextRowIsRewrittenWhereThatIsShorter) {
  const struct {
    int cells;
    int colour;        // of the cells before "b"
    std::string over;  // what the frame has between "a" and "b"
  } cases[] = {
      {1, 7, "\r\nx"},
      {4, 7, "\r\nxxxx"},
      {5, 7, "\x1b[11;6H"},
      {1, 12, "\x1b[11;2H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cells);
    Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
    TextScreen s;
    s.Observe(renderer);
    s.ClearScreen();
    s.MoveCursor(11, 1);
    s.SetColors(c.colour, 0);
    s.PrintText(std::string(static_cast<size_t>(c.cells), 'x'), false);
    s.SetColors(7, 0);
    Emulator term(25, 80);
    term.Feed(renderer.BuildFrame(s.image(), {}));
    s.MoveCursor(10, 10);
    s.PrintText("a", false);
    s.MoveCursor(11, 1 + c.cells);
    s.PrintText("b", false);
    const std::string frame = renderer.BuildFrame(s.image(), {});
    const std::string back_to_grey = c.colour == 7 ? "" : "\x1b[37m";
    EXPECT_EQ(frame, "\x1b[10;10H" + back_to_grey + "a" + c.over + "b");
    term.Feed(frame);
    ExpectShown(term, s);
  }
}

// An erase starts at the cursor where the cells before it are blanks in its background, and
// line feeds take the cursor to the start of a row below where they are shorter than a move.
TEST(RendererTest, ErasesAndMovesTakeTheShortestWayFromTheCursor) {
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> before;  // rows as the terminal shows them
    std::vector<std::pair<int, std::string>> after;   // the same rows as the model has them
    std::string frame;
  } cases[] = {
      {"an erase to the end over a blank that stays",
       {{5, "aaaa bbbbbbbb"}},
       {{5, "cccc"}},
       "\x1b[5Hcccc\x1b[K"},
      {"an erase of a run over a blank that stays",
       {{5, "aaaa bbbbbbbb      x"}},
       {{5, "cccc"}},
       "\x1b[5Hcccc\x1b[9X"},
      {"line feeds past a row that stays", {}, {{3, "x"}, {5, "y"}}, "\n\nx\r\n\ny"},
      {"a line feed from the first column",
       {{3, "aaaaaa"}, {4, "aaaaaa"}},
       {{3, ""}, {4, "b"}},
       "\n\n\x1b[K\nb\x1b[K"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
    TextScreen s;
    s.Observe(renderer);
    s.ClearScreen();
    for (const auto& [row, text] : c.before) s.MoveCursor(row, 1), s.PrintText(text, false);
    s.MoveCursor(1, 1);
    Emulator term(25, 80);
    term.Feed(renderer.BuildFrame(s.image(), {}));
    for (const auto& [row, text] : c.after) {
      s.MoveCursor(row, 1);
      s.PrintText(text + std::string(16 - text.size(), ' '), false);
      s.MoveCursor(row, 1 + static_cast<int>(text.size()));
    }
    const std::string frame = renderer.BuildFrame(s.image(), {});
    EXPECT_EQ(frame, c.frame);
    term.Feed(frame);
    ExpectShown(term, s);
  }
}

// A cnorm that also stops the cursor's blinking goes whole the first time, after a new shape and
// after the terminal was someone else's; in between, only the undoing of civis shows the cursor.
TEST(RendererTest, TheNormalCursorShownAgainTakesOnlyCivisUndone) {
  TerminalCaps caps = TerminalCaps::Ecma48(ColorMode::kAnsi16);
  caps.cnorm = "\x1b[?12l\x1b[?25h";
  FramePlanner planner(caps, 25, 80);
  TextScreen s = MenuLike();
  s.Observe(planner);
  Emulator term(25, 80);
  term.cursor_blinks = true;
  const CursorView underline{true, CursorShape::kUnderline};
  const CursorView block{true, CursorShape::kBlock};
  const struct {
    CursorView cursor;
    bool resumed;
    std::string shows;  // how the frame ends
  } steps[] = {
      {underline, false, caps.cnorm},  {underline, false, "\x1b[?25h"}, {{}, false, ""},
      {underline, false, "\x1b[?25h"}, {block, false, caps.cnorm},      {block, false, "\x1b[?25h"},
      {block, true, caps.cnorm},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    if (steps[i].resumed) {
      planner.ForgetTerminalState();
      term.cursor_blinks = true;
    }
    s.MoveCursor(10, 5 + static_cast<int>(i));
    s.PrintText("x", false);
    const std::string frame = planner.BuildFrame(s.image(), steps[i].cursor);
    term.Feed(frame);
    EXPECT_TRUE(frame.ends_with(steps[i].shows));
    EXPECT_EQ(CountOf(frame, "\x1b[?25h"), steps[i].cursor.visible ? 1 : 0);
    EXPECT_EQ(term.cursor_visible, steps[i].cursor.visible);
    if (steps[i].cursor.visible) {
      EXPECT_FALSE(term.cursor_blinks);
    }
    ExpectShown(term, s);
  }
}

// One change of a random frame: colours, a move, a line break, up to `longest` of `letters`
// printed, or, one time in eight, `other`.
void ChangeAtRandom(TextScreen& s, const std::function<int(int)>& below, std::string_view letters,
                    int longest, const std::function<void()>& other) {
  switch (below(8)) {
    case 0:
      s.SetColors(below(32), below(8));
      break;
    case 1:
      s.MoveCursor(1 + below(25), 1 + below(80));
      break;
    case 2:
      s.NewLine();
      break;
    case 3:
      other();
      break;
    default: {
      std::string text(static_cast<size_t>(below(longest)), ' ');
      for (char& c : text)
        c = letters[static_cast<size_t>(below(static_cast<int>(letters.size())))];
      s.PrintText(text, below(4) == 0);
    }
  }
}

// Frames of random printing, colours, moves, scrolls and clears: after each the terminal shows
// the model cell for cell, and its cursor rests at the print position.
TEST(RendererTest, ManyRandomFramesShowTheModelCellForCell) {
  for (const ColorMode mode : {ColorMode::kAnsi16, ColorMode::kAnsi256}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::mt19937 random(27);
    const auto below = [&random](int n) {
      return static_cast<int>(random() % static_cast<unsigned>(n));
    };
    Renderer renderer(-1, mode, 25, 80);
    TextScreen s;
    s.Observe(renderer);
    Emulator term(25, 80);
    s.ClearScreen();
    // Few letters, so that many cells come out as the terminal has them already.
    const std::string letters("ab  \xEE\xCD\x84\0\xFF", 9);
    for (int frame = 0; frame < 3000; ++frame) {
      for (int change = below(6); change > 0; --change) {
        ChangeAtRandom(s, below, letters, 90, [&] {
          if (below(10) == 0) s.ClearScreen();
        });
      }
      SCOPED_TRACE(frame);
      term.Feed(renderer.BuildFrame(s.image(), CursorView{below(3) == 0, CursorShape::kUnderline}));
      ASSERT_NO_FATAL_FAILURE(ExpectShown(term, s, kRows, kCols, mode));
      ASSERT_EQ(term.row(), std::min(s.row(), kRows));
      ASSERT_EQ(term.col(), std::min(s.col(), kCols));
    }
  }
}

// The renderer passes over a row whose stamp it showed last. Frames of three screens that
// start as copies of each other, written apart, assigned to each other now and then, and shown
// in turn, also through a look at the cells taken before the writes: after each the terminal
// shows the screen of that frame cell for cell.
TEST(RendererTest, FramesOfCopiesShownInTurnShowEachCellForCell) {
  std::mt19937 random(2727);
  const auto below = [&random](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  Renderer renderer(-1, ColorMode::kAnsi16, 25, 80);
  std::array<TextScreen, 3> screens;
  screens[0].Observe(renderer);
  screens[0].ClearScreen();
  screens[0].PrintText("the first of three", true);
  screens[1] = screens[0];
  screens[2] = screens[0];
  std::array<const ScreenImage*, 3> held{};
  for (size_t i = 0; i < screens.size(); ++i) held[i] = &screens[i].image();
  Emulator term(25, 80);
  const std::string letters("ab  \xCD", 5);
  for (int frame = 0; frame < 2000; ++frame) {
    for (int change = below(4); change > 0; --change) {
      TextScreen& s = screens[static_cast<size_t>(below(3))];
      ChangeAtRandom(s, below, letters, 30, [&] {
        if (below(4) == 0) s = screens[static_cast<size_t>(below(3))];
      });
    }
    SCOPED_TRACE(frame);
    const auto shown = static_cast<size_t>(below(3));
    const ScreenImage& image = below(2) == 0 ? *held[shown] : screens[shown].image();
    term.Feed(renderer.BuildFrame(image, {}));
    ASSERT_NO_FATAL_FAILURE(ExpectShown(term, screens[shown]));
  }
}

// A glyph of more bytes than the planner packs goes out whole, in its place among the others.
TEST(RendererTest, AGlyphOfManyBytesGoesOutWholeAmongTheShortOnes) {
  GlyphTable glyphs = Utf8GlyphTable();
  glyphs[Cp437Byte(U'─')] = "<line>";
  FramePlanner planner(TerminalCaps::Ecma48(ColorMode::kAnsi16), 25, 80, glyphs);
  TextScreen s;
  s.Observe(planner);
  s.ClearScreen();
  planner.BuildFrame(s.image(), {});
  s.MoveCursor(5, 10);
  s.PrintText("a──bc"_cp437, false);
  EXPECT_EQ(planner.BuildFrame(s.image(), {}), "\x1b[5;10Ha<line><line>bc");
}

// Runs of printable ASCII in one colour go out many cells a step; whatever breaks such a run
// (a colour, a blank in another foreground, a byte beyond ASCII, a run's end) comes out as a
// planner that takes each cell alone makes it: one whose table changes a byte the texts lack.
TEST(RendererTest, LongRunsComeOutAsCellByCell) {
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> print;
  };
  const auto in = [](TextScreen& s, int fg, int bg, std::string_view text) {
    s.SetColors(fg, bg);
    s.PutText(text);
  };
  const Case cases[] = {
      {"a row of letters", [&](TextScreen& s) { in(s, 7, 0, std::string(80, 'q')); }},
      {"seven, eight and nine",
       [&](TextScreen& s) {
         in(s, 7, 0, "abcdefg"), s.MoveCursor(3, 1), in(s, 7, 0, "abcdefgh");
         s.MoveCursor(4, 1), in(s, 7, 0, "abcdefghi");
       }},
      {"another foreground in the eight",
       [&](TextScreen& s) { in(s, 7, 0, "abcd"), in(s, 14, 0, "e"), in(s, 7, 0, "fghijklmnop"); }},
      {"another background in the eight",
       [&](TextScreen& s) { in(s, 7, 0, "abcdef"), in(s, 7, 1, "g"), in(s, 7, 0, "hijklmnop"); }},
      {"blinking in the eight",
       [&](TextScreen& s) { in(s, 7, 0, "abc"), in(s, 23, 0, "d"), in(s, 7, 0, "efghijklm"); }},
      {"a blank in another foreground",
       [&](TextScreen& s) { in(s, 7, 0, "abc"), in(s, 12, 0, " "), in(s, 7, 0, "defghijkl"); }},
      {"beyond ASCII",
       [&](TextScreen& s) {
         in(s, 7, 0,
            "abc\x82"
            "d\x7f\x80ghijklmnop");
       }},
      {"below a blank",
       [](TextScreen& s) {
         s.PutText(std::string("abcdefg\x1f"
                               "abcdefg\x01"
                               "abcdefg\0abcdefgh",
                               32),
                   PrintWay::kEcho);
       }},
      {"the last byte below and above",
       [&](TextScreen& s) { in(s, 7, 0, " !\"#$%&'()*+,-./0123456789:;<=>?@[\\]^_`{|}"); }},
  };
  GlyphTable alone = Utf8GlyphTable();
  alone['~'] = "~~";
  for (const Case& c : cases) {
    std::string frames[2];
    for (int i = 0; i < 2; ++i) {
      FramePlanner planner(TerminalCaps::Ecma48(ColorMode::kAnsi16), 25, 80,
                           i == 0 ? Utf8GlyphTable() : alone);
      TextScreen s;
      s.Observe(planner);
      s.ClearScreen();
      planner.BuildFrame(s.image(), {});
      s.MoveCursor(2, 1);
      c.print(s);
      frames[i] = planner.BuildFrame(s.image(), {});
    }
    EXPECT_EQ(frames[0], frames[1]) << c.name;
  }
  // A table that changes an ASCII letter has it changed in a long run too.
  GlyphTable shouting = Utf8GlyphTable();
  shouting['e'] = "E";
  FramePlanner planner(TerminalCaps::Ecma48(ColorMode::kAnsi16), 25, 80, shouting);
  TextScreen s;
  s.Observe(planner);
  s.ClearScreen();
  planner.BuildFrame(s.image(), {});
  s.MoveCursor(5, 10);
  s.PrintText("seventeen letters", false);
  EXPECT_EQ(planner.BuildFrame(s.image(), {}), "\x1b[5;10HsEvEntEEn lEttErs");
}

// RETURNs as a terminal hands them over: all typed ahead, or each only once the program waits.
class TypistKeys : public KeySource {
 public:
  TypistKeys(int keys, bool ahead) : left_(keys), ahead_(ahead) {}

  Woken Wait() override {
    if (on_wait) on_wait();
    if (left_ == 0) return Woken::Ended();
    --left_;
    return Woken::Pressed(Key::Char('\r'));
  }
  bool KeyWaiting() override { return ahead_ && left_ > 0; }
  void DiscardTypeAhead() override { left_ = 0; }
  bool redirected() const override { return false; }

  std::function<void()> on_wait;  // runs as each wait starts

 private:
  int left_;
  bool ahead_;
};

// Every write made to fd(), one message of a packet socket each.
class WriteRecorder {
 public:
  WriteRecorder() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    read_ = fds[0];
    write_ = fds[1];
    fcntl(read_, F_SETFL, O_NONBLOCK);
  }
  ~WriteRecorder() { close(read_), close(write_); }
  int fd() const { return write_; }

  // The writes that arrived since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    std::vector<char> buffer(1 << 17);
    for (ssize_t n; (n = read(read_, buffer.data(), buffer.size())) > 0;) {
      taken.emplace_back(buffer.data(), static_cast<size_t>(n));
    }
    all.insert(all.end(), taken.begin(), taken.end());
    return taken;
  }

  std::vector<std::string> all;

 private:
  int read_;
  int write_;
};

// Pages that repaint the whole screen in a colour of their own, each shown at a key wait.
void ShowPages(TextScreen& s, Console& console, int pages) {
  for (int page = 0; page < pages; ++page) {
    s.SetColors(15, page % 7);
    s.ClearScreen();
    for (int row = 1; row < kRows; ++row) {
      s.PrintText("page " + std::to_string(page) + ", row " + std::to_string(row) +
                      " of a story told in plain words",
                  true);
    }
    console.WaitKey();
  }
}

// A console drawing through a renderer whose writes are kept, beside a planner that makes the
// same frames one a wait.
struct RecordedConsole {
  RecordedConsole(int keys_typed, bool ahead) : keys(keys_typed, ahead) { s.Observe(one_a_wait); }

  WriteRecorder writes;
  Renderer renderer{writes.fd(), ColorMode::kAnsi16, 25, 80};
  FramePlanner one_a_wait{TerminalCaps::Ecma48(ColorMode::kAnsi16), 25, 80, Charset().glyphs()};
  TextScreen s;
  TypistKeys keys;
  Console console{s, keys, renderer, true, true};
};

// With keys typed ahead no one watches the frames between, so several whole frames go in one
// write, none over the limit, and all of them before the wait that finds no key.
TEST(RendererTest, FramesTypedAheadGoOutWholeAndTogetherBeforeTheWaitThatBlocks) {
  constexpr int kKeys = 40;
  RecordedConsole t(kKeys, true);
  std::vector<std::string> frames;
  t.keys.on_wait = [&] {
    frames.push_back(t.one_a_wait.BuildFrame(t.s.image(), {}));
    t.writes.Take();
  };
  ShowPages(t.s, t.console, kKeys + 1);

  std::string frames_sent;
  for (const std::string& frame : frames) frames_sent += frame;
  std::string written;
  for (const std::string& write : t.writes.all) written += write;
  EXPECT_EQ(written, frames_sent) << "everything, in order, before the last wait";
  EXPECT_GT(t.writes.all.size(), 1u) << "the limit splits " << frames_sent.size() << " bytes";
  EXPECT_LT(t.writes.all.size(), frames.size() / 4);
  size_t next = 0;
  for (const std::string& write : t.writes.all) {
    EXPECT_LE(write.size(), Renderer::kHeldBytesMax);
    std::string whole;
    while (whole.size() < write.size() && next < frames.size()) whole += frames[next++];
    EXPECT_EQ(whole, write) << "a write of whole frames, before frame " << next;
  }
}

// A key typed while the program waits, with none behind it: its frame goes at once, one write.
TEST(RendererTest, ALoneTypedKeysFrameGoesOutAtOnceInOneWrite) {
  constexpr int kKeys = 5;
  RecordedConsole t(kKeys, false);
  int waits = 0;
  t.keys.on_wait = [&] {
    const std::string frame = t.one_a_wait.BuildFrame(t.s.image(), {});
    EXPECT_EQ(t.writes.Take(), std::vector<std::string>{frame}) << "wait " << waits;
    ++waits;
  };
  ShowPages(t.s, t.console, kKeys + 1);
  EXPECT_EQ(waits, kKeys + 1);
}

// An end that comes while frames are held sends them, then hands the terminal back.
TEST(RendererTest, RestoreSendsTheHeldFramesFirst) {
  WriteRecorder writes;
  Renderer renderer(writes.fd(), ColorMode::kAnsi16, 25, 80);
  FramePlanner one_a_wait(TerminalCaps::Ecma48(ColorMode::kAnsi16), 25, 80, Charset().glyphs());
  TextScreen s = MenuLike();
  s.Observe(renderer);
  s.Observe(one_a_wait);
  std::string expected;
  for (const char* line : {"one", "two"}) {
    s.PrintText(line, true);
    renderer.PresentAhead(s.image(), {});
    expected += one_a_wait.BuildFrame(s.image(), {});
  }
  EXPECT_TRUE(writes.Take().empty());
  renderer.Restore(s.image());
  expected += one_a_wait.HandBackFrame(s.image());
  EXPECT_EQ(writes.Take(), std::vector<std::string>{expected});
}

}  // namespace
}  // namespace fnissare
