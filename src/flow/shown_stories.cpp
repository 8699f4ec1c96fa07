#include "flow/shown_stories.h"

#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "flow/plain_output.h"
#include "storage/plain_file.h"
#include "storage/story_path.h"
#include "streams/write_all.h"
#include "text/cp437.h"

namespace fnissare {
namespace {

// The state file: this mark, the full path of the folder of the stories, the story shown last
// (a key, 0 for none, and its place), the categories' bits (a key, the number of stories, a bit
// each from the lowest bit of the first byte on), and a checksum of all before it. Numbers are
// little-endian.
constexpr std::string_view kMark = "FNSHOWN1";
// Far more than the bits of every category's file at the largest size a record number can
// reach.
constexpr size_t kLargestState = 4 * 1024 * 1024;
constexpr uint64_t kMostStories = uint64_t{1} << 32;

// Another --fresh holds the lock only while it picks; one held longer is some other program's,
// and the story is then shown without keeping the state.
constexpr int kLockAttempts = 500;
constexpr std::chrono::milliseconds kLockRetry{10};

constexpr std::string_view kNewRound = "ny omgång av historier, "_cp437;
constexpr std::string_view kForeignFolder =
    "kan inte hålla reda på visade historier, mappen är en annan användares: "_cp437;

uint64_t Checksum(std::string_view bytes) {
  uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ULL;
  return hash;
}

void PutNumber(std::string& out, uint64_t n, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(n >> (8 * i) & 0xFF);
}

// Takes a number of `bytes` bytes off the front of `in`; false when too little is left.
bool TakeNumber(std::string_view& in, int bytes, uint64_t& n) {
  if (in.size() < static_cast<size_t>(bytes)) return false;
  n = 0;
  for (int i = 0; i < bytes; ++i) n |= uint64_t{static_cast<uint8_t>(in[i])} << (8 * i);
  in.remove_prefix(bytes);
  return true;
}

bool AbsolutePath(const char* path) { return path != nullptr && path[0] == '/'; }

// Makes each missing folder of `path` with a mode only its user may use, as the umask allows,
// but none in a folder of another user's: root run with another's HOME would leave that user a
// ~/.local of root's that they cannot write in. Root's own folders, /tmp among them, are no
// other user's. Returns the folder of another user's where one was in the way.
std::optional<std::string> MakeFolders(const std::string& path) {
  std::string parent = "/";
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
      if (errno != ENOENT) return std::nullopt;
      if (::stat(parent.c_str(), &status) != 0) return std::nullopt;
      if (status.st_uid != ::geteuid() && status.st_uid != 0) return parent;
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    }
    if (slash == std::string::npos) return std::nullopt;
    parent = folder;
  }
}

// The full path of an open folder, as the system names it now.
std::optional<std::string> FolderPath(int folder) {
  std::array<char, PATH_MAX + 1> bytes{};
  if (folder == AT_FDCWD) {
    if (::getcwd(bytes.data(), bytes.size()) == nullptr) return std::nullopt;
    return std::string(bytes.data());
  }
  const std::string link = "/proc/self/fd/" + std::to_string(folder);
  const ssize_t length = ::readlink(link.c_str(), bytes.data(), bytes.size());
  if (length <= 0 || static_cast<size_t>(length) == bytes.size() || bytes[0] != '/') {
    return std::nullopt;
  }
  return std::string(bytes.data(), static_cast<size_t>(length));
}

// Takes the lock of the whole state folder; 0, EAGAIN when another holds it too long, or the
// host's reason. Where locks are not supported the state is kept as by a single run.
int LockFolder(int folder) {
  for (int attempt = 0;; ++attempt) {
    if (::flock(folder, LOCK_EX | LOCK_NB) == 0) return 0;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS) return 0;
    if (error != EWOULDBLOCK) return error;
    if (attempt + 1 >= kLockAttempts) return EAGAIN;
    std::this_thread::sleep_for(kLockRetry);
  }
}

}  // namespace

std::string ShownStoriesFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); AbsolutePath(state)) {
    return std::string(state) + "/fnissare";
  }
  const char* home = std::getenv("HOME");
  if (!AbsolutePath(home)) {
    const struct passwd* user = ::getpwuid(::geteuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (!AbsolutePath(home)) return {};
  return std::string(home) + "/.local/state/fnissare";
}

ShownStories::ShownStories(int stories, const Charset& charset, int err)
    : charset_(charset), err_(err) {
  const std::string folder = ShownStoriesFolder();
  if (folder.empty()) {
    Say("kan inte hålla reda på visade historier: ingen hemmapp"_cp437);
    return;
  }
  const std::optional<std::string> identity = FolderPath(stories);
  if (!identity) {
    Say("kan inte hålla reda på visade historier: mappens namn okänt: "_cp437,
        std::strerror(errno));
    return;
  }
  identity_ = *identity;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Checksum(identity_)));
  name_ = std::string(hex) + ".shown";
  path_ = folder + "/" + name_;

  if (const std::optional<std::string> foreign = MakeFolders(folder)) {
    Say(kForeignFolder, *foreign);
    return;
  }
  const int fd = OpenThroughTrustedLinks(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    Say("kan inte hålla reda på visade historier: "_cp437, folder + ": " + std::strerror(error));
    return;
  }
  // A folder of another user's is not this user's to write in, even for root.
  if (status.st_uid != ::geteuid()) {
    ::close(fd);
    Say(kForeignFolder, folder);
    return;
  }
  if (const int error = LockFolder(fd); error != 0) {
    ::close(fd);
    Say("kan inte hålla reda på visade historier: "_cp437, folder + ": " + std::strerror(error));
    return;
  }
  folder_ = fd;
  Read();
}

ShownStories::~ShownStories() {
  // Closing the folder lets go of its lock.
  if (folder_ >= 0) ::close(folder_);
}

void ShownStories::Say(std::string_view cp437_message, std::string_view reason) const {
  Complain(err_, charset_, cp437_message, reason);
}

void ShownStories::Read() {
  const auto new_round = [&](std::string_view why, std::string_view reason = {}) {
    shown_.clear();
    last.reset();
    std::string text = path_;
    if (!reason.empty()) text.append(": ").append(reason);
    new_round_ = {std::string(kNewRound) + std::string(why), text};
  };
  const PlainFileOpen opened = OpenPlainFile(name_, O_RDONLY, 0, folder_);
  if (opened.outcome == PlainFileOpen::Outcome::kNotOpened && opened.error == ENOENT) {
    return new_round("inget sparat om vilka som visats: "_cp437);
  }
  if (opened.outcome != PlainFileOpen::Outcome::kOpen) {
    return new_round("kan inte läsa vilka som visats: "_cp437,
                     opened.error != 0 ? std::strerror(opened.error) : "ingen vanlig fil");
  }
  struct stat status {};
  const bool ours = ::fstat(opened.fd, &status) == 0 && status.st_uid == ::geteuid();
  std::string bytes;
  bool read_failed = false;
  if (ours && opened.size <= static_cast<int64_t>(kLargestState)) {
    bytes.resize(static_cast<size_t>(opened.size) + 1);
    size_t have = 0;
    while (have < bytes.size()) {
      const ssize_t n = ::pread(opened.fd, bytes.data() + have, bytes.size() - have, have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        read_failed = n < 0;
        break;
      }
      have += static_cast<size_t>(n);
    }
    bytes.resize(have);
  }
  const int read_error = errno;
  ::close(opened.fd);
  if (!ours) return new_round("det som sparats är en annan användares: "_cp437);
  if (read_failed)
    return new_round("kan inte läsa vilka som visats: "_cp437, std::strerror(read_error));

  // Everything has to be in order before any of it is believed.
  std::string_view in = bytes;
  const auto corrupt = [&] { new_round("det som sparats om visade historier är trasigt: "_cp437); };
  uint64_t sum = 0;
  if (in.size() < kMark.size() + 8 || !in.starts_with(kMark)) return corrupt();
  std::string_view tail = in.substr(in.size() - 8);
  if (!TakeNumber(tail, 8, sum) || sum != Checksum(in.substr(0, in.size() - 8))) return corrupt();
  in.remove_suffix(8);
  in.remove_prefix(kMark.size());
  uint64_t length = 0;
  if (!TakeNumber(in, 4, length) || length > in.size()) return corrupt();
  if (in.substr(0, length) != identity_) {
    return new_round("det som sparats gäller en annan mapp: "_cp437);
  }
  in.remove_prefix(length);
  uint64_t last_key = 0;
  uint64_t last_story = 0;
  uint64_t sections = 0;
  if (!TakeNumber(in, 1, last_key) || !TakeNumber(in, 8, last_story) ||
      !TakeNumber(in, 1, sections)) {
    return corrupt();
  }
  std::map<char, std::vector<bool>> shown;
  for (uint64_t s = 0; s < sections; ++s) {
    uint64_t key = 0;
    uint64_t stories = 0;
    if (!TakeNumber(in, 1, key) || !TakeNumber(in, 8, stories) || key < '1' || key > '5' ||
        shown.contains(static_cast<char>(key)) || stories > kMostStories ||
        (stories + 7) / 8 > in.size()) {
      return corrupt();
    }
    std::vector<bool>& bits = shown[static_cast<char>(key)];
    bits.resize(stories);
    for (uint64_t i = 0; i < (stories + 7) / 8 * 8; ++i) {
      const bool bit = (static_cast<uint8_t>(in[i / 8]) >> (i % 8) & 1) != 0;
      if (i < stories) {
        bits[i] = bit;
      } else if (bit) {
        return corrupt();
      }
    }
    in.remove_prefix((stories + 7) / 8);
  }
  if (!in.empty()) return corrupt();
  if (last_key != 0) {
    if (last_key < '1' || last_key > '5') return corrupt();
    last = Last{static_cast<char>(last_key), static_cast<int64_t>(last_story)};
  }
  shown_ = std::move(shown);
}

void ShownStories::Save() {
  if (folder_ < 0) return;
  if (new_round_) Say(new_round_->first, new_round_->second);
  std::string bytes(kMark);
  PutNumber(bytes, identity_.size(), 4);
  bytes += identity_;
  PutNumber(bytes, last ? static_cast<uint8_t>(last->key) : 0, 1);
  PutNumber(bytes, last ? static_cast<uint64_t>(last->story) : 0, 8);
  size_t sections = 0;
  for (const auto& [key, bits] : shown_) sections += bits.empty() ? 0 : 1;
  PutNumber(bytes, sections, 1);
  for (const auto& [key, bits] : shown_) {
    if (bits.empty()) continue;
    PutNumber(bytes, static_cast<uint8_t>(key), 1);
    PutNumber(bytes, bits.size(), 8);
    std::string packed((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i) {
      if (bits[i]) packed[i / 8] = static_cast<char>(packed[i / 8] | 1 << (i % 8));
    }
    bytes += packed;
  }
  PutNumber(bytes, Checksum(bytes), 8);

  // The state goes to a new file renamed over the old one, so a run that reads it sees the
  // whole of one or of the other. The lock already keeps two runs apart; the process number in
  // the temporary name keeps them apart where there is no lock.
  const std::string temporary = name_ + "." + std::to_string(::getpid()) + ".new";
  ::unlinkat(folder_, temporary.c_str(), 0);
  const PlainFileOpen opened = OpenPlainFile(temporary, O_WRONLY | O_CREAT | O_EXCL, 0600, folder_);
  int error = opened.error;
  if (opened.outcome == PlainFileOpen::Outcome::kOpen) {
    error = WriteAll(opened.fd, bytes) ? 0 : (errno != 0 ? errno : ENOSPC);
    if (::close(opened.fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::renameat(folder_, temporary.c_str(), folder_, name_.c_str()) != 0) {
      error = errno;
    }
  } else if (error == 0) {
    error = EINVAL;
  }
  if (error == 0) return;
  if (opened.outcome == PlainFileOpen::Outcome::kOpen) ::unlinkat(folder_, temporary.c_str(), 0);
  Say("kan inte spara vilka historier som visats: "_cp437, path_ + ": " + std::strerror(error));
}

}  // namespace fnissare
