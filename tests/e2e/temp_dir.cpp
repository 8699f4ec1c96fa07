/*
 * Makes a directory under the system's temporary path and resolves names against it; failed
 * creation or writing throws, while a file that cannot be opened reads as none.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace fnissare::e2e {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fnissare-e2e-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so path_ can take the name only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, remove_all does not throw on filesystem errors; an exception leaving the
  // destructor would end the test process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + PathOf(name));
}

std::optional<std::string> TempDir::ReadFile(const std::string& name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) return std::nullopt;
  // An empty file gives an empty string, distinct from none.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> TempDir::FileNames() const {
  std::vector<std::string> names;
  // Iteration order is unspecified, hence the sort; subfolders are listed by name but not entered.
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fnissare::e2e
