#include "pack/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "storage/group_folder.h"
#include "storage/story_path.h"
#include "storage/story_record.h"
#include "streams/write_all.h"
#include "text/shown_text.h"

namespace fnissare {
namespace {

constexpr size_t kBuffer = 65536;
// A name given another file while the swap locks it is followed this many times.
constexpr int kSwapRounds = 3;

// Every signal whose default action ends the process, the real-time ones besides. SIGXFSZ is
// ignored instead.
constexpr std::array kEndingSignals = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

template <typename Action>
void ForEachEndingSignal(Action&& action) {
  for (int sig : kEndingSignals) action(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) action(sig);
}

// The temporary file the signal handler removes; set only while that name is ours.
std::atomic<const char*> g_temporary_name{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);
// What each signal did before the handler took it over: the default, or the run time's own
// handler (a sanitizer's report of a crash).
std::array<struct sigaction, NSIG> g_previous{};

extern "C" void RemoveTemporaryAndEnd(int sig) {
  if (const char* name = g_temporary_name.load()) ::unlink(name);
  ::sigaction(sig, &g_previous[static_cast<size_t>(sig)], nullptr);
  // Delivered once the handler returns, to the action before.
  ::raise(sig);
}

// Keeps signals waiting while a temporary name is made or given up, and while a file is
// written over in place, so that none falls between the file and the handler's knowledge of
// it, and no file is left half old and half new.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigfillset(&held);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

#ifdef FNISSARE_TEST_SEAMS
// Test builds only: the packer stops itself the first time it comes to the moment
// FNISSARE_TEST_PACK_STOP names, for a test to act then and let it go on.
void StopForTest(std::string_view moment) {
  static bool stopped = false;
  const char* at = std::getenv("FNISSARE_TEST_PACK_STOP");
  if (stopped || !at || moment != at) return;
  stopped = true;
  ::raise(SIGSTOP);
}
#else
void StopForTest(std::string_view) {}
#endif

// A 64-bit FNV-1a digest, taken eight bytes at a time, of a file's first `length` bytes, read
// in pieces; none when they cannot all be read (errno says why, 0 when the file is shorter).
// It tells another writer's bytes from the old ones, which is all it is for; it guards
// against no attacker. Every piece but the last is whole, so the digest does not depend on
// how the reads came.
std::optional<uint64_t> DigestOf(int fd, off_t length) {
  constexpr uint64_t kOffsetBasis = 14695981039346656037ull;
  constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t digest = kOffsetBasis;
  std::array<unsigned char, kBuffer> chunk;
  for (off_t at = 0; at < length;) {
    const size_t want = std::min(chunk.size(), static_cast<size_t>(length - at));
    for (size_t filled = 0; filled < want;) {
      const ssize_t got =
          ::pread(fd, chunk.data() + filled, want - filled, at + static_cast<off_t>(filled));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got == 0) errno = 0;
        return std::nullopt;
      }
      filled += static_cast<size_t>(got);
    }
    size_t i = 0;
    for (uint64_t word; i + sizeof word <= want; i += sizeof word) {
      std::memcpy(&word, chunk.data() + i, sizeof word);
      digest = (digest ^ word) * kPrime;
    }
    for (; i < want; ++i) digest = (digest ^ chunk[i]) * kPrime;
    at += static_cast<off_t>(want);
  }
  return digest;
}

// The story file under a name, locked for a swap: a lock of the open file, which the program
// sees has no process and waits for however long the swap takes, where it waits only a while
// for any other. Holds no file when the name names none.
class SwapLock {
 public:
  SwapLock(const std::filesystem::path& file, bool lock) {
    for (int round = 0; round < kSwapRounds; ++round) {
      if (fd_ >= 0) ::close(fd_);
      // Never through a link swapped in since the name was looked at: writing in place goes
      // through this descriptor.
      fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
      // A file for writing only is replaced all the same, unless stories were added to it
      // meanwhile: those cannot be read to be kept.
      if (fd_ < 0 && errno == EACCES) {
        fd_ = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
      }
      if (fd_ < 0) {
        error_ = errno == ENOENT ? 0 : errno;
        return;
      }
      if (lock) Lock();
      struct stat named {};
      if (::fstat(fd_, &held_) != 0) {
        error_ = errno;
        return;
      }
      // Locked only once it is the file under the name: one put in its place meanwhile is the
      // one to replace.
      if (::lstat(file.c_str(), &named) == 0 && SameInode(named, held_)) return;
    }
  }
  ~SwapLock() {
    if (fd_ >= 0) ::close(fd_);  // which lets the lock go
  }
  SwapLock(const SwapLock&) = delete;
  SwapLock& operator=(const SwapLock&) = delete;

  int fd() const { return fd_; }  // none when the name names no file, or on an error
  int error() const { return error_; }
  const struct stat& file() const { return held_; }

 private:
  void Lock() {
    struct flock whole_file {};
    whole_file.l_type = F_WRLCK;
    whole_file.l_whence = SEEK_SET;
    int done;
    while ((done = ::fcntl(fd_, F_OFD_SETLKW, &whole_file)) != 0 && errno == EINTR) {
    }
    // A kernel without locks of open files: the process's own, which the program waits for
    // only a while, but a swap holds only for a moment.
    if (done != 0 && errno == EINVAL) {
      while (::fcntl(fd_, F_SETLKW, &whole_file) != 0 && errno == EINTR) {
      }
    }
    // Without locks on this file system the swap goes on unlocked, as an append does.
  }

  int fd_ = -1;
  int error_ = 0;
  struct stat held_ {};
};

// Renames `from` to `to`; where `replace` is false, only while no file has the name, reported
// as EEXIST otherwise (on file systems that can tell).
int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) {
  if (!replace) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// One file under two names, where writing the one destroys the other. A terminal or a socket
// may well be both standard input and standard output.
bool SameFile(const struct stat& a, const struct stat& b) {
  return SameInode(a, b) && !S_ISCHR(a.st_mode) && !S_ISSOCK(a.st_mode);
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path path, std::ostream* stream, Showing showing,
                       Contents contents)
    : path_(std::move(path)),
      stream_(stream),
      showing_(showing),
      contents_(contents),
      to_stdout_(path_ == "-") {}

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
  // A size limit is a write that fails, reported and cleaned up like any other.
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryAndEnd;
  sigfillset(&action.sa_mask);
  ForEachEndingSignal([&action](int sig) {
    struct sigaction& before = g_previous[static_cast<size_t>(sig)];
    if (::sigaction(sig, nullptr, &before) != 0) return;
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN) return;
    ::sigaction(sig, &action, nullptr);
  });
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
  if (exists_ && S_ISREG(old_.st_mode) && contents_ == Contents::kRecords) NoteOldRecords();
  // Block devices and files with more than one name are written to where they are.
  in_place_ = exists_ && (!S_ISREG(old_.st_mode) || old_.st_nlink > 1);
  if (in_place_) return OpenSpool();
  return OpenReplacement();
}

void OutputFile::NoteOldRecords() {
  const int fd = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  // A file for writing only has no records to read, then or at the swap.
  if (fd < 0) return;
  struct stat opened {};
  old_records_noted_ = true;
  if (::fstat(fd, &opened) == 0 && SameInode(opened, old_)) {
    old_digest_ = DigestOf(fd, old_.st_size / kRecordLength * kRecordLength);
  }
  ::close(fd);
}

std::string OutputFile::OpenReplacement() {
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
      in_place_ = true;
      return OpenSpool();
    }
    return Fail("cannot write");
  }
  if (!exists_) {
    // As the program's own new story files are, for every member to append to.
    ShareWithFolderGroup(fd_, dir.c_str());
    return {};
  }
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
  StopForTest("packing");
  buffer_ += bytes;
  if (buffer_.size() < kBuffer) return {};
  return Flush();
}

std::string OutputFile::CopySpoolTo(int fd, off_t from, off_t to) {
  std::array<char, kBuffer> chunk;
  for (off_t at = from; to < 0 || at < to;) {
    const size_t want =
        to < 0 ? chunk.size() : std::min(chunk.size(), static_cast<size_t>(to - at));
    const ssize_t got = ::pread(fd_, chunk.data(), want, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot read back a temporary file");
    }
    if (got == 0) break;
    const std::string_view piece(chunk.data(), static_cast<size_t>(got));
    if (std::string error =
            fd >= 0 ? (WriteAll(fd, piece) ? "" : Fail("cannot write")) : Emit(piece);
        !error.empty()) {
      return error;
    }
    at += got;
  }
  return {};
}

std::string OutputFile::CarryOver(int fd, const struct stat& held) {
  if (contents_ != Contents::kRecords || fd < 0) return {};
  // Another pack's file, or one moved there: which of its records were added since cannot be
  // told, and keeping them all would keep its stories twice.
  if (exists_ && !SameInode(held, old_)) {
    return ShownText(path_.string()) + ": another file took its name while packing; not written";
  }
  constexpr off_t kRecord = kRecordLength;
  // A partial record at the end is no story: the next append writes over it.
  const off_t from = exists_ ? old_.st_size / kRecord * kRecord : 0;
  const off_t to = held.st_size / kRecord * kRecord;
  if (!S_ISREG(held.st_mode)) return {};
  // The program only adds records after those the file had, so its appends leave these as
  // they were; another pack writing over the same file in place does not, and what it kept
  // cannot be told from what it packed.
  if (old_records_noted_) {
    std::optional<uint64_t> now;
    if (held.st_size >= from) {
      now = DigestOf(fd, from);
      if (!now && errno != 0) return Fail("cannot read");
    }
    if (!now || !old_digest_ || *now != *old_digest_) {
      return ShownText(path_.string()) + ": another program rewrote it while packing; not written";
    }
  }
  if (to <= from) return {};
  if (::lseek(fd_, 0, SEEK_END) < 0) return Fail("cannot write");
  std::array<char, kBuffer> chunk;
  for (off_t at = from; at < to;) {
    const ssize_t got =
        ::pread(fd, chunk.data(), std::min(chunk.size(), static_cast<size_t>(to - at)), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // shortened under the lock, by something that takes none
      return Fail("cannot read the stories added meanwhile");
    }
    // Nothing is swapped in after a failure, so a torn record goes nowhere.
    if (!WriteAll(fd_, std::string_view(chunk.data(), static_cast<size_t>(got)))) {
      return Fail("cannot write");
    }
    at += got;
  }
  carried_records_ = static_cast<size_t>((to - from) / kRecord);
  return {};
}

std::string OutputFile::WriteInPlace() {
  const bool records = contents_ == Contents::kRecords;
  const SwapLock file(target_, records);
  if (file.fd() < 0) {
    if (file.error() == 0) errno = ENOENT;
    return Fail("cannot write");
  }
  StopForTest("swap");
  if (std::string error = CarryOver(file.fd(), file.file()); !error.empty()) return error;
  // A signal that comes now waits until the file is all new.
  const SignalsHeld held;
  const off_t total = ::lseek(fd_, 0, SEEK_END);
  if (total < 0) return Fail("cannot read back a temporary file");
  const bool regular = S_ISREG(file.file().st_mode);
  const off_t before = regular ? file.file().st_size : 0;
  if (regular && total > 0 && ::fallocate(file.fd(), FALLOC_FL_KEEP_SIZE, 0, total) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
    return Fail("cannot write");
  }
  // What goes past the old end first: should the medium fill up or a size limit stop it
  // there, the file goes back to its old length with all its old bytes. Where the room was
  // found, writing over the old bytes then takes no more.
  if (total > before) {
    std::string error = ::lseek(file.fd(), before, SEEK_SET) < 0
                            ? Fail("cannot write")
                            : CopySpoolTo(file.fd(), before, total);
    if (!error.empty()) {
      if (regular && ::ftruncate(file.fd(), before) == 0) ::fsync(file.fd());
      return error;
    }
  }
  if (::lseek(file.fd(), 0, SEEK_SET) < 0) return Fail("cannot write");
  if (std::string error = CopySpoolTo(file.fd(), 0, std::min(before, total)); !error.empty()) {
    return error;
  }
  if (regular && total < before && ::ftruncate(file.fd(), total) != 0) {
    return Fail("cannot write");
  }
  if (::fsync(file.fd()) != 0 && errno != EINVAL && errno != EROFS) return Fail("cannot write");
  return {};
}

std::string OutputFile::Replace() {
  const bool records = contents_ == Contents::kRecords;
  // The bulk goes to the medium before the swap, which then holds its lock for the rest only.
  if (::fsync(fd_) != 0) return Fail("cannot write");
  for (int round = 0;; ++round) {
    const SwapLock old_file(target_, records);
    if (old_file.error() != 0) {
      errno = old_file.error();
      return Fail("cannot write");
    }
    StopForTest("swap");
    if (std::string error = CarryOver(old_file.fd(), old_file.file()); !error.empty()) {
      return error;
    }
    if (carried_records_ > 0 && ::fsync(fd_) != 0) return Fail("cannot write");
    const SignalsHeld held;
    // Where the name named no file, one a story was appended to since would be replaced
    // unseen; then it is locked and carried over from too.
    const bool replace = old_file.fd() >= 0 || !records || round + 1 >= kSwapRounds;
    if (RenameOver(temp_, target_, replace) != 0) {
      if (errno == EEXIST) continue;
      return Fail("cannot write");
    }
    g_temporary_name = nullptr;
    committed_ = true;
    const int fd = fd_;
    fd_ = -1;
    ::close(fd);
    return {};
  }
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
