// What --fresh has shown of the stories of one folder, for this user: a bit a story of each
// category file, in a small file of the user's state folder, so that no story comes twice
// before all have come.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/charset.h"

namespace fnissare {

// The folder the state is kept in: $XDG_STATE_HOME/fnissare, or ~/.local/state/fnissare where
// that is not set to a full path. Empty when there is no home to keep it in.
std::string ShownStoriesFolder();

class ShownStories {
 public:
  // Takes the lock on the state of the stories in `stories` (an open folder, or AT_FDCWD) and
  // reads what was shown. Where the state is missing, corrupt or not this folder's, a new round
  // begins and one line on `err` says so once a story is saved as shown; where it cannot be
  // kept at all, a line says why at once and Save does nothing.
  ShownStories(int stories, const Charset& charset, int err);
  ~ShownStories();
  ShownStories(const ShownStories&) = delete;
  ShownStories& operator=(const ShownStories&) = delete;

  // The stories of the category with `key`, in file order: true for those shown this round.
  std::vector<bool>& ShownBits(char key) { return shown_[key]; }
  // The story shown last, as its category's key and its place among that file's stories.
  struct Last {
    char key;
    int64_t story;
  };
  std::optional<Last> last;

  // Writes the state in place of the old one; a failure is one line on `err`, nothing more.
  void Save();

 private:
  void Say(std::string_view cp437_message, std::string_view reason = {}) const;
  void Read();

  const Charset& charset_;
  int err_;
  int folder_ = -1;       // the state folder, locked; -1 when the state cannot be kept
  std::string identity_;  // the full path of the folder of the stories
  std::string name_;      // of the state file in its folder
  std::string path_;      // the same, as a full path, to name it in messages
  std::map<char, std::vector<bool>> shown_;
  // Why a new round began, as the message and its host text; said with the story it begins with,
  // so that a run that shows none says nothing of rounds.
  std::optional<std::pair<std::string, std::string>> new_round_;
};

}  // namespace fnissare
