// What the help, the manual page and the shell completions say about the categories is what the
// category table holds: their keys, files and names, and how many there are. A category added to
// the table and not to these texts fails here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "flow/category_table.h"
#include "redirected_run.h"
#include "text/cp437.h"

namespace fnissare::e2e {
namespace {

constexpr const char* kGroff = "/usr/bin/groff";

std::string Utf8(std::string_view cp437) { return Cp437ToUtf8(cp437); }

std::set<char> AllKeys() {
  std::set<char> keys;
  for (const Category& category : kCategoryTable) keys.insert(category.key);
  return keys;
}

std::set<char> StoryKeys() {
  std::set<char> keys;
  for (const Category& category : kCategoryTable) {
    if (category.adding_header) keys.insert(category.key);
  }
  return keys;
}

int StoryCategories() {
  int count = 0;
  for (const Category& category : kCategoryTable) count += category.adding_header ? 1 : 0;
  return count;
}

// The digits a phrase names: single ones, and ranges written "1-5", "1–5" or "1 till 5".
std::set<char> DigitsNamed(const std::string& phrase) {
  std::set<char> digits;
  const std::regex range(R"(([0-9])(?:-|–| to | till )([0-9])|([0-9]))");
  for (auto it = std::sregex_iterator(phrase.begin(), phrase.end(), range);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& match = *it;
    if (match[3].matched) {
      digits.insert(match[3].str()[0]);
      continue;
    }
    for (char d = match[1].str()[0]; d <= match[2].str()[0]; ++d) digits.insert(d);
  }
  return digits;
}

// Every phrase of `text` that `pattern` finds, its first group.
std::vector<std::string> Phrases(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

// The numbers `text` counts things by, each with what it counts: "four categories".
void ExpectCounts(const std::string& text, const std::vector<std::string>& words,
                  const std::string& things, int count, const std::string& where) {
  const std::string pattern = "\\b([a-zåäö]+) " + things + "\\b";
  for (const std::string& word : Phrases(text, pattern)) {
    for (size_t n = 0; n < words.size(); ++n) {
      if (word == words[n]) {
        EXPECT_EQ(static_cast<int>(n) + 1, count)
            << where << ": \"" << word << " " << things << "\"";
      }
    }
  }
}

const std::vector<std::string> kEnglishNumbers = {"one", "two",   "three", "four", "five",
                                                  "six", "seven", "eight", "nine"};
const std::vector<std::string> kSwedishNumbers = {"en",  "två", "tre",  "fyra", "fem",
                                                  "sex", "sju", "åtta", "nio"};

RedirectedResult Fnissare(std::vector<std::string> args) {
  RedirectedOptions options;
  options.child.argv = {FNISSARE_EXE};
  options.child.argv.insert(options.child.argv.end(), args.begin(), args.end());
  options.child.env["LC_ALL"] = "C.UTF-8";
  return RunRedirected(options);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The part of a rendered manual page from one section's heading to the next, from the line break
// that ends the heading.
std::string Section(const std::string& page, const std::string& heading) {
  const size_t start = page.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  const std::regex next_heading("\n[A-Z][A-Z ]+\n");
  std::smatch match;
  const std::string rest = page.substr(start + heading.size() + 1);
  if (std::regex_search(rest, match, next_heading)) return rest.substr(0, match.position(0));
  return rest;
}

TEST(CategoryTextsTest, TheHelpNamesEveryCategorysDigitAndFile) {
  const RedirectedResult help = Fnissare({"--help"});
  ASSERT_TRUE(help.status.ExitedWith(0)) << help.status << help.errors;
  // Lines joined, so that a list may break anywhere.
  const std::string text = std::regex_replace(help.output, std::regex("\\s+"), " ");
  std::vector<std::pair<char, std::string>> files;
  const std::regex file(R"(([0-9]) ([A-ZÅÄÖ_]+\.[A-Z]+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), file); it != std::sregex_iterator();
       ++it) {
    files.emplace_back((*it)[1].str()[0], (*it)[2].str());
  }
  std::vector<std::pair<char, std::string>> table;
  for (const Category& category : kCategoryTable) {
    table.emplace_back(category.key, Utf8(category.file_name));
  }
  EXPECT_EQ(files, table) << text;
  const std::vector<std::string> digits = Phrases(text, "av sorterna ([0-9-]+),");
  ASSERT_EQ(digits.size(), 1u) << text;
  EXPECT_EQ(DigitsNamed(digits[0]), AllKeys()) << digits[0];
  // Without digits, --story picks among the story categories.
  const std::vector<std::string> otherwise = Phrases(text, "av sorterna [0-9-]+, utan ([0-9-]+)");
  ASSERT_EQ(otherwise.size(), 1u) << text;
  EXPECT_EQ(DigitsNamed(otherwise[0]), StoryKeys()) << otherwise[0];
  ExpectCounts(text, kSwedishNumbers, "första", StoryCategories(), "--help");

  const RedirectedResult refused = Fnissare({"--story", "x"});
  const std::vector<std::string> allowed = Phrases(refused.errors, "siffror från ([^,]*),");
  ASSERT_EQ(allowed.size(), 1u) << refused.errors;
  EXPECT_EQ(DigitsNamed(allowed[0]), AllKeys()) << allowed[0];
}

TEST(CategoryTextsTest, TheManualPageListsTheMenusAndFilesOfTheTable) {
  if (::access(kGroff, X_OK) != 0) GTEST_SKIP() << "no " << kGroff;
  RedirectedOptions groff;
  groff.child.argv = {kGroff,    "-man",      "-Tutf8",
                      "-P-cbou", "-rLL=200n", std::string(FNISSARE_BINARY_DIR) + "/doc/fnissare.6"};
  groff.child.env["LC_ALL"] = "C.UTF-8";
  const RedirectedResult page = RunRedirected(groff);
  ASSERT_TRUE(page.status.ExitedWith(0)) << page.status << page.errors;

  // The reading menu: each category's key, its name and its file, in the table's order, and
  // besides them only the adding menu's key and the end's.
  const std::string reading = Section(page.output, "READING MENU");
  const std::regex entry(R"(\n +([0-9]) +“(.*?)”([^\n]*))");
  std::vector<std::smatch> entries;
  for (auto it = std::sregex_iterator(reading.begin(), reading.end(), entry);
       it != std::sregex_iterator(); ++it) {
    entries.push_back(*it);
  }
  ASSERT_EQ(entries.size(), kCategoryTable.size() + 2) << reading;
  for (size_t i = 0; i < kCategoryTable.size(); ++i) {
    const Category& category = kCategoryTable[i];
    SCOPED_TRACE(category.key);
    EXPECT_EQ(entries[i][1].str()[0], category.key);
    EXPECT_EQ(entries[i][2].str(), Utf8(category.menu_name));
    EXPECT_NE(entries[i][3].str().find(Utf8(category.file_name)), std::string::npos);
  }

  // The adding menu: the keys of the categories that take stories, then their names in order.
  const std::string adding = Section(page.output, "ADDING MENU");
  std::string keys;
  for (const Category& category : kCategoryTable) {
    if (category.adding_header) keys += std::string(keys.empty() ? "" : " ") + category.key;
  }
  EXPECT_TRUE(std::regex_search(adding, std::regex("\n +" + keys + "\n"))) << adding;
  const std::string adding_text = std::regex_replace(adding, std::regex("\\s+"), " ");
  size_t at = 0;
  for (const Category& category : kCategoryTable) {
    if (!category.adding_header) continue;
    at = adding_text.find("“" + Utf8(category.menu_name) + "”", at);
    ASSERT_NE(at, std::string::npos) << Utf8(category.menu_name) << " in " << adding_text;
  }

  // The files: one line a file, the name of its category beside it.
  const std::string files = Section(page.output, "FILES");
  for (const Category& category : kCategoryTable) {
    const std::regex line("\n +" + Utf8(category.file_name) + " +([^\n]*)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(files, match, line)) << Utf8(category.file_name) << files;
    if (category.adding_header) {
      EXPECT_EQ(match[1].str(), "“" + Utf8(category.menu_name) + "”");
    }
  }

  const std::string text = std::regex_replace(page.output, std::regex("\\s+"), " ");
  const std::vector<std::string> refused = Phrases(text, "digits other than ([^,;]*)[,;]");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(DigitsNamed(refused[0]), AllKeys()) << refused[0];
  ExpectCounts(text, kEnglishNumbers, "categories", StoryCategories(), "manual page");
  ExpectCounts(text, kEnglishNumbers, "files", static_cast<int>(kCategoryTable.size()),
               "manual page");
}

TEST(CategoryTextsTest, TheCompletionsOfferEveryCategorysDigit) {
  std::string digits;
  std::string sorts;
  for (const Category& category : kCategoryTable) {
    digits += std::string(digits.empty() ? "" : " ") + category.key;
    // zsh describes each digit by the category's name, without the dots that end one.
    std::string name = Utf8(category.menu_name);
    name.erase(name.find_last_not_of('.') + 1);
    sorts += std::string(sorts.empty() ? "" : " ") + category.key +
             "\\:" + std::regex_replace(name, std::regex(" "), "\\ ");
  }
  const std::string bash = ReadFile(std::string(FNISSARE_SOURCE_DIR) + "/completions/fnissare");
  const std::vector<std::string> offered = Phrases(bash, "compgen -W '([0-9 ]*)'");
  ASSERT_FALSE(offered.empty());
  for (const std::string& list : offered) EXPECT_EQ(list, digits);

  const std::string zsh = ReadFile(std::string(FNISSARE_SOURCE_DIR) + "/completions/_fnissare");
  const std::vector<std::string> described = Phrases(zsh, "sorts='\\(\\((.*)\\)\\)'");
  ASSERT_EQ(described.size(), 1u);
  EXPECT_EQ(described[0], sorts);
}

}  // namespace
}  // namespace fnissare::e2e
