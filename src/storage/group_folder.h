// New story files in a folder a group shares.
#pragma once

namespace fnissare {

// In a folder a group shares (setgid and group-writable) every member appends to the files, so
// a new one, open as `fd`, is made the group's to read and write whatever its creator's umask
// took away. Anywhere else the file keeps its mode.
void ShareWithFolderGroup(int fd, const char* folder = ".");

}  // namespace fnissare
