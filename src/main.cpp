// Opens the real console, runs the program, and turns every end into exit status 0.
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "flow/command_line.h"
#include "flow/installed_stories.h"
#include "flow/menus.h"
#include "flow/plain_output.h"
#include "runtime/console.h"
#include "runtime/text_screen.h"
#include "streams/standard_streams.h"
#include "terminal/charset.h"
#include "terminal/keyboard.h"
#include "terminal/renderer.h"
#include "terminal/stream_sink.h"
#include "terminal/terminal.h"
#include "terminal/terminfo.h"
#include "text/cp437.h"

namespace {

using namespace fnissare;

// Runs the screens; `folder_chosen` says whether the command line named the folder to play in.
int Run(bool folder_chosen) {
  // A closed pipe or a file-size limit is a failed write, reported like any other, not a kill.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // The locale gives the terminal's character set: what it shows and what its keys send.
  std::setlocale(LC_ALL, "");
  const Charset charset = Charset::FromLocale();
  const bool input_is_terminal = IsTerminal(STDIN_FILENO);
  const bool output_is_terminal = IsTerminal(STDOUT_FILENO);

  TextScreen screen;
  std::unique_ptr<Display> display;
  // A terminal that cannot place its cursor has no caps and gets the plain stream.
  const std::optional<TerminalCaps> caps =
      output_is_terminal ? ReadTerminalCaps(std::getenv("TERM"), std::getenv("COLORTERM"))
                         : std::nullopt;
  if (caps) {
    const TerminalSize size = QueryTerminalSize(STDOUT_FILENO);
    display = std::make_unique<Renderer>(STDOUT_FILENO, *caps, size.rows, size.cols, charset);
  } else {
    display = std::make_unique<StreamSink>(STDOUT_FILENO, output_is_terminal ? &charset : nullptr);
  }

  // Raw mode on the terminal we read keys from; without one, on the terminal we draw on.
  const int tty_fd = input_is_terminal ? STDIN_FILENO : STDOUT_FILENO;
  std::unique_ptr<RawTerminal> raw;
  if (input_is_terminal || output_is_terminal)
    raw = std::make_unique<RawTerminal>(tty_fd, STDOUT_FILENO, caps ? caps->HandBack() : "");

  std::unique_ptr<KeySource> keys;
  if (input_is_terminal) {
    keys = std::make_unique<TerminalKeys>(STDIN_FILENO, charset);
  } else {
    keys = std::make_unique<ByteKeys>(STDIN_FILENO);
  }
  Console console(screen, *keys, *display, input_is_terminal, output_is_terminal);

  try {
    RunProgram(console);
  } catch (...) {
    // Even an end that is not one of ours hands the terminal back.
  }
  display->Restore(screen.image());
  if (raw) raw->Restore();
  // This line waits until the terminal is handed back, so it stays readable after the screens
  // are gone.
  if (!charset.missing().empty() && (input_is_terminal || output_is_terminal)) {
    Complain(STDERR_FILENO, charset, "teckenkodningen ",
             charset.missing() + charset.Text(" saknas; skärmen visar bara ASCII"_cp437));
  }
  // A user who started the program where no story is (the home folder after a fresh install,
  // say) is told where the installed ones are. Whoever named a folder chose it.
  if (!folder_chosen && NoStoryHere()) {
    SayWhereTheStoriesAre(STDERR_FILENO, charset);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // This runs before anything opens a descriptor, so a closed output cannot make a story file
  // descriptor 1.
  const fnissare::ClosedStreams closed = fnissare::OpenClosedStandardStreams();
  try {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const fnissare::CommandLine command = fnissare::ParseCommandLine(args);
    if (const std::optional<int> status = RunCommandLine(command, closed)) return *status;
    return Run(!command.folders.empty());
  } catch (...) {
    return 0;
  }
}
