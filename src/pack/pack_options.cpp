/*
 * Turns the command line into one run of the packer or unpacker and its exit status. A single
 * table of options drives the matching of arguments, the help text and the check for options that
 * exclude each other. RunPackCommand first reads all arguments into flags, a value and file names,
 * then checks the combination, answers --help or --version, and only then touches files. Wrong
 * usage gives 2 and a failed run 1, with messages on the error stream.
 */
#include "pack/pack_options.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pack/pack_report.h"
#include "pack/story_pack.h"
#include "runtime/option_help.h"
#include "runtime/version_text.h"
#include "text/cp437.h"
#include "text/shown_text.h"

namespace fnissare {
namespace {

// The options, in the order --help lists them.
enum class PackFlag {
  kStrict,
  kSkipUnfit,
  kKeepUnreadable,
  kFromEncoding,
  kRot13,
  kQuiet,
  kUnpack,
  kHelp,
  kVersion,
  kEndOfOptions,
};
// Counts the flags from the last one, so kEndOfOptions has to stay at the end of the enum; a flag
// added after it would index past `given`.
constexpr size_t kPackFlags = static_cast<size_t>(PackFlag::kEndOfOptions) + 1;

// One bit for each flag by its place in the enum: kKeepUnreadable is 2, so its bit is 4. The masks
// have room for 32 flags.
constexpr uint32_t Bit(PackFlag flag) { return uint32_t{1} << static_cast<size_t>(flag); }
// Bits 1, 2 and 4, together 7: three answers to the same question, of which a run takes one at
// most.
constexpr uint32_t kWaysToFit =
    Bit(PackFlag::kStrict) | Bit(PackFlag::kSkipUnfit) | Bit(PackFlag::kKeepUnreadable);
// 7 with 8 for --from-encoding and 16 for --rot13, so 31: what has no meaning when records are
// turned back into text.
constexpr uint32_t kPackingOnly = kWaysToFit | Bit(PackFlag::kFromEncoding) | Bit(PackFlag::kRot13);

struct PackOption {
  PackFlag flag;
  std::string_view short_name;  // empty when it has none
  std::string_view name;
  std::string_view value;  // what its value is called; empty when it takes none
  // Naming the other option on one side is enough, since the check in RunPackCommand looks at both
  // rows of a pair.
  uint32_t not_with;       // the options it cannot be given with
  std::string_view help;   // rows of the help, each ending in a line break

  OptionName Names() const { return {short_name, name, value}; }
};

// The three ways to fit share one mask, which holds each row's own bit as well; that does no harm,
// because a row is not compared with itself.
constexpr PackOption kPackOptions[] = {
    {PackFlag::kStrict, "", "--strict", "", kWaysToFit | Bit(PackFlag::kUnpack),
     "refuse the whole text at the first story that does not\n"
     "fit a page as it is, naming file, line, story, row and\n"
     "column\n"},
    {PackFlag::kSkipUnfit, "", "--skip-unfit", "", kWaysToFit | Bit(PackFlag::kUnpack),
     "leave out the stories that do not fit as they are, with\n"
     "a line for each, instead of adapting them\n"},
    // Under --strict and --skip-unfit no character becomes "?", so no story is left out for it.
    {PackFlag::kKeepUnreadable, "", "--keep-unreadable", "", kWaysToFit | Bit(PackFlag::kUnpack),
     "pack also the stories where more than one visible\n"
     "character in ten becomes \"?\", which are left out\n"
     "otherwise\n"},
    {PackFlag::kFromEncoding, "", "--from-encoding", "NAME", Bit(PackFlag::kUnpack),
     "the text's encoding, as iconv names it (ISO-8859-1,\n"
     "CP1252, UTF-16, ...); UTF-8 when not given\n"},
    {PackFlag::kRot13, "", "--rot13", "", Bit(PackFlag::kUnpack),
     "decode stories stored in ROT13 (A-Z and a-z turned 13\n"
     "places); done unasked, and said, when the index\n"
     "STORIES.txt.dat beside the text marks it rotated\n"},
    {PackFlag::kQuiet, "-q", "--quiet", "", 0, "only the summary on standard error\n"},
    {PackFlag::kUnpack, "", "--unpack", "", kPackingOnly,
     "records to UTF-8 text; the pages of a story that goes\n"
     "on over several records come back as one story; a file\n"
     "without a whole record is refused\n"},
    {PackFlag::kHelp, "-h", "--help", "", 0, "this text\n"},
    {PackFlag::kVersion, "", "--version", "", 0, "the version and the licence\n"},
    {PackFlag::kEndOfOptions, "", "--", "", 0,
     "end the options: the names that follow are files even\n"
     "when they begin with -\n"},
};
// Catches a flag added without its row, or a row without its flag. It compares the counts only,
// not the order.
static_assert(std::size(kPackOptions) == kPackFlags);

constexpr std::string_view kUsage =
    "usage: fnissare-pack [-q] [--strict | --skip-unfit | --keep-unreadable]\n"
    "                     [--from-encoding NAME] [--rot13] STORIES.txt RECORDS.DAT\n"
    "       fnissare-pack --unpack RECORDS.DAT STORIES.txt\n";
// Follows the usage after an error only; the help itself leaves it out.
constexpr std::string_view kMoreHelp = "More about the options: fnissare-pack --help\n";
constexpr std::string_view kAbout =
    "Packs stories, one to a block between lines holding a single \"%\", into records\n"
    "of 1680 bytes (pages of 21 rows of 80 characters, code page 437), or unpacks\n"
    "records to text. A file name of \"-\" is standard input or standard output\n"
    "(records never go to a terminal).\n"
    "\n"
    "By default each story is made to fit: a row wider than 80 wraps at its last\n"
    "blank that fits (a longer word is cut), the new rows indented like the first,\n"
    "and a paragraph of prose that transliteration widened is filled again; a story\n"
    "taller than 21 rows goes on over as many records as it needs (at most 64),\n"
    "paged with RETURN; Cyrillic, Greek and Esperanto letters are spelt in Latin\n"
    "letters as an English reader expects (zh, kh, ts, shch, cx, ...), other\n"
    "characters outside code page 437 transliterated (an ellipsis as \"...\", or \"?\"\n"
    "when there is nothing near, as for Chinese); overstrikes (_ BACKSPACE X,\n"
    "X BACKSPACE X, column by column for runs) become X; C1 controls are read as\n"
    "the CP1252 characters they stood for; terminal control sequences and colour\n"
    "codes are dropped whole, a control string without its end up to the end of\n"
    "its line, other controls alone. Tabs stop every 8 columns.\n"
    "\n"
    "Standard error gets a line \"FILE:LINE: story N: what was done\" for every story\n"
    "changed or left out, and a summary. The exit status is 0 when a story was\n"
    "packed, 1 when none was or on an error, and then nothing is written; 2 when\n"
    "the command line is wrong. An existing RECORDS.DAT keeps its mode, and a\n"
    "symlink stays a symlink to the file that gets the records. An output that is\n"
    "the input file is refused; a device or a pipe (/dev/stdout, a FIFO) is written\n"
    "to as it is.\n"
    "\n";
// Where the text of each option starts on its row.
constexpr size_t kHelpColumn = 24;

std::string HelpText() {
  std::string help = std::string(kUsage) + "\n" + std::string(kAbout);
  // A new row in the table shows up here without further work, in table order.
  for (const PackOption& option : kPackOptions) {
    help += OptionHelpRows(option.Names().Shown(), option.help, kHelpColumn);
  }
  return help;
}

// The option `arg` names, with its value when one is joined on with "=".
const PackOption* FindOption(std::string_view arg, std::optional<std::string_view>& value) {
  // The first row that matches wins. The result points into the constant table, so it stays valid,
  // and `value` is left as it was when no row matches.
  for (const PackOption& option : kPackOptions) {
    const std::optional<OptionMatch> match =
        MatchOption(option.Names(), !option.value.empty(), false, arg);
    if (!match) continue;
    value = match->value;
    return &option;
  }
  return nullptr;
}

// A wrong command line: what is wrong, then the usage.
int UsageErrorStatus(std::ostream& err, const std::string& what) {
  // An empty `what` prints the usage alone, as for a command line without arguments.
  if (!what.empty()) err << "fnissare-pack: " << what << "\n";
  err << kUsage << kMoreHelp;
  return 2;
}

// Prints the help or the version; a failed write is the run's failure.
int Print(std::ostream& out, std::ostream& err, std::string_view text) {
  // The flush belongs to the test: text still in the stream's buffer could otherwise fail to be
  // written after 0 was returned.
  if (out << text << std::flush) return 0;
  err << "fnissare-pack: cannot write: " << std::strerror(errno) << "\n";
  return 1;
}

}  // namespace

std::vector<OptionName> PackOptionNames() {
  std::vector<OptionName> names;
  for (const PackOption& option : kPackOptions) names.push_back(option.Names());
  return names;
}

int RunPackCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return UsageErrorStatus(err, {});
  std::array<bool, kPackFlags> given{};
  bool options_done = false;
  PackOptions options;
  std::vector<std::string_view> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" is one character long and so counts as a file name, not an option. Options and
    // names may come in any order until "--", after which "-q" is a name too.
    if (options_done || arg.size() < 2 || arg.front() != '-') {
      files.push_back(arg);
      continue;
    }
    std::optional<std::string_view> value;
    const PackOption* option = FindOption(arg, value);
    if (!option) return UsageErrorStatus(err, "unknown option " + ShownText(arg));
    // Leaves the loop round before `given` is set, as "--" only changes how the rest is read.
    if (option->flag == PackFlag::kEndOfOptions) {
      options_done = true;
      continue;
    }
    if (!option->value.empty()) {
      // "--from-encoding=CP1252" brings its value along; in "--from-encoding CP1252" the next
      // argument is used up here, so that it is not taken for a file name. That argument is the
      // value even when it begins with "-".
      if (!value && i + 1 < args.size()) value = args[++i];
      // An empty value is refused, because an empty encoding further on means that none was named.
      if (!value || value->empty()) {
        return UsageErrorStatus(
            err, std::string(option->name) + " needs a " + std::string(option->value));
      }
      // Stored without a look at the flag, as --from-encoding is the one row that takes a value; a
      // second such row needs a choice here. When the option is repeated, the last value counts.
      options.from_encoding = *value;
    }
    given[static_cast<size_t>(option->flag)] = true;
  }
  for (const PackOption& one : kPackOptions) {
    for (const PackOption& other : kPackOptions) {
      const bool clash =
          (one.not_with & Bit(other.flag)) != 0 || (other.not_with & Bit(one.flag)) != 0;
      // Comparing addresses within the table takes each pair once and leaves out a row with
      // itself; without that, --strict alone would clash through its own bit in kWaysToFit. The
      // message names the earlier row first.
      if (&other > &one && clash && given[static_cast<size_t>(one.flag)] &&
          given[static_cast<size_t>(other.flag)]) {
        return UsageErrorStatus(
            err, std::string(one.name) + " and " + std::string(other.name) + " do not go together");
      }
    }
  }
  const auto has = [&given](PackFlag flag) { return given[static_cast<size_t>(flag)]; };
  // Comes before the count of files, so that --help works without any, but after the checks above:
  // --strict --unpack --help is still a usage error.
  if (has(PackFlag::kHelp)) return Print(out, err, HelpText());
  if (has(PackFlag::kVersion))
    return Print(out, err, PlainText(VersionText("fnissare-pack"), Utf8GlyphTable()));
  if (files.size() != 2) {
    return UsageErrorStatus(
        err, "takes two file names, what to read and what to write; " +
                 (files.empty() ? std::string("none") : std::to_string(files.size())) + " given");
  }
  const bool unpack = has(PackFlag::kUnpack);
  const bool quiet = has(PackFlag::kQuiet);
  options.strict = has(PackFlag::kStrict);
  options.skip_unfit = has(PackFlag::kSkipUnfit);
  options.keep_unreadable = has(PackFlag::kKeepUnreadable);
  options.rot13 = has(PackFlag::kRot13);
  const std::filesystem::path in(files[0]);
  const std::filesystem::path to(files[1]);

  if (unpack) {
    size_t ignored = 0;
    if (std::string error = UnpackFileTo(in, to, &out, &ignored); !error.empty()) {
      err << "fnissare-pack: " << error << "\n";
      return 1;
    }
    // Leftover bytes are worth a line but are no failure: the whole records were unpacked and the
    // status stays 0.
    if (ignored > 0) {
      err << "fnissare-pack: " << (files[0] == "-" ? kStdinName : ShownText(files[0]))
          << ": ignored the last " << ignored << " bytes, less than a whole record\n";
    }
    return 0;
  }

  // Records hold bytes a terminal would act on; unpacked text holds none.
  if (files[1] == "-" && &out == &std::cout && ::isatty(STDOUT_FILENO)) {
    err << "fnissare-pack: standard output is a terminal; send the records to a file\n";
    return 1;
  }
  PackResult result;
  const NoteSink notes = [&](const std::string& note) {
    // --quiet drops these notes for single stories; errors and the summary are written to `err`
    // directly and still appear.
    if (!quiet) err << note << "\n";
  };
  if (std::string error = PackFileTo(in, to, &out, options, result, notes); !error.empty()) {
    err << "fnissare-pack: " << error << "\n";
    return 1;
  }
  const std::string name = files[0] == "-" ? std::string(kStdinName) : ShownText(files[0]);
  err << "fnissare-pack: " << Summary(name, result) << "\n";
  // A run without an error still gives 1 when no story was packed, so a script can tell that there
  // are no new records.
  return result.packed > 0 ? 0 : 1;
}

}  // namespace fnissare
