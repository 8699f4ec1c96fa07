// The packer as a user runs it: the built binary on pipes, devices and real files, and what the
// program then shows of a story packed over several pages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "menu_screens.h"
#include "program_waits.h"
#include "pty_harness.h"
#include "redirected_run.h"
#include "runtime/program_end.h"
#include "storage/story_file.h"
#include "story_files.h"
#include "temp_dir.h"
#include "unique_fd.h"

namespace fnissare::e2e {
namespace {

const std::string kPacker = std::string(FNISSARE_PACK_EXE);

// Arguments follow the program name in argv, and bare file names in them resolve inside `dir`. The
// result can still be changed before the run: the refusal test swaps argv for a shell command.
RedirectedOptions Packer(const TempDir& dir, std::vector<std::string> args, std::string input) {
  RedirectedOptions options;
  options.child.argv = {kPacker};
  options.child.argv.insert(options.child.argv.end(), args.begin(), args.end());
  options.child.working_dir = dir.path();
  options.input = std::move(input);
  options.input_channel = Channel::kPipe;
  return options;
}

// Both ends are included: Lines(1, 3) gives "rad 1\nrad 2\nrad 3\n", and a first above last gives
// an empty string.
std::string Lines(int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) text += "rad " + std::to_string(n) + "\n";
  return text;
}

TEST(PackerE2eTest, StandardInputToStandardOutput) {
  TempDir dir;
  const RedirectedResult result =
      RunRedirected(Packer(dir, {"-", "-"}, "Ett – två.\n%\n" + std::string(90, 'x') + "\n"));
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  ASSERT_EQ(result.output.size(), 2 * kStoredStorySize);
  // The en dash turns into a plain hyphen and counts as transliterated. The letter å has a byte of
  // its own, 0x86, and does not count, hence "1 character" in the message below.
  EXPECT_EQ(result.output.substr(0, 10), "Ett - tv\x86.");
  // Rows are 80 bytes wide, so 90 letters fill row 1 of the second record and the other 10 start
  // row 2, at offset 80 of that record.
  EXPECT_EQ(result.output.substr(kStoredStorySize + 80, 10), std::string(10, 'x'));
  EXPECT_EQ(result.errors,
            "standard input:1: story 1: transliterated 1 character\n"
            "standard input:3: story 2: wrapped 1 row\n"
            "fnissare-pack: standard input: packed 2 stories into 2 records; 1 wrapped, 0 split, "
            "1 transliterated, 0 cleaned, 0 left out; 0 with \"?\" (0 characters)\n");
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{});

  // The round trip does not restore the input exactly: the hyphen stays a hyphen and the wrapped
  // row comes back as two lines, while å returns as UTF-8.
  const RedirectedResult back = RunRedirected(Packer(dir, {"--unpack", "-", "-"}, result.output));
  EXPECT_TRUE(back.status.ExitedWith(0)) << back.status << "\n" << back.errors;
  EXPECT_EQ(back.output,
            "Ett - två.\n%\n" + std::string(80, 'x') + "\n" + std::string(10, 'x') + "\n");

  // Nothing packed: exit 1 and nothing on standard output.
  const RedirectedResult none = RunRedirected(Packer(dir, {"-", "-"}, "\a\n"));
  EXPECT_TRUE(none.status.ExitedWith(1)) << none.status;
  EXPECT_EQ(none.output, "");
}

// Started with standard streams closed, the packer writes its output and nothing else into
// it: what it has to say goes nowhere.
TEST(PackerE2eTest, ClosedStandardStreamsLeaveTheOutputItsOwn) {
  const std::string text = "Ett – två.\n%\n" + std::string(90, 'x') + "\n";
  // The long row wraps: 80 and 10 columns.
  const std::string records = StoredStory({"Ett - tv\x86."}) + StoredStory({std::string(90, 'x')});
  struct Case {
    std::vector<std::string> args;
    std::string input;  // on standard input, unless it is closed
    std::vector<int> closed;
    std::string output;  // what "UT" holds at the end
  };
  const Case cases[] = {
      {{"-", "UT"}, text, {2}, records},
      {{"in.txt", "UT"}, "", {1, 2}, records},
      {{"in.txt", "UT"}, "", {0, 1, 2}, records},
      // Unpacking says it ignored a partial record.
      {{"--unpack", "rec.DAT", "UT"},
       "",
       {2},
       "Ett - två.\n%\n" + std::string(80, 'x') + "\n" + std::string(10, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2] + " with " + std::to_string(c.closed.size()) +
                 " closed");
    TempDir dir;
    dir.WriteFile("in.txt", text);
    dir.WriteFile("rec.DAT", records + "partial");
    RedirectedOptions options = Packer(dir, c.args, c.input);
    options.child.closed_streams = c.closed;
    const RedirectedResult result = RunRedirected(options);
    EXPECT_TRUE(result.status.ExitedWith(0)) << result.status;
    EXPECT_EQ(dir.ReadFile("UT"), c.output);
    EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"UT", "in.txt", "rec.DAT"}));
  }
}

// Standard output closed at start is no place the output went: whatever was to be printed
// there fails with status 1 and says so, as printing into a closed stream does.
TEST(PackerE2eTest, WhatGoesToAClosedStandardOutputFails) {
  const std::vector<std::string> printing[] = {
      {"in.txt", "-"}, {"--unpack", "rec.DAT", "-"}, {"--version"}, {"--help"}};
  for (const std::vector<std::string>& args : printing) {
    SCOPED_TRACE(args.front());
    TempDir dir;
    dir.WriteFile("in.txt", "Ett.\n");
    dir.WriteFile("rec.DAT", StoredStory({"Ett."}));
    RedirectedOptions options = Packer(dir, args, "");
    options.child.closed_streams = {1};
    const RedirectedResult result = RunRedirected(options);
    EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
    EXPECT_NE(result.errors.find("cannot write: Bad file descriptor\n"), std::string::npos)
        << result.errors;
  }
}

TEST(PackerE2eTest, AStoryOfAnotherScriptIsLeftOutUnlessKept) {
  TempDir dir;
  const std::string text = "Ett skämt.\n%\n\n一个人走进书店。\n他问：有没有关于怎么笑的书？\n";
  const RedirectedResult result = RunRedirected(Packer(dir, {"-", "-"}, text));
  // Leaving out one story is no failure as long as another is packed.
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  EXPECT_EQ(result.output, StoredStory({"Ett sk\x84mt."}));
  EXPECT_EQ(result.errors,
            "standard input:4: story 2: left out: 21 of 22 letters have no counterpart in the PC "
            "character set\n"
            "fnissare-pack: standard input: packed 1 story into 1 record; 0 wrapped, 0 split, 0 "
            "transliterated, 0 cleaned, 1 left out; 0 with \"?\" (0 characters)\n");

  const RedirectedResult kept = RunRedirected(Packer(dir, {"--keep-unreadable", "-", "-"}, text));
  EXPECT_TRUE(kept.status.ExitedWith(0)) << kept.status << "\n" << kept.errors;
  // The blank line before the text is kept as row 1, so the text begins at offset 80. Its rows
  // hold 8 and 14 characters, 22 together. The full-width colon alone finds a counterpart, ":",
  // which leaves 21 shown as "?", the full-width question mark among them.
  std::string page = StoredStory({});
  page.replace(80, 8, "????????");
  page.replace(160, 14, "??:???????????");
  EXPECT_EQ(kept.output, StoredStory({"Ett sk\x84mt."}) + page);
  EXPECT_EQ(kept.errors,
            "standard input:4: story 2: transliterated 22 characters (21 as \"?\")\n"
            "fnissare-pack: standard input: packed 2 stories into 2 records; 0 wrapped, 0 split, 1 "
            "transliterated, 0 cleaned, 0 left out; 1 with \"?\" (21 characters)\n");

  // With nothing else to pack, nothing is written.
  dir.WriteFile("UT.DAT", "old");
  // With -q the notice about the single story is gone, but the closing error still has to appear.
  const RedirectedResult none =
      RunRedirected(Packer(dir, {"-q", "-", "UT.DAT"}, "\u0645\u0631\u062D\u0628\u0627\n"));
  EXPECT_TRUE(none.status.ExitedWith(1)) << none.status;
  EXPECT_EQ(none.errors,
            "fnissare-pack: standard input: no story packed (1 left out); nothing written\n");
  EXPECT_EQ(dir.ReadFile("UT.DAT"), "old");
}

// A pseudo-terminal stands behind standard output here, which the pipes of the other tests cannot
// imitate. The messages are read back from row 1 of its screen.
TEST(PackerE2eTest, RecordsAreNotSentToATerminal) {
  TempDir dir;
  dir.WriteFile("in.txt", "Ett.\n");
  PtyOptions options;
  options.child.argv = {kPacker, "in.txt", "-"};
  options.child.working_dir = dir.path();
  PtySession session(options);
  EXPECT_TRUE(session.WaitExit().ExitedWith(1));
  EXPECT_EQ(session.RowText(1),
            "fnissare-pack: standard output is a terminal; send the records to a file");

  // The terminal by another name.
  options.child.argv = {kPacker, "in.txt", "/dev/stdout"};
  PtySession named(options);
  EXPECT_TRUE(named.WaitExit().ExitedWith(1));
  EXPECT_EQ(named.RowText(1),
            "fnissare-pack: /dev/stdout: is a terminal; send the records to a file");

  // Only records are kept from the terminal: packing to a file works there, and unpacked text may
  // be shown. The packing session must have ended before the next one starts, since that one reads
  // the UT.DAT it wrote.
  options.child.argv = {kPacker, "in.txt", "UT.DAT"};
  PtySession packing(options);
  EXPECT_TRUE(packing.WaitExit().ExitedWith(0));
  options.child.argv = {kPacker, "--unpack", "UT.DAT", "-"};
  PtySession unpacking(options);
  EXPECT_TRUE(unpacking.WaitExit().ExitedWith(0));
  EXPECT_EQ(unpacking.RowText(1), "Ett.");
}

// Memory of a running child in kB, 0 once it is gone.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line looks like "VmRSS:     1234 kB". stol skips the blanks after the colon and stops at
    // the unit.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  // A child that has exited but is not yet reaped still has a status file, but without a VmRSS
  // line, so it ends up here too.
  return 0;
}

// /dev/zero never yields a newline, so the packer has to give up by itself on an overlong line.
// The test forks by hand because it needs the process id to sample memory while the packer runs.
TEST(PackerE2eTest, EndlessInputEndsInAnErrorWithoutGrowing) {
  TempDir dir;
  const std::string errors = dir.PathOf("errors");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit, so that it runs none of the test program's exit handlers and
  // flushes none of its inherited buffers. Codes 126 and 127 keep a failed setup apart from the
  // packer's own exit code 1.
  if (pid == 0) {
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    if (err < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(dir.path().c_str()) != 0) {
      _exit(126);
    }
    ::execl(kPacker.c_str(), kPacker.c_str(), "/dev/zero", "UT.DAT", static_cast<char*>(nullptr));
    _exit(127);
  }
  // A packer that holds what it reads passes this long before memory runs out.
  constexpr long kLimitKb = 512 * 1024;
  // The highest of samples taken about 5 ms apart, so a shorter spike can go unseen. Steady growth
  // cannot.
  long peak = 0;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // waitpid gives 0 while the child runs and fills `status` once it has ended. An error also ends
  // the loop, but `status` is then still 0, which reads as exit code 0 and fails the check for 1
  // below.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    peak = std::max(peak, ResidentKb(pid));
    // FAIL returns from the test at once, so the child has to be killed and reaped first, or it
    // would go on reading after the test.
    if (peak > kLimitKb || std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "still reading /dev/zero with " << peak << " kB";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(dir.ReadFile("errors").value_or(""),
            "fnissare-pack: /dev/zero:1: the line is longer than 1048576 bytes, more than any "
            "story can hold\n");
  // Neither UT.DAT nor a temporary file may be left by the failed run.
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"errors"});
}

TEST(PackerE2eTest, MessagesEscapeWhatWouldActOnTheTerminal) {
  TempDir dir;
  // The name holds an escape character, a bell and a right-to-left override. Each must come out as
  // <U+....>, while the printable characters between them are shown as they are.
  const std::string name = "x\x1B]52;c;ZWNobwo=\a\u202E.txt";
  dir.WriteFile(name, "ok\n%\n\xFF\n");
  const RedirectedResult result = RunRedirected(Packer(dir, {name, "UT.DAT"}, ""));
  EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
  EXPECT_EQ(result.errors,
            "fnissare-pack: x<U+001B>]52;c;ZWNobwo=<U+0007><U+202E>.txt:3: story 2, row 1: the "
            "text is not UTF-8 (byte 1 of the line); name its encoding with --from-encoding\n");
  // Holds whatever the wording of the message: no raw escape byte may reach the terminal.
  EXPECT_EQ(result.errors.find('\x1B'), std::string::npos);
}

TEST(PackerE2eTest, ACollectionKeptInRot13IsDecodedWhenItsIndexSaysSo) {
  TempDir dir;
  // ROT13 moves only the 26 unaccented letters, so "Por" becomes "Cbe" while the inverted question
  // mark, é and í are the same in both texts.
  const std::string plain = "\u00BFPor qu\u00E9 no?\n%\nPorque s\u00ED.\n";
  const std::string rotated = "\u00BFCbe dh\u00E9 ab?\n%\nCbedhr f\u00ED.\n";
  dir.WriteFile("hembrismo", rotated);
  // The index fortune collections keep beside them: version 2, 2 stories, the longest 15
  // bytes, the shortest 13, flags "rotated"; "%" and padding; where the stories start.
  const std::string index(
      "\0\0\0\x02\0\0\0\x02\0\0\0\x0F\0\0\0\x0D\0\0\0\x04%\0\0\0"
      "\0\0\0\0\0\0\0\x10\0\0\0\x1F",
      36);
  // The index is found by its name, that of the story file with ".dat" added. Its contents are
  // full of zero bytes, so the string is built with an explicit length; without one it would end
  // at the first byte.
  dir.WriteFile("hembrismo.dat", index);
  const RedirectedResult packed = RunRedirected(Packer(dir, {"hembrismo", "OFF.DAT"}, ""));
  ASSERT_TRUE(packed.status.ExitedWith(0)) << packed.status << "\n" << packed.errors;
  // Only the first line is compared, as the packer's summary follows it.
  EXPECT_EQ(packed.errors.substr(0, packed.errors.find('\n')),
            "hembrismo: decoding the stories from ROT13, as hembrismo.dat marks them rotated");
  const RedirectedResult back = RunRedirected(Packer(dir, {"--unpack", "OFF.DAT", "-"}, ""));
  EXPECT_EQ(back.output, plain);

  // Standard input has no index beside it, whatever the folder holds; --rot13 asks.
  dir.WriteFile("-.dat", index);
  // The decoy index would be found if "-" were treated as a file name. Unasked, the text must
  // therefore come back still rotated; with --rot13 it comes back plain.
  for (const bool asked : {false, true}) {
    std::vector<std::string> args = {"-", "OFF.DAT"};
    if (asked) args.insert(args.begin(), "--rot13");
    const RedirectedResult piped = RunRedirected(Packer(dir, args, rotated));
    ASSERT_TRUE(piped.status.ExitedWith(0)) << piped.status << "\n" << piped.errors;
    // The notice tells of decoding that an index brought about, so it is absent even when --rot13
    // asked for the decoding.
    EXPECT_EQ(piped.errors.find("ROT13"), std::string::npos) << piped.errors;
    EXPECT_EQ(RunRedirected(Packer(dir, {"--unpack", "OFF.DAT", "-"}, "")).output,
              asked ? plain : rotated);
  }
}

// A command in the background, from its own session: standard input `in` (else /dev/null),
// standard output `out` (else /dev/null), standard error the file "errors" in `dir`. No core
// file is left where a signal ends it.
pid_t StartInBackground(const TempDir& dir, ChildCommand command, int in = -1, int out = -1) {
  command.working_dir = dir.path();
  const PreparedExec exec(command);
  const std::string errors = dir.PathOf("errors");
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const rlimit no_core{0, 0};
    const int null = open("/dev/null", O_RDWR);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null < 0 || err < 0 || dup2(in >= 0 ? in : null, 0) < 0 ||
        dup2(out >= 0 ? out : null, 1) < 0 || dup2(err, 2) < 0 ||
        setrlimit(RLIMIT_CORE, &no_core) != 0) {
      _exit(125);
    }
    exec.ExecInChild();
  }
  return pid;
}

// The packer in the background, as StartInBackground starts it; `stop_at` names the moment a
// test build's packer stops itself at (FNISSARE_TEST_PACK_STOP), for the test to act then.
pid_t StartPacker(const TempDir& dir, const std::vector<std::string>& args, int in = -1,
                  int out = -1, const std::string& stop_at = "") {
  ChildCommand command;
  command.argv = {kPacker};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  if (!stop_at.empty()) command.env["FNISSARE_TEST_PACK_STOP"] = stop_at;
  return StartInBackground(dir, std::move(command), in, out);
}

ExitStatus AwaitExit(pid_t pid) {
  std::optional<ExitStatus> status;
  // A process can be reaped only once, so the lambda stores the status at the moment it gets one.
  // After a timeout the process is killed and reaped, and the status is marked, so no packer
  // outlives its test.
  if (!Eventually([&] { return (status = TryReap(pid)).has_value(); }, kExitTimeout)) {
    ExitStatus killed = KillAndReap(pid);
    killed.timed_out = true;
    return killed;
  }
  return *status;
}

// The packer's temporary file beside `name`, none when there is none.
std::optional<std::string> TemporaryBeside(const TempDir& dir, const std::string& name) {
  for (const std::string& file : dir.FileNames()) {
    // For UT.DAT this matches names such as ".UT.DAT.x.tmp". The dot after the name keeps out
    // temporary files of longer names.
    if (file.starts_with("." + name + ".") && file.ends_with(".tmp")) return file;
  }
  return std::nullopt;
}

// A missing file gives -1, so one that vanishes between being listed and being measured simply
// compares as too small.
long FileSize(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// The same file is reached by other spellings, a symbolic link, a hard link and redirected
// descriptors. Comparing names would miss most of these; a hard link shares nothing with the
// original but the file itself.
TEST(PackerE2eTest, AnOutputThatIsTheInputIsRefusedAndLeftAsItIs) {
  TempDir dir;
  const std::string text = "En historia\n%\nAndra\n";
  const std::string records = StoredStory({"En historia"}) + StoredStory({"Andra"});
  dir.WriteFile("in.txt", text);
  dir.WriteFile("rec.DAT", records);
  std::filesystem::create_symlink("in.txt", dir.PathOf("link.txt"));
  std::filesystem::create_hard_link(dir.PathOf("in.txt"), dir.PathOf("hard.txt"));
  // Taken after the links are made, so that any later difference is something the packer left
  // behind or removed.
  const std::vector<std::string> names = dir.FileNames();
  struct Case {
    std::string command;  // for sh, with the packer as $P and in.txt's full path as $IN
    std::string output;   // as the message names it
  };
  // The redirections use >> because > would make the shell empty the file before the packer
  // started. Unpacking in.txt, which holds no records, must give the same message as the others,
  // so the check for one file comes before any complaint about the contents.
  const Case cases[] = {
      {"\"$P\" in.txt in.txt", "in.txt"},
      {"\"$P\" in.txt ./in.txt", "./in.txt"},
      {"\"$P\" in.txt \"$IN\"", dir.PathOf("in.txt")},
      {"\"$P\" in.txt link.txt", "link.txt"},
      {"\"$P\" in.txt hard.txt", "hard.txt"},
      {"\"$P\" - in.txt < in.txt", "in.txt"},
      {"\"$P\" in.txt - >> in.txt", "standard output"},
      {"\"$P\" in.txt /dev/stdout >> in.txt", "/dev/stdout"},
      {"\"$P\" --unpack rec.DAT rec.DAT", "rec.DAT"},
      {"\"$P\" --unpack in.txt in.txt", "in.txt"},
      {"\"$P\" --unpack - rec.DAT < rec.DAT", "rec.DAT"},
      {"\"$P\" --unpack rec.DAT - >> rec.DAT", "standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A shell is needed for the redirections. It gets both paths through the environment, and the
    // quotes around $P and $IN keep paths with spaces whole.
    RedirectedOptions options = Packer(dir, {}, "");
    options.child.argv = {"/bin/sh", "-c", c.command};
    options.child.env = {{"P", kPacker}, {"IN", dir.PathOf("in.txt")}};
    const RedirectedResult result = RunRedirected(options);
    EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
    EXPECT_EQ(result.errors,
              "fnissare-pack: " + c.output + ": is the file being read; name another output\n");
    EXPECT_EQ(result.output, "");
    // Checked after each command, as all of them share these files and damage should be reported
    // under the command that did it.
    EXPECT_EQ(dir.ReadFile("in.txt"), text);
    EXPECT_EQ(dir.ReadFile("rec.DAT"), records);
    EXPECT_EQ(dir.FileNames(), names);
  }
}

TEST(PackerE2eTest, DevicesAndPipesAreWrittenWhereTheyAre) {
  TempDir dir;
  const std::string text = "En historia\n%\nAndra\n";
  const std::string records = StoredStory({"En historia"}) + StoredStory({"Andra"});
  dir.WriteFile("in.txt", text);
  dir.WriteFile("rec.DAT", records);
  ASSERT_EQ(mkfifo(dir.PathOf("out.fifo").c_str(), 0600), 0);
  // The test holds the FIFO open itself, so the packer's writes need no other reader and stay
  // there to be read.
  const UniqueFd fifo(open(dir.PathOf("out.fifo").c_str(), O_RDWR | O_NONBLOCK));
  ASSERT_TRUE(fifo);
  const std::vector<std::string> names = dir.FileNames();
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  const Case cases[] = {
      {{"in.txt", "/dev/stdout"}, records}, {{"--unpack", "rec.DAT", "/dev/stdout"}, text},
      {{"in.txt", "out.fifo"}, records},    {{"--unpack", "rec.DAT", "out.fifo"}, text},
      {{"in.txt", "/dev/null"}, ""},        {{"--unpack", "rec.DAT", "/dev/null"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2] + " to " + c.args.back());
    const RedirectedResult result = RunRedirected(Packer(dir, c.args, ""));
    EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
    std::string output = result.output;
    if (c.args.back() == "out.fifo") {
      // The packer has exited by now and its output is small enough to have waited in the pipe, so
      // one read takes all of it. A failed read gives an empty string, which the comparison then
      // reports.
      std::string piece(65536, '\0');
      const ssize_t got = read(fifo.get(), piece.data(), piece.size());
      output = got > 0 ? piece.substr(0, static_cast<size_t>(got)) : "";
    }
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(dir.FileNames(), names);
  }
  // The list of names would look the same if a regular file had been renamed over the FIFO, so its
  // type is checked as well.
  struct stat status {};
  EXPECT_EQ(stat(dir.PathOf("out.fifo").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// Whether a lock on the file with inode `inode` is waited for in /proc/locks: by process `pid`,
// or, without one, by a swap (a lock of an open file, which names no process).
bool WaitsForLock(std::optional<pid_t> pid, ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string kind = pid ? "-> POSIX" : "-> OFDLCK";
  while (std::getline(locks, line)) {
    if (line.find(kind) != std::string::npos &&
        (!pid || line.find(" " + std::to_string(*pid) + " ") != std::string::npos) &&
        line.find(":" + std::to_string(inode) + " ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(PackerE2eTest, AStoryFileIsReplacedOnlyOnceTheProgramLetsGoOfItsLock) {
  if (!std::filesystem::exists("/proc/locks")) GTEST_SKIP() << "no /proc/locks to watch";
  // A file of one name is replaced by a renamed one; a file of two is written over in place.
  for (const bool second_name : {false, true}) {
    SCOPED_TRACE(second_name ? "written over in place" : "renamed over");
    TempDir dir;
    const std::string old_records = StoredStory({"Gammal"});
    const std::string typed = StoredStory({"Skriven"});
    dir.WriteFile("in.txt", "Ny.\n");
    dir.WriteFile("RIM.DAT", old_records);
    if (second_name)
      std::filesystem::create_hard_link(dir.PathOf("RIM.DAT"), dir.PathOf("ALLA.DAT"));
    const std::vector<std::string> names = dir.FileNames();
    struct stat old_file {};
    ASSERT_EQ(stat(dir.PathOf("RIM.DAT").c_str(), &old_file), 0);
    // The lock the program takes to append a story.
    UniqueFd program(open(dir.PathOf("RIM.DAT").c_str(), O_RDWR));
    ASSERT_TRUE(program);
    struct flock whole_file {};
    whole_file.l_type = F_WRLCK;
    whole_file.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(program.get(), F_SETLK, &whole_file), 0);

    const pid_t pid = StartPacker(dir, {"in.txt", "RIM.DAT"});
    ASSERT_GT(pid, 0);
    const bool waited = Eventually([&] { return WaitsForLock(std::nullopt, old_file.st_ino); });
    EXPECT_TRUE(waited) << "the packer did not wait for the lock";
    if (waited) {
      EXPECT_FALSE(TryReap(pid).has_value());
      // The old file is still the one under its name, as it was.
      struct stat now {};
      ASSERT_EQ(stat(dir.PathOf("RIM.DAT").c_str(), &now), 0);
      EXPECT_EQ(now.st_ino, old_file.st_ino);
      // Read through the locking descriptor: closing any other one of the file drops the lock.
      std::string held(old_records.size() + 1, '\0');
      held.resize(static_cast<size_t>(
          std::max<ssize_t>(0, pread(program.get(), held.data(), held.size(), 0))));
      EXPECT_EQ(held, old_records);
    }
    // The story the program appends under its lock, which the packer must keep.
    ASSERT_EQ(pwrite(program.get(), typed.data(), typed.size(), old_records.size()),
              static_cast<ssize_t>(typed.size()));
    program.Reset();  // lets the lock go
    const ExitStatus status = AwaitExit(pid);
    EXPECT_TRUE(status.ExitedWith(0)) << status << "\n" << dir.ReadFile("errors").value_or("");
    EXPECT_EQ(dir.ReadFile("RIM.DAT"), StoredStory({"Ny."}) + typed);
    if (second_name) {
      EXPECT_EQ(dir.ReadFile("ALLA.DAT"), StoredStory({"Ny."}) + typed);
    }
    std::vector<std::string> with_errors = names;
    with_errors.push_back("errors");
    std::sort(with_errors.begin(), with_errors.end());
    EXPECT_EQ(dir.FileNames(), with_errors);
  }
}

// A copy of the program adding a story to `name` in `dir`: the file opened (created when
// missing) and counted at once, as the entry screen does, and the story appended when told.
// It exits with 0 once the story is in, or with 10 + the failure number.
class TypingProgram {
 public:
  TypingProgram(const TempDir& dir, const std::string& name, const std::string& story) {
    int go[2];
    EXPECT_EQ(pipe2(go, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(go[1]);
      int status = 0;
      try {
        if (chdir(dir.path().c_str()) != 0) _exit(125);
        StoryFile file;
        file.open(name);
        file.recordCount();
        char byte;
        if (read(go[0], &byte, 1) != 1) _exit(124);
        StoryRecord record;
        std::copy_n(story.begin(), record.bytes.size(), record.bytes.begin());
        file.appendRecord(record);
        file.close();
      } catch (const ProgramEnd& end) {
        status = 10 + end.number % 100;
      }
      _exit(status);
    }
    close(go[0]);
    go_ = UniqueFd(go[1]);
  }
  ~TypingProgram() {
    if (!finished_) KillAndReap(pid_);
  }
  TypingProgram(const TypingProgram&) = delete;
  TypingProgram& operator=(const TypingProgram&) = delete;

  pid_t pid() const { return pid_; }
  // A copy that has ended already fails the write, instead of ending the test.
  void Append() {
    const sighandler_t before = signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write(go_.get(), "g", 1), 1) << "the program ended before it was told to append";
    signal(SIGPIPE, before);
  }
  ExitStatus Finish() {
    finished_ = true;
    return AwaitExit(pid_);
  }

 private:
  pid_t pid_ = -1;
  UniqueFd go_;
  bool finished_ = false;
};

// Waits until the packer has stopped itself at the moment it was told to.
bool StoppedAtTheMoment(pid_t pid) {
  return Eventually([pid] {
    int status = 0;
    return waitpid(pid, &status, WNOHANG | WUNTRACED) == pid && WIFSTOPPED(status);
  });
}

// A story finished while the packer replaces its file ends up after the packed records, at
// whatever moment it is appended; the file holds whole records only. One appended before the
// pack began is among the old records the pack replaces, as asked.
TEST(PackerE2eTest, AStoryAppendedWhilePackingIsKeptAfterThePackedRecords) {
  if (!std::filesystem::exists("/proc/locks")) GTEST_SKIP() << "no /proc/locks to watch";
  enum class Moment { kBeforeThePack, kWhilePacking, kDuringTheSwap, kAfterTheRename };
  struct Case {
    const char* what;
    Moment moment;
    bool second_name;  // written over in place
    bool old_file;     // RIM.DAT is there when the pack begins
  };
  const Case cases[] = {
      {"before the pack", Moment::kBeforeThePack, false, true},
      {"while packing", Moment::kWhilePacking, false, true},
      {"while packing, in place", Moment::kWhilePacking, true, true},
      {"while packing, into a file made meanwhile", Moment::kWhilePacking, false, false},
      {"during the swap", Moment::kDuringTheSwap, false, true},
      {"during the swap, in place", Moment::kDuringTheSwap, true, true},
      {"after the rename", Moment::kAfterTheRename, false, true},
      {"after writing in place", Moment::kAfterTheRename, true, true},
  };
  const std::string packed = StoredStory({"Ny."}) + StoredStory({"Och en till."});
  const std::string typed = StoredStory({"Skriven medan"});
  // A partial record at the end, which the typed story writes over.
  const std::string old_records = StoredStory({"Gammal"}) + std::string(100, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.WriteFile("in.txt", "Ny.\n%\nOch en till.\n");
    if (c.old_file) dir.WriteFile("RIM.DAT", old_records);
    if (c.second_name) {
      std::filesystem::create_hard_link(dir.PathOf("RIM.DAT"), dir.PathOf("ALLA.DAT"));
    }
    // Keeps the old file in sight after a rename.
    const UniqueFd old_file(open(dir.PathOf("RIM.DAT").c_str(), O_RDONLY));
    std::optional<TypingProgram> program;
    if (c.old_file) program.emplace(dir, "RIM.DAT", typed);
    if (c.moment == Moment::kBeforeThePack) {
      program->Append();
      EXPECT_TRUE(program->Finish().ExitedWith(0));
    }
    const char* stop_at = c.moment == Moment::kWhilePacking    ? "packing"
                          : c.moment == Moment::kDuringTheSwap ? "swap"
                                                               : "";
    const pid_t pid = StartPacker(dir, {"in.txt", "RIM.DAT"}, -1, -1, stop_at);
    ASSERT_GT(pid, 0);
    if (*stop_at) {
      ASSERT_TRUE(StoppedAtTheMoment(pid));
    }
    if (!program) program.emplace(dir, "RIM.DAT", typed);  // made while packing
    if (c.moment == Moment::kWhilePacking) {
      program->Append();
      EXPECT_TRUE(program->Finish().ExitedWith(0));
    }
    if (c.moment == Moment::kDuringTheSwap) {
      program->Append();
      struct stat locked {};
      ASSERT_EQ(fstat(old_file.get(), &locked), 0);
      // Waiting, and for as long as the swap takes: a wait of its own, not tries that give up.
      EXPECT_TRUE(Eventually([&] { return WaitsForLock(program->pid(), locked.st_ino); }));
    }
    if (*stop_at) {
      ASSERT_EQ(kill(pid, SIGCONT), 0);
    }
    const ExitStatus status = AwaitExit(pid);
    const std::string errors = dir.ReadFile("errors").value_or("");
    EXPECT_TRUE(status.ExitedWith(0)) << status << "\n" << errors;
    if (c.moment == Moment::kDuringTheSwap) {
      EXPECT_TRUE(program->Finish().ExitedWith(0));
    }
    if (c.moment == Moment::kAfterTheRename) {
      program->Append();
      EXPECT_TRUE(program->Finish().ExitedWith(0));
    }
    const bool replaced = c.moment == Moment::kBeforeThePack;
    EXPECT_EQ(dir.ReadFile("RIM.DAT"), replaced ? packed : packed + typed);
    if (c.second_name) {
      EXPECT_EQ(dir.ReadFile("ALLA.DAT"), dir.ReadFile("RIM.DAT"));
    }
    const bool carried = c.moment == Moment::kWhilePacking;
    EXPECT_EQ(errors.find("RIM.DAT: kept 1 record added to it while packing, after the packed "
                          "ones\n") != std::string::npos,
              carried)
        << errors;
    if (replaced && old_file) {
      // The story went into the old file, whole, over its partial record.
      std::string held(2 * kStoredStorySize + 1, '\0');
      held.resize(static_cast<size_t>(
          std::max<ssize_t>(0, pread(old_file.get(), held.data(), held.size(), 0))));
      EXPECT_EQ(held, StoredStory({"Gammal"}) + typed);
    }
    EXPECT_EQ(TemporaryBeside(dir, "RIM.DAT"), std::nullopt);
  }
}

// A pack that reads for long, here from a FIFO kept open, while a story is typed in the
// program: the story is written at once, its lock let go before "Skriver in.", and the pack
// then keeps it after its own records.
TEST(PackerE2eTest, AStoryTypedWhileAPackReadsIsWrittenAndKept) {
  TempDir dir;
  dir.WriteFile("RIM.DAT", StoredStory({"Gammal"}));
  ASSERT_EQ(mkfifo(dir.PathOf("in.fifo").c_str(), 0600), 0);
  UniqueFd input(open(dir.PathOf("in.fifo").c_str(), O_RDWR));
  ASSERT_TRUE(input);
  const pid_t pid = StartPacker(dir, {"in.fifo", "RIM.DAT"});
  ASSERT_GT(pid, 0);
  const std::string first = "Ny.\n%\n";
  ASSERT_EQ(write(input.get(), first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // The pack has begun once its temporary file is there.
  ASSERT_TRUE(Eventually([&] { return TemporaryBeside(dir, "RIM.DAT").has_value(); }));

  PtySession session(ProgramInTerminal(dir));
  ASSERT_TRUE(session.WaitFor([&] { return (session.CurrentModes().c_lflag & ICANON) == 0; }));
  std::string keys = "64";
  for (int n = 1; n <= 7; ++n) keys += "rad " + std::to_string(n) + "\r";
  session.Send(keys);
  ASSERT_TRUE(WaitForRow(session, 11, "Skriver in.")) << session.ScreenDump();
  // Whoever asks now finds the file free: the program holds no lock while it waits for RETURN.
  const UniqueFd story_file(open(dir.PathOf("RIM.DAT").c_str(), O_RDONLY));
  struct flock asked {};
  asked.l_type = F_RDLCK;
  asked.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(story_file.get(), F_GETLK, &asked), 0);
  EXPECT_EQ(asked.l_type, F_UNLCK) << "held by process " << asked.l_pid;
  session.Send("\r00");
  const ExitStatus program = session.WaitExit();
  EXPECT_TRUE(program.ExitedWith(0)) << program;

  const std::string rest = "Och en till.\n";
  ASSERT_EQ(write(input.get(), rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  input.Reset();
  const ExitStatus status = AwaitExit(pid);
  EXPECT_TRUE(status.ExitedWith(0)) << status << "\n" << dir.ReadFile("errors").value_or("");
  EXPECT_EQ(dir.ReadFile("RIM.DAT"),
            StoredStory({"Ny."}) + StoredStory({"Och en till."}) +
                StoredStory({"rad 1", "rad 2", "rad 3", "rad 4", "rad 5", "rad 6", "rad 7"}));
}

// Every signal whose default is to end the packer; those a sanitizer reports crashes by are
// left out, as it ends the test build its own way then.
TEST(PackerE2eTest, AnEndingSignalRemovesTheTemporaryFileAndEndsByTheSameSignal) {
  for (const int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                        SIGVTALRM, SIGPROF, SIGXCPU, SIGABRT, SIGPWR, SIGIO, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    dir.WriteFile("UT.DAT", "old");
    ASSERT_EQ(mkfifo(dir.PathOf("in.fifo").c_str(), 0600), 0);
    // The test holds the FIFO open for writing, so the packer reads what is written and then
    // waits for more.
    const UniqueFd input(open(dir.PathOf("in.fifo").c_str(), O_RDWR));
    ASSERT_TRUE(input);
    const pid_t pid = StartPacker(dir, {"in.fifo", "UT.DAT"});
    ASSERT_GT(pid, 0);
    // Within what the pipe holds, and megabytes of records.
    std::string text;
    for (int n = 0; n < 3000; ++n) text += "Rad.\n%\n";
    ASSERT_EQ(write(input.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    const bool packing = Eventually([&] {
      const std::optional<std::string> temporary = TemporaryBeside(dir, "UT.DAT");
      return temporary && FileSize(dir.PathOf(*temporary)) > 1000 * 1680;
    });
    EXPECT_TRUE(packing) << "no temporary file grew";
    ASSERT_EQ(kill(pid, sig), 0);
    const ExitStatus status = AwaitExit(pid);
    EXPECT_FALSE(status.exited) << status;
    EXPECT_EQ(status.signal, sig) << status;
    EXPECT_EQ(dir.FileNames(), (std::vector<std::string>{"UT.DAT", "errors", "in.fifo"}));
    EXPECT_EQ(dir.ReadFile("UT.DAT"), "old");
  }
}

// Started with signals ignored, as nohup starts it, the packer leaves them ignored.
TEST(PackerE2eTest, ASignalIgnoredAtTheStartStaysIgnored) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.PathOf("in.fifo").c_str(), 0600), 0);
  UniqueFd input(open(dir.PathOf("in.fifo").c_str(), O_RDWR));
  ASSERT_TRUE(input);
  ChildCommand command;
  command.argv = {"/bin/sh", "-c", "trap '' HUP USR1; exec \"$P\" in.fifo UT.DAT"};
  command.env = {{"P", kPacker}};
  const pid_t pid = StartInBackground(dir, command);
  ASSERT_GT(pid, 0);
  const std::string text = "Ny.\n%\n";
  ASSERT_EQ(write(input.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_TRUE(Eventually([&] { return TemporaryBeside(dir, "UT.DAT").has_value(); }));
  // Taken while it waits for more of its input, before it reads the end.
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  ASSERT_EQ(kill(pid, SIGUSR1), 0);
  input.Reset();
  const ExitStatus status = AwaitExit(pid);
  EXPECT_TRUE(status.ExitedWith(0)) << status << "\n" << dir.ReadFile("errors").value_or("");
  EXPECT_EQ(dir.ReadFile("UT.DAT"), StoredStory({"Ny."}));
}

// A file-size limit (ulimit -f) is an error like a full medium: a message, status 1, no
// temporary file, and the old file as it was, also where it is written over in place. The
// limit is in blocks of 512 bytes (1024 for some shells): 8 or 16 KiB, more than the old file
// and less than the new one.
TEST(PackerE2eTest, AFileSizeLimitIsAnErrorThatLeavesTheOldFile) {
  std::string text;
  for (int n = 1; n <= 20; ++n) text += "Historia " + std::to_string(n) + "\n%\n";
  const std::string old_records = StoredStory({"Gammal"}) + StoredStory({"Gammal till"});
  struct Case {
    const char* what;
    bool old_file;
    bool second_name;
  };
  for (const Case& c : {Case{"replaced", true, false}, Case{"written over in place", true, true},
                        Case{"new", false, false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.WriteFile("in.txt", text);
    if (c.old_file) dir.WriteFile("UT.DAT", old_records);
    if (c.second_name) {
      std::filesystem::create_hard_link(dir.PathOf("UT.DAT"), dir.PathOf("ALLA.DAT"));
    }
    const std::vector<std::string> names = dir.FileNames();
    RedirectedOptions options = Packer(dir, {}, "");
    options.child.argv = {"/bin/sh", "-c", "ulimit -f 16; exec \"$P\" -q in.txt UT.DAT"};
    options.child.env = {{"P", kPacker}};
    const RedirectedResult result = RunRedirected(options);
    EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
    EXPECT_EQ(result.errors, "fnissare-pack: UT.DAT: cannot write" +
                                 std::string(c.second_name ? " a temporary file" : "") +
                                 ": File too large\n");
    EXPECT_EQ(dir.FileNames(), names);
    if (c.old_file) {
      EXPECT_EQ(dir.ReadFile("UT.DAT"), old_records);
    }
  }
}

// A medium of 128 KiB of its own at `path`, where the test may mount one.
class SmallMedium {
 public:
  explicit SmallMedium(const std::string& path) : path_(path) {
    mounted_ = mkdir(path.c_str(), 0755) == 0 &&
               mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=128k") == 0;
  }
  ~SmallMedium() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallMedium(const SmallMedium&) = delete;
  SmallMedium& operator=(const SmallMedium&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A medium that fills up leaves the old file as it was, byte for byte, also where it is
// written over in place, and no temporary file.
TEST(PackerE2eTest, AFullMediumLeavesTheOldFileWhole) {
  std::string text;
  for (int n = 1; n <= 40; ++n) text += "Historia " + std::to_string(n) + "\n%\n";
  std::string old_records;
  for (int n = 1; n <= 10; ++n) old_records += StoredStory({"Gammal " + std::to_string(n)});
  for (const bool second_name : {false, true}) {
    SCOPED_TRACE(second_name ? "written over in place" : "replaced");
    TempDir dir;
    const SmallMedium medium(dir.PathOf("medium"));
    if (!medium.mounted()) GTEST_SKIP() << "no medium of our own can be mounted here";
    dir.WriteFile("in.txt", text);
    dir.WriteFile("medium/UT.DAT", old_records);
    if (second_name) {
      std::filesystem::create_hard_link(dir.PathOf("medium/UT.DAT"), dir.PathOf("medium/ALLA"));
    }
    // 80 of the 128 KiB: the old records fit, the new ones (66 KiB) do not.
    dir.WriteFile("medium/fyllning", std::string(80 * 1024, 'f'));
    RedirectedOptions options = Packer(dir, {"-q", "in.txt", "medium/UT.DAT"}, "");
    options.child.env = {{"TMPDIR", dir.path()}};  // the spool is elsewhere, with room
    const RedirectedResult result = RunRedirected(options);
    EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
    EXPECT_EQ(result.errors,
              "fnissare-pack: medium/UT.DAT: cannot write: No space left on device\n");
    EXPECT_EQ(dir.ReadFile("medium/UT.DAT"), old_records);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.PathOf("medium"))) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    std::vector<std::string> names = {"UT.DAT", "fyllning"};
    if (second_name) names.insert(names.begin(), "ALLA");
    EXPECT_EQ(left, names);
  }
}

// A story file the packer makes in a folder a group shares is the group's to add to, as the
// program's own new files are, whatever the packing member's umask.
TEST(PackerE2eTest, AFileMadeInAGroupFolderIsTheGroupsToWrite) {
  TempDir dir;
  // As root: one member packs, and another adds a story to what was packed.
  constexpr gid_t kGroup = 65533;
  const bool two_members = geteuid() == 0;
  if (two_members) {
    ASSERT_EQ(chown(dir.path().c_str(), 0, kGroup), 0);
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 02775), 0);
  struct stat folder {};
  ASSERT_EQ(stat(dir.path().c_str(), &folder), 0);
  if ((folder.st_mode & 07777) != 02775) GTEST_SKIP() << "this file system keeps no setgid";
  dir.WriteFile("in.txt", "Ny.\n");
  ASSERT_EQ(chmod(dir.PathOf("in.txt").c_str(), 0644), 0);
  // As root: one member packs, and another adds a story to what was packed.
  RedirectedOptions pack = Packer(dir, {"-q", "in.txt", "RIM.DAT"}, "");
  pack.child.umask = 022;
  if (two_members) {
    pack.child.user = 65534;
    pack.child.group = kGroup;
  }
  const RedirectedResult packed = RunRedirected(pack);
  ASSERT_TRUE(packed.status.ExitedWith(0)) << packed.status << "\n" << packed.errors;
  struct stat made {};
  ASSERT_EQ(stat(dir.PathOf("RIM.DAT").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0664u);
  EXPECT_EQ(made.st_gid, folder.st_gid);
  if (!two_members) return;

  std::string keys = "64";
  for (int n = 1; n <= 7; ++n) keys += "rad " + std::to_string(n) + "\r";
  RedirectedOptions add = ProgramRedirected(dir, keys + "\r00");
  add.child.user = 65533;
  add.child.group = kGroup;
  add.child.umask = 022;
  const RedirectedResult added = RunRedirected(add);
  EXPECT_TRUE(added.status.ExitedWith(0)) << added.status;
  EXPECT_EQ(dir.ReadFile("RIM.DAT"),
            StoredStory({"Ny."}) +
                StoredStory({"rad 1", "rad 2", "rad 3", "rad 4", "rad 5", "rad 6", "rad 7"}));
}

// Reads what is there of a non-blocking descriptor onto `text`; false at its end.
bool ReadAvailable(int fd, std::string& text) {
  std::string piece(65536, '\0');
  for (;;) {
    // Reads until nothing is left. Zero bytes means every writing end is closed and gives false;
    // an error, which is what an empty but open pipe gives, counts as nothing more for now and
    // gives true.
    const ssize_t got = read(fd, piece.data(), piece.size());
    if (got > 0) {
      text.append(piece, 0, static_cast<size_t>(got));
      continue;
    }
    return got != 0;
  }
}

TEST(PackerE2eTest, UnpackingPassesTextOnWhileTheInputIsStillOpen) {
  TempDir dir;
  int in[2];
  int out[2];
  // Without O_CLOEXEC the packer would inherit the writing end of its own input and never see that
  // input end.
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  UniqueFd in_read(in[0]);
  UniqueFd input(in[1]);
  const UniqueFd output(out[0]);
  UniqueFd out_write(out[1]);
  const pid_t pid = StartPacker(dir, {"--unpack", "-", "-"}, in_read.get(), out_write.get());
  ASSERT_GT(pid, 0);
  // The test gives up its copies of the packer's ends. While it held the writing end of the
  // output, reading would never report the end.
  in_read.Reset();
  out_write.Reset();
  // Only the test's end becomes non-blocking. The two ends of a pipe keep separate flags, so the
  // packer's writes still wait when the pipe is full.
  ASSERT_EQ(fcntl(output.get(), F_SETFL, O_NONBLOCK), 0);

  // Well over the pieces the packer writes in.
  const std::string full(80, 'x');
  std::string records;
  std::string text;
  for (int n = 0; n < 40; ++n) {
    // Seven strings of 240 letters make 1680 bytes, a full record of 21 rows. Unpacked, each row
    // gains a newline, so a story is 21 * 81 = 1701 bytes and all 40 with their separators are
    // 68,118.
    records += StoredStory(std::vector<std::string>(7, full + full + full));
    if (n > 0) text += "%\n";
    for (int row = 0; row < 21; ++row) text += full + "\n";
  }
  ASSERT_EQ(write(input.get(), records.data(), records.size()),
            static_cast<ssize_t>(records.size()));
  std::string unpacked;
  // Output must be drained while waiting, or the packer would block on a full pipe. The last 2,582
  // bytes are not demanded yet, as they may be buffered until the input ends.
  EXPECT_TRUE(Eventually([&] {
    ReadAvailable(output.get(), unpacked);
    return unpacked.size() >= 65536;
  })) << "nothing came out while the input stayed open";
  EXPECT_EQ(unpacked, text.substr(0, unpacked.size()));

  // Ends the packer's input. What is still to come fits in the emptied pipe, so the packer can
  // exit before the test reads the rest.
  input.Reset();
  const ExitStatus status = AwaitExit(pid);
  EXPECT_TRUE(status.ExitedWith(0)) << status << "\n" << dir.ReadFile("errors").value_or("");
  while (ReadAvailable(output.get(), unpacked)) poll(nullptr, 0, 5);
  EXPECT_EQ(unpacked, text);
}

// Unpacking that many records keeps the packer running for a second or more: with its ending
// signals ignored (which it keeps so) one sent by another program to a process whose number the
// packer has taken, as numbers come round on a busy machine, cannot end the run.
RedirectedOptions Shielded(RedirectedOptions options) {
  options.child.ignored_signals = {SIGINT, SIGHUP, SIGTERM};
  return options;
}

TEST(PackerE2eTest, UnpackingAnEndlessInputStopsAtWhatAStoryFileCanHold) {
  TempDir dir;
  // Records of byte 0 are empty stories, passed on as they come.
  const RedirectedResult streamed =
      RunRedirected(Shielded(Packer(dir, {"--unpack", "/dev/zero", "-"}, "")));
  const std::string limit =
      "fnissare-pack: /dev/zero: more than 2556529 records; a story file holds no more\n";
  EXPECT_TRUE(streamed.status.ExitedWith(1)) << streamed.status;
  EXPECT_EQ(streamed.errors, limit);
  EXPECT_GT(streamed.output.size(), 1'000'000u);
  EXPECT_LT(streamed.output.size(), 2 * 2556529u);
  EXPECT_EQ(streamed.output.find_first_not_of("%\n"), std::string::npos);
  EXPECT_EQ(streamed.output.find("%%"), std::string::npos);

  // A file is not written at all, and no temporary file stays.
  const RedirectedResult filed =
      RunRedirected(Shielded(Packer(dir, {"--unpack", "/dev/zero", "UT.txt"}, "")));
  EXPECT_TRUE(filed.status.ExitedWith(1)) << filed.status;
  EXPECT_EQ(filed.errors, limit);
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{});
}

// A story page of RIM.DAT: header, separator, rows 3-23 of the story, the prompt on row 24.
// A page that goes on says so at the right of its last row.
ExpectedScreen RimPage(int first, int last, bool goes_on) {
  ExpectedScreen screen;
  for (ExpectedRow& row : screen) row = {"", 15, 5};
  screen[0] = {HeaderText("Läser historier från filen RIM.DAT"), 15, 3};
  screen[1].text = SeparatorText();
  // Each page starts again at the third row of the screen: on the page from 22 to 30, "rad 22" is
  // at index 2 and "rad 30" at index 10. A page has room for 21 rows.
  for (int n = first; n <= last; ++n) screen[2 + n - first].text = "rad " + std::to_string(n);
  if (goes_on) {
    std::string& row_21 = screen[22].text;
    // Pads the row to 70 columns before the mark: "rad 21" has 6 characters and gets 64 blanks.
    // The row must not be longer than 70, or the unsigned subtraction would wrap around.
    row_21 += std::string(70 - row_21.size(), ' ') + "(forts.)";
  }
  screen[23].text = " Tryck på RETURN";
  return screen;
}

TEST(PackerE2eTest, ATallStoryIsPagedWithReturn) {
  TempDir dir;
  dir.WriteFile("rim.txt", "Kort.\n%\n" + Lines(1, 30));
  const RedirectedResult packed = RunRedirected(Packer(dir, {"rim.txt", "RIM.DAT"}, ""));
  ASSERT_TRUE(packed.status.ExitedWith(0)) << packed.status << "\n" << packed.errors;
  EXPECT_EQ(packed.errors.substr(0, packed.errors.find('\n')),
            "rim.txt:24: story 2: split over 2 records");

  PtySession session(ProgramInTerminal(dir));
  ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
      << session.ScreenDump();
  session.Send("4");
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(3) == "Kort."; }))
      << session.ScreenDump();
  session.Send("\r");
  for (const auto& [first, last] : {std::pair{1, 21}, std::pair{22, 30}}) {
    const ExpectedScreen page = RimPage(first, last, last < 30);
    ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, page); }))
        << "rows " << first << "-" << last << "\n"
        << ScreenDifferences(session, page, ColorMode::kAnsi256) << session.ScreenDump();
    EXPECT_EQ(ScreenDifferences(session, page, ColorMode::kAnsi256), "");
    session.Send("\r");
  }
  EXPECT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
      << session.ScreenDump();
}

}  // namespace
}  // namespace fnissare::e2e
