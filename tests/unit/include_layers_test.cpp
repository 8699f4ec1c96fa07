// Every include of the program points down the flow of data: a room uses the rooms below it,
// never one above, so the screens can be run without the menus, and the terminal without the
// program. Above the terminal, only the floors that draw or read keys use it whole; the others
// take at most what a terminal does for them, and the packer none of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace fnissare {
namespace {

namespace fs = std::filesystem;

struct Room {
  std::string folder;  // under the source folder
  // What the room may include from: a whole room by its name, or one header as "room/name.h".
  std::set<std::string> may_include;
};

// The ground floors, text/ and streams/, stand on nothing of the program.
const std::map<std::string, Room> kRooms = {
    {"text", {"src/text", {"text"}}},
    {"streams", {"src/streams", {"streams"}}},
    {"terminal", {"src/terminal", {"terminal", "text", "streams"}}},
    {"runtime", {"src/runtime", {"runtime", "terminal", "text", "streams"}}},
    {"storage", {"src/storage", {"storage", "runtime", "text", "streams"}}},
    {"screens", {"src/screens", {"screens", "storage", "runtime", "text", "streams"}}},
    {"flow",
     {"src/flow",
      {"flow", "screens", "storage", "runtime", "text", "streams", "terminal/charset.h",
       "terminal/terminal.h"}}},
    {"pack",
     {"src/pack",
      {"pack", "text", "streams", "storage", "runtime/version_text.h", "runtime/option_help.h"}}},
};

bool IsSource(const fs::path& path) {
  return path.extension() == ".cpp" || path.extension() == ".h";
}

TEST(IncludeLayersTest, EveryIncludePointsDownTheFlow) {
  const fs::path source = fs::path(FNISSARE_SOURCE_DIR);
  const std::regex include_line(R"re(^\s*#\s*include\s*"(([^/"]+)/[^"]*)")re");
  int files = 0;
  for (const auto& [room, rules] : kRooms) {
    const fs::path folder = source / rules.folder;
    ASSERT_TRUE(fs::is_directory(folder)) << rules.folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      const fs::path& path = entry.path();
      ++files;
      std::ifstream in(path);
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, include_line)) continue;
        EXPECT_TRUE(rules.may_include.contains(match[2].str()) ||
                    rules.may_include.contains(match[1].str()))
            << path.lexically_relative(source).string() << ":" << number << " includes " << match[1]
            << " from " << room << "/";
      }
    }
  }
  EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace fnissare
