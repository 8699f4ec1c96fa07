#include "program_frames.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "console/console.h"
#include "console/keyboard.h"
#include "flow/menus.h"
#include "story_pack.h"

namespace fnissare::bench {
namespace {

class RecordingDisplay : public Display {
 public:
  RecordingDisplay(const ScriptedKeys& keys, std::vector<Frame>& frames)
      : keys_(keys), frames_(frames) {}
  void Present(TextScreen& screen, CursorView cursor) override {
    frames_.push_back(Frame{screen, cursor, keys_.left()});
  }
  void Restore(TextScreen&) override {}

 private:
  const ScriptedKeys& keys_;
  std::vector<Frame>& frames_;
};

// The program opens its story files in the current folder: give it one of its own.
class ScratchFolder {
 public:
  ScratchFolder() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fnissare-bench-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace

std::string ReadStoryText(std::string_view file_name) {
  std::ifstream in(std::filesystem::path(FNISSARE_SOURCE_DIR) / "stories" / file_name,
                   std::ios::binary);
  if (!in) throw std::runtime_error("missing story text " + std::string(file_name));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<Frame> RecordFrames(std::string_view keys) {
  ScratchFolder folder;
  const PackResult packed = PackStories(ReadStoryText("det_du.txt"), "det_du.txt");
  if (!packed.error.empty()) throw std::runtime_error(packed.error);
  std::ofstream("DET_DU.DAT", std::ios::binary) << packed.records;

  std::vector<Key> script;
  for (char c : keys) script.push_back(Key::Char(static_cast<uint8_t>(c)));
  TextScreen screen;
  ScriptedKeys scripted(std::move(script));
  std::vector<Frame> frames;
  RecordingDisplay display(scripted, frames);
  Console console(screen, scripted, display, false, false);
  try {
    RunMenus(console);
  } catch (const ProgramEnd&) {
    // The keys ran out: the screens we wanted have been shown.
  }
  return frames;
}

}  // namespace fnissare::bench
