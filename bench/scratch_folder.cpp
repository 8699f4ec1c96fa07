/*
 * Makes a uniquely named temporary folder, enters it if asked, and on destruction goes back and
 * deletes it.
 */
#include "scratch_folder.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace fnissare::bench {

ScratchFolder::ScratchFolder(bool enter)
    : previous_(std::filesystem::current_path()), entered_(enter) {
  std::string pattern = std::filesystem::temp_directory_path() / "fnissare-bench-XXXXXX";
  // mkdtemp fills in the X's in place, so `pattern` then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
  path_ = pattern;
  if (entered_) std::filesystem::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
  if (entered_) std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace fnissare::bench
