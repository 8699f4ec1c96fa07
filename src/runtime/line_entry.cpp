/*
 * Lets a user edit one line in place on the screen, for callers that check it as a number or store
 * it in a fixed field. Each key becomes an action and a change of InsertMode; characters gather in
 * a group, and any other action first puts that group into the line, so edits keep the order of
 * the keys. The line is redrawn from its start each time, so the start position has to follow the
 * screen as it scrolls. Enter returns the line, while a Break or the end of the input leaves
 * through a report.
 */
#include "runtime/line_entry.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "runtime/number_answer.h"
#include "runtime/program_end.h"
#include "text/digit.h"

namespace fnissare {
namespace {

enum class Action {
  kInsertChar,
  kEnter,
  kBreak,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kWordLeft,
  kWordRight,
  kDeleteToEnd,
  kErase,
  kNothing,  // no beep, InsertMode off
  kBackspace,
  kDelete,
  kTab,
  kToggleInsert,
  kToggleLabels,
  kIgnore,  // no beep, InsertMode kept
  kRefuse,  // beep
};

// How a key changes InsertMode before its action runs.
enum class ModeEffect { kOff, kKeep, kToggle };

struct KeyAction {
  Action action;
  ModeEffect mode;
  uint8_t ch = 0;  // the character for kInsertChar
};

// The action of each code 0-31. Codes without a control function type themselves, and 0,
// which only redirected input sends, types as 254.
constexpr std::array<KeyAction, 32> kControlActions = [] {
  using A = Action;
  using M = ModeEffect;
  std::array<KeyAction, 32> table{};
  for (size_t code = 0; code < table.size(); ++code) {
    // Each code starts out typing itself; the assignments below replace some of these entries, so
    // they must come after this loop.
    table[code] = {A::kInsertChar, M::kKeep, static_cast<uint8_t>(code)};
  }
  table[0].ch = 254;
  table[2] = {A::kWordLeft, M::kOff};
  table[3] = {A::kBreak, M::kOff};
  table[5] = {A::kDeleteToEnd, M::kOff};
  table[6] = {A::kWordRight, M::kOff};
  table[7] = table[12] = table[30] = table[31] = {A::kRefuse, M::kKeep};
  table[8] = {A::kBackspace, M::kKeep};
  table[9] = {A::kTab, M::kKeep};
  table[10] = {A::kNothing, M::kOff};
  table[11] = {A::kHome, M::kOff};
  table[13] = {A::kEnter, M::kOff};
  table[14] = {A::kEnd, M::kOff};
  table[18] = {A::kToggleInsert, M::kToggle};
  table[20] = {A::kToggleLabels, M::kKeep};
  table[21] = table[27] = {A::kErase, M::kOff};
  table[28] = {A::kRight, M::kOff};
  table[29] = {A::kLeft, M::kOff};
  return table;
}();

KeyAction ActionOf(const Key& key) {
  using A = Action;
  using M = ModeEffect;
  const bool ctrl = (key.mods & kCtrl) != 0;
  switch (key.name) {
    case KeyName::kChar:
      return key.ch < kControlActions.size() ? kControlActions[key.ch]
                                             : KeyAction{A::kInsertChar, M::kKeep, key.ch};
    case KeyName::kLeft:
      return ctrl ? KeyAction{A::kWordLeft, M::kOff} : KeyAction{A::kLeft, M::kOff};
    case KeyName::kRight:
      return ctrl ? KeyAction{A::kWordRight, M::kOff} : KeyAction{A::kRight, M::kOff};
    case KeyName::kHome:
      return ctrl ? KeyAction{A::kRefuse, M::kKeep} : KeyAction{A::kHome, M::kOff};
    case KeyName::kEnd:
      return ctrl ? KeyAction{A::kDeleteToEnd, M::kOff} : KeyAction{A::kEnd, M::kOff};
    case KeyName::kInsert:
      return {A::kToggleInsert, M::kToggle};
    case KeyName::kDelete:
      return {A::kDelete, M::kKeep};
    case KeyName::kBreak:
      return {A::kBreak, M::kOff};
    default:
      break;
  }
  if (key.name >= KeyName::kF1 && key.name <= KeyName::kF12) {
    return key.mods == 0 ? KeyAction{A::kIgnore, M::kKeep} : KeyAction{A::kRefuse, M::kKeep};
  }
  return {A::kRefuse, M::kKeep};  // Up, Down, PgUp, PgDn, Shift-Tab, Alt keys, the unknown
}

// Only ASCII letters and digits make words, so bytes from 128 up separate them as blanks do.
bool IsWordChar(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c);
}

class LineEditor {
 public:
  explicit LineEditor(Console& console) : console_(console), screen_(console.screen()) {
    // A cursor held past the last column is carried to the next row by a blank, so that the start
    // is a real column, which the arithmetic in Show needs.
    if (screen_.col() == kWrapPending) {
      screen_.PutChar(' ', PrintWay::kEcho);
      screen_.SetPosition(screen_.row(), 1);
    }
    start_row_ = screen_.row();
    start_col_ = screen_.col();
  }

  std::string Run();

 private:
  void Apply(const KeyAction& key);
  void AddGroup();
  void Add(std::string_view chars);
  void Beep() { screen_.PutChar(7); }
  void Show();
  void Finish();
  [[noreturn]] void EndedInput();

  Console& console_;
  TextScreen& screen_;
  std::string line_;
  std::string group_;
  size_t index_ = 0;
  bool insert_ = false;
  bool done_ = false;
  int start_row_;
  int start_col_;
  size_t shown_ = 0;  // cells from the start that showed the line last time
};

void LineEditor::Add(std::string_view chars) {
  // Typing over lengthens the line only past its end: with 5 characters, the cursor at 4 and 3 to
  // add, one is replaced and the length becomes 7. Text that would pass the limit is refused as a
  // whole, so a tab never goes in partly.
  const size_t new_length =
      insert_ ? line_.size() + chars.size() : std::max(line_.size(), index_ + chars.size());
  if (new_length > kMaxLineLength) {
    Beep();
    return;
  }
  if (insert_) {
    line_.insert(index_, chars);
  } else {
    line_.replace(index_, std::min(chars.size(), line_.size() - index_), chars);
  }
  index_ += chars.size();
}

// The characters go in one by one, each under the limit and shown as it would be typed alone,
// so a burst of keys leaves the line and the screen as the same keys typed slowly; only the
// frame that shows them is shared.
void LineEditor::AddGroup() {
  for (const char c : group_) {
    Add(std::string_view(&c, 1));
    Show();
  }
  group_.clear();
}

void LineEditor::Show() {
  const uint64_t before = screen_.scroll_count();
  screen_.SetPosition(start_row_, start_col_);
  // The line goes out as echo, not as printed text, so a byte stream gets the finished line
  // once rather than every redraw.
  screen_.PutText(line_, PrintWay::kEcho);
  if (shown_ > line_.size())
    screen_.PutText(std::string(shown_ - line_.size(), ' '), PrintWay::kEcho);
  shown_ = line_.size();
  // Each scroll while printing moves the line's first row up by one. Without this the next redraw
  // would begin too low.
  start_row_ -= static_cast<int>(screen_.scroll_count() - before);
  // Columns count from 1 and the offset from 0. If a row has 80 columns, a start at column 71 with
  // the cursor at 10 gives offset 80, which is column 1 of the next row.
  const size_t offset = static_cast<size_t>(start_col_ - 1) + index_;
  int row = start_row_ + static_cast<int>(offset / kCols);
  const int col = static_cast<int>(offset % kCols) + 1;
  if (index_ > 0 && index_ == line_.size() && col == 1) {
    // A line that ends at the end of a row leaves the cursor on a blank at the start of the
    // next row.
    const uint64_t blank_before = screen_.scroll_count();
    screen_.SetPosition(row - 1, kWrapPending);
    screen_.PutChar(' ', PrintWay::kEcho);
    const int scrolled = static_cast<int>(screen_.scroll_count() - blank_before);
    // That blank may itself scroll the screen, so the start and the cursor's row both move up
    // again.
    start_row_ -= scrolled;
    row -= scrolled;
  }
  screen_.SetPosition(row, col);
}

void LineEditor::Apply(const KeyAction& key) {
  switch (key.mode) {
    case ModeEffect::kOff:
      insert_ = false;
      break;
    case ModeEffect::kToggle:
      insert_ = !insert_;
      break;
    case ModeEffect::kKeep:
      break;
  }
  switch (key.action) {
    case Action::kInsertChar:
      break;  // handled by the group
    case Action::kEnter:
      done_ = true;
      break;
    case Action::kBreak:
      // The cursor goes to the end first, as FinishProgram prints "*Break*" without a new line and
      // it would otherwise land inside the text.
      index_ = line_.size();
      Show();
      Finish();
      ReportBreak();
    case Action::kLeft:
      if (index_ > 0) --index_;
      break;
    case Action::kRight:
      if (index_ < line_.size()) {
        ++index_;
      } else {
        Add(" ");
      }
      break;
    case Action::kHome:
      index_ = 0;
      break;
    case Action::kEnd:
      index_ = line_.size();
      break;
    // Passes over separators first and then the word: in "ab cd" the cursor goes from 5 to 3, and
    // from 3 to 0.
    case Action::kWordLeft:
      while (index_ > 0 && !IsWordChar(static_cast<uint8_t>(line_[index_ - 1]))) --index_;
      while (index_ > 0 && IsWordChar(static_cast<uint8_t>(line_[index_ - 1]))) --index_;
      break;
    case Action::kWordRight:
      while (index_ < line_.size() && IsWordChar(static_cast<uint8_t>(line_[index_]))) ++index_;
      while (index_ < line_.size() && !IsWordChar(static_cast<uint8_t>(line_[index_]))) ++index_;
      break;
    case Action::kDeleteToEnd:
      line_.resize(index_);
      break;
    case Action::kErase:
      line_.clear();
      index_ = 0;
      break;
    case Action::kNothing:
      break;
    case Action::kBackspace:
      if (index_ > 0) {
        line_.erase(--index_, 1);
      } else if (!line_.empty()) {
        // With nothing to the left, the first character of the line goes instead and the cursor
        // stays.
        line_.erase(0, 1);
      }
      break;
    case Action::kDelete:
      if (index_ < line_.size()) line_.erase(index_, 1);
      break;
    case Action::kTab:
      // From index 3 this adds 5 blanks, from 8 it adds 8. With InsertMode off they replace the
      // characters there.
      Add(std::string(8 - index_ % 8, ' '));
      break;
    case Action::kToggleInsert:
      break;
    case Action::kToggleLabels:
      screen_.ToggleKeyLabels();
      break;
    case Action::kIgnore:
      break;
    case Action::kRefuse:
      Beep();
      break;
  }
}

// Tells the screen's observers what was typed, once.
void LineEditor::Finish() { screen_.Entered(line_); }

// Input that ends without Enter is not returned as an answer: its last characters are shown and
// told to the observers, then the run fails with kInputPastEnd.
void LineEditor::EndedInput() {
  AddGroup();
  index_ = line_.size();
  Show();
  Finish();
  ReportFailure(kInputPastEnd);
}

std::string LineEditor::Run() {
  const bool redirected = console_.keys().redirected();
  while (!done_) {
    // With a user typing, the group goes in once no key waits, so the screen is up to date before
    // the wait. Redirected input skips this: its characters gather until the group is full,
    // another action comes or the input ends.
    if (!redirected && !console_.keys().KeyWaiting()) AddGroup();
    Show();
    const CursorView cursor{true, insert_ ? CursorShape::kBlock : CursorShape::kUnderline};
    const std::optional<Key> key = console_.WaitKey(cursor);
    if (!key) EndedInput();
    const KeyAction action = ActionOf(*key);
    // Going round Apply loses no mode change, as the keys that type a character keep InsertMode.
    if (action.action == Action::kInsertChar) {
      if (group_.size() == kTypeAheadGroupSize) AddGroup();
      group_ += static_cast<char>(action.ch);
      continue;
    }
    AddGroup();
    Apply(action);
  }
  Show();
  Finish();
  return line_;
}

}  // namespace

std::string EditLine(Console& console) { return LineEditor(console).Run(); }

void PressReturnPrompt(Console& console, std::string_view prompt) {
  TextScreen& screen = console.screen();
  for (;;) {
    screen.PutText(prompt);
    const std::string line = EditLine(console);
    screen.NewLine();
    // The answer itself is dropped; the verdict only decides whether to ask again. One without a
    // message of its own prints just "Redo from start".
    const AnswerVerdict verdict = NumberAnswer(line);
    if (verdict == AnswerVerdict::kAccepted) return;
    screen.NewLine();
    if (verdict == AnswerVerdict::kOverflow) {
      screen.PutText("Overflow");
      screen.NewLine();
    } else if (verdict == AnswerVerdict::kTypeMismatch) {
      screen.PutText("Type mismatch");
      screen.NewLine();
    }
    screen.PutText("Redo from start");
    screen.NewLine();
  }
}

void ReadLineIntoField(Console& console, std::string_view prompt, std::span<char> field) {
  TextScreen& screen = console.screen();
  screen.PutText(prompt);
  const std::string line = EditLine(console);
  screen.NewLine();
  // A line of 12 characters in a field of 8 keeps the first 8, and one of 3 is followed by 5
  // blanks, so nothing of the field's old content stays.
  const size_t kept = std::min(line.size(), field.size());
  std::copy_n(line.begin(), kept, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(kept), field.end(), ' ');
}

}  // namespace fnissare
