#include "flow/menus.h"

#include <array>
#include <string>
#include <string_view>

#include "flow/category_table.h"
#include "runtime/failure_report.h"
#include "screens/header_line.h"
#include "screens/story_entry.h"
#include "screens/story_viewer.h"
#include "screens/title_screens.h"

namespace fnissare {
namespace {

constexpr std::string_view kProgramHeader = "Programmet FNISSARE version 2.55 | Av Gycklarkonungen";
constexpr std::string_view kChoicePrompt = " Sl\x86 in ditt VAL...";
constexpr std::string_view kReadingKeys = "1234560";
constexpr std::string_view kAddingKeys = "12340";

// Rows 3 to 23 of each menu; the underline row is drawn apart.
constexpr std::array<std::string_view, 21> kReadingRows = {
    " MENY f\x94r att l\x84sa historier",
    "",  // underline
    " V\x84lj mellan:",
    "",
    "",
    " 1 - Det du.....",
    "",
    " 2 - Fr\x84"
    "cka historier",
    "",
    " 3 - D\x86liga historier",
    "",
    " 4 - Rim",
    "",
    " 5 - Information",
    "",
    " 6 - L\x84gga in nya historier",
    "",
    "",
    " 0 - SLUUUUUUUT!!!!",
    "",
    "",
};

constexpr std::array<std::string_view, 21> kAddingRows = {
    " MENY f\x94r att l\x84gga in nya historier",
    "",  // underline
    "",
    "",
    " V\x84lj mellan:",
    "",
    "",
    " 1 - Det du.....",
    "",
    " 2 - Fr\x84"
    "cka historier",
    "",
    " 3 - D\x86liga historier",
    "",
    " 4 - Rim",
    "",
    "",
    "",
    "",
    "",
    " 0 - SLUUUUUUUT!!!!",
    "",
};

struct MenuState {
  char choice = ' ';
  std::string separator;
};

void DrawMenu(TextScreen& s, const MenuState& state, const std::array<std::string_view, 21>& rows,
              const std::string& underline) {
  PrintHeaderLine(s, kProgramHeader, 4);
  s.PrintText(state.separator, true);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 1) {
      s.PrintText(" ", false);
      s.PrintText(underline, true);
    } else {
      s.PrintText(rows[i], true);
    }
  }
  s.PrintText(kChoicePrompt, false);
}

char AwaitChoice(Console& console, MenuState& state, std::string_view accepted) {
  state.choice = ' ';
  while (accepted.find(state.choice) == std::string_view::npos) {
    state.choice = static_cast<char>(ReadKey(console));
  }
  return state.choice;
}

// Returns when "0" leads back to the reading menu.
void AddMenu(Console& console, MenuState& state) {
  TextScreen& s = console.screen();
  for (;;) {
    const std::string underline = TextScreen::RepeatChar(35, 238);
    s.PrintText("", true);
    s.SetColors(15, 4);
    s.ClearScreen();
    DrawMenu(s, state, kAddingRows, underline);
    const char choice = AwaitChoice(console, state, kAddingKeys);
    if (choice == '0') return;
    StoryEntry(console, *FindCategory(choice));
  }
}

}  // namespace

void RunMenus(Console& console) {
  TextScreen& s = console.screen();
  MenuState state;
  for (;;) {
    state.separator = SeparatorLine();
    const std::string underline = TextScreen::RepeatChar(27, 238);
    s.SetColors(14, 4);
    s.ClearScreen();
    DrawMenu(s, state, kReadingRows, underline);
    const char choice = AwaitChoice(console, state, kReadingKeys);
    if (choice == '0') FarewellScreen(console);
    if (choice == '6') {
      AddMenu(console, state);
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
