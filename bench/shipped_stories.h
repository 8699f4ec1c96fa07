// The shipped story texts, packed as the build packs them, as material for runs of any size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fnissare::bench {

// A shipped story text, stories/<file_name>, as UTF-8.
std::string ReadStoryText(std::string_view file_name);

// The records of each category's text, in the order of the category table.
std::vector<std::string> ShippedRecordFiles();

// `count` records taken in turn from every shipped page, of all categories.
void WriteRecordFile(const std::filesystem::path& path, int64_t count);

// `count` records of zeros without their blocks on disk.
void WriteSparseRecordFile(const std::filesystem::path& path, int64_t count);

}  // namespace fnissare::bench
