// The program on terminals other than an xterm: what their descriptions say they can do, a
// terminal that cannot place its cursor, and one in an 8-bit codeset.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "menu_screens.h"
#include "program_waits.h"
#include "pty_harness.h"
#include "temp_dir.h"
#include "test_locale.h"

namespace fnissare::e2e {
namespace {

struct KindCase {
  const char* term;
  bool colours;  // the menus in their colours, or all in the terminal's own
  bool shape;    // the cursor's shape is set
  ColorMode mode = ColorMode::kAnsi256;
};

const KindCase kKindCases[] = {
    {"xterm-256color", true, true}, {"screen-256color", true, false},
    {"tmux-256color", true, true},  {"linux", true, false, ColorMode::kAnsi16},
    {"vt100", false, false},        {"vt220", false, false},
};

class TerminalKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(TerminalKindTest, MenusShowAndTheEndHandsTheTerminalBack) {
  const KindCase& c = GetParam();
  TempDir dir;
  PtyOptions options = ProgramInTerminal(dir);
  options.child.env["TERM"] = c.term;
  PtySession session(options);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
      << session.ScreenDump();
  ASSERT_TRUE(session.WaitFor([&] { return session.Cursor() == kMenuPromptEnd; }))
      << session.ScreenDump();
  if (c.colours) {
    EXPECT_EQ(ScreenDifferences(session, ReadingMenu(), c.mode), "");
  } else {
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        ASSERT_EQ(session.Cell(row, col).bg, TermColor::Default()) << row << "," << col;
        ASSERT_EQ(session.Cell(row, col).fg, TermColor::Default()) << row << "," << col;
      }
    }
  }
  session.Send("6");
  ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, AddingMenu()); }))
      << session.ScreenDump();
  session.Send("00");
  const ExitStatus status = session.WaitExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status;
  EXPECT_EQ(DescribeModeDifferences(session.initial_modes(), session.CurrentModes()), "");
  EXPECT_TRUE(session.cursor_visible());
  // The Linux console has no DECSCUSR: ESC [ n SP q must never reach it.
  EXPECT_EQ(session.raw_output().find(" q") != std::string::npos, c.shape);
  EXPECT_EQ(session.raw_output().find("$<"), std::string::npos) << "padding sent";
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalKindTest, ::testing::ValuesIn(kKindCases),
                         [](const auto& info) {
                           std::string name = info.param.term;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

TEST(DumbTerminalTest, GetsThePlainStreamInItsCharset) {
  TempDir dir;
  PtyOptions options = ProgramInTerminal(dir);
  options.child.env["TERM"] = "dumb";
  PtySession session(options);
  ASSERT_TRUE(session.WaitFor([&] { return session.ScreenContains(" Sl\u00E5 in ditt VAL..."); }))
      << session.ScreenDump();
  session.Send("0");
  const ExitStatus status = session.WaitExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status;
  EXPECT_EQ(session.raw_output().find('\x1b'), std::string::npos) << "an escape sequence";
  EXPECT_NE(session.raw_output().find("\u2554\u2550"), std::string::npos) << "the title's box";
  EXPECT_EQ(DescribeModeDifferences(session.initial_modes(), session.CurrentModes()), "");
}

// The program in a locale made for the test, on a terminal that reads `codeset`; the title is
// held, as its box is looked at.
PtyOptions ProgramInLocale(const TempDir& dir, const std::string& locales, const char* locale,
                           const char* codeset) {
  PtyOptions options = ProgramInTerminal(dir);
  KeepTitlePauses(options.child);
  options.child.env["LOCPATH"] = locales;
  options.child.env["LC_ALL"] = locale;
  options.codeset = codeset;
  return options;
}

// At the adding menu: key 1, `typed` as the first line of a story, which shows as `shown`, and
// RETURN on the other six lines and at "Skriver in.".
void AddOneLineStory(PtySession& session, std::string_view typed, const std::string& shown) {
  session.Send("1");
  ASSERT_TRUE(WaitForRow(session, 3, "Historia:"));
  session.Send(typed);
  ASSERT_TRUE(WaitForRow(session, 3, "Historia:" + shown));
  for (int row = 4; row <= 9; ++row) {
    ASSERT_TRUE(WaitForRow(session, row, "Historia:"));
    session.Send("\r");
  }
  ASSERT_TRUE(WaitForRow(session, 11, "Skriver in."));
  session.Send("\r");
}

// Ends the program from the adding menu; the record it wrote to DET_DU.DAT.
std::string EndAndReadRecord(PtySession& session, const TempDir& dir) {
  session.Send("00");
  const ExitStatus status = session.WaitExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status;
  const std::string stored = dir.ReadFile("DET_DU.DAT").value_or("");
  EXPECT_EQ(stored.size(), 1680u);
  return stored;
}

TEST(Latin1TerminalTest, ShowsAndTakesTheLocalesCodeset) {
  TempDir dir;
  const std::optional<std::string> locales = MakeSwedishLatin1Locale(dir);
  if (!locales) GTEST_SKIP() << "no ISO-8859-1 locale can be made here";
  PtySession session(ProgramInLocale(dir, *locales, kSwedishLatin1, "ISO-8859-1"));
  // The title's double lines, which ISO-8859-1 lacks, come as look-alikes.
  ASSERT_TRUE(session.WaitFor([&] { return session.ScreenContains("+===="); }))
      << session.ScreenDump();
  ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
      << session.ScreenDump();
  EXPECT_NE(session.raw_output().find("Sl\xE5 in ditt VAL..."), std::string::npos);
  EXPECT_EQ(session.raw_output().find("\xC3"), std::string::npos) << "UTF-8 sent";
  session.Send("6");
  ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, AddingMenu()); }))
      << session.ScreenDump();
  // The letters are typed as this terminal sends them, one byte each.
  ASSERT_NO_FATAL_FAILURE(AddOneLineStory(session, "R\xE4ksm\xF6rg\xE5s \xC5\xC4\xD6\r",
                                          "R\u00E4ksm\u00F6rg\u00E5s \u00C5\u00C4\u00D6"));
  ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, AddingMenu()); }))
      << session.ScreenDump();
  EXPECT_EQ(EndAndReadRecord(session, dir).substr(0, 14), "R\x84ksm\x94rg\x86s \x8F\x8E\x99");
}

// š, é and € typed one by one into a story line, as a terminal in each locale sends them: š is
// stored as its look-alike s and é as it is; € has none, so it beeps and nothing is stored. The
// same in every locale, the C locale too, whose own tables know no look-alikes.
TEST(TypedLettersTest, ALetterTheCodePageLacksIsItsLookAlikeOrABeep) {
  struct Case {
    const char* name;
    const char* locale;
    bool made;  // a locale made for the test, in ISO-8859-15
    std::vector<std::string> presses;
  };
  const Case cases[] = {
      {"C", "C", false, {"\xC5\xA1", "\xC3\xA9", "\xE2\x82\xAC"}},
      {"C.UTF-8", "C.UTF-8", false, {"\xC5\xA1", "\xC3\xA9", "\xE2\x82\xAC"}},
      {"ISO-8859-15", kSwedishLatin9, true, {"\xA8", "\xE9", "\xA4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PtyOptions options = ProgramInTerminal(dir);
    options.child.env["LC_ALL"] = c.locale;
    if (c.made) {
      const std::optional<std::string> locales = MakeSwedishLatin9Locale(dir);
      if (!locales) GTEST_SKIP() << "no ISO-8859-15 locale can be made here";
      options.child.env["LOCPATH"] = *locales;
      options.codeset = "ISO-8859-15";
    }
    PtySession session(options);
    ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
        << session.ScreenDump();
    session.Send("6");
    ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, AddingMenu()); }))
        << session.ScreenDump();
    session.Send("1");
    ASSERT_TRUE(WaitForRow(session, 3, "Historia:"));
    for (const std::string& press : c.presses) ASSERT_TRUE(session.SendAndWaitTaken(press));
    EXPECT_TRUE(session.WaitFor([&] {
      return session.RowText(3) == "Historia:s\u00E9" && session.Cursor() == CursorPos{3, 12} &&
             session.bells() == 1;
    })) << session.bells()
        << " beeps\n"
        << session.ScreenDump();
    for (int row = 3; row <= 9; ++row) {
      ASSERT_TRUE(session.WaitFor([&] { return session.RowText(row).starts_with("Historia:"); }));
      session.Send("\r");
    }
    ASSERT_TRUE(WaitForRow(session, 11, "Skriver in."));
    session.Send("\r");
    ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, AddingMenu()); }))
        << session.ScreenDump();
    EXPECT_EQ(EndAndReadRecord(session, dir).substr(0, 3), "s\x82 ");
    EXPECT_EQ(session.bells(), 1);
  }
}

// A codeset iconv does not know: plain ASCII on the screen, no letter from a byte past 127,
// and one line that says so once the terminal is handed back.
TEST(UnknownCodesetTerminalTest, ShowsAsciiAndSaysSoAtTheEnd) {
  TempDir dir;
  const std::optional<std::string> locales = MakeLocaleIconvLacks(dir);
  if (!locales) GTEST_SKIP() << "no locale in a codeset iconv lacks can be made here";
  // A byte past ASCII shows on the terminal as no character.
  PtySession session(ProgramInLocale(dir, *locales, kLocaleIconvLacks, "ASCII"));
  ASSERT_TRUE(session.WaitFor([&] { return session.ScreenContains("+===="); }))
      << session.ScreenDump();
  ASSERT_TRUE(session.WaitFor([&] { return session.ScreenContains(" Sla in ditt VAL..."); }))
      << session.ScreenDump();
  session.Send("6");
  ASSERT_TRUE(session.WaitFor([&] {
    return session.ScreenContains(" MENY for att lagga in nya historier");
  })) << session.ScreenDump();
  // Letters as ISO-8859-1 and UTF-8 send them.
  ASSERT_NO_FATAL_FAILURE(AddOneLineStory(session, "R\xE4ksm\xF6rg\xE5s \xC3\xA5!\r", "Rksmrgs !"));
  ASSERT_TRUE(session.WaitFor([&] { return session.ScreenContains(" 0 - SLUUUUUUUT!!!!"); }))
      << session.ScreenDump();
  EXPECT_EQ(EndAndReadRecord(session, dir).substr(0, 10), "Rksmrgs ! ");

  const std::string& raw = session.raw_output();
  for (const char c : raw) ASSERT_LT(static_cast<uint8_t>(c), 0x80) << "a byte past ASCII";
  const std::string said =
      "fnissare: teckenkodningen FNISSARE-8 saknas; skarmen visar bara ASCII\r\n";
  const size_t at = raw.find(said);
  ASSERT_NE(at, std::string::npos) << raw.substr(raw.size() - std::min<size_t>(raw.size(), 300));
  EXPECT_EQ(raw.find(said, at + 1), std::string::npos) << "said twice";
  EXPECT_EQ(at + said.size(), raw.size()) << "not after the terminal was handed back";
}

}  // namespace
}  // namespace fnissare::e2e
