// The program with no terminal at all: standard input from a file or a pipe, standard output
// and standard error collected.
#pragma once

#include <chrono>
#include <string>

#include "child_process.h"

namespace fnissare::e2e {

enum class Channel { kFile, kPipe };

struct RedirectedOptions {
  ChildCommand child;
  std::string input;  // everything standard input holds; its end follows
  Channel input_channel = Channel::kFile;
  Channel output_channel = Channel::kPipe;
  std::chrono::milliseconds timeout = kExitTimeout;
};

struct RedirectedResult {
  ExitStatus status;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs the child to its end; kills its process group after the timeout. The child has no
// controlling terminal, so it cannot reach the test's own.
RedirectedResult RunRedirected(const RedirectedOptions& options);

}  // namespace fnissare::e2e
