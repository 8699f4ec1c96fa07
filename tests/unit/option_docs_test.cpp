// The manual pages and the shell completions name the options each program's table has: the
// same names, each with a value where the table gives it one, and no other.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "flow/command_line.h"
#include "pack/pack_options.h"
#include "runtime/option_help.h"

namespace fnissare {
namespace {

// One option as a page or a completion says it: its names in order, and what it takes.
struct Said {
  std::vector<std::string> names;
  enum class Value { kNone, kRequired, kOptional } value = Value::kNone;
  bool operator==(const Said&) const = default;
};

void PrintTo(const Said& said, std::ostream* out) {
  for (const std::string& name : said.names) *out << name << " ";
  *out << (said.value == Said::Value::kNone       ? "(no value)"
           : said.value == Said::Value::kRequired ? "VALUE"
                                                  : "[VALUE]");
}

// "[SIFFROR]" in --help is a value that may be left out.
std::vector<Said> FromTable(const std::vector<OptionName>& table) {
  std::vector<Said> options;
  for (const OptionName& option : table) {
    Said said;
    if (!option.short_name.empty()) said.names.emplace_back(option.short_name);
    if (!option.name.empty()) said.names.emplace_back(option.name);
    if (!option.value.empty()) {
      said.value = option.value.starts_with('[') ? Said::Value::kOptional : Said::Value::kRequired;
    }
    options.push_back(said);
  }
  return options;
}

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(FNISSARE_SOURCE_DIR) + "/" + path);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A roff line of a font macro as it reads: ".BR \-s ", " \-\-short" is "-s, --short".
std::string RoffText(const std::string& line) {
  const size_t blank = line.find(' ');
  const std::string macro = line.substr(0, blank);
  std::vector<std::string> args;
  std::string arg;
  bool quoted = false;
  bool in_arg = false;
  for (size_t i = blank == std::string::npos ? line.size() : blank; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      in_arg = true;
    } else if (c == ' ' && !quoted) {
      if (in_arg) args.push_back(arg);
      arg.clear();
      in_arg = false;
    } else {
      arg += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(arg);
  // .B and .I join their words with blanks; the alternating macros join them without.
  const std::string joint = macro.size() == 2 ? " " : "";
  std::string text;
  for (size_t i = 0; i < args.size(); ++i) text += (i > 0 ? joint : "") + args[i];
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// The tags of the OPTIONS section: "-n, --length n" is -n and --length with a value.
std::vector<Said> FromPage(const std::string& page) {
  std::vector<Said> options;
  bool in_options = false;
  const std::vector<std::string> lines = Lines(page);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].starts_with(".SH")) in_options = lines[i] == ".SH OPTIONS";
    if (!in_options || (lines[i] != ".TP" && !lines[i].starts_with(".TP "))) continue;
    const std::string tag = RoffText(lines[i + 1]);
    Said said;
    for (size_t at = 0; at < tag.size();) {
      const size_t comma = std::min(tag.find(", ", at), tag.size());
      const std::string part = tag.substr(at, comma - at);
      const std::string name = part.substr(0, part.find_first_of(" ="));
      if (std::find(said.names.begin(), said.names.end(), name) == said.names.end()) {
        said.names.push_back(name);
      }
      // A value after the name: "--story [digits]" may be left out, "--width n" may not.
      const size_t value = part.find_first_not_of(" =", name.size());
      if (value != std::string::npos) {
        said.value = part[value] == '[' ? Said::Value::kOptional : Said::Value::kRequired;
      }
      at = comma + 2;
    }
    options.push_back(said);
  }
  return options;
}

TEST(OptionDocsTest, EachManualPageTagsTheTablesOptionsInItsOrder) {
  const struct {
    const char* page;
    std::vector<OptionName> table;
  } cases[] = {{"doc/fnissare.6.in", ProgramOptionNames()},
               {"doc/fnissare-pack.1.in", PackOptionNames()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(FromPage(ReadSource(c.page)), FromTable(c.table));
  }
}

std::set<std::string> NamesOf(const std::vector<OptionName>& table) {
  std::set<std::string> names;
  for (const OptionName& option : table) {
    for (std::string_view name : {option.short_name, option.name}) {
      // The end of the options is no option to offer.
      if (!name.empty() && name != "--") names.emplace(name);
    }
  }
  return names;
}

std::set<std::string> RequiredValues(const std::vector<OptionName>& table) {
  std::set<std::string> names;
  for (const OptionName& option : table) {
    if (option.value.empty() || option.value.starts_with('[')) continue;
    for (std::string_view name : {option.short_name, option.name}) {
      if (!name.empty()) names.emplace(name);
    }
  }
  return names;
}

const std::regex kOptionWord(R"((?:^|[\s'"(,{|])(--?[A-Za-z0-9][A-Za-z0-9-]*))");

std::set<std::string> OptionWords(const std::string& text) {
  std::set<std::string> words;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kOptionWord);
       it != std::sregex_iterator(); ++it) {
    words.insert((*it)[1].str());
  }
  return words;
}

TEST(OptionDocsTest, BashOffersTheTablesOptionsAndPassesOverTheirValues) {
  const struct {
    const char* file;
    std::vector<OptionName> table;
  } cases[] = {{"completions/fnissare", ProgramOptionNames()},
               {"completions/fnissare-pack", PackOptionNames()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::string> lines = Lines(ReadSource(c.file));
    // What is offered: the words of options=..., options+=... and echo "$options ...".
    std::set<std::string> offered;
    const std::regex offer(R"((?:options\+?=|echo "\$options)(['"]?)([^'"]*)\1)");
    // The arms of a case whose body steps over the next word, as over a value.
    std::set<std::string> stepped_over;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::smatch match;
      if (std::regex_search(lines[i], match, offer)) offered.merge(OptionWords(match[2].str()));
      static const std::regex arm(R"(^\s*([-A-Za-z0-9 |=*]+)\)\s*$)");
      if (!std::regex_match(lines[i], match, arm)) continue;
      for (size_t body = i + 1; body < lines.size() && lines[body].find(";;") == std::string::npos;
           ++body) {
        if (std::regex_match(lines[body], std::regex(R"(\s*\(\(i\+\+\)\)\s*)"))) {
          stepped_over.merge(OptionWords(match[1].str()));
        }
      }
    }
    EXPECT_EQ(offered, NamesOf(c.table));
    EXPECT_EQ(stepped_over, RequiredValues(c.table));
  }
}

TEST(OptionDocsTest, ZshSpecifiesTheTablesOptionsWithTheirValues) {
  const struct {
    const char* file;
    std::vector<OptionName> table;
  } cases[] = {{"completions/_fnissare", ProgramOptionNames()},
               {"completions/_fnissare-pack", PackOptionNames()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::set<std::string> specified;
    std::set<std::string> excluded;
    std::set<std::string> required;
    std::set<std::string> optional;
    bool in_arguments = false;
    for (std::string line : Lines(ReadSource(c.file))) {
      // Lists of options kept in a variable count as exclusion lists.
      std::smatch match;
      if (std::regex_match(line, match, std::regex(R"(local \w+='(-[^']*)')"))) {
        excluded.merge(OptionWords(match[1].str()));
      }
      if (line.starts_with("_arguments")) in_arguments = true;
      if (!in_arguments) continue;
      const bool last = !line.ends_with("\\");
      line = std::regex_replace(line, std::regex(R"(['"]|\s*(\\|&& return)$|^\s+)"), "");
      if (line.starts_with('(')) {
        const size_t end = line.find(')');
        excluded.merge(OptionWords(line.substr(1, end - 1)));
        line.erase(0, end + 1);
      }
      if (line.starts_with('*')) line.erase(0, 1);
      std::vector<std::string> entries;
      std::string rest;
      if (line.starts_with('{')) {
        const size_t end = line.find('}');
        std::istringstream list(line.substr(1, end - 1));
        for (std::string entry; std::getline(list, entry, ',');) entries.push_back(entry);
        rest = line.substr(end + 1);
      } else if (line.starts_with('-')) {
        entries.push_back(line.substr(0, line.find('[')));
        rest = line.substr(entries.back().size());
      }
      // After the description, "::" is a value that may be left out.
      const size_t described = rest.find(']');
      const bool may_leave_out =
          described != std::string::npos && rest.compare(described + 1, 2, "::") == 0;
      for (const std::string& entry : entries) {
        static const std::regex form(R"((--?[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)(=-?|\+|-)?)");
        ASSERT_TRUE(std::regex_match(entry, match, form)) << entry;
        specified.insert(match[1].str());
        if (match[2].matched) (may_leave_out ? optional : required).insert(match[1].str());
      }
      if (last) in_arguments = false;
    }
    EXPECT_EQ(specified, NamesOf(c.table));
    EXPECT_TRUE(std::includes(specified.begin(), specified.end(), excluded.begin(), excluded.end()))
        << testing::PrintToString(excluded);
    EXPECT_EQ(required, RequiredValues(c.table));
    std::set<std::string> table_optional;
    for (const OptionName& option : c.table) {
      if (option.value.starts_with('[')) table_optional.emplace(option.name);
    }
    EXPECT_EQ(optional, table_optional);
  }
}

}  // namespace
}  // namespace fnissare
