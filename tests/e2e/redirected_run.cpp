/*
 * Feeds a child its input through a file or a pipe while gathering its output and errors in one
 * poll loop, all against a single deadline. Every descriptor is made before the fork; the parent
 * then drops the child's ends, so that end of file can reach the loop. When the outputs it watches
 * have closed, the child is reaped, or killed once the deadline has passed. Output sent to a file
 * is read back last, after the child has ended.
 */
#include "redirected_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "unique_fd.h"

namespace fnissare::e2e {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Pipe MakePipe() {
  int fds[2];
  // The flag keeps these ends from leaking through exec. A child holding the write end of its own
  // input pipe would never see that input end. The copies dup2 makes at 0, 1 and 2 do not carry
  // the flag and stay open.
  if (pipe2(fds, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// An unlinked temporary file: a plain file for the child, gone when the test ends.
UniqueFd MakeTempFile() {
  char name[] = "/tmp/fnissare-e2e-io-XXXXXX";
  int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) ThrowErrno("mkostemp");
  unlink(name);
  return UniqueFd(fd);
}

void WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) ThrowErrno("write");
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

std::string ReadWholeFile(int fd) {
  std::string bytes;
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    // The child wrote through a duplicate that shares this file's offset, so the offset stands at
    // the end of the output. Reading at explicit positions starts from 0 regardless.
    ssize_t length = pread(fd, buffer, sizeof buffer, offset);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;
    bytes.append(buffer, static_cast<size_t>(length));
    offset += length;
  }
  return bytes;
}

}  // namespace

RedirectedResult RunRedirected(const RedirectedOptions& options) {
  // A child that ends before reading all its input must not take the test down with it.
  signal(SIGPIPE, SIG_IGN);
  UniqueFd child_in;
  UniqueFd feed;  // our end of an input pipe
  if (options.input_channel == Channel::kFile) {
    child_in = MakeTempFile();
    WriteAllTo(child_in.get(), options.input);
    // The child inherits the offset, which the write left at the end; without the rewind it would
    // read nothing.
    lseek(child_in.get(), 0, SEEK_SET);
  } else {
    Pipe in = MakePipe();
    child_in = std::move(in.read_end);
    feed = std::move(in.write_end);
    // POLLOUT promises only some room. A blocking write of a long input could stall here while the
    // child stalls on its own full output pipe, and neither would move.
    fcntl(feed.get(), F_SETFL, fcntl(feed.get(), F_GETFL) | O_NONBLOCK);
  }
  UniqueFd child_out;
  UniqueFd out_file;
  UniqueFd out_pipe;
  if (options.output_channel == Channel::kFile) {
    out_file = MakeTempFile();
    child_out = UniqueFd(dup(out_file.get()));
  } else {
    Pipe out = MakePipe();
    out_pipe = std::move(out.read_end);
    child_out = std::move(out.write_end);
  }
  Pipe err = MakePipe();

  PreparedExec exec(options.child);
  pid_t pid = fork();
  if (pid < 0) ThrowErrno("fork");
  if (pid == 0) {
    setsid();  // no controlling terminal
    dup2(child_in.get(), 0);
    dup2(child_out.get(), 1);
    dup2(err.write_end.get(), 2);
    exec.ExecInChild();
  }
  // Should anything below throw, the child must not outlive the test.
  struct Reaper {
    pid_t pid;
    bool reaped = false;
    ~Reaper() {
      if (!reaped) KillAndReap(pid);
    }
  } reaper{pid};
  // A pipe reports its end only when every write end is closed, so keeping these copies would hold
  // the loop until the deadline.
  child_in.Reset();
  child_out.Reset();
  err.write_end.Reset();

  RedirectedResult result;
  std::string_view pending = options.input;
  // With nothing to write, closing the pipe is what tells the child that its input has ended.
  if (feed && pending.empty()) feed.Reset();
  const auto deadline = Clock::now() + options.timeout;
  bool timed_out = false;
  while (out_pipe || err.read_end) {
    std::vector<pollfd> fds;
    if (feed) fds.push_back({feed.get(), POLLOUT, 0});
    if (out_pipe) fds.push_back({out_pipe.get(), POLLIN, 0});
    if (err.read_end) fds.push_back({err.read_end.get(), POLLIN, 0});
    // Rounded up, so that 0.4 ms left polls for 1 ms instead of counting as a timeout.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    int count = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) ThrowErrno("poll");
    for (const pollfd& ready : fds) {
      // A closed pipe may report POLLHUP without POLLIN, so whatever event comes leads to the
      // read, which then returns 0.
      if (ready.revents == 0) continue;
      if (ready.fd == feed.get()) {
        ssize_t written = write(feed.get(), pending.data(), pending.size());
        if (written > 0) pending.remove_prefix(static_cast<size_t>(written));
        // EPIPE: the child ended without reading it all, which is its own business.
        if (pending.empty() || (written < 0 && errno == EPIPE)) feed.Reset();
        continue;
      }
      UniqueFd& source = ready.fd == out_pipe.get() ? out_pipe : err.read_end;
      std::string& sink = ready.fd == out_pipe.get() ? result.output : result.errors;
      char buffer[65536];
      ssize_t length = read(source.get(), buffer, sizeof buffer);
      if (length > 0) {
        sink.append(buffer, static_cast<size_t>(length));
      } else if (length == 0 || errno != EINTR) {
        source.Reset();
      }
    }
  }
  if (timed_out) {
    result.status = KillAndReap(pid);
    result.status.timed_out = true;
  } else {
    // Both outputs are closed; the child may still be on its way out.
    std::optional<ExitStatus> status;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (Eventually([&] { return (status = TryReap(pid)).has_value(); },
                   std::max(left, std::chrono::milliseconds(0)))) {
      result.status = *status;
    } else {
      result.status = KillAndReap(pid);
      result.status.timed_out = true;
    }
  }
  // A reaped pid may be given to another process, which the guard must not kill.
  reaper.reaped = true;
  if (out_file) result.output = ReadWholeFile(out_file.get());
  return result;
}

}  // namespace fnissare::e2e
