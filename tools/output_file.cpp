#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "storage/story_path.h"
#include "terminal/shown_text.h"
#include "terminal/write_all.h"

namespace fnissare {
namespace {

constexpr size_t kBuffer = 65536;
constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGHUP, SIGTERM};

// The temporary file the signal handler removes; set only while that name is ours.
std::atomic<const char*> g_temporary_name{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void RemoveTemporaryAndEnd(int sig) {
  if (const char* name = g_temporary_name.load()) ::unlink(name);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(sig, &action, nullptr);
  // Delivered once the handler returns, with the default action.
  ::raise(sig);
}

// Keeps the ending signals waiting while a temporary name is made or given up, so that no
// signal falls between the file and the handler's knowledge of it.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kEndingSignals) sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// One file under two names, where writing the one destroys the other. A terminal or a socket
// may well be both standard input and standard output.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISCHR(a.st_mode) &&
         !S_ISSOCK(a.st_mode);
}

}  // namespace

StoryFileLock::StoryFileLock(const std::filesystem::path& file)
    : fd_(::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW)) {
  if (fd_ < 0) return;
  struct flock whole_file {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  while (::fcntl(fd_, F_SETLKW, &whole_file) != 0 && errno == EINTR) {
  }
}

StoryFileLock::~StoryFileLock() {
  if (fd_ >= 0) ::close(fd_);  // which lets the lock go
}

OutputFile::OutputFile(std::filesystem::path path, std::ostream* stream, Showing showing)
    : path_(std::move(path)), stream_(stream), showing_(showing), to_stdout_(path_ == "-") {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (device_ >= 0) ::close(device_);
  if (!committed_ && !temp_.empty()) {
    const SignalsHeld held;
    g_temporary_name = nullptr;
    ::unlink(temp_.c_str());
  }
}

void OutputFile::RemoveTemporaryOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryAndEnd;
  sigemptyset(&action.sa_mask);
  for (int sig : kEndingSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kEndingSignals) {
    struct sigaction before {};
    if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

bool OutputFile::IsTerminal() const { return device_ >= 0 && ::isatty(device_); }

std::string OutputFile::Fail(std::string_view what) {
  const std::string name = to_stdout_ ? "standard output" : ShownText(path_.string());
  return name + ": " + std::string(what) + ": " + std::strerror(errno);
}

std::string OutputFile::OpenSpool() {
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  fd_ = ::open(dir, O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd_ >= 0) return {};
  std::string pattern = std::string(dir) + "/fnissare-pack.XXXXXX";
  const SignalsHeld held;
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) return Fail("cannot make a temporary file in " + ShownText(dir));
  ::unlink(pattern.c_str());
  return {};
}

std::string OutputFile::Open(const struct stat* input) {
  buffer_.reserve(kBuffer);
  const std::string same_file = (to_stdout_ ? "standard output" : ShownText(path_.string())) +
                                ": is the file being read; name another output";
  if (to_stdout_) {
    struct stat out {};
    // A stream of the caller's own is no descriptor of ours.
    const bool to_descriptor = !stream_ || stream_ == &std::cout;
    if (input && to_descriptor && ::fstat(STDOUT_FILENO, &out) == 0 && SameFile(*input, out)) {
      return same_file;
    }
    return showing_ == Showing::kAsWritten ? std::string() : OpenSpool();
  }
  // The links that lead to the file are followed where no other user can have put them; what
  // lies behind one that is not followed, or behind a loop, is not written and the links stay.
  const FollowedName followed = FollowTrustedLinks(AT_FDCWD, path_.native());
  if (followed.refused_link) {
    return ShownText(path_.string()) +
           ": a link another user made in a folder others may write; not followed";
  }
  if (followed.error != 0) {
    errno = followed.error;
    return Fail("cannot write");
  }
  exists_ = followed.exists;
  old_ = followed.status;
  if (exists_) {
    if (input && SameFile(*input, old_)) return same_file;
    // Written where they are, as standard output is; /dev/stdout is no file to replace.
    if (S_ISCHR(old_.st_mode) || S_ISFIFO(old_.st_mode) || S_ISSOCK(old_.st_mode)) {
      device_ = OpenFollowed(followed, O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (device_ < 0) return Fail("cannot write");
      return showing_ == Showing::kAsWritten ? std::string() : OpenSpool();
    }
  }
  target_ = followed.path;
  if (exists_ && S_ISDIR(old_.st_mode)) {
    errno = EISDIR;
    return Fail("cannot write");
  }
  // A file the user may not write is not replaced behind its back either.
  if (exists_ && ::access(target_.c_str(), W_OK) != 0) return Fail("cannot write");
  // Block devices and files with more than one name are written to where they are.
  in_place_ = exists_ && (!S_ISREG(old_.st_mode) || old_.st_nlink > 1);
  if (in_place_) return OpenSpool();
  return OpenReplacement();
}

std::string OutputFile::OpenReplacement() {
  // Held from before the first byte until after the rename: a story the program appends
  // meanwhile waits for it and then goes into the new file, not into the one replaced.
  if (exists_) lock_.emplace(target_);
  // A temporary file in the target's own folder, so the rename cannot cross file systems.
  std::filesystem::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  std::string stem(1, '.');
  ((stem += target_.filename().string()) += '.') += std::to_string(::getpid());
  {
    const SignalsHeld held;
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
      temp_ = dir / (stem + "." + std::to_string(attempt) + ".tmp");
      fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ >= 0) g_temporary_name = temp_.c_str();
  }
  if (fd_ < 0) {
    temp_.clear();
    // A folder we may not add to still lets an existing file be written over.
    if (exists_ && (errno == EACCES || errno == EPERM)) {
      lock_.reset();  // taken again for the writing; two would be dropped as one
      in_place_ = true;
      return OpenSpool();
    }
    return Fail("cannot write");
  }
  if (!exists_) return {};
  struct stat made {};
  bool same_owner =
      ::fstat(fd_, &made) == 0 && made.st_uid == old_.st_uid && made.st_gid == old_.st_gid;
  if (!same_owner) same_owner = ::fchown(fd_, old_.st_uid, old_.st_gid) == 0;
  if (!same_owner || ::fchmod(fd_, old_.st_mode & 07777) != 0) {
    ::close(fd_);
    fd_ = -1;
    {
      const SignalsHeld held;
      g_temporary_name = nullptr;
      ::unlink(temp_.c_str());
      temp_.clear();
    }
    lock_.reset();
    in_place_ = true;
    return OpenSpool();
  }
  return {};
}

std::string OutputFile::Emit(std::string_view bytes) {
  if (device_ < 0 && stream_) {
    if (!stream_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
      return Fail("cannot write");
    }
    return {};
  }
  if (!WriteAll(device_ >= 0 ? device_ : STDOUT_FILENO, bytes)) return Fail("cannot write");
  return {};
}

std::string OutputFile::Flush() {
  if (fd_ < 0) {
    std::string error = Emit(buffer_);
    // Whoever reads a stream sees each piece as it is made.
    if (error.empty() && device_ < 0 && stream_ && !stream_->flush()) error = Fail("cannot write");
    buffer_.clear();
    return error;
  }
  if (!WriteAll(fd_, buffer_)) {
    return Fail(to_stdout_ || device_ >= 0 || in_place_ ? "cannot write a temporary file"
                                                        : "cannot write");
  }
  buffer_.clear();
  return {};
}

std::string OutputFile::Write(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() < kBuffer) return {};
  return Flush();
}

std::string OutputFile::CopySpoolTo(int fd) {
  std::array<char, kBuffer> chunk;
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd_, chunk.data(), chunk.size(), at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot read back a temporary file");
    }
    if (got == 0) return {};
    const std::string_view piece(chunk.data(), static_cast<size_t>(got));
    if (std::string error =
            fd >= 0 ? (WriteAll(fd, piece) ? "" : Fail("cannot write")) : Emit(piece);
        !error.empty()) {
      return error;
    }
    at += got;
  }
}

std::string OutputFile::WriteInPlace() {
  const StoryFileLock file(target_);
  if (file.fd() < 0) return Fail("cannot write");
  std::string error = CopySpoolTo(file.fd());
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  if (error.empty() && S_ISREG(old_.st_mode) && ::ftruncate(file.fd(), size) != 0) {
    error = Fail("cannot write");
  }
  if (error.empty() && ::fsync(file.fd()) != 0 && errno != EINVAL && errno != EROFS) {
    error = Fail("cannot write");
  }
  return error;
}

std::string OutputFile::Replace() {
  if (::fsync(fd_) != 0) return Fail("cannot write");
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail("cannot write");
  const SignalsHeld held;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail("cannot write");
  g_temporary_name = nullptr;
  committed_ = true;
  lock_.reset();
  return {};
}

std::string OutputFile::Commit() {
  if (std::string error = Flush(); !error.empty()) return error;
  std::string error;
  if (to_stdout_ || device_ >= 0) {
    if (fd_ >= 0) error = CopySpoolTo(device_);
    if (error.empty() && device_ < 0 && stream_ && !stream_->flush()) error = Fail("cannot write");
    committed_ = error.empty();
    return error;
  }
  if (in_place_) {
    error = WriteInPlace();
    committed_ = error.empty();
    return error;
  }
  return Replace();
}

}  // namespace fnissare
