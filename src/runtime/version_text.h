// What --version prints, the same for the program and its packer.
#pragma once

#include <string>
#include <string_view>

namespace fnissare {

// The program's name and the version, then the copyright and the licence, in code page 437.
std::string VersionText(std::string_view program);

}  // namespace fnissare
