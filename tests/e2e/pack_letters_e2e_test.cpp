// Which packs open ICU: only those of a text with a letter that needs it. What the packer makes
// of a text is the same as what one that opens ICU at its start makes of it, as the packer did
// while it linked ICU.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "redirected_run.h"
#include "temp_dir.h"

namespace fnissare::e2e {
namespace {

const std::string kPacker = std::string(FNISSARE_PACK_EXE);

struct Pack {
  RedirectedResult result;
  bool opened_icu = false;
};

// The dynamic loader's account of every library the packer opened tells whether ICU was one.
// The test build's packer opens ICU at its start when FNISSARE_TEST_ICU_AT_START is set.
Pack PackText(const TempDir& dir, const std::string& text, bool icu_at_start) {
  const std::string loads = dir.PathOf(icu_at_start ? "at-start" : "when-needed");
  RedirectedOptions options;
  options.child.argv = {kPacker, "-", "-"};
  options.child.working_dir = dir.path();
  options.child.env["LD_DEBUG"] = "files";
  options.child.env["LD_DEBUG_OUTPUT"] = loads;
  if (icu_at_start) options.child.env["FNISSARE_TEST_ICU_AT_START"] = "1";
  options.input = text;
  options.input_channel = Channel::kPipe;
  Pack pack;
  pack.result = RunRedirected(options);
  bool accounted = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (!entry.path().string().starts_with(loads + ".")) continue;
    std::ifstream file(entry.path());
    const std::string account{std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>()};
    accounted = accounted || account.find("file=libc.so") != std::string::npos;
    pack.opened_icu = pack.opened_icu || account.find("file=libicuuc.so") != std::string::npos;
    std::filesystem::remove(entry.path());
  }
  EXPECT_TRUE(accounted) << "the dynamic loader gave no account of the packer's libraries";
  return pack;
}

struct Case {
  const char* name;
  const char* text;
  bool needs_icu;
};
// Texts and whether a letter of theirs needs ICU.
const Case kCases[] = {
    {"ASCII", "A cat walked in.\n\tTwo cats and a hat.\n", false},
    {"Latin-1 letters code page 437 has", "Älgen köpte tvål, é och ü; ½ kr ± 5.\n", false},
    {"punctuation and currency", "Åsna – “citat” ‘så’… för 3 € — ‰\n", false},
    {"overstruck and controls", "_\bu_\bn_\bd_\be_\br och X\bX \x1b[1mfet\x1b[0m\n", false},
    {"Latin-1 letters code page 437 lacks", "Ø og Þórr, ã\n", true},
    {"Latin Extended", "Dvořák\n", true},
    {"Cyrillic", "Жук и Прид`тся\n", true},
    {"Greek", "Καλημέρα\n", true},
    {"Esperanto", "ĉu vi\n", true},
    {"combining mark", "Cafe\u0301\n", true},
    {"unreadable", "日本\n", true},
};

TEST(PackLettersE2eTest, IcuIsOpenedOnlyForALetterThatNeedsItAndChangesNothing) {
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A story after it that packs whatever becomes of the first.
    const std::string text = std::string(c.text) + "%\nEn katt.\n";
    const Pack when_needed = PackText(dir, text, false);
    const Pack at_start = PackText(dir, text, true);
    EXPECT_EQ(when_needed.opened_icu, c.needs_icu);
    EXPECT_TRUE(at_start.opened_icu);
    EXPECT_TRUE(when_needed.result.status.ExitedWith(0)) << when_needed.result.status << "\n"
                                                         << when_needed.result.errors;
    EXPECT_EQ(when_needed.result.output, at_start.result.output);
    EXPECT_EQ(when_needed.result.errors, at_start.result.errors);
  }
}

// With ICU missing from where it was installed, a text that needs it is not packed, with a line
// that says why, rather than packed with its letters spelt as the packer never spells them; a
// text that needs none packs as it always did.
TEST(PackLettersE2eTest, ATextThatNeedsIcuFailsWhereIcuIsMissing) {
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(c.text) + "%\nEn katt.\n";
    RedirectedOptions options;
    options.child.argv = {kPacker, "-", "-"};
    options.child.working_dir = dir.path();
    options.child.env["FNISSARE_TEST_ICU_FOLDER"] = dir.PathOf("no-icu");
    options.input = text;
    options.input_channel = Channel::kPipe;
    const RedirectedResult without = RunRedirected(options);
    if (c.needs_icu) {
      EXPECT_TRUE(without.status.ExitedWith(1)) << without.status;
      EXPECT_EQ(without.output, "");
      EXPECT_EQ(without.errors.find(
                    "fnissare-pack: standard input: cannot spell its letters, ICU is missing: " +
                    dir.PathOf("no-icu/libicui18n.so.")),
                0u)
          << without.errors;
      EXPECT_NE(without.errors.find("No such file or directory\n"), std::string::npos)
          << without.errors;
    } else {
      const Pack with = PackText(dir, text, false);
      EXPECT_TRUE(without.status.ExitedWith(0)) << without.status << "\n" << without.errors;
      EXPECT_EQ(without.output, with.result.output);
      EXPECT_EQ(without.errors, with.result.errors);
    }
  }
}

}  // namespace
}  // namespace fnissare::e2e
