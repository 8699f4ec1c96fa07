// The whole program, from its titles to its end, on the fuzzer's bytes as its input, in a
// scratch folder of the categories' story files. After each run: the screen model still describes
// an 80x25 screen, no frame and no stream byte carries a stray control byte, and every story file
// holds its old whole records unchanged, followed by whole records only.
//
// The first byte picks the ends: bit 0 a terminal as output (frames) or a byte stream, bit 1
// keys decoded as a terminal sends them or redirected bytes. Pauses pass at once.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flow/category_table.h"
#include "flow/menus.h"
#include "frame_check.h"
#include "runtime/console.h"
#include "runtime/text_screen.h"
#include "storage/story_file.h"
#include "terminal/keyboard.h"
#include "terminal/renderer.h"
#include "terminal/stream_sink.h"

namespace {

using namespace fnissare;

constexpr size_t kRecord = 1680;

void Check(bool ok) {
  if (!ok) std::abort();
}

// What the program may have made of one category's file, told on standard error before the
// fuzzer's own report.
void CheckFile(bool ok, const std::string& name, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "program_fuzz: %s: %s\n", name.c_str(), what);
  std::abort();
}

// A category's file as the run starts, by its place in the table: stories with control bytes
// and escape sequences in them, a partial record, no file at all, an empty file, in turn; the
// information pages a record to read.
struct StoryFileSeed {
  std::string name;  // as the host names it
  const Category* category;
  std::optional<std::string> bytes;  // none: the file is missing
};

std::string Records(size_t count, char first) {
  std::string bytes;
  for (size_t i = 0; i < count * kRecord; ++i) bytes += static_cast<char>(first + i % 61);
  return bytes;
}

std::optional<std::string> SeedBytes(size_t place) {
  switch (place % 4) {
    case 0: {
      std::string hostile = Records(2, 'A');
      hostile.replace(10, 17, "\x1b]52;c;aGk=\a\x1b[6n\x00\x0c", 17);
      return hostile;
    }
    case 1:
      return Records(1, 'a') + std::string(100, '\x1b');
    case 2:
      return std::nullopt;
    default:
      return "";
  }
}

const std::vector<StoryFileSeed>& Seeds() {
  static const std::vector<StoryFileSeed> seeds = [] {
    std::vector<StoryFileSeed> made;
    size_t place = 0;
    for (const Category& category : kCategoryTable) {
      const std::optional<std::string> name = HostFileName(category.file_name);
      Check(name.has_value());
      made.push_back(
          {*name, &category, category.adding_header ? SeedBytes(place++) : Records(1, '0')});
    }
    return made;
  }();
  return seeds;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ResetFolder() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(".", ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  for (const StoryFileSeed& seed : Seeds()) {
    if (seed.bytes) std::ofstream(seed.name, std::ios::binary) << *seed.bytes;
  }
}

// A story file afterwards: its old whole records first, then whole records only; a file the
// program only reads is as it was, and no file is there but the categories'.
void CheckFolder() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(".", ignored)) {
    const std::string name = entry.path().filename().string();
    CheckFile(entry.is_regular_file(ignored), name, "not a plain file");
    const std::string bytes = ReadAll(entry.path());
    const StoryFileSeed* seed = nullptr;
    for (const StoryFileSeed& s : Seeds()) {
      if (name == s.name) seed = &s;
    }
    CheckFile(seed != nullptr, name, "a file of no category");
    const std::string old = seed->bytes.value_or("");
    if (!seed->category->adding_header || bytes.size() == old.size()) {
      CheckFile(bytes == old, name, "changed though nothing was added");
      continue;
    }
    const size_t whole = old.size() / kRecord * kRecord;
    CheckFile(bytes.size() % kRecord == 0 && bytes.size() > whole, name, "not whole records");
    CheckFile(bytes.compare(0, whole, old, 0, whole) == 0, name, "its old records changed");
  }
}

// Frames as the terminal would get them, each one looked at.
class CheckedFrames : public Display {
 public:
  CheckedFrames() : renderer_(-1, ColorMode::kAnsi16, kRows, kCols) {}
  void OnCleared() override { renderer_.OnCleared(); }
  void OnScrolled(int bottom) override { renderer_.OnScrolled(bottom); }
  void OnBell() override { renderer_.OnBell(); }
  void Present(const ScreenImage& screen, CursorView cursor) override {
    fuzz::CheckFrame(renderer_.BuildFrame(screen, cursor));
  }
  void Restore(const ScreenImage& screen) override { Present(screen, CursorView{}); }

 private:
  Renderer renderer_;
};

// What a byte stream may carry.
void CheckStream(const std::string& bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    Check((b >= 0x20 || b == '\a' || b == '\t' || b == '\n' || b == '\r') && b != 0x7F);
  }
}

// A descriptor that reads as the given bytes, then as ended.
int MemoryFile(const char* name, const uint8_t* data, size_t size) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  Check(fd >= 0);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    Check(n > 0);
    done += static_cast<size_t>(n);
  }
  Check(lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

std::string Drain(int fd) {
  std::string bytes;
  char buffer[65536];
  off_t offset = 0;
  for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, offset)) > 0; offset += n) {
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

void CheckScreen(const TextScreen& screen) {
  Check(screen.row() >= 1 && screen.row() <= kRows);
  Check(screen.col() >= 1 && screen.col() <= kWrapPending);
  Check(screen.foreground() >= 0 && screen.foreground() <= 31);
  Check(screen.background() >= 0 && screen.background() <= 15);
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kCols; ++col) Check(Background(screen.At(row, col).attr) <= 7);
  }
}

}  // namespace

// The scratch folder, and the folder the fuzzer was started in: the program works in the one,
// the fuzzer keeps its corpus and its findings relative to the other.
namespace {
int g_scratch = -1;
int g_home = -1;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  static std::string folder = std::string(base) + "/fnissare_program_fuzz.XXXXXX";
  Check(mkdtemp(folder.data()) != nullptr);
  g_scratch = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  g_home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(g_scratch >= 0 && g_home >= 0);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t ends = size > 0 ? data[0] : 0;
  const bool output_is_terminal = (ends & 1) != 0;
  const bool input_is_terminal = (ends & 2) != 0;
  if (size > 0) ++data, --size;
  Check(fchdir(g_scratch) == 0);
  ResetFolder();

  const int input = MemoryFile("keys", data, size);
  std::unique_ptr<KeySource> keys;
  if (input_is_terminal) {
    keys = std::make_unique<TerminalKeys>(input);
  } else {
    keys = std::make_unique<ByteKeys>(input);
  }
  TextScreen screen;
  int stream_fd = -1;
  std::unique_ptr<Display> display;
  if (output_is_terminal) {
    display = std::make_unique<CheckedFrames>();
  } else {
    stream_fd = MemoryFile("stream", nullptr, 0);
    display = std::make_unique<StreamSink>(stream_fd);
  }
  {
    Console console(screen, *keys, *display, input_is_terminal, output_is_terminal);
    console.SetPauser([](int) {});
    RunProgram(console);
    display->Restore(screen.image());
  }
  CheckScreen(screen);
  if (!output_is_terminal) CheckStream(Drain(stream_fd));
  CheckFolder();
  if (stream_fd >= 0) close(stream_fd);
  close(input);
  Check(fchdir(g_home) == 0);
  return 0;
}
