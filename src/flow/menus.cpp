#include "flow/menus.h"

#include <array>
#include <string_view>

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

// The rows both menus have.
constexpr std::string_view kChooseAmong = " Välj mellan:"_cp437;
constexpr std::string_view kDetDu = " 1 - Det du....."_cp437;
constexpr std::string_view kFracka = " 2 - Fräcka historier"_cp437;
constexpr std::string_view kDaliga = " 3 - Dåliga historier"_cp437;
constexpr std::string_view kRim = " 4 - Rim"_cp437;
constexpr std::string_view kEnd = " 0 - SLUUUUUUUT!!!!"_cp437;

struct Menu {
  int foreground;
  // A line break before the clear, as the adding menu always had: a byte stream shows it.
  bool new_line_first;
  std::string_view keys;
  std::array<std::string_view, 21> rows;  // rows 3 to 23
};

constexpr Menu kReadingMenu = {
    .foreground = 14,
    .new_line_first = false,
    .keys = "1234560",
    .rows = {{
        " MENY för att läsa historier"_cp437,
        " ¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯"_cp437,
        kChooseAmong,
        "",
        "",
        kDetDu,
        "",
        kFracka,
        "",
        kDaliga,
        "",
        kRim,
        "",
        " 5 - Information"_cp437,
        "",
        " 6 - Lägga in nya historier"_cp437,
        "",
        "",
        kEnd,
        "",
        "",
    }},
};

constexpr Menu kAddingMenu = {
    .foreground = 15,
    .new_line_first = true,
    .keys = "12340",
    .rows = {{
        " MENY för att lägga in nya historier"_cp437,
        " ¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯¯"_cp437,
        "",
        "",
        kChooseAmong,
        "",
        "",
        kDetDu,
        "",
        kFracka,
        "",
        kDaliga,
        "",
        kRim,
        "",
        "",
        "",
        "",
        "",
        kEnd,
        "",
    }},
};

// Draws the menu on a cleared screen and returns the first of its keys pressed.
char ShowMenu(Console& console, const Menu& menu) {
  TextScreen& s = console.screen();
  if (menu.new_line_first) s.PrintText("", true);
  s.SetColors(menu.foreground, 4);
  s.ClearScreen();
  PrintHeaderLine(s, kProgramHeader, 4);
  s.PrintText(SeparatorLine(), true);
  for (const std::string_view row : menu.rows) s.PrintText(row, true);
  s.PrintText(kChoicePrompt, false);
  char choice = ' ';
  while (menu.keys.find(choice) == std::string_view::npos) {
    choice = static_cast<char>(ReadKey(console));
  }
  return choice;
}

// Returns when "0" leads back to the reading menu.
void AddMenu(Console& console) {
  for (;;) {
    const char choice = ShowMenu(console, kAddingMenu);
    if (choice == '0') return;
    StoryEntry(console, *FindCategory(choice));
  }
}

}  // namespace

std::string_view ReadingMenuName(char key) {
  const std::array<char, 5> lead = {' ', key, ' ', '-', ' '};
  for (const std::string_view row : kReadingMenu.rows) {
    if (row.starts_with(std::string_view(lead.data(), lead.size()))) return row.substr(lead.size());
  }
  return {};
}

void RunMenus(Console& console) {
  for (;;) {
    const char choice = ShowMenu(console, kReadingMenu);
    if (choice == '0') FarewellScreen(console);
    if (choice == '6') {
      AddMenu(console);
    } else {
      StoryViewer(console, *FindCategory(choice));
    }
  }
}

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
    return end;
  }
}

}  // namespace fnissare
