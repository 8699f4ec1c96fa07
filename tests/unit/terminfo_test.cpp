#include "terminal/terminfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "runtime/text_screen.h"
#include "terminal/renderer.h"

namespace fnissare {
namespace {

bool Has(std::string_view bytes, std::string_view part) {
  return bytes.find(part) != std::string_view::npos;
}

// A menu in yellow on red, the cursor shown at its prompt, a scrolled line, then the end.
struct Sent {
  std::string first;   // the first frame
  std::string scroll;  // the frame after the window scrolled by one line
  std::string end;     // Restore's bytes
};

Sent SentTo(const TerminalCaps& caps) {
  TextScreen s;
  s.SetColors(14, 4);
  s.ClearScreen();
  s.SetColors(15, 3);
  s.PrintText("| MENY" + std::string(73, ' ') + "|", true);
  s.SetColors(14, 4);
  for (int row = 2; row <= 23; ++row) s.PrintText("rad " + std::to_string(row), true);
  s.PrintText(" Sl\x86 in ditt VAL...", false);
  s.SetColors(15, 6);
  s.PrintText("!", false);
  int fds[2];
  if (pipe(fds) != 0) return {};
  Sent sent;
  {
    Renderer renderer(fds[1], caps, 25, 80);
    s.Observe(renderer);
    sent.first = renderer.BuildFrame(s.image(), CursorView{true, CursorShape::kUnderline});
    s.NewLine();
    sent.scroll = renderer.BuildFrame(s.image(), {});
    renderer.Restore(s.image());  // sent through the pipe
  }
  close(fds[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) sent.end.append(buffer, n);
  close(fds[0]);
  return sent;
}

struct TermCase {
  const char* term;
  const char* colorterm;
  ColorMode colors;
  bool shape;   // the cursor's shape is set (Ss)
  bool hide;    // the cursor is hidden while drawing (civis)
  bool erase;   // blank runs are erased in the screen's background (bce with ech or el)
  bool scroll;  // the terminal scrolls the window itself (csr)
};

const TermCase kTermCases[] = {
    {"xterm-256color", nullptr, ColorMode::kAnsi256, true, true, true, true},
    {"xterm-256color", "truecolor", ColorMode::kTrueColor, true, true, true, true},
    {"xterm", nullptr, ColorMode::kAnsi16, true, true, true, true},
    {"screen-256color", nullptr, ColorMode::kAnsi256, false, true, false, true},
    {"tmux-256color", nullptr, ColorMode::kAnsi256, true, true, false, true},
    {"linux", nullptr, ColorMode::kAnsi16, false, true, true, true},
    {"ansi", nullptr, ColorMode::kAnsi8, false, false, false, false},
    {"vt100", nullptr, ColorMode::kNone, false, false, true, true},
    {"vt220", nullptr, ColorMode::kNone, false, true, true, true},
    {"vt220", "truecolor", ColorMode::kNone, false, true, true, true},
};

TEST(TerminfoTest, EachTerminalGetsTheSequencesItsDescriptionHas) {
  for (const TermCase& c : kTermCases) {
    SCOPED_TRACE(testing::Message() << c.term << " COLORTERM=" << (c.colorterm ? c.colorterm : ""));
    const std::optional<TerminalCaps> caps = ReadTerminalCaps(c.term, c.colorterm);
    ASSERT_TRUE(caps.has_value()) << "is ncurses-term installed?";
    EXPECT_EQ(caps->colors, c.colors);
    const Sent sent = SentTo(*caps);
    const std::string all = sent.first + sent.scroll + sent.end + caps->HandBack();
    // The Linux console has no DECSCUSR: ESC [ n SP q must never reach it.
    EXPECT_EQ(Has(all, " q"), c.shape);
    if (c.shape) {
      EXPECT_TRUE(Has(sent.first, "\x1b[4 q"));
      EXPECT_TRUE(Has(sent.end, "\x1b[0 q")) << "the terminal's own shape at the end";
      EXPECT_TRUE(Has(caps->HandBack(), "\x1b[0 q"));
    }
    // The end resets the colours before it erases the row where the shell's prompt comes.
    const size_t reset = sent.end.rfind(caps->sgr0);
    ASSERT_NE(reset, std::string::npos);
    EXPECT_NE(sent.end.find(caps->el, reset), std::string::npos);
    EXPECT_EQ(Has(sent.first, "\x1b[?25l"), c.hide);
    EXPECT_EQ(Has(sent.first, "\x1b[K") || Has(sent.first, "X"), c.erase);
    EXPECT_EQ(Has(sent.scroll, "\x1b[1;24r"), c.scroll) << "a scroll region";
    EXPECT_FALSE(Has(all, "$<")) << "padding is for real serial lines";
    switch (c.colors) {
      case ColorMode::kNone:
        EXPECT_FALSE(Has(all, "41m") || Has(all, "93m") || Has(all, "\x1b[0;"))
            << "no colour sequences";
        break;
      case ColorMode::kAnsi8:
        EXPECT_TRUE(Has(sent.first, "1;33;41m")) << "yellow is bold brown";
        EXPECT_FALSE(Has(all, "93m") || Has(all, "97m")) << "no bright colours of their own";
        break;
      case ColorMode::kAnsi16:
        EXPECT_TRUE(Has(sent.first, "93;41m")) << "yellow on red";
        EXPECT_TRUE(Has(sent.first, "43m")) << "brown";
        break;
      case ColorMode::kAnsi256:
        EXPECT_TRUE(Has(sent.first, "93;41m")) << "yellow on red, near enough in the 16";
        EXPECT_TRUE(Has(sent.first, "48;5;130m")) << "brown";
        EXPECT_FALSE(Has(sent.first, "43m"));
        break;
      case ColorMode::kTrueColor:
        EXPECT_TRUE(Has(sent.first, "38;2;255;255;85;48;2;170;0;0m"));
        break;
    }
    EXPECT_TRUE(Has(sent.first, "Sl\u00E5 in ditt VAL..."));
  }
}

// A colour of the 256 is set as the description sets it, or in the common form where its string
// takes no index beyond 15.
TEST(TerminfoTest, ColoursOfThe256AreSetAsTheDescriptionSetsThem) {
  const struct {
    const char* term;
    const char* foreground;
    const char* background;
  } cases[] = {
      {"xterm-256color", "38;5;130", "48;5;130"},
      {"hterm-256color", "38:5:130", "48:5:130"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    const std::optional<TerminalCaps> caps = ReadTerminalCaps(c.term, nullptr);
    ASSERT_TRUE(caps.has_value()) << "is ncurses-term installed?";
    EXPECT_EQ(caps->colors, ColorMode::kAnsi256);
    EXPECT_EQ(caps->fg_indexed.Format(130), c.foreground);
    EXPECT_EQ(caps->bg_indexed.Format(130), c.background);
    EXPECT_TRUE(Has(SentTo(*caps).first, std::string(c.background) + "m")) << "brown";
  }
  // Eight or sixteen colours keep the ANSI brown, whatever COLORTERM does not say.
  for (const char* term : {"xterm", "linux", "xterm-16color"}) {
    SCOPED_TRACE(term);
    const std::optional<TerminalCaps> caps = ReadTerminalCaps(term, nullptr);
    ASSERT_TRUE(caps.has_value());
    EXPECT_EQ(caps->colors, ColorMode::kAnsi16);
    EXPECT_FALSE(Has(SentTo(*caps).first, ";5;"));
  }
}

TEST(TerminfoTest, UnsetOrUnknownTermGetsTheEcma48Subset) {
  for (const char* term : {static_cast<const char*>(nullptr), "", "no-such-terminal-here"}) {
    SCOPED_TRACE(term ? term : "unset");
    const std::optional<TerminalCaps> caps = ReadTerminalCaps(term, nullptr);
    ASSERT_TRUE(caps.has_value());
    const Sent sent = SentTo(*caps);
    const Sent ecma48 = SentTo(TerminalCaps::Ecma48(ColorMode::kAnsi16));
    EXPECT_EQ(sent.first, ecma48.first);
    EXPECT_EQ(sent.scroll, ecma48.scroll);
    EXPECT_TRUE(Has(sent.first, "\x1b[4 q"));
  }
  EXPECT_EQ(ReadTerminalCaps(nullptr, "24bit")->colors, ColorMode::kTrueColor);
}

TEST(TerminfoTest, ADumbTerminalGetsThePlainStream) {
  EXPECT_FALSE(ReadTerminalCaps("dumb", nullptr).has_value());
  EXPECT_FALSE(ReadTerminalCaps("dumb", "truecolor").has_value());
}

TEST(TerminfoTest, MovesAreTheDescriptionsOwn) {
  const std::optional<TerminalCaps> vt100 = ReadTerminalCaps("vt100", nullptr);
  ASSERT_TRUE(vt100.has_value());
  EXPECT_EQ(vt100->cup.Format(4, 9), "\x1b[5;10H");
  EXPECT_FALSE(vt100->vpa.present());
  EXPECT_FALSE(vt100->hpa.present());
  EXPECT_FALSE(vt100->ech.present());
  EXPECT_EQ(vt100->el, "\x1b[K");
  const std::optional<TerminalCaps> xterm = ReadTerminalCaps("xterm-256color", nullptr);
  ASSERT_TRUE(xterm.has_value());
  EXPECT_EQ(xterm->hpa.Format(19), "\x1b[20G");
  EXPECT_EQ(xterm->vpa.Format(23), "\x1b[24d");
  EXPECT_EQ(xterm->csr.Format(0, 23), "\x1b[1;24r");
  EXPECT_EQ(xterm->ss.Format(0), "\x1b[0 q");
  EXPECT_EQ(xterm->ech.Format(12), "\x1b[12X");
  // Moves are chosen by their sizes before one is formatted.
  for (const TerminalCaps* caps : {&*vt100, &*xterm}) {
    for (const ParamString* move : {&caps->cup, &caps->vpa, &caps->hpa, &caps->cuf, &caps->ech}) {
      for (const int n : {0, 8, 9, 99, 100, 12345}) {
        EXPECT_EQ(move->Length(n, 79 - n % 80), move->Format(n, 79 - n % 80).size()) << n;
      }
    }
  }
  // A row's move on a terminal without vpa or hpa: the full move.
  TextScreen s;
  s.ClearScreen();
  Renderer renderer(-1, *vt100, 25, 80);
  s.Observe(renderer);
  renderer.BuildFrame(s.image(), {});
  s.MoveCursor(10, 5);
  s.PrintText("a", false);
  s.MoveCursor(20, 6);
  s.PrintText("b", false);
  EXPECT_EQ(renderer.BuildFrame(s.image(), {}), "\x1b[10;5Ha\x1b[20;6Hb");
}

}  // namespace
}  // namespace fnissare
