/*
 * Runs the line editor, and the two calls that prompt and read with it, on scripted keys and an
 * in-memory screen, then checks line, cells, cursor, bells and scrolling. EditLine begins where
 * the cursor stands; ReadLineIntoField and PressReturnPrompt write their prompt first and finish
 * with a new line. A script needs its own Enter, because Break or the end of the keys leaves the
 * entry by throwing ProgramEnd, which EndOf and StreamOf catch. Results must not depend on how
 * keys arrive, so SlowKeys replays a script while denying that a key waits.
 */
#include "runtime/line_entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/failure_report.h"
#include "runtime/program_end.h"
#include "terminal/stream_sink.h"
#include "test_console.h"

namespace fnissare {
namespace {

using fnissare::testing::Cp;
using fnissare::testing::TestConsole;

constexpr Key kEnter = Key::Char(13);
// Backspace is 8 here, since 127 is a character that can stand in the line.
constexpr Key kBackspace = Key::Char(8);
constexpr Key kTab = Key::Char(9);
constexpr Key kEsc = Key::Char(27);
// Ctrl-C arrives as character 3, while Ctrl-Break is the named key kBreak; both end the program.
constexpr Key kCtrlC = Key::Char(3);
constexpr Key kKeyLeft = Key::Named(KeyName::kLeft);
constexpr Key kKeyRight = Key::Named(KeyName::kRight);
constexpr Key kKeyHome = Key::Named(KeyName::kHome);
constexpr Key kKeyEnd = Key::Named(KeyName::kEnd);
constexpr Key kKeyIns = Key::Named(KeyName::kInsert);
constexpr Key kKeyDel = Key::Named(KeyName::kDelete);
constexpr Key kKeyUp = Key::Named(KeyName::kUp);
constexpr Key kCtrlLeft = Key::Named(KeyName::kLeft, kCtrl);
constexpr Key kCtrlRight = Key::Named(KeyName::kRight, kCtrl);
constexpr Key kCtrlEnd = Key::Named(KeyName::kEnd, kCtrl);
constexpr Key kF1 = Key::Named(KeyName::kF1);

// Much of the arithmetic below rests on this length: 9 + 71 = 80, so 71 typed characters fill the
// first row exactly.
const std::string kPrompt = "Historia:";  // nine columns: the entry starts in column 10

// A key script written as text runs and single keys.
struct Part {
  // The constructors are left implicit so that a braced list can mix text and keys. A literal
  // needs its own overload: going by way of std::string would take two user-defined conversions,
  // and the language allows one.
  Part(const char* text) : keys(fnissare::testing::CharKeys(text)) {}
  Part(const std::string& text) : keys(fnissare::testing::CharKeys(text)) {}
  Part(Key key) : keys{key} {}
  std::vector<Key> keys;
};

// Joins the parts in order and adds no Enter; the caller supplies it where the entry is to finish.
std::vector<Key> Script(std::initializer_list<Part> parts) {
  std::vector<Key> keys;
  for (const Part& part : parts) keys.insert(keys.end(), part.keys.begin(), part.keys.end());
  return keys;
}

// Every bell the display heard, shown with a frame or waiting for the next one.
int Bells(TestConsole& t) { return t.display.bells; }

// Rows `first` to `last` as one byte string.
std::string Rows(const TestConsole& t, int first, int last) {
  // Rows count from 1 and both ends are included. Each adds kCols bytes, blanks too, so a stray
  // character shows up at its exact place.
  std::string bytes;
  for (int r = first; r <= last; ++r) bytes += t.screen.RowBytes(r);
  return bytes;
}

// Runs code that must end the program and hands back the ProgramEnd it threw. If `run` returns
// normally the test is marked failed, and a default value lets the caller's checks go on. Other
// exceptions pass through.
ProgramEnd EndOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const ProgramEnd& end) {
    return end;
  }
  ADD_FAILURE() << "the program did not end";
  return {};
}

// 300 characters in which every group of 16 can be told apart.
std::string Pasted300() {
  std::string text;
  // Characters 0 to 15 are A and 16 to 31 are B; the last, 299, has 299 / 16 = 18 and is S, so the
  // letters never start over.
  for (int i = 0; i < 300; ++i) text += static_cast<char>('A' + (i / 16) % 26);
  return text;
}

// One keyboard script with all it should leave behind. `line` serves twice, as the value returned
// and as the text the cells must show after the prompt.
struct EditCase {
  const char* name;
  std::vector<Key> keys;  // Enter follows
  std::string line;
  int row;  // where the cursor stands when the entry ends
  int col;
  int bells;
  // Has a default so that the rows for keyboard input can leave it out.
  bool redirected = false;
};

// Every case starts after the prompt on row 3 of a blank screen, so the cells of rows 3-6 must
// show the prompt and the line and nothing else, and no other row may change.
TEST(LineEditorTest, KeysGiveLineCursorAndCells) {
  // The lengths stand at and just below the limit of 255, which counts characters of the line
  // without the prompt.
  const std::string a255(255, 'a');
  // From 250 a Tab would add 6 blanks to reach 256, the next multiple of 8. It is refused whole,
  // with one beep, whereas of ten typed letters the first five still go in.
  const std::string a250(250, 'a');
  // One Left from the end puts the cursor on index 253. There x overwrites, y lengthens the line
  // to 255 and z is refused: overwriting is bounded by the length it leads to, not by the mode.
  const std::string a254(254, 'a');
  const std::string b100(100, 'b');
  // Fills the prompt's row to column 80, which leaves the cursor in column 1 of the row below.
  const std::string c71(71, 'c');
  // 300 - 255 = 45 characters do not fit, hence 45 beeps.
  const std::string pasted = Pasted300();
  // Eleven codes that go into the line as characters, so the cursor ends in column 10 + 11 = 21.
  const std::string plain_controls = {1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26};
  // The cursor at index i of the line stands on row 3 + (9 + i) / 80, column (9 + i) % 80 + 1. For
  // 255 that is 264 = 3 * 80 + 24, row 6 and column 25; for 100 it is 109, row 4 and column 30.
  // Tab stops count from the start of the line, not from the screen's edge: index 3 gets 5 blanks
  // although it stands in column 13.
  const EditCase cases[] = {
      {"typed text", Script({"abc"}), "abc", 3, 13, 0},
      {"Backspace at the end", Script({"abc", kBackspace}), "ab", 3, 12, 0},
      {"Backspace at index 0 deletes the character under the cursor",
       Script({"abc", kKeyHome, kBackspace}), "bc", 3, 10, 0},
      {"Backspace on an empty line does nothing, silently", Script({kBackspace}), "", 3, 10, 0},
      {"Del deletes under the cursor", Script({"abc", kKeyHome, kKeyDel}), "bc", 3, 10, 0},
      {"Del at the end does nothing", Script({"abc", kKeyDel}), "abc", 3, 13, 0},
      {"Tab at index 0 adds 8 blanks", Script({kTab}), "        ", 3, 18, 0},
      {"Tab at index 3 adds 5 blanks", Script({"abc", kTab}), "abc     ", 3, 18, 0},
      {"Tab at index 8 adds 8 blanks", Script({"abcdefgh", kTab}), "abcdefgh        ", 3, 26, 0},
      {"Tab inserts while InsertMode is on", Script({"abcd", kKeyHome, kKeyIns, kTab}),
       "        abcd", 3, 18, 0},
      {"Right at the end adds a blank", Script({"ab", kKeyRight}), "ab ", 3, 13, 0},
      {"Ctrl-\\ at the end adds a blank", Script({"ab", Key::Char(28)}), "ab ", 3, 13, 0},
      {"Right inside only moves", Script({"ab", kKeyHome, kKeyRight}), "ab", 3, 11, 0},
      {"Left stops at the start", Script({"ab", kKeyHome, kKeyLeft}), "ab", 3, 10, 0},
      {"Ctrl-] moves left", Script({"ab", Key::Char(29), Key::Char(29), Key::Char(29)}), "ab", 3,
       10, 0},
      {"Ins, Left, typing overwrites", Script({"abc", kKeyIns, kKeyLeft, "X"}), "abX", 3, 13, 0},
      {"Ins inserts", Script({"abc", kKeyLeft, kKeyIns, "X"}), "abXc", 3, 13, 0},
      {"Ctrl-R toggles InsertMode", Script({"abc", kKeyHome, Key::Char(18), "XY"}), "XYabc", 3, 12,
       0},
      {"Ins twice overwrites again", Script({"abc", kKeyHome, kKeyIns, kKeyIns, "X"}), "Xbc", 3, 11,
       0},
      {"Home switches InsertMode off", Script({"abc", kKeyIns, kKeyHome, "X"}), "Xbc", 3, 11, 0},
      {"Ctrl-K is Home, Ctrl-N is End", Script({"abc", Key::Char(11), "X", Key::Char(14), "Y"}),
       "XbcY", 3, 14, 0},
      {"Backspace keeps InsertMode", Script({"abcd", kKeyLeft, kKeyLeft, kKeyIns, kBackspace, "X"}),
       "aXcd", 3, 12, 0},
      {"Del keeps InsertMode", Script({"abc", kKeyHome, kKeyIns, kKeyDel, "X"}), "Xbc", 3, 11, 0},
      {"F1 does nothing and keeps InsertMode", Script({"abc", kKeyHome, kKeyIns, kF1, "X"}), "Xabc",
       3, 11, 0},
      {"a refused key beeps and keeps InsertMode", Script({"abc", kKeyHome, kKeyIns, kKeyUp, "X"}),
       "Xabc", 3, 11, 1},
      {"Ctrl-Enter does nothing and switches InsertMode off",
       Script({"abc", kKeyHome, kKeyIns, Key::Char(10), "X"}), "Xbc", 3, 11, 0},
      {"Esc erases the line", Script({"abc", kEsc, "x"}), "x", 3, 11, 0},
      {"Ctrl-U erases the line", Script({"abc", kKeyLeft, Key::Char(21)}), "", 3, 10, 0},
      {"Ctrl-End deletes to the end", Script({"abc def", kKeyHome, kKeyRight, kKeyRight, kCtrlEnd}),
       "ab", 3, 12, 0},
      {"Ctrl-E deletes to the end", Script({"abc def", kCtrlLeft, Key::Char(5)}), "abc ", 3, 14, 0},
      {"Ctrl-End at the end deletes nothing", Script({"abc", kCtrlEnd}), "abc", 3, 13, 0},
      {"word right stops on the next word", Script({"one two", kKeyHome, kCtrlRight}), "one two", 3,
       14, 0},
      {"Ctrl-F twice reaches the end", Script({"one two", kKeyHome, Key::Char(6), Key::Char(6)}),
       "one two", 3, 17, 0},
      {"word left from the end", Script({"one two", kCtrlLeft}), "one two", 3, 14, 0},
      {"word left from inside a word", Script({"one two", kKeyLeft, kCtrlLeft}), "one two", 3, 14,
       0},
      {"Ctrl-B twice reaches the start", Script({"one two", Key::Char(2), Key::Char(2)}), "one two",
       3, 10, 0},
      {"word right over punctuation", Script({"a, b", kKeyHome, kCtrlRight}), "a, b", 3, 13, 0},
      {"word left over several separators", Script({"ab  ,cd", kCtrlLeft, kCtrlLeft}), "ab  ,cd", 3,
       10, 0},
      {"digits are word characters", Script({"a1b c", kKeyHome, kCtrlRight}), "a1b c", 3, 14, 0},
      {"å separates words going right", Script({Cp("håg"), kKeyHome, kCtrlRight}), Cp("håg"), 3, 12,
       0},
      {"ö separates words going left", Script({Cp("smör"), kCtrlLeft}), Cp("smör"), 3, 13, 0},
      {"word right at the end stays", Script({"ab", kCtrlRight}), "ab", 3, 12, 0},
      {"control codes that are characters are typed, not acted on", Script({plain_controls}),
       plain_controls, 3, 21, 0},
      {"127 and high bytes are characters",
       Script({Key::Char(127), Key::Char(0x86), Key::Char(255)}), "\x7F\x86\xFF", 3, 13, 0, true},
      {"byte 0 from redirected input is 254", Script({"a", Key::Char(0), "b"}),
       "a\xFE"
       "b",
       3, 13, 0, true},
      {"codes 7, 12, 30 and 31 beep",
       Script({"ab", Key::Char(7), Key::Char(12), Key::Char(30), Key::Char(31)}), "ab", 3, 12, 4},
      {"keys without a use beep",
       Script({"ab", kKeyUp, Key::Named(KeyName::kDown), Key::Named(KeyName::kPageUp),
               Key::Named(KeyName::kPageDown), Key::Named(KeyName::kShiftTab), Key::Alt('x'),
               Key::Alt('5'), Key::Named(KeyName::kHome, kCtrl),
               Key::Named(KeyName::kPageUp, kCtrl), Key::Named(KeyName::kF1, kShift),
               Key::Named(KeyName::kF12, kAltMod), Key::Named(KeyName::kUnknown)}),
       "ab", 3, 12, 12},
      {"function keys are silent",
       Script({"ab", kF1, Key::Named(KeyName::kF5), Key::Named(KeyName::kF12)}), "ab", 3, 12, 0},
      {"Ctrl-Enter is silent", Script({"ab", Key::Char(10)}), "ab", 3, 12, 0},

      // The 255-character limit.
      {"the 256th character beeps", Script({a255, kKeyEnd, "b"}), a255, 6, 25, 1},
      {"inserting into a full line beeps", Script({a255, kKeyHome, kKeyIns, "b"}), a255, 3, 10, 1},
      {"overwriting inside a full line is accepted", Script({a255, kKeyHome, "bc"}),
       "bc" + std::string(253, 'a'), 3, 12, 0},
      {"Tab that would pass 255 beeps", Script({a250, kTab}), a250, 6, 20, 1},
      {"Right at the end of a full line beeps", Script({a255, kKeyRight}), a255, 6, 25, 1},
      {"typed ahead past the limit: what fits goes in, each key more beeps",
       Script({a250, kKeyEnd, "abcdefghij"}), a250 + "abcde", 6, 25, 5},
      {"overwriting that lengthens past 255 goes up to it, then beeps",
       Script({a254, kKeyLeft, "xyz"}), std::string(253, 'a') + "xy", 6, 25, 1},
      {"overwriting that stays within 255 is accepted", Script({a254, kKeyLeft, "xy"}),
       std::string(253, 'a') + "xy", 6, 25, 0},
      {"300 bytes redirected: the first 255, a beep for each of the rest", Script({pasted}),
       pasted.substr(0, 255), 6, 25, 45, true},
      {"300 keys typed ahead: the same", Script({pasted}), pasted.substr(0, 255), 6, 25, 45},

      // Lines over more than one row.
      {"a line over two rows", Script({b100}), b100, 4, 30, 0},
      {"Esc on a wrapped line blanks both rows", Script({b100, kEsc}), "", 3, 10, 0},
      {"Ctrl-End on a wrapped line blanks the rest", Script({b100, kKeyHome, kCtrlEnd}), "", 3, 10,
       0},
      {"a line ending in column 80: the cursor below it", Script({c71}), c71, 4, 1, 0},
      {"one place left of it: back on column 80", Script({c71, kKeyLeft}), c71, 3, 80, 0},
      {"shortened to end in column 80", Script({c71, "dd", kBackspace, kBackspace}), c71, 4, 1, 0},
      {"Enter on the first row of two keeps the whole line", Script({b100, kKeyHome}), b100, 3, 10,
       0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Key> keys = c.keys;
    // Added here so that the rows above show just the keys under test.
    keys.push_back(kEnter);
    TestConsole t(keys, c.redirected);
    // The prompt must be on the screen before EditLine, which takes the cursor's place as the
    // start of the entry.
    t.screen.MoveCursor(3, 1);
    t.screen.PutText(kPrompt);

    EXPECT_EQ(EditLine(t.console), c.line);
    EXPECT_EQ(t.screen.row(), c.row);
    EXPECT_EQ(t.screen.col(), c.col);
    EXPECT_EQ(Bells(t), c.bells);
    // Nothing may be left over: the entry has to end on this Enter and not on an earlier key.
    EXPECT_EQ(t.keys.left(), 0u);

    // Padded to four full rows, so characters that Esc, Ctrl-End or Backspace should have blanked
    // are found. The longest line takes 9 + 255 = 264 of the 320 cells.
    std::string shown = kPrompt + c.line;
    shown.resize(4 * kCols, ' ');
    EXPECT_EQ(Rows(t, 3, 6), shown);
    // The two rows above and those from 7 down are kRows - 4 rows, which must have stayed blank.
    EXPECT_EQ(Rows(t, 1, 2) + Rows(t, 7, kRows),
              std::string(static_cast<size_t>(kRows - 4) * kCols, ' '));
    EXPECT_EQ(t.screen.scroll_count(), 0u);
    EXPECT_FALSE(t.screen.key_labels_shown());
  }
}

// A typist slow enough that no key is ever waiting when the editor looks.
class SlowKeys : public ScriptedKeys {
 public:
  using ScriptedKeys::ScriptedKeys;
  // The keys still come from ScriptedKeys in the same order. Only the answer differs, so the
  // editor has no reason to gather several keys before it draws.
  bool KeyWaiting() override { return false; }
};

// However the keys arrive, pasted in one read, typed one at a time or redirected, each
// character meets the 255-character limit on its own.
TEST(LineEditorTest, KeysTypedAheadMeetTheLimitOneByOne) {
  struct Case {
    const char* name;
    std::vector<Key> keys;  // Enter follows
    std::string line;
    int bells;
  };
  const std::string a250(250, 'a');
  // In the first row 5 of 20 letters fit, leaving 15 beeps. In the last the cursor starts on index
  // 248: two letters overwrite, five lengthen the line from 250 to 255 and three are refused.
  const Case cases[] = {
      {"20 letters inserted at the start of 250",
       Script({a250, kKeyHome, kKeyIns, "ABCDEFGHIJKLMNOPQRST"}), "ABCDE" + a250, 15},
      {"10 letters added to 250", Script({a250, "abcdefghij"}), a250 + "abcde", 5},
      {"overwriting near the end lengthens up to the limit",
       Script({a250, kKeyLeft, kKeyLeft, "abcdefghij"}), std::string(248, 'a') + "abcdefg", 3},
  };
  struct Arrival {
    const char* name;
    bool slow;
    bool redirected;
  };
  // Speed and origin are varied separately, which gives four combinations that must all come out
  // alike.
  const Arrival arrivals[] = {
      {"typed ahead", false, false},
      {"typed slowly", true, false},
      {"redirected", false, true},
      {"redirected with pauses", true, true},
  };
  for (const Case& c : cases) {
    for (const Arrival& a : arrivals) {
      SCOPED_TRACE(std::string(c.name) + ", " + a.name);
      std::vector<Key> keys = c.keys;
      keys.push_back(kEnter);
      TextScreen screen;
      fnissare::testing::RecordingDisplay display;
      // Both sources get the script, but the console reads just the one chosen below.
      ScriptedKeys fast(keys, a.redirected);
      SlowKeys slow(keys, a.redirected);
      KeySource& source = a.slow ? static_cast<KeySource&>(slow) : fast;
      Console console(screen, source, display, !a.redirected, true);
      std::array<char, 240> field{};
      ReadLineIntoField(console, kPrompt, field);
      // The field keeps 240 of the up to 255 characters. In the last two cases those 240 are all
      // a, so there the bell count alone shows where the limit struck.
      EXPECT_EQ(std::string(field.begin(), field.end()), c.line.substr(0, 240));
      EXPECT_EQ(display.bells, c.bells);
    }
  }
}

// What an entry leaves behind: the line, every cell, the cursor, the beeps.
struct EntryOutcome {
  std::string line;
  std::string cells;
  int row = 0;
  int col = 0;
  int bells = 0;
  uint64_t scrolls = 0;
  bool key_labels = false;
  // Compares every member, so one added later also counts when the random test decides whether to
  // stop.
  friend bool operator==(const EntryOutcome&, const EntryOutcome&) = default;
};

// Runs an entry on a screen whose rows below the prompt hold text, so that a cell the editor
// writes and blanks again differs from one it never wrote.
EntryOutcome EnterOnFilledScreen(const std::vector<Key>& keys, int prompt_row, bool slow) {
  TextScreen screen;
  for (int row = 1; row <= kWindowRows; ++row) {
    screen.MoveCursor(row, 1);
    // The digit follows the row number, so row 12 is filled with 2s; after a scroll each row can
    // still be told from its neighbours.
    screen.PutText(std::string(kCols - 1, static_cast<char>('0' + row % 10)));
  }
  // Goes on top of the digits: the rest of the prompt's row keeps them until the entry writes
  // there.
  screen.MoveCursor(prompt_row, 1);
  screen.PutText(kPrompt);
  fnissare::testing::RecordingDisplay display;
  ScriptedKeys fast(keys);
  SlowKeys slow_keys(keys);
  KeySource& source = slow ? static_cast<KeySource&>(slow_keys) : fast;
  Console console(screen, source, display, true, true);
  EntryOutcome outcome;
  outcome.line = EditLine(console);
  // Takes in the rows below the scrolling window as well, where an entry has nothing to write.
  for (int row = 1; row <= kRows; ++row) outcome.cells += screen.RowBytes(row);
  outcome.row = screen.row();
  outcome.col = screen.col();
  outcome.bells = display.bells;
  outcome.scrolls = screen.scroll_count();
  outcome.key_labels = screen.key_labels_shown();
  return outcome;
}

// Random editing, once as one burst of keys waiting together and once key by key: the line and
// the screen must come out the same.
TEST(LineEditorTest, ABurstOfKeysGivesWhatTheSameKeysTypedOneByOne) {
  // Keys of every effect: moving, erasing, switching InsertMode, a refused one (Up), silent ones
  // (F1 and code 10) and the key-label switch (20). Ctrl-C is left out because it would throw out
  // of the entry before there is an outcome to compare.
  const Key kEditingKeys[] = {
      kBackspace, kTab,   kEsc,      kKeyLeft,   kKeyRight, kKeyHome, kKeyEnd,       kKeyIns,
      kKeyDel,    kKeyUp, kCtrlLeft, kCtrlRight, kCtrlEnd,  kF1,      Key::Char(20), Key::Char(10)};
  // The fixed seed repeats the same runs each time with one standard library. The distributions
  // are not specified to the bit, so another library may draw other scripts.
  std::mt19937 random(20240611);
  for (int run = 0; run < 400; ++run) {
    std::vector<Key> keys;
    // Long runs of letters reach the limit; short ones edit inside the line.
    const int pieces = std::uniform_int_distribution<int>(1, 12)(random);
    for (int piece = 0; piece < pieces; ++piece) {
      // About one piece in three is a single editing key; the others are runs of letters.
      if (std::uniform_int_distribution<int>(0, 2)(random) == 0) {
        keys.push_back(kEditingKeys[std::uniform_int_distribution<size_t>(
            0, std::size(kEditingKeys) - 1)(random)]);
        continue;
      }
      // A quarter of the runs have 60 to 260 letters, so one run can wrap over rows or pass the
      // limit by itself.
      const int letters = std::uniform_int_distribution<int>(0, 3)(random) == 0
                              ? std::uniform_int_distribution<int>(60, 260)(random)
                              : std::uniform_int_distribution<int>(1, 20)(random);
      for (int i = 0; i < letters; ++i) {
        keys.push_back(
            Key::Char(static_cast<uint8_t>(std::uniform_int_distribution<int>('a', 'z')(random))));
      }
    }
    keys.push_back(kEnter);
    // The bottom rows make the entry scroll the window.
    const int prompt_row = std::uniform_int_distribution<int>(0, 1)(random) == 0
                               ? 3
                               : std::uniform_int_distribution<int>(20, kWindowRows)(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", prompt on row " + std::to_string(prompt_row));
    // Both calls get the same keys and the same starting screen, and differ only in what
    // KeyWaiting answers.
    const EntryOutcome burst = EnterOnFilledScreen(keys, prompt_row, false);
    const EntryOutcome one_by_one = EnterOnFilledScreen(keys, prompt_row, true);
    // The members are compared one by one so that a failure names the part that differs.
    EXPECT_EQ(burst.line, one_by_one.line);
    EXPECT_EQ(burst.cells, one_by_one.cells);
    EXPECT_EQ(burst.row, one_by_one.row);
    EXPECT_EQ(burst.col, one_by_one.col);
    EXPECT_EQ(burst.bells, one_by_one.bells);
    EXPECT_EQ(burst.scrolls, one_by_one.scrolls);
    EXPECT_EQ(burst.key_labels, one_by_one.key_labels);
    if (burst != one_by_one) break;  // one failing run tells it
  }
}

TEST(LineEditorTest, EveryLineByteShowsAsItsGlyph) {
  // Each byte that PutChar would act on, shown by the editor as a cell and nothing more.
  const std::string typed = {1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26, 127};
  // The codes come as redirected input, and the entry starts in the middle of a blank row with no
  // prompt.
  TestConsole t(Script({typed, kEnter}), true);
  t.screen.MoveCursor(10, 5);
  EditLine(t.console);
  for (size_t i = 0; i < typed.size(); ++i) {
    // The cast matters where char is signed, for a cell holds a byte from 0 to 255.
    EXPECT_EQ(t.screen.At(10, 5 + static_cast<int>(i)).ch, static_cast<uint8_t>(typed[i]));
  }
  EXPECT_EQ(t.screen.row(), 10);
  // Twelve characters from column 5 end in column 17; a code that moved the cursor or rang instead
  // would change this sum.
  EXPECT_EQ(t.screen.col(), 17);
}

// The cursor shows only while a key is awaited: underline in overwrite mode, block in insert.
// One frame a key: the next frame hides the cursor again (the renderer's part).
TEST(LineEditorTest, CursorShowsOnlyWhileWaitingInTheShapeOfTheMode) {
  TestConsole t(Script({"a", kKeyIns, "b", kKeyLeft, kEnter}));
  t.screen.PrintText("Prompt", false);
  t.console.Flush();  // the prompt drawn, cursor hidden
  EXPECT_EQ(EditLine(t.console), "ab");
  t.console.Flush();

  const std::vector<CursorView>& views = t.display.cursors;
  // One frame for the prompt, one for each of the five keys awaited and one from the last Flush.
  ASSERT_EQ(views.size(), 7u);
  EXPECT_FALSE(views.front().visible);
  // A shape is the one shown before its key takes effect. Ins itself is awaited with an underline,
  // and b and Left with a block; Left switches InsertMode off, so Enter is awaited with an
  // underline again.
  constexpr std::array<CursorShape, 5> kShapes = {CursorShape::kUnderline, CursorShape::kUnderline,
                                                  CursorShape::kBlock, CursorShape::kBlock,
                                                  CursorShape::kUnderline};
  for (size_t key = 0; key < kShapes.size(); ++key) {
    SCOPED_TRACE(key);
    // Index 0 is the frame of the prompt, so the key waits begin at 1.
    EXPECT_TRUE(views[1 + key].visible);
    EXPECT_EQ(views[1 + key].shape, kShapes[key]);
  }
  EXPECT_FALSE(views.back().visible);
}

// A key wait presents one frame, not a second one after the key only to hide the cursor; a
// repaint before the next frame (a resize while the program works) shows no cursor.
TEST(LineEditorTest, AKeyWaitPresentsOneFrame) {
  TestConsole t(Script({"a", "b"}));
  // The wait draws its own frame, so no Flush is needed before it.
  ASSERT_TRUE(t.console.WaitKey(CursorView{true, CursorShape::kBlock}));
  EXPECT_EQ(t.display.frames, 1);
  ASSERT_TRUE(t.console.WaitKey(CursorView{true, CursorShape::kBlock}));
  EXPECT_EQ(t.display.frames, 2);
  t.console.Repaint();
  // The two waits and the repaint make three; the last must be hidden since no key is awaited.
  ASSERT_EQ(t.display.cursors.size(), 3u);
  EXPECT_FALSE(t.display.cursors.back().visible);
}

TEST(LineEditorTest, CtrlTShowsKeyLabelsFromTheNextClear) {
  // Ten labels of eight columns each fill the 80 columns of row 25.
  const std::string labels =
      "1       2       3       4       5       6       7       8       9       10      ";
  // Two entries in one script, each with one Ctrl-T: the first switches the labels on, the second
  // off.
  TestConsole t(Script({"a", Key::Char(20), "b", kEnter, Key::Char(20), kEnter}));
  t.screen.MoveCursor(3, 1);
  EXPECT_EQ(EditLine(t.console), "ab");
  EXPECT_EQ(Bells(t), 0);
  // The switch is set by now, but row 25 stays blank until the screen is cleared.
  EXPECT_EQ(t.screen.RowBytes(25), std::string(kCols, ' '));
  t.screen.ClearScreen();
  EXPECT_EQ(t.screen.RowBytes(25), labels);
  t.screen.ClearScreen();
  // A second clear draws the labels again, so the switch is a lasting state and not used up by one
  // clear.
  EXPECT_EQ(t.screen.RowBytes(25), labels);

  EditLine(t.console);
  // Switching off waits for the next clear in the same way.
  EXPECT_EQ(t.screen.RowBytes(25), labels);
  t.screen.ClearScreen();
  EXPECT_EQ(t.screen.RowBytes(25), std::string(kCols, ' '));
}

// On the bottom row of the window the entry scrolls the rows above it, and the editor follows
// its own start up the screen.
TEST(LineEditorTest, EntryOnTheBottomRowScrollsTheWindow) {
  // 9 + 100 characters need two rows, so the window scrolls once and the prompt moves to row 23.
  // Esc then has to blank from there; an editor that remembered row 24 would leave b's behind and
  // put "ab" in the wrong place.
  TestConsole t(Script({std::string(100, 'b'), kEsc, "ab", kEnter}));
  t.screen.MoveCursor(24, 1);
  t.screen.PutText(kPrompt);
  EXPECT_EQ(EditLine(t.console), "ab");
  // Erasing the long line does not scroll back, so the count stays at one.
  EXPECT_EQ(t.screen.scroll_count(), 1u);
  EXPECT_EQ(t.Trimmed(23), "Historia:ab");
  EXPECT_EQ(t.Trimmed(24), "");
  EXPECT_EQ(t.screen.row(), 23);
  EXPECT_EQ(t.screen.col(), 12);
}

TEST(LineEditorTest, ALineEndingInColumn80WritesABlankBelowIt) {
  struct Case {
    const char* name;
    int row;
    int cursor_row;  // after RETURN and the NewLine
    uint64_t scrolls;
  };
  // From row 3 the full line leaves the cursor on row 4, and RETURN moves it to row 5. From row 24
  // both steps scroll, so the count is 2 and the cursor is still on 24.
  const Case cases[] = {
      {"in the middle of the screen", 3, 5, 0},
      {"on the bottom row", 24, 24, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string typed(71, 'c');
    TestConsole t(Script({typed, kEnter}));
    // On the bottom row there is no row of the window below to fill in advance.
    if (c.row < kWindowRows) {
      t.screen.MoveCursor(c.row + 1, 1);
      t.screen.PutText(std::string(kCols, 'Z'));
    }
    // Filling the row below moved the cursor, so it is set back before the prompt is written.
    t.screen.MoveCursor(c.row, 1);
    std::array<char, 240> field{};
    ReadLineIntoField(t.console, kPrompt, field);
    EXPECT_EQ(std::string(field.data(), 71), typed);
    EXPECT_EQ(t.screen.scroll_count(), c.scrolls);
    EXPECT_EQ(t.screen.row(), c.cursor_row);
    EXPECT_EQ(t.screen.col(), 1);
    // The entry lies two rows above the final cursor in both cases: row 3 for 5, and row 22 for 24
    // after two scrolls.
    const int entry_row = c.cursor_row - 2;
    EXPECT_EQ(t.screen.RowBytes(entry_row), kPrompt + typed);
    EXPECT_EQ(t.screen.At(entry_row + 1, 1).ch, ' ');
    if (c.row < kWindowRows) {
      // One Z gives way to the blank and the other 79 stay, so the editor may not clear the whole
      // row.
      EXPECT_EQ(t.Trimmed(entry_row + 1), " " + std::string(79, 'Z'));
    }
  }
}

// A prompt that fills its row to column 80: the entry starts below it, on a blank.
TEST(LineEditorTest, APromptFillingItsRowStartsTheEntryBelow) {
  struct Case {
    const char* name;
    int row;
    std::string typed;
    int cursor_row;
    int cursor_col;
    uint64_t scrolls;
  };
  // The entry starts in column 1 of the next row, so "ab" ends in column 3. On row 24 this takes
  // one scroll, which carries the prompt up to row 23.
  const Case cases[] = {
      {"empty answer", 3, "", 4, 1, 0},
      {"typed answer", 3, "ab", 4, 3, 0},
      {"on the bottom row", 24, "ab", 24, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestConsole t(Script({c.typed, kEnter}));
    // The Z's give the entry something to overwrite.
    if (c.row < kWindowRows) {
      t.screen.MoveCursor(c.row + 1, 1);
      t.screen.PutText("ZZZ");
    }
    t.screen.MoveCursor(c.row, 1);
    t.screen.PutText(std::string(kCols, 'p'));
    EXPECT_EQ(EditLine(t.console), c.typed);
    EXPECT_EQ(t.screen.row(), c.cursor_row);
    EXPECT_EQ(t.screen.col(), c.cursor_col);
    EXPECT_EQ(t.screen.scroll_count(), c.scrolls);
    EXPECT_EQ(t.screen.RowBytes(c.cursor_row - 1), std::string(kCols, 'p'));
    // Even an empty answer replaces the first Z with a blank.
    const std::string below = c.typed.empty() ? " " : c.typed;
    EXPECT_EQ(t.screen.RowBytes(c.cursor_row).substr(0, below.size()), below);
  }
}

TEST(LineEditorTest, NextOutputAfterEnterOnTheFirstRowStartsBelowTheCursor) {
  const std::string typed(100, 'b');
  // Home puts the cursor back on the first row of the two before Enter is pressed.
  TestConsole t(Script({typed, kKeyHome, kEnter}));
  t.screen.MoveCursor(3, 1);
  std::array<char, 240> field{};
  ReadLineIntoField(t.console, kPrompt, field);
  EXPECT_EQ(std::string(field.data(), 100), typed);
  // The new line counts from the cursor's row, 3, and not from the end of the text, so the cursor
  // lands on the second row of the entry.
  EXPECT_EQ(t.screen.row(), 4);
  EXPECT_EQ(t.screen.col(), 1);
  t.screen.PutText("Next");
  // The first row took 71 of the 100 b's and the second 29. "Next" covers four of them, and 25
  // remain.
  EXPECT_EQ(t.Trimmed(4), "Next" + std::string(25, 'b'));
}

// The keys are plain text with \r for RETURN; a refused answer needs one more \r, or the prompt
// would run out of input.
struct PromptCase {
  const char* name;
  std::string keys;
  std::vector<std::string> rows;  // rows 3 on, trimmed
  int cursor_row;
};

TEST(PressReturnPromptTest, AcceptsEmptyOrANumberAndAsksAgainOtherwise) {
  // The screen holds bytes of code page 437, so the prompt is converted before it is written.
  const std::string prompt = Cp(" Tryck på RETURN");
  const std::string nines(40, '9');
  // After a refused answer come a blank row, sometimes a message naming the trouble, then "Redo
  // from start" and the prompt again. A word or a comma gets no message of its own, forty nines
  // give Overflow and 40000% gives Type mismatch. The new entry starts empty: after "1,2" only the
  // 5 stands behind the prompt.
  const PromptCase cases[] = {
      {"RETURN alone", "\r", {prompt}, 4},
      {"blanks only", "   \r", {prompt}, 4},
      {"a number", "42\r", {prompt + "42"}, 4},
      {"a number with an inner blank", "1 000\r", {prompt + "1 000"}, 4},
      {"a word", "hej\r\r", {prompt + "hej", "", "Redo from start", prompt}, 7},
      {"forty nines",
       nines + "\r\r",
       {prompt + nines, "", "Overflow", "Redo from start", prompt},
       8},
      {"a percent suffix out of range",
       "40000%\r\r",
       {prompt + "40000%", "", "Type mismatch", "Redo from start", prompt},
       8},
      {"the fresh line after a refusal is empty",
       "1,2\r5\r",
       {prompt + "1,2", "", "Redo from start", prompt + "5"},
       7},
      {"asked as often as needed",
       "a\rb\r\r",
       {prompt + "a", "", "Redo from start", prompt + "b", "", "Redo from start", prompt},
       10},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestConsole t(fnissare::testing::CharKeys(c.keys));
    t.screen.MoveCursor(3, 1);
    PressReturnPrompt(t.console, prompt);
    // Shows that the prompt was given exactly as often as expected: each \r was used and none was
    // missing.
    EXPECT_EQ(t.keys.left(), 0u);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      // Trimmed gives UTF-8, so the expected bytes are converted before they are compared.
      EXPECT_EQ(t.Trimmed(3 + static_cast<int>(i)), Cp437ToUtf8(c.rows[i])) << "row " << 3 + i;
    }
    // The row after the last prompt must be blank, so an accepted answer brings no further
    // message.
    EXPECT_EQ(t.Trimmed(3 + static_cast<int>(c.rows.size())), "");
    EXPECT_EQ(t.screen.row(), c.cursor_row);
    EXPECT_EQ(t.screen.col(), 1);
  }
}

// On row 24 every line advance of the prompt scrolls: one for RETURN, three for a plain refusal
// and four for one with a message, then one more for the RETURN that is accepted.
TEST(PressReturnPromptTest, OnTheBottomRowEachLineAdvanceScrolls) {
  struct Case {
    const char* name;
    std::string keys;
    uint64_t scrolls;
    std::vector<std::string> rows;  // rows 24 - rows.size() + 1 to 24, trimmed
  };
  const Case cases[] = {
      {"RETURN", "\r", 1, {" P", ""}},
      {"Redo from start alone", "x\r\r", 4, {" Px", "", "Redo from start", " P", ""}},
      {"Overflow", "1E39\r\r", 5, {" P1E39", "", "Overflow", "Redo from start", " P", ""}},
      {"Type mismatch",
       "1.5%\r\r",
       5,
       {" P1.5%", "", "Type mismatch", "Redo from start", " P", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestConsole t(fnissare::testing::CharKeys(c.keys));
    t.screen.MoveCursor(24, 1);
    PressReturnPrompt(t.console, " P");
    EXPECT_EQ(t.screen.scroll_count(), c.scrolls);
    // The expected rows are counted back from the bottom: five rows start on 24 - 5 + 1 = 20.
    const int first = kWindowRows - static_cast<int>(c.rows.size()) + 1;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(t.Trimmed(first + static_cast<int>(i)), c.rows[i]);
    }
    EXPECT_EQ(t.screen.row(), 24);
    EXPECT_EQ(t.screen.col(), 1);
  }
}

TEST(ReadLineIntoFieldTest, StoresTheLineLeftAlignedAndFilledWithBlanks) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string stored;  // blanks to 240 follow
  };
  // Longer than the field's 240 but within the editor's 255, so it is the storing that cuts it and
  // no key is refused. The cut falls between two letters: 240 characters are the fifteen groups A
  // to O.
  const std::string long_line = Pasted300().substr(0, 250);
  const Case cases[] = {
      {"250 characters: the first 240", Script({long_line, kEnter}), long_line.substr(0, 240)},
      {"exactly 240", Script({long_line.substr(0, 240), kEnter}), long_line.substr(0, 240)},
      {"empty: blanks only", Script({kEnter}), ""},
      {"blanks, commas and quotes as typed", Script({"  ,\"Hej\", sa han  ", kEnter}),
       "  ,\"Hej\", sa han  "},
      {"the edited line, not the keys",
       Script({"abd", kBackspace, "c", kKeyHome, kKeyIns, "X", kEnter}), "Xabc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestConsole t(c.keys);
    t.screen.MoveCursor(3, 1);
    std::array<char, 240> field;
    // The Z's make any byte that the call does not write stand out.
    field.fill('Z');
    ReadLineIntoField(t.console, kPrompt, field);
    std::string expected = c.stored;
    // The whole field is compared, so the filling must be blanks up to the last byte.
    expected.resize(field.size(), ' ');
    EXPECT_EQ(std::string(field.begin(), field.end()), expected);
    EXPECT_EQ(t.screen.col(), 1);
  }
}

// Break and the end of input: the cursor goes to the end of the typed text, and the line is
// lost. "*Break*" stands right after the text; the failure report begins on the row below.
TEST(LineEntryEndTest, EndsAfterTheTypedText) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    bool redirected;
    // Chooses between the two calls, whose prompts differ: " P" for a press-RETURN prompt and
    // "Historia:" for a line.
    bool press_return;
    EndReason reason;
    std::string typed_row;  // row 3 as the entry leaves it
  };
  constexpr EndReason kBreak = EndReason::kBreak;
  constexpr EndReason kFailure = EndReason::kFailure;
  // Several rows leave the cursor before the end of the text when the entry is ended. Where it
  // stood must not matter, or the message would be written over what was typed. The keys after
  // Ctrl-C check that type-ahead is dropped, and the last row that a keyboard running dry fails as
  // redirected input does.
  const Case cases[] = {
      {"Ctrl-C with the cursor at the start", Script({"abc", kKeyHome, kCtrlC, "xyz", kEnter}),
       false, false, kBreak, "Historia:abc"},
      {"Ctrl-C while the typed characters still wait as a group", Script({"abc", kCtrlC, "xyz"}),
       false, false, kBreak, "Historia:abc"},
      {"Ctrl-Break", Script({"ab", kKeyLeft, Key::Named(KeyName::kBreak), "\r"}), false, false,
       kBreak, "Historia:ab"},
      {"Break at a press-RETURN prompt", Script({"12", kKeyHome, kCtrlC, "\r"}), false, true,
       kBreak, " P12"},
      {"Ctrl-C from redirected input", Script({"ab", kCtrlC, "\r"}), true, false, kBreak,
       "Historia:ab"},
      {"input ends while the last bytes wait as a group", Script({"abc"}), true, false, kFailure,
       "Historia:abc"},
      {"input ends with the cursor moved back", Script({"abcdef", kKeyHome}), true, false, kFailure,
       "Historia:abcdef"},
      {"input ends before anything is typed", {}, true, false, kFailure, "Historia:"},
      {"input ends at a press-RETURN prompt", Script({"1"}), true, true, kFailure, " P1"},
      {"the keyboard is gone", Script({"ab"}), false, false, kFailure, "Historia:ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestConsole t(c.keys, c.redirected);
    t.screen.MoveCursor(3, 1);
    std::array<char, 240> field;
    field.fill('Z');
    const ProgramEnd end = EndOf([&] {
      if (c.press_return) {
        PressReturnPrompt(t.console, " P");
      } else {
        ReadLineIntoField(t.console, kPrompt, field);
      }
    });
    // Row and column are checked before FinishProgram, which writes to the screen and moves the
    // cursor.
    EXPECT_EQ(end.reason, c.reason);
    EXPECT_EQ(t.screen.row(), 3);
    // "Historia:abc" has 12 characters, so the cursor belongs in column 13.
    EXPECT_EQ(t.screen.col(), static_cast<int>(c.typed_row.size()) + 1);
    FinishProgram(t.console, end);
    if (c.reason == kBreak) {
      EXPECT_EQ(t.Trimmed(3), c.typed_row + "*Break*");
      EXPECT_EQ(t.Trimmed(4), "");
      EXPECT_EQ(t.keys.left(), 0u);  // type-ahead discarded
    } else {
      EXPECT_EQ(end.number, kInputPastEnd);
      // Unlike a Break, the failure leaves the typed row as it was and reports on the row below.
      EXPECT_EQ(t.Trimmed(3), c.typed_row);
      EXPECT_EQ(t.Trimmed(4),
                "Input past end of file in module FNISSARE at address " + end.place.ToString());
    }
    // The line is stored only by an entry that Enter finishes, so the first byte is still the Z
    // put there before.
    EXPECT_EQ(field[0], 'Z');
  }
}

TEST(LineEntryEndTest, BreakAtTheEndOfALineEndingInColumn80) {
  // 9 + 71 characters end in column 80, so the end of the text is already column 1 of row 4, and
  // the message goes there and not on row 3.
  TestConsole t(Script({std::string(71, 'c'), kCtrlC}));
  t.screen.MoveCursor(3, 1);
  t.screen.PutText(kPrompt);
  const ProgramEnd end = EndOf([&] { EditLine(t.console); });
  ASSERT_EQ(end.reason, EndReason::kBreak);
  FinishProgram(t.console, end);
  EXPECT_EQ(t.Trimmed(4), "*Break*");
}

// What a run of `entry` writes when the output is a byte stream rather than a terminal.
std::string StreamOf(std::vector<Key> keys, const std::function<void(Console&)>& entry) {
  // What the entry writes stays in the pipe until the loop below reads it, so it has to fit in the
  // pipe's buffer; a longer output would block the write.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  {
    TextScreen screen;
    ScriptedKeys script(std::move(keys));
    StreamSink sink(pipe_fds[1]);
    Console console(screen, script, sink, false, false);
    try {
      // An entry that ends the program is finished here as in a real run, so its closing message
      // is part of the stream.
      entry(console);
    } catch (const ProgramEnd& end) {
      FinishProgram(console, end);
    }
    console.Flush();
  }
  // The write end must be closed before reading: read reports the end of a pipe only when no
  // writer is left, and the loop would otherwise wait forever.
  close(pipe_fds[1]);
  std::string written;
  char buffer[1024];
  ssize_t n;
  // Stops at 0, the end of the stream, and at -1, an error; n is signed so that the two can be
  // told from a count.
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    written.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  return written;
}

// A stream gets each finished line once, not the redraws of its editing.
TEST(LineEntryStreamTest, TheStreamGetsEachFinishedLineOnce) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string stream;  // the whole stream, or its start where a failure place follows
  };
  // The first row shows best what is asked: Backspace, Home and the insertion leave no trace, and
  // just "Xabc" is written. Break adds its word to the open line with no line end, whereas the
  // failure report first ends the line.
  const Case cases[] = {
      {"an edited story line", Script({"abd", kBackspace, "c", kKeyHome, kKeyIns, "X", kEnter}),
       "Historia:Xabc\r\n"},
      {"a line over two rows", Script({std::string(100, 'b'), kEnter}),
       "Historia:" + std::string(100, 'b') + "\r\n"},
      {"Break", Script({"ab", kCtrlC}), "Historia:ab*Break*"},
      {"end of input", Script({"ab"}), "Historia:ab\r\nInput past end of file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string written = StreamOf(c.keys, [](Console& console) {
      std::array<char, 240> field{};
      ReadLineIntoField(console, kPrompt, field);
    });
    // The report goes on with the place of the failure, which is not fixed here, so only the
    // beginning is compared.
    if (c.stream.ends_with("file")) {
      EXPECT_EQ(written.substr(0, c.stream.size()), c.stream);
    } else {
      EXPECT_EQ(written, c.stream);
    }
  }
  // The refused "ja" counts as a finished line as well. It is followed by an empty line and the
  // message, then by the prompt with its empty answer.
  EXPECT_EQ(StreamOf(fnissare::testing::CharKeys("ja\r\r"),
                     [](Console& console) { PressReturnPrompt(console, " P"); }),
            " Pja\r\n\r\nRedo from start\r\n P\r\n");
}

}  // namespace
}  // namespace fnissare
