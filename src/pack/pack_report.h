// The words of the packer's report: counted things, and the summary of a whole text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pack/story_pack.h"

namespace fnissare {

// "1 story", "2 stories": `things` when the plural is not `thing` with an "s".
std::string Count(size_t n, std::string_view thing, std::string_view things = {});

// The last line of a packing run, after the name of the text.
std::string Summary(const std::string& name, const PackResult& result);

}  // namespace fnissare
