// Output that is a pipe: what story files hold or the user types reaches whatever reads the
// pipe, often a terminal, so no byte of it may act as a control byte there.
#include <gtest/gtest.h>

#include <string>

#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"
#include "text/cp437.h"

namespace fnissare::e2e {
namespace {

// A clipboard write, a cursor position query and a title change, as a story file may hold them.
const std::string kHostile = "\x1b]52;c;aGVq\a\x1b[6n\x1b]0;titel\x1b\\\x7f\x01\x08";
const std::string kHostileShown = "?]52;c;aGVq\a?[6n?]0;titel?\\???";

struct StreamCase {
  const char* name;
  std::string story;  // DET_DU.DAT, code page 437 like the rest
  std::string input;
  std::string shown;  // what the stream must hold
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

const StreamCase kStreamCases[] = {
    {"StoredSequences", StoredStory({"B\x94rjan " + kHostile + " slut"}), "1\r0",
     "B\x94rjan " + kHostileShown + " slut"},
    // Control bytes that a line entry takes as characters.
    {"TypedControlBytes", "", "61ab\x01\x04\x10\x16\x1a\x7fz\r\r\r\r\r\r\r\r00",
     "Historia:ab??????z"},
    {"LineBreaksStayCrLf", StoredStory({"rad ett", "rad tv\x86"}), "1\r0",
     "rad ett" + std::string(233, ' ') + "\r\nrad tv\x86"},
};

class StreamBytesTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamBytesTest, NoControlByteButBellTabAndLineEndsReachesThePipe) {
  const StreamCase& c = GetParam();
  TempDir dir;
  dir.WriteFile("DET_DU.DAT", c.story);
  const RedirectedResult result = RunRedirected(ProgramRedirected(dir, c.input));

  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  EXPECT_NE(result.output.find(c.shown), std::string::npos) << Cp437ToUtf8(result.output);
  for (const char byte : result.output) {
    const auto b = static_cast<unsigned char>(byte);
    const bool allowed = b >= 0x20 || b == '\a' || b == '\t' || b == '\n' || b == '\r';
    ASSERT_TRUE(allowed && b != 0x7F) << "byte " << int{b} << " in the stream";
  }
}

INSTANTIATE_TEST_SUITE_P(Pipe, StreamBytesTest, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fnissare::e2e
