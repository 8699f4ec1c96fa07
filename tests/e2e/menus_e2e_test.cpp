// The two menus as a user sees them in a terminal, and how the program ends from them.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "menu_screens.h"
#include "program_waits.h"
#include "pty_harness.h"
#include "redirected_run.h"
#include "temp_dir.h"

namespace fnissare::e2e {
namespace {

enum class Menu { kReading, kAdding };

const char* NameOf(Menu menu) { return menu == Menu::kReading ? "reading" : "adding"; }

ExpectedScreen ScreenOf(Menu menu) { return menu == Menu::kReading ? ReadingMenu() : AddingMenu(); }

// What a shell session leaves on a terminal: text in every cell, the prompt at the bottom.
std::string Leftovers(int rows, int cols) {
  // Attributes are reset first so that the leftovers stand in the terminal's default colours,
  // which differ from the menus' backgrounds.
  std::string bytes = "\x1b[0m";
  for (int row = 1; row <= rows; ++row) {
    // Each row is addressed by its own cursor movement, so a row filled to its last column does
    // not depend on how the terminal wraps.
    bytes += "\x1b[" + std::to_string(row) + ";1H" + std::string(cols, 'x');
  }
  return bytes + "\x1b[" + std::to_string(rows) + ";1H$ ";
}

// Runs the program in an emulated terminal for the tests below. The usual order is Start,
// WaitForMenu, which waits for the texts alone, and then ShowsMenu, which looks once at colours
// and cursor; calling ShowsMenu without the wait could catch a half-drawn screen. OpenMenu does
// the first two steps and goes on to the adding menu if asked.
class MenuTest : public ::testing::Test {
 protected:
  // The terminal shows leftovers before the program's first byte, which the program must wipe.
  PtySession& Start(const PtyOptions& options) {
    session_ = std::make_unique<PtySession>(options);
    session_->FeedTerminal(Leftovers(options.rows, options.cols));
    return *session_;
  }
  PtySession& Start(int rows = 25, int cols = 80,
                    const std::optional<std::string>& colorterm = std::nullopt) {
    return Start(ProgramInTerminal(dir_, rows, cols, colorterm));
  }

  // A terminal that loses or garbles its contents on a resize, as many do.
  void ResizeGarbled(int rows, int cols) {
    // The resize comes first so that the leftovers fill the terminal at its new size.
    session_->Resize(rows, cols);
    session_->FeedTerminal(Leftovers(rows, cols));
  }

  ::testing::AssertionResult WaitForMenu(Menu menu) {
    const ExpectedScreen screen = ScreenOf(menu);
    if (session_->WaitFor([&] { return ShowsTexts(*session_, screen); })) {
      return ::testing::AssertionSuccess();
    }
    // The message tells a program that is still running from one that has ended. WaitExit is
    // called only in the second case, so a failed wait is not followed by another one.
    return ::testing::AssertionFailure()
           << "the " << NameOf(menu) << " menu did not appear ("
           << (session_->Running() ? "still running" : session_->WaitExit().ToString()) << ")\n"
           << ScreenDifferences(*session_, screen, ColorMode::kAnsi256) << session_->ScreenDump();
  }

  // The whole screen: texts, colours, and the cursor hidden.
  ::testing::AssertionResult ShowsMenu(Menu menu, ColorMode mode = ColorMode::kAnsi256) {
    // An empty string means no difference in text, colour or blinking; the cursor is not part of
    // that list and is checked beside it.
    const std::string differences = ScreenDifferences(*session_, ScreenOf(menu), mode);
    if (differences.empty() && !session_->cursor_visible()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the " << NameOf(menu) << " menu is not as it should be\n"
           << differences << (session_->cursor_visible() ? "the cursor is visible\n" : "")
           << session_->ScreenDump();
  }

  // Starts the program and goes to `menu`.
  void OpenMenu(Menu menu, int rows = 25, int cols = 80) {
    // ASSERT macros return from the function they stand in without a value, which is why this
    // helper returns void.
    Start(rows, cols);
    ASSERT_TRUE(WaitForMenu(Menu::kReading));
    if (menu == Menu::kAdding) {
      session_->Send("6");
      ASSERT_TRUE(WaitForMenu(Menu::kAdding));
    }
  }

  // Declared before `session_` and so destroyed after it: the program's working directory outlives
  // the session that uses it.
  TempDir dir_;
  std::unique_ptr<PtySession> session_;
};

// One value of COLORTERM and the colours the program should then use; no value stands for a
// terminal that announces nothing.
struct ColorCase {
  const char* name;
  std::optional<std::string> colorterm;
  ColorMode mode;
};

// GoogleTest finds this by argument type and prints the case's name with a failure, where it would
// otherwise dump the struct's bytes.
void PrintTo(const ColorCase& c, std::ostream* out) { *out << c.name; }

// MenuTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MenuColorTest : public MenuTest, public ::testing::WithParamInterface<ColorCase> {};

// Goes to the adding menu and back, so that the reading menu is checked both as first drawn and as
// drawn over another screen. The same "0" that ends the program at the reading menu must only go
// back here, hence the last check that it still runs.
TEST_P(MenuColorTest, BothMenusShowTheirRowsInTheirColours) {
  Start(25, 80, GetParam().colorterm);
  ASSERT_TRUE(WaitForMenu(Menu::kReading));
  EXPECT_TRUE(ShowsMenu(Menu::kReading, GetParam().mode));
  EXPECT_EQ(session_->Cursor(), kMenuPromptEnd);

  session_->Send("6");
  ASSERT_TRUE(WaitForMenu(Menu::kAdding));
  EXPECT_TRUE(ShowsMenu(Menu::kAdding, GetParam().mode));
  EXPECT_EQ(session_->Cursor(), kMenuPromptEnd);

  session_->Send("0");  // back, not the end
  ASSERT_TRUE(WaitForMenu(Menu::kReading));
  EXPECT_TRUE(ShowsMenu(Menu::kReading, GetParam().mode));
  EXPECT_TRUE(session_->Running());
}

// The value "yes" must count for nothing: only "truecolor" and "24bit" are expected to bring
// 24-bit colour, and the two other cases stay with the 256-colour rules.
INSTANTIATE_TEST_SUITE_P(
    Terminals, MenuColorTest,
    ::testing::Values(ColorCase{"Ansi256", std::nullopt, ColorMode::kAnsi256},
                      ColorCase{"Ansi256UnknownColorterm", "yes", ColorMode::kAnsi256},
                      ColorCase{"Truecolor", "truecolor", ColorMode::kTrueColor},
                      ColorCase{"TwentyFourBit", "24bit", ColorMode::kTrueColor}),
    [](const auto& info) { return std::string(info.param.name); });

// With 30 rows the text comparison also covers rows 26 to 30, which must be empty; the leftovers
// had filled them with x. Colours are compared only inside the 80 by 25 cells.
TEST_F(MenuTest, LargerTerminalShowsTheScreenTopLeftAndNothingElse) {
  OpenMenu(Menu::kReading, 30, 100);
  EXPECT_TRUE(ShowsMenu(Menu::kReading));
  session_->Send("6");
  ASSERT_TRUE(WaitForMenu(Menu::kAdding));
  EXPECT_TRUE(ShowsMenu(Menu::kAdding));
}

TEST_F(MenuTest, ResizedTerminalIsDrawnAgain) {
  OpenMenu(Menu::kReading);
  struct Size {
    int rows;
    int cols;
  };
  // Grows, returns to the standard size and grows further. Since every step overwrites the
  // terminal with leftovers, the menu can appear again only if the program draws it anew; without
  // them the wait would be met at once by the old picture.
  for (Size size : {Size{30, 100}, Size{25, 80}, Size{40, 132}}) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
    ResizeGarbled(size.rows, size.cols);
    ASSERT_TRUE(WaitForMenu(Menu::kReading));
    EXPECT_TRUE(ShowsMenu(Menu::kReading));
  }
  // A key after the last resize shows that the program still reads input and draws the next menu
  // at the new size.
  session_->Send("6");
  ASSERT_TRUE(WaitForMenu(Menu::kAdding));
  EXPECT_TRUE(ShowsMenu(Menu::kAdding));
}

// Keys typed before the reading menu reads them: while the program starts, or while a title
// screen is up. An empty `shown` means at once.
struct TypeAheadCase {
  const char* name;
  std::string shown;
};

void PrintTo(const TypeAheadCase& c, std::ostream* out) { *out << c.name; }

class TypeAheadTest : public MenuTest, public ::testing::WithParamInterface<TypeAheadCase> {};

TEST_P(TypeAheadTest, KeysTypedBeforeTheMenuIsDrawnAreKept) {
  // The titles held as ever, so that a key comes while one is up.
  PtyOptions options = ProgramInTerminal(dir_);
  KeepTitlePauses(options.child);
  Start(options);
  // With an empty text the key is sent straight after the start, without waiting for any output.
  if (!GetParam().shown.empty()) {
    ASSERT_TRUE(session_->WaitFor([&] { return session_->ScreenContains(GetParam().shown); }))
        << session_->ScreenDump();
  }
  // The test does not wait for the reading menu first. The adding menu can come up only if the key
  // was held until the reading menu took it.
  session_->Send("6");
  ASSERT_TRUE(WaitForMenu(Menu::kAdding));
  EXPECT_TRUE(ShowsMenu(Menu::kAdding));
}

INSTANTIATE_TEST_SUITE_P(Moments, TypeAheadTest,
                         ::testing::Values(TypeAheadCase{"AtStart", ""},
                                           TypeAheadCase{"FirstTitle", "V Ä L K O M M E N"},
                                           TypeAheadCase{"SecondTitle", "S K R I V E R"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys as an xterm sends them.
struct KeyCase {
  const char* name;
  std::vector<std::string> presses;  // sent one after the other, each taken before the next
};

const KeyCase kIgnoredEverywhere[] = {
    {"Seven", {"7"}},
    {"Nine", {"9"}},
    {"LetterA", {"a"}},
    {"LetterZ", {"Z"}},
    {"Space", {" "}},
    {"F1", {"\x1bOP"}},
    {"F5", {"\x1b[15~"}},
    {"F12", {"\x1b[24~"}},
    {"ShiftF1", {"\x1b[1;2P"}},
    {"Up", {"\x1b[A"}},
    {"CtrlUp", {"\x1b[1;5A"}},
    {"Home", {"\x1b[H"}},
    {"HomeVt", {"\x1b[1~"}},
    {"End", {"\x1bOF"}},
    {"Insert", {"\x1b[2~"}},
    {"Delete", {"\x1b[3~"}},
    {"PageUp", {"\x1b[5~"}},
    {"PageDown", {"\x1b[6~"}},
    {"ShiftTab", {"\x1b[Z"}},
    {"AltOne",
     {"\x1b"
      "1"}},
    // A lone Esc; the letter after it settles the key either way.
    {"Esc", {"\x1b", "x"}},
    {"Enter", {"\r"}},
    {"CtrlEnter", {"\n"}},
    {"Tab", {"\t"}},
    {"Backspace", {"\x7f"}},
    {"CtrlC", {"\x03"}},
    {"CtrlD", {"\x04"}},
    {"CtrlZ", {"\x1a"}},
    {"CtrlBackslash", {"\x1c"}},
    {"CtrlS", {"\x13"}},
    {"CtrlQ", {"\x11"}},
    {"SuperscriptTwo", {"\u00B2"}},  // byte 253, which the key read drops
    {"EAcute", {"\u00E9"}},
    {"EuroSign", {"\u20AC"}},  // no byte for it
};

// The reading menu acts on both keys, 5 for a category and 6 for the adding menu, so they can be
// ignored only here.
const KeyCase kIgnoredInAddingMenu[] = {
    {"Five", {"5"}},
    {"Six", {"6"}},
};

struct IgnoredKeyCase {
  Menu menu;
  KeyCase key;
};

// Pairs each common key with both menus and adds the two special ones for the adding menu: 34 keys
// twice and 2 more make 70 cases.
std::vector<IgnoredKeyCase> IgnoredKeyCases() {
  std::vector<IgnoredKeyCase> cases;
  for (Menu menu : {Menu::kReading, Menu::kAdding}) {
    for (const KeyCase& key : kIgnoredEverywhere) cases.push_back({menu, key});
  }
  for (const KeyCase& key : kIgnoredInAddingMenu) cases.push_back({Menu::kAdding, key});
  return cases;
}

void PrintTo(const IgnoredKeyCase& c, std::ostream* out) {
  *out << NameOf(c.menu) << " menu, " << c.key.name;
}

class IgnoredKeyTest : public MenuTest, public ::testing::WithParamInterface<IgnoredKeyCase> {};

TEST_P(IgnoredKeyTest, ChangesNothingAndTheMenuKeepsWaiting) {
  const Menu menu = GetParam().menu;
  OpenMenu(menu);
  // Checked before any key is sent, so that a later difference can be put down to the key.
  ASSERT_TRUE(ShowsMenu(menu));

  for (const std::string& press : GetParam().key.presses) {
    // Returns once the program has taken the key. An ignored key gives no visible change to wait
    // for, so this is what keeps the checks below from running before the program has seen it.
    ASSERT_TRUE(session_->SendAndWaitTaken(press)) << "the menu does not read keys";
    EXPECT_TRUE(ShowsMenu(menu));
    ASSERT_TRUE(session_->Running()) << session_->WaitExit();
  }

  // Whatever the key did would still show on the next menu's rows that look the same, or the
  // menu would not follow the next key.
  const Menu next = menu == Menu::kReading ? Menu::kAdding : Menu::kReading;
  // The key that leaves the menu differs: 6 goes from reading to adding, 0 from adding back to
  // reading.
  session_->Send(menu == Menu::kReading ? "6" : "0");
  ASSERT_TRUE(WaitForMenu(next));
  EXPECT_TRUE(ShowsMenu(next));
}

INSTANTIATE_TEST_SUITE_P(Keys, IgnoredKeyTest, ::testing::ValuesIn(IgnoredKeyCases()),
                         [](const auto& info) {
                           // Gives names such as "reading_Seven". The menu's name in front is
                           // needed, because names must be unique within a suite and most keys
                           // occur twice.
                           return std::string(NameOf(info.param.menu)) + "_" + info.param.key.name;
                         });

TEST_F(MenuTest, ZeroInTheReadingMenuSaysFarewellAndHandsTheTerminalBack) {
  OpenMenu(Menu::kReading);
  session_->Send("0");
  // Waiting for the exit first means the screen and cursor checked below are the final ones.
  const ExitStatus status = session_->WaitExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status << "\n" << session_->ScreenDump();
  EXPECT_EQ(
      ScreenDifferences(*session_, AtTheEnd(ClearedGreyOnBlack(), {1, 1}), ColorMode::kAnsi256), "")
      << session_->ScreenDump();
  EXPECT_EQ(session_->Cursor(), (CursorPos{1, 1})) << "the cursor is not at the print position";
  ExpectTerminalHandedBack(*session_);
}

class SignalTest : public MenuTest, public ::testing::WithParamInterface<int> {};

// A kill from outside must not leave the terminal raw with its cursor hidden.
TEST_P(SignalTest, TerminalIsHandedBackWhenTheProgramIsKilled) {
  // The menu is awaited before the signal, so the program has already taken over the terminal and
  // there is something to hand back.
  OpenMenu(Menu::kReading);
  kill(session_->pid(), GetParam());
  const ExitStatus status = session_->WaitExit();
  // Only a program that never ends fails here. Whether it ends by the signal or by an exit of its
  // own is left open, since the test is about the terminal's state.
  EXPECT_FALSE(status.timed_out) << status;
  ExpectTerminalHandedBack(*session_);
}

// sigabbrev_np is a GNU extension that gives the name without its prefix, so SIGTERM becomes
// "TERM", which is valid in a test name.
INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The common default size: every row the menus use, and no note over the prompt.
TEST_F(MenuTest, TwentyFourRowsShowTheWholeMenuWithoutANote) {
  Start(24, 80);
  const ExpectedScreen menu = ReadingMenu();
  // The cursor is part of the condition, so the wait ends only when the texts are there and the
  // print position stands after the prompt on row 24.
  ASSERT_TRUE(session_->WaitFor([&] {
    for (int row = 1; row <= 24; ++row) {
      if (session_->RowText(row) != menu[row - 1].text) return false;
    }
    return session_->Cursor() == kMenuPromptEnd;
  })) << session_->ScreenDump();
  session_->Send("6");
  const ExpectedScreen adding = AddingMenu();
  // Index 23 is row 24, the prompt's row and the last one this terminal has.
  ASSERT_TRUE(session_->WaitFor([&] { return session_->RowText(24) == adding[23].text; }))
      << session_->ScreenDump();
  // The raw output holds what the program has sent, so a note that was drawn and then overwritten
  // is found too. The text stops before the first Swedish letter, so the search does not depend on
  // its encoding.
  EXPECT_EQ(session_->raw_output().find("FNISSARE beh"), std::string::npos) << "a note was shown";
}

TEST_F(MenuTest, SmallerTerminalStillEndsCleanlyAndShowsAllOnceEnlarged) {
  Start(20, 60);
  // The rows up to the prompt's, and the note below them.
  ASSERT_TRUE(session_->WaitFor([&] {
    // On 20 rows the prompt moves from row 24 to row 19 and the note takes row 20, the last. The
    // cursor keeps the column it has on a full screen, 20. Only the note's opening is compared.
    return session_->RowText(19) == " Sl\u00E5 in ditt VAL..." &&
           session_->RowText(20).starts_with(" FNISSARE beh\u00F6ver ett f\u00F6nster") &&
           session_->Cursor() == CursorPos{19, 20};
  })) << session_->ScreenDump();
  ResizeGarbled(25, 80);
  ASSERT_TRUE(WaitForMenu(Menu::kReading));
  EXPECT_TRUE(ShowsMenu(Menu::kReading));

  // Nothing is waited for between shrinking, the key and enlarging, so the adding menu must come
  // up in full even though its key was sent to a terminal of 20 by 60.
  session_->Resize(20, 60);
  session_->Send("6");  // taken while the terminal is too small
  ResizeGarbled(25, 80);
  ASSERT_TRUE(WaitForMenu(Menu::kAdding));
  EXPECT_TRUE(ShowsMenu(Menu::kAdding));

  session_->Resize(20, 60);
  // The first 0 goes from the adding menu back to the reading menu, the second ends the program,
  // all while the terminal is too small.
  session_->Send("00");
  const ExitStatus status = session_->WaitExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status;
  ExpectTerminalHandedBack(*session_);
}

TEST_F(MenuTest, EndOfInputFromAFileLeavesTheLastMenuOnTheTerminal) {
  dir_.WriteFile("keys", "6");
  PtyOptions options = ProgramInTerminal(dir_);
  // Only the input comes from the file; the output still goes to the terminal, so the screen can
  // be compared.
  options.stdin_path = dir_.PathOf("keys");
  Start(options);
  const ExitStatus status = session_->WaitExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status;
  // The menu must stay as it was up to column 19 of row 24; from the prompt's end on, that row has
  // the terminal's own background.
  EXPECT_EQ(
      ScreenDifferences(*session_, AtTheEnd(AddingMenu(), kMenuPromptEnd), ColorMode::kAnsi256), "")
      << session_->ScreenDump();
  EXPECT_EQ(session_->Cursor(), kMenuPromptEnd) << "the cursor is not at the print position";
  ExpectTerminalHandedBack(*session_);
}

// A category whose file is missing is read as empty: the file appears and the menu is back.
TEST_F(MenuTest, AnEmptyCategoryLeadsStraightBackToTheReadingMenu) {
  struct Case {
    const char* key;
    const char* file;
  };
  for (Case c : {Case{"1", "DET_DU.DAT"}, Case{"4", "RIM.DAT"}, Case{"5", "FNISSARE.INF"}}) {
    SCOPED_TRACE(c.key);
    // A fresh directory for each case, so that no story file exists before the key is sent.
    TempDir dir;
    session_ = std::make_unique<PtySession>(ProgramInTerminal(dir));
    ASSERT_TRUE(WaitForMenu(Menu::kReading));
    session_->Send(c.key);
    // The reading menu looks the same before and after the visit, so waiting for it would prove
    // nothing. The new file is the sign that the category was opened.
    ASSERT_TRUE(session_->WaitFor([&] { return dir.ReadFile(c.file).has_value(); }))
        << c.file << " was not created\n"
        << session_->ScreenDump();
    // Works only at the reading menu, so the adding menu coming up shows that the program had
    // returned there. The file must still be empty then.
    session_->Send("6");
    ASSERT_TRUE(WaitForMenu(Menu::kAdding));
    EXPECT_EQ(dir.ReadFile(c.file), "");
  }
}

struct RedirectedCase {
  const char* name;
  std::string input;
  Channel input_channel;
  Channel output_channel;
  std::vector<std::string> shown;  // texts the output must hold, in code page 437
};

// The escapes are code page 437 bytes, in which 0x94 is ö, 0x84 ä, 0x8E Ä and 0x8F Å. The
// redirected output is searched for these bytes directly, where the terminal tests compare UTF-8.
const std::string kAddingTitle = " MENY f\x94r att l\x84gga in nya historier";
const std::string kReadingTitle = " MENY f\x94r att l\x84sa historier";
const std::string kFarewell = "V \x8E L K O M M E N   \x8F T E R !";

void PrintTo(const RedirectedCase& c, std::ostream* out) { *out << c.name; }

class RedirectedMenuTest : public ::testing::TestWithParam<RedirectedCase> {};

// Neither input nor output is a terminal here, so the end of the input must end the program as a 0
// does, with status 0 and nothing on the error stream.
TEST_P(RedirectedMenuTest, EndsWithStatusZeroAndWritesNoEscapeSequences) {
  TempDir dir;
  RedirectedOptions options;
  options.child.argv = {FNISSARE_EXE};
  options.child.working_dir = dir.path();
  options.input = GetParam().input;
  options.input_channel = GetParam().input_channel;
  options.output_channel = GetParam().output_channel;
  const RedirectedResult result = RunRedirected(options);

  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  EXPECT_EQ(result.errors, "");
  // The IgnoredKeys input itself holds an escape byte, so this also fails if the program copies
  // its input to the output.
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.output;
  for (const std::string& text : GetParam().shown) {
    EXPECT_NE(result.output.find(text), std::string::npos) << text << "\nin\n" << result.output;
  }
}

// Files and pipes are mixed for both input and output. An empty input must still show the reading
// menu before the program ends, and whatever follows the 0 in "0junk" must not change the exit
// status.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RedirectedMenuTest,
    ::testing::Values(
        RedirectedCase{"SixFromFile", "6", Channel::kFile, Channel::kPipe, {kAddingTitle}},
        RedirectedCase{"SixFromPipe", "6", Channel::kPipe, Channel::kPipe, {kAddingTitle}},
        RedirectedCase{"SixToFile", "6", Channel::kFile, Channel::kFile, {kAddingTitle}},
        RedirectedCase{"NothingAtAll", "", Channel::kFile, Channel::kPipe, {kReadingTitle}},
        RedirectedCase{
            "IgnoredKeys", "7a\x1b[A\r\x03", Channel::kPipe, Channel::kPipe, {kReadingTitle}},
        RedirectedCase{
            "ThereAndBack", "60", Channel::kPipe, Channel::kPipe, {kAddingTitle, kReadingTitle}},
        RedirectedCase{"Farewell", "0", Channel::kFile, Channel::kPipe, {kFarewell}},
        RedirectedCase{
            "FarewellIgnoresTheRest", "0junk", Channel::kPipe, Channel::kFile, {kFarewell}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fnissare::e2e
