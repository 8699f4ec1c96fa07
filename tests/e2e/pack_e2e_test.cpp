// The packer as a user runs it: the built binary on pipes, devices and real files, and what the
// program then shows of a story packed over several pages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "pty_harness.h"
#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"
#include "unique_fd.h"

namespace fnissare::e2e {
namespace {

const std::string kPacker = std::string(FNISSARE_BINARY_DIR) + "/tools/fnissare-pack";

RedirectedOptions Packer(const TempDir& dir, std::vector<std::string> args, std::string input) {
  RedirectedOptions options;
  options.child.argv = {kPacker};
  options.child.argv.insert(options.child.argv.end(), args.begin(), args.end());
  options.child.working_dir = dir.path();
  options.input = std::move(input);
  options.input_channel = Channel::kPipe;
  return options;
}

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
  EXPECT_EQ(result.output.substr(0, 10), "Ett - tv\x86.");
  EXPECT_EQ(result.output.substr(kStoredStorySize + 80, 10), std::string(10, 'x'));
  EXPECT_EQ(result.errors,
            "standard input:1: story 1: transliterated 1 character\n"
            "standard input:3: story 2: wrapped 1 row\n"
            "fnissare-pack: standard input: packed 2 stories into 2 records; 1 wrapped, 0 split, "
            "1 transliterated, 0 cleaned, 0 left out; 0 with \"?\" (0 characters)\n");
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{});

  const RedirectedResult back = RunRedirected(Packer(dir, {"--unpack", "-", "-"}, result.output));
  EXPECT_TRUE(back.status.ExitedWith(0)) << back.status << "\n" << back.errors;
  EXPECT_EQ(back.output,
            "Ett - två.\n%\n" + std::string(80, 'x') + "\n" + std::string(10, 'x') + "\n");

  // Nothing packed: exit 1 and nothing on standard output.
  const RedirectedResult none = RunRedirected(Packer(dir, {"-", "-"}, "\a\n"));
  EXPECT_TRUE(none.status.ExitedWith(1)) << none.status;
  EXPECT_EQ(none.output, "");
}

TEST(PackerE2eTest, AStoryOfAnotherScriptIsLeftOutUnlessKept) {
  TempDir dir;
  const std::string text = "Ett skämt.\n%\n\n一个人走进书店。\n他问：有没有关于怎么笑的书？\n";
  const RedirectedResult result = RunRedirected(Packer(dir, {"-", "-"}, text));
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  EXPECT_EQ(result.output, StoredStory({"Ett sk\x84mt."}));
  EXPECT_EQ(result.errors,
            "standard input:4: story 2: left out: 21 of 22 letters have no counterpart in the PC "
            "character set\n"
            "fnissare-pack: standard input: packed 1 story into 1 record; 0 wrapped, 0 split, 0 "
            "transliterated, 0 cleaned, 1 left out; 0 with \"?\" (0 characters)\n");

  const RedirectedResult kept = RunRedirected(Packer(dir, {"--keep-unreadable", "-", "-"}, text));
  EXPECT_TRUE(kept.status.ExitedWith(0)) << kept.status << "\n" << kept.errors;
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
  const RedirectedResult none =
      RunRedirected(Packer(dir, {"-q", "-", "UT.DAT"}, "\u0645\u0631\u062D\u0628\u0627\n"));
  EXPECT_TRUE(none.status.ExitedWith(1)) << none.status;
  EXPECT_EQ(none.errors,
            "fnissare-pack: standard input: no story packed (1 left out); nothing written\n");
  EXPECT_EQ(dir.ReadFile("UT.DAT"), "old");
}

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
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

TEST(PackerE2eTest, EndlessInputEndsInAnErrorWithoutGrowing) {
  TempDir dir;
  const std::string errors = dir.PathOf("errors");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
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
  long peak = 0;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    peak = std::max(peak, ResidentKb(pid));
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
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"errors"});
}

TEST(PackerE2eTest, MessagesEscapeWhatWouldActOnTheTerminal) {
  TempDir dir;
  const std::string name = "x\x1B]52;c;ZWNobwo=\a\u202E.txt";
  dir.WriteFile(name, "ok\n%\n\xFF\n");
  const RedirectedResult result = RunRedirected(Packer(dir, {name, "UT.DAT"}, ""));
  EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
  EXPECT_EQ(result.errors,
            "fnissare-pack: x<U+001B>]52;c;ZWNobwo=<U+0007><U+202E>.txt:3: story 2, row 1: the "
            "text is not UTF-8 (byte 1 of the line); name its encoding with --from-encoding\n");
  EXPECT_EQ(result.errors.find('\x1B'), std::string::npos);
}

TEST(PackerE2eTest, ACollectionKeptInRot13IsDecodedWhenItsIndexSaysSo) {
  TempDir dir;
  const std::string plain = "\u00BFPor qu\u00E9 no?\n%\nPorque s\u00ED.\n";
  const std::string rotated = "\u00BFCbe dh\u00E9 ab?\n%\nCbedhr f\u00ED.\n";
  dir.WriteFile("hembrismo", rotated);
  // The index fortune collections keep beside them: version 2, 2 stories, the longest 15
  // bytes, the shortest 13, flags "rotated"; "%" and padding; where the stories start.
  const std::string index(
      "\0\0\0\x02\0\0\0\x02\0\0\0\x0F\0\0\0\x0D\0\0\0\x04%\0\0\0"
      "\0\0\0\0\0\0\0\x10\0\0\0\x1F",
      36);
  dir.WriteFile("hembrismo.dat", index);
  const RedirectedResult packed = RunRedirected(Packer(dir, {"hembrismo", "OFF.DAT"}, ""));
  ASSERT_TRUE(packed.status.ExitedWith(0)) << packed.status << "\n" << packed.errors;
  EXPECT_EQ(packed.errors.substr(0, packed.errors.find('\n')),
            "hembrismo: decoding the stories from ROT13, as hembrismo.dat marks them rotated");
  const RedirectedResult back = RunRedirected(Packer(dir, {"--unpack", "OFF.DAT", "-"}, ""));
  EXPECT_EQ(back.output, plain);

  // Standard input has no index beside it, whatever the folder holds; --rot13 asks.
  dir.WriteFile("-.dat", index);
  for (const bool asked : {false, true}) {
    std::vector<std::string> args = {"-", "OFF.DAT"};
    if (asked) args.insert(args.begin(), "--rot13");
    const RedirectedResult piped = RunRedirected(Packer(dir, args, rotated));
    ASSERT_TRUE(piped.status.ExitedWith(0)) << piped.status << "\n" << piped.errors;
    EXPECT_EQ(piped.errors.find("ROT13"), std::string::npos) << piped.errors;
    EXPECT_EQ(RunRedirected(Packer(dir, {"--unpack", "OFF.DAT", "-"}, "")).output,
              asked ? plain : rotated);
  }
}

// The packer in the background, from its own session: standard input `in` (else /dev/null),
// standard output `out` (else /dev/null), standard error the file "errors" in `dir`.
pid_t StartPacker(const TempDir& dir, const std::vector<std::string>& args, int in = -1,
                  int out = -1) {
  ChildCommand command;
  command.argv = {kPacker};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.working_dir = dir.path();
  const PreparedExec exec(command);
  const std::string errors = dir.PathOf("errors");
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null < 0 || err < 0 || dup2(in >= 0 ? in : null, 0) < 0 ||
        dup2(out >= 0 ? out : null, 1) < 0 || dup2(err, 2) < 0) {
      _exit(125);
    }
    exec.ExecInChild();
  }
  return pid;
}

ExitStatus AwaitExit(pid_t pid) {
  std::optional<ExitStatus> status;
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
    if (file.starts_with("." + name + ".") && file.ends_with(".tmp")) return file;
  }
  return std::nullopt;
}

long FileSize(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

TEST(PackerE2eTest, AnOutputThatIsTheInputIsRefusedAndLeftAsItIs) {
  TempDir dir;
  const std::string text = "En historia\n%\nAndra\n";
  const std::string records = StoredStory({"En historia"}) + StoredStory({"Andra"});
  dir.WriteFile("in.txt", text);
  dir.WriteFile("rec.DAT", records);
  std::filesystem::create_symlink("in.txt", dir.PathOf("link.txt"));
  std::filesystem::create_hard_link(dir.PathOf("in.txt"), dir.PathOf("hard.txt"));
  const std::vector<std::string> names = dir.FileNames();
  struct Case {
    std::string command;  // for sh, with the packer as $P and in.txt's full path as $IN
    std::string output;   // as the message names it
  };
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
    RedirectedOptions options = Packer(dir, {}, "");
    options.child.argv = {"/bin/sh", "-c", c.command};
    options.child.env = {{"P", kPacker}, {"IN", dir.PathOf("in.txt")}};
    const RedirectedResult result = RunRedirected(options);
    EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
    EXPECT_EQ(result.errors,
              "fnissare-pack: " + c.output + ": is the file being read; name another output\n");
    EXPECT_EQ(result.output, "");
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
  // Held open, so that the packer's writes need no reader of their own and stay to be read.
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
      std::string piece(65536, '\0');
      const ssize_t got = read(fifo.get(), piece.data(), piece.size());
      output = got > 0 ? piece.substr(0, static_cast<size_t>(got)) : "";
    }
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(dir.FileNames(), names);
  }
  struct stat status {};
  EXPECT_EQ(stat(dir.PathOf("out.fifo").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// Whether a process waits in /proc/locks for a lock on the file with inode `inode`.
bool WaitsForLock(pid_t pid, ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("-> POSIX") != std::string::npos &&
        line.find(" " + std::to_string(pid) + " ") != std::string::npos &&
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
    const bool waited = Eventually([&] { return WaitsForLock(pid, old_file.st_ino); });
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
      // Nothing of the new file is written before the lock is the packer's.
      EXPECT_EQ(TemporaryBeside(dir, "RIM.DAT"), std::nullopt);
    }
    program.Reset();  // lets the lock go
    const ExitStatus status = AwaitExit(pid);
    EXPECT_TRUE(status.ExitedWith(0)) << status << "\n" << dir.ReadFile("errors").value_or("");
    EXPECT_EQ(dir.ReadFile("RIM.DAT"), StoredStory({"Ny."}));
    if (second_name) {
      EXPECT_EQ(dir.ReadFile("ALLA.DAT"), StoredStory({"Ny."}));
    }
    std::vector<std::string> with_errors = names;
    with_errors.push_back("errors");
    std::sort(with_errors.begin(), with_errors.end());
    EXPECT_EQ(dir.FileNames(), with_errors);
  }
}

TEST(PackerE2eTest, AnEndingSignalRemovesTheTemporaryFileAndEndsByTheSameSignal) {
  for (const int sig : {SIGINT, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    dir.WriteFile("UT.DAT", "old");
    ASSERT_EQ(mkfifo(dir.PathOf("in.fifo").c_str(), 0600), 0);
    // Held open, so that the packer reads what is written and then waits for more.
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

// Reads what is there of a non-blocking descriptor onto `text`; false at its end.
bool ReadAvailable(int fd, std::string& text) {
  std::string piece(65536, '\0');
  for (;;) {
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
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  UniqueFd in_read(in[0]);
  UniqueFd input(in[1]);
  const UniqueFd output(out[0]);
  UniqueFd out_write(out[1]);
  const pid_t pid = StartPacker(dir, {"--unpack", "-", "-"}, in_read.get(), out_write.get());
  ASSERT_GT(pid, 0);
  in_read.Reset();
  out_write.Reset();
  ASSERT_EQ(fcntl(output.get(), F_SETFL, O_NONBLOCK), 0);

  // Well over the pieces the packer writes in.
  const std::string full(80, 'x');
  std::string records;
  std::string text;
  for (int n = 0; n < 40; ++n) {
    records += StoredStory(std::vector<std::string>(7, full + full + full));
    if (n > 0) text += "%\n";
    for (int row = 0; row < 21; ++row) text += full + "\n";
  }
  ASSERT_EQ(write(input.get(), records.data(), records.size()),
            static_cast<ssize_t>(records.size()));
  std::string unpacked;
  EXPECT_TRUE(Eventually([&] {
    ReadAvailable(output.get(), unpacked);
    return unpacked.size() >= 65536;
  })) << "nothing came out while the input stayed open";
  EXPECT_EQ(unpacked, text.substr(0, unpacked.size()));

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
  for (int n = first; n <= last; ++n) screen[2 + n - first].text = "rad " + std::to_string(n);
  if (goes_on) {
    std::string& row_21 = screen[22].text;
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
