#include "flow/menus.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "flow/category_table.h"
#include "runtime/failure_report.h"
#include "screens/header_line.h"
#include "screens/story_entry.h"
#include "screens/story_viewer.h"
#include "screens/title_screens.h"
#include "text/cp437.h"

namespace fnissare {
namespace {

constexpr std::string_view kProgramHeader =
    "Programmet FNISSARE version 2.55 | Av Gycklarkonungen"_cp437;
constexpr std::string_view kChoicePrompt = " Slå in ditt VAL..."_cp437;

constexpr std::string_view kChooseAmong = " Välj mellan:"_cp437;
constexpr char kEndKey = '0';
constexpr std::string_view kEnd = "SLUUUUUUUT!!!!"_cp437;
// The reading menu's way to the adding menu, listed after the categories.
constexpr char kAddingKey = '6';
constexpr std::string_view kAdding = "Lägga in nya historier"_cp437;

// Rows 3 to 23 of a menu: its title, underlined, the line that asks for a choice, and the
// choices, one on every second row from a row of their own, the end on a row of its own.
struct Menu {
  int foreground;
  // The adding menu always printed a line break before clearing, which a byte stream shows.
  bool new_line_first;
  std::string_view title;
  int choose_row;
  int first_choice_row;
  int end_row;
  // The adding menu lists the categories that take stories, and no way to itself.
  bool adding;
};

constexpr Menu kReadingMenu = {
    .foreground = 14,
    .new_line_first = false,
    .title = " MENY för att läsa historier"_cp437,
    .choose_row = 5,
    .first_choice_row = 8,
    .end_row = 21,
    .adding = false,
};

constexpr Menu kAddingMenu = {
    .foreground = 15,
    .new_line_first = true,
    .title = " MENY för att lägga in nya historier"_cp437,
    .choose_row = 7,
    .first_choice_row = 10,
    .end_row = 22,
    .adding = true,
};

constexpr int kFirstMenuRow = 3;
constexpr int kLastMenuRow = 23;

struct Choice {
  char key;
  std::string_view name;
};

constexpr bool Lists(const Menu& menu, const Category& category) {
  return !menu.adding || category.adding_header.has_value();
}

// The choices above the end, in the order the menu shows them.
std::vector<Choice> Choices(const Menu& menu) {
  std::vector<Choice> choices;
  for (const Category& category : kCategoryTable) {
    if (Lists(menu, category)) choices.push_back({category.key, category.menu_name});
  }
  if (!menu.adding) choices.push_back({kAddingKey, kAdding});
  return choices;
}

// Whether the choices fit between the menu's first choice row and its end.
constexpr bool ChoicesFit(const Menu& menu) {
  int choices = menu.adding ? 0 : 1;
  for (const Category& category : kCategoryTable) choices += Lists(menu, category) ? 1 : 0;
  return menu.first_choice_row + 2 * (choices - 1) < menu.end_row;
}
static_assert(ChoicesFit(kReadingMenu) && ChoicesFit(kAddingMenu),
              "a menu has more choices than rows");

constexpr bool KeysOfTheirOwn() {
  for (const Category& category : kCategoryTable) {
    if (category.key == kEndKey || category.key == kAddingKey) return false;
  }
  return true;
}
static_assert(KeysOfTheirOwn(), "a category has the key of the end or of the adding menu");

std::string ChoiceRow(char key, std::string_view name) {
  std::string row = " ";
  row += key;
  row += " - ";
  row += name;
  return row;
}

std::array<std::string, kLastMenuRow - kFirstMenuRow + 1> MenuRows(const Menu& menu) {
  std::array<std::string, kLastMenuRow - kFirstMenuRow + 1> rows;
  auto row = [&rows](int number) -> std::string& { return rows[number - kFirstMenuRow]; };
  row(3) = menu.title;
  // The underline spans the title but for its leading blank.
  row(4) = std::string(menu.title.size(), static_cast<char>(Cp437Byte(U'¯')));
  row(4).front() = ' ';
  row(menu.choose_row) = kChooseAmong;
  int at = menu.first_choice_row;
  for (const Choice& choice : Choices(menu)) {
    row(at) = ChoiceRow(choice.key, choice.name);
    at += 2;
  }
  row(menu.end_row) = ChoiceRow(kEndKey, kEnd);
  return rows;
}

std::string MenuKeys(const Menu& menu) {
  std::string keys;
  for (const Choice& choice : Choices(menu)) keys += choice.key;
  return keys + kEndKey;
}

// Draws the menu on a cleared screen and returns the first of its keys pressed.
char ShowMenu(Console& console, const Menu& menu) {
  TextScreen& s = console.screen();
  if (menu.new_line_first) s.PrintText("", true);
  s.SetColors(menu.foreground, 4);
  s.ClearScreen();
  PrintHeaderLine(s, kProgramHeader, 4);
  s.PrintText(SeparatorLine(), true);
  for (const std::string& row : MenuRows(menu)) s.PrintText(row, true);
  s.PrintText(kChoicePrompt, false);
  const std::string keys = MenuKeys(menu);
  char choice = ' ';
  while (keys.find(choice) == std::string::npos) {
    choice = static_cast<char>(ReadKey(console));
  }
  return choice;
}

// Returns when the user presses 0 to go back to the reading menu.
void AddMenu(Console& console) {
  for (;;) {
    const char choice = ShowMenu(console, kAddingMenu);
    if (choice == kEndKey) return;
    StoryEntry(console, *FindCategory(choice));
  }
}

}  // namespace

std::string_view ReadingMenuName(char key) {
  const Category* category = FindCategory(key);
  return category ? category->menu_name : std::string_view{};
}

void RunMenus(Console& console) {
  for (;;) {
    const char choice = ShowMenu(console, kReadingMenu);
    if (choice == kEndKey) FarewellScreen(console);
    if (choice == kAddingKey) {
      AddMenu(console);
    } else {
      StoryViewer(console, *FindCategory(choice));
    }
  }
}

// The only way out is through the catch, since RunMenus never returns.
ProgramEnd RunProgram(Console& console) {
  try {
    TitleScreen(console);
    RunMenus(console);
  } catch (const ProgramEnd& end) {
    try {
      FinishProgram(console, end);
    } catch (const ProgramEnd&) {
      // The report itself cannot fail; an end of input at its key prompt only ends sooner.
    }
    // The end caught first is the one reported, even when the final screen is cut short by
    // another.
    return end;
  }
}

}  // namespace fnissare
