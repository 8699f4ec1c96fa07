#include "curses_peer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <stdexcept>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "terminal/pc_palette.h"
#include "text/cp437.h"

namespace fnissare::bench {
namespace {

// The terminal's colour number for a PC colour, as ours chooses it.
short CursesColor(int pc, ColorMode colours) {
  const PcColour& colour = kPcColours[pc];
  const bool indexed = colours == ColorMode::kAnsi256 && TakesIndexedColour(pc);
  return static_cast<short>(indexed ? colour.indexed : colour.ansi);
}
short PairOf(Attribute attr) {
  return static_cast<short>(1 + Foreground(attr) * 8 + Background(attr));
}

// Empties the pipe and tells how many bytes were in it.
size_t Drain(int fd) {
  size_t total = 0;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) return total;
    total += static_cast<size_t>(n);
  }
}

}  // namespace

CursesPeer::CursesPeer(ColorMode colours, Sink sink) {
  std::setlocale(LC_CTYPE, "C.UTF-8");  // ncursesw writes UTF-8 only under a UTF-8 locale
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  // A pipe is the cheapest sink that still counts: a frame fits in its buffer.
  std::array<int, 2> ends{-1, -1};
  if (sink == Sink::kDevNull) {
    out_ = std::fopen("/dev/null", "w");
  } else if (pipe(ends.data()) == 0) {
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    drain_fd_ = ends[0];
    out_ = fdopen(ends[1], "w");
  }
  in_ = std::fopen("/dev/null", "r");
  terminal_ = out_ && in_ ? newterm("xterm-256color", out_, in_) : nullptr;
  if (terminal_ == nullptr) throw std::runtime_error("ncurses cannot start an xterm-256color");
  set_term(terminal_);
  start_color();
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      init_pair(PairOf(MakeAttribute(fg, bg)), CursesColor(fg, colours), CursesColor(bg, colours));
    }
  }
  idlok(stdscr, TRUE);  // let it scroll and insert or delete lines where that is cheaper
  typeahead(-1);
  if (drain_fd_ >= 0) Drain(drain_fd_);  // the set-up is not part of any frame
}

CursesPeer::~CursesPeer() {
  set_term(terminal_);
  endwin();
  delscreen(terminal_);
  std::fclose(out_);
  std::fclose(in_);
  if (drain_fd_ >= 0) close(drain_fd_);
}

void CursesPeer::Forget() {
  set_term(terminal_);
  clearok(curscr, TRUE);
  cursor_visible_ = -1;
}

size_t CursesPeer::Show(const TextScreen& model, CursorView cursor) {
  set_term(terminal_);
  // Only the cells that changed, as a program that knows what it redraws would pass them.
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = model.At(r, c);
      Cell& drawn = drawn_[r - 1][c - 1];
      if (drawn_valid_ && drawn == cell) continue;
      drawn = cell;
      const wchar_t glyph[] = {static_cast<wchar_t>(Cp437Glyph(cell.ch)), 0};
      cchar_t shown;
      setcchar(&shown, glyph, Blinks(cell.attr) ? A_BLINK : A_NORMAL, PairOf(cell.attr), nullptr);
      mvwadd_wch(stdscr, r - 1, c - 1, &shown);  // the last cell reports ERR but is drawn
    }
  }
  if (cursor_visible_ != int{cursor.visible}) {
    curs_set(cursor.visible ? 1 : 0);
    cursor_visible_ = cursor.visible;
  }
  leaveok(stdscr, cursor.visible ? FALSE : TRUE);
  if (cursor.visible) wmove(stdscr, model.row() - 1, std::min(model.col(), kCols) - 1);
  wnoutrefresh(stdscr);
  doupdate();
  drawn_valid_ = true;
  std::fflush(out_);
  return drain_fd_ >= 0 ? Drain(drain_fd_) : 0;
}

}  // namespace fnissare::bench
