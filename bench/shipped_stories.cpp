/*
 * Reads story texts from the source tree, packs them in memory and writes record files of a
 * requested length. Each text is read and packed in turn, and the results are joined into one run
 * of pages that repeats until the count is reached. The sparse writer packs nothing and only sets
 * a file's size. Failures are thrown as std::runtime_error.
 */
#include "shipped_stories.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "pack/story_pack.h"
#include "storage/story_record.h"

namespace fnissare::bench {
namespace {

// In the order of the category table.
constexpr std::string_view kStoryTexts[] = {"det_du.txt", "frackisa.txt", "daliga.txt", "rim.txt",
                                            "fnissare_inf.txt"};

}  // namespace

std::string ReadStoryText(std::string_view file_name) {
  std::ifstream in(std::filesystem::path(FNISSARE_SOURCE_DIR) / "stories" / file_name,
                   std::ios::binary);
  if (!in) throw std::runtime_error("missing story text " + std::string(file_name));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> ShippedRecordFiles() {
  std::vector<std::string> files;
  for (std::string_view name : kStoryTexts) {
    PackResult packed = PackStories(ReadStoryText(name), name);
    if (!packed.error.empty()) throw std::runtime_error(packed.error);
    files.push_back(std::move(packed.records));
  }
  return files;
}

void WriteRecordFile(const std::filesystem::path& path, int64_t count) {
  std::string pages;
  for (const std::string& records : ShippedRecordFiles()) pages += records;
  const auto page_count = static_cast<int64_t>(pages.size() / kRecordLength);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int64_t i = 0; i < count; ++i) {
    // With 10 pages, record 12 copies page 2, from byte 2 * kRecordLength.
    out.write(pages.data() + (i % page_count) * kRecordLength, kRecordLength);
  }
  // Flushing brings out errors still held in the buffer; a failed open or earlier write also shows
  // here.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void WriteSparseRecordFile(const std::filesystem::path& path, int64_t count) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(count * kRecordLength)) == 0;
  // Closed before the throw, so a failed resize leaks no descriptor.
  if (fd >= 0) close(fd);
  if (!sized) throw std::runtime_error("cannot size " + path.string());
}

}  // namespace fnissare::bench
