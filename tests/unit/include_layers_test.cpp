// Every include of the program points down the flow of data: a room uses the rooms below it,
// never one above, so the screens can be run without the menus, and the terminal without the
// program.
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

// The rooms each room may include from, itself among them.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"flow", {"flow", "screens", "storage", "runtime", "terminal"}},
    {"screens", {"screens", "storage", "runtime", "terminal"}},
    {"storage", {"storage", "runtime", "terminal"}},
    {"runtime", {"runtime", "terminal"}},
    {"terminal", {"terminal"}},
};

TEST(IncludeLayersTest, EveryIncludePointsDownTheFlow) {
  const fs::path src = fs::path(FNISSARE_SOURCE_DIR) / "src";
  const std::regex include_line(R"(^\s*#\s*include\s*"([^/"]+)/[^"]*")");
  int files = 0;
  for (const auto& [room, allowed] : kMayInclude) {
    ASSERT_TRUE(fs::is_directory(src / room)) << room;
    for (const auto& entry : fs::recursive_directory_iterator(src / room)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, include_line)) continue;
        EXPECT_TRUE(allowed.contains(match[1].str()))
            << entry.path().lexically_relative(src).string() << ":" << number << " includes "
            << match[1] << "/ from " << room << "/";
      }
    }
  }
  EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace fnissare
