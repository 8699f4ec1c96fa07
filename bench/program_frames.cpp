/*
 * Runs the menus on scripted keys and keeps a copy of the screen at each frame presented.
 * RecordFrames lays out the story files and then lets RunMenus draw through a Console until
 * ProgramEnd is thrown. RecordingDisplay notes clears, scrolls and bells between frames and stores
 * them with the next one. Replay and Prime later pass such events to an observer.
 */
#include "program_frames.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include "flow/category_table.h"
#include "flow/menus.h"
#include "runtime/console.h"
#include "scratch_folder.h"
#include "shipped_stories.h"
#include "storage/story_file.h"
#include "terminal/keyboard.h"

namespace fnissare::bench {
namespace {

class RecordingDisplay : public Display {
 public:
  RecordingDisplay(const TextScreen& screen, const ScriptedKeys& keys, std::vector<Frame>& frames)
      : screen_(screen), keys_(keys), frames_(frames) {}
  void OnCleared() override { heard_.OnCleared(); }
  void OnScrolled(int bottom) override { heard_.OnScrolled(bottom); }
  void OnBell() override { heard_.OnBell(); }
  void Present(const ScreenImage&, CursorView cursor) override {
    // Copies the whole TextScreen, since the live one goes on changing; the reset below then gives
    // each frame only the events since the one before.
    frames_.push_back(Frame{screen_, cursor, keys_.left(), heard_});
    heard_ = Heard{};
  }
  void Restore(const ScreenImage&) override {}

 private:
  const TextScreen& screen_;
  Heard heard_;
  const ScriptedKeys& keys_;
  std::vector<Frame>& frames_;
};

}  // namespace

void Heard::Replay(ScreenObserver& observer) const {
  for (int i = 0; i < clears; ++i) observer.OnCleared();
  for (int i = 0; i < window_scrolls; ++i) observer.OnScrolled(kWindowRows);
  for (int i = 0; i < full_scrolls; ++i) observer.OnScrolled(kRows);
  for (int i = 0; i < bells; ++i) observer.OnBell();
}

void Prime(const Frame& frame, ScreenObserver& observer) {
  if (frame.screen.clear_count() > 0) observer.OnCleared();
}

std::vector<Frame> RecordFrames(std::string_view keys) {
  ScratchFolder folder(true);
  const std::vector<std::string> files = ShippedRecordFiles();
  for (size_t i = 0; i < files.size(); ++i) {
    const std::optional<std::string> name = HostFileName(kCategoryTable[i].file_name);
    if (!name) throw std::runtime_error("no host name for a story file");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // menus run.
    std::ofstream(*name, std::ios::binary) << files[i];
  }

  std::vector<Key> script;
  // The cast keeps bytes above 127 from turning negative where char is signed.
  for (char c : keys) script.push_back(Key::Char(static_cast<uint8_t>(c)));
  TextScreen screen;
  ScriptedKeys scripted(std::move(script));
  std::vector<Frame> frames;
  RecordingDisplay display(screen, scripted, frames);
  Console console(screen, scripted, display, false, false);
  try {
    RunMenus(console);
  } catch (const ProgramEnd&) {
    // The keys ran out: the screens we wanted have been shown.
  }
  return frames;
}

}  // namespace fnissare::bench
