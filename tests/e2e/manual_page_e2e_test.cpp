// The manual page as `make install` puts it in place: it renders without a warning, never breaks
// a word, and names the folder the shipped stories are really installed in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "redirected_run.h"

namespace fnissare::e2e {
namespace {

constexpr const char* kGroff = "/usr/bin/groff";
const std::string kPage = std::string(FNISSARE_BINARY_DIR) + "/doc/fnissare.6";

RedirectedResult Groff(std::vector<std::string> args) {
  RedirectedOptions options;
  options.child.argv = {kGroff, "-man", "-Tutf8", "-P-cbou"};  // plain characters, no overstrike
  options.child.argv.insert(options.child.argv.end(), args.begin(), args.end());
  options.child.argv.push_back(kPage);
  options.child.env["LC_ALL"] = "C.UTF-8";
  return RunRedirected(options);
}

class ManualPageTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::access(kGroff, X_OK) != 0) GTEST_SKIP() << "no " << kGroff;
  }
};

TEST_F(ManualPageTest, RendersWithoutAWarning) {
  const RedirectedResult result = Groff({"-ww", "-z"});
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status;
  EXPECT_EQ(result.errors, "");
}

TEST_F(ManualPageTest, NoWordIsBrokenAtAnyWidth) {
  // English hyphenation rules break Swedish words wrongly ("histo-rier").
  for (int width = 40; width <= 120; width += 4) {
    const RedirectedResult result = Groff({"-rLL=" + std::to_string(width) + "n"});
    ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
    size_t at = 0;
    for (size_t end; (end = result.output.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = result.output.substr(at, end - at);
      EXPECT_FALSE(line.ends_with("\u2010")) << width << " columns: " << line;
    }
  }
}

TEST_F(ManualPageTest, NamesTheInstalledStoriesAndTheOptions) {
  const RedirectedResult result = Groff({"-rLL=200n"});
  ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
  for (const char* text : {FNISSARE_DATA_DIR, "FNISSARE " FNISSARE_VERSION, "--story", "--help",
                           "--version", "-C folder", "80 columns and 24 rows", "code page 437"}) {
    EXPECT_NE(result.output.find(text), std::string::npos) << text;
  }
  std::ifstream in(kPage);
  const std::string source(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(source.find('@'), std::string::npos) << "a value left unconfigured";
}

}  // namespace
}  // namespace fnissare::e2e
