/*
 * Checks what a StreamSink makes of printing on a TextScreen: plain bytes as they are, line breaks
 * as CR LF, and control bytes that could act on a terminal as '?'. The screen reports to the sink
 * once Observe has joined them, the sink gathers bytes that pending() shows, and Present and
 * Restore send them to its file descriptor, as the console's waits may do. Some tests read
 * pending() alone; others catch the written bytes in a pipe or a temporary file, up to a whole
 * program run.
 */
#include "terminal/stream_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "flow/menus.h"
#include "runtime/console.h"
#include "runtime/text_screen.h"
#include "terminal/keyboard.h"
#include "test_console.h"

namespace fnissare {
namespace {

struct StreamCase {
  const char* name;
  std::function<void(TextScreen&)> act;
  std::string stream;
};

TEST(StreamSinkTest, PrintedBytesAsTheyAreLineBreaksAsCrLf) {
  const std::string a80(80, 'a');
  const StreamCase cases[] = {
      {"a text with newline", [](TextScreen& s) { s.PrintText("abc", true); }, "abc\r\n"},
      {"a text without newline", [](TextScreen& s) { s.PrintText("abc", false); }, "abc"},
      {"bytes 10 and 13 in a text", [](TextScreen& s) { s.PrintText("a\nb\rc", false); },
       "a\r\nb\r\nc"},
      {"NewLine and PutChar",
       [](TextScreen& s) {
         // Three ways to the same break: NewLine, byte 13 and byte 10 give CR LF each.
         s.PutChar('x');
         s.NewLine();
         s.PutChar(13);
         s.PutChar(10);
       },
       "x\r\n\r\n\r\n"},
      {"a full row with newline: one line break", [&](TextScreen& s) { s.PrintText(a80, true); },
       a80 + "\r\n"},
      {"the wrap after column 80 writes nothing",
       [&](TextScreen& s) { s.PrintText(a80 + "bc", false); }, a80 + "bc"},
      {"a 240-byte line is one run of bytes",
       [](TextScreen& s) { s.PrintText(std::string(240, 'q'), true); },
       std::string(240, 'q') + "\r\n"},
      {"the fit rule breaks the line",
       [](TextScreen& s) {
         s.PrintText(std::string(75, '-'), false);
         // 75 and 7 columns make 82, more than 80, so the text moves down whole and the stream
         // gets a real break. A text that starts in column 1 and runs past 80 only wraps, with no
         // break written.
         s.PrintText("1234567", false);
       },
       std::string(75, '-') + "\r\n1234567"},
      {"a full row then a text: the fit rule's break",
       [&](TextScreen& s) {
         s.PrintText(a80, false);
         s.PrintText("next", false);
       },
       a80 + "\r\nnext"},
      {"an empty text with newline after a full row: one break",
       [&](TextScreen& s) {
         s.PrintText(a80, false);
         s.PrintText("", true);
       },
       a80 + "\r\n"},
      {"TabTo writes blanks",
       [](TextScreen& s) {
         s.PrintText("ab", false);
         // The cursor is in column 3, so three blanks take it to column 6.
         s.TabTo(6);
         s.PrintText("c", false);
       },
       "ab   c"},
      {"TabTo behind the cursor breaks the line",
       [](TextScreen& s) {
         s.PrintText("abcdef", false);
         // The cursor is in column 7 and cannot go back on a stream, so a new line starts and two
         // blanks lead to column 3.
         s.TabTo(3);
       },
       "abcdef\r\n  "},
      {"the tab byte as it is", [](TextScreen& s) { s.PrintText("a\tb", false); }, "a\tb"},
      // Only the bell of the control bytes passes; the others could act on a terminal that
      // reads the stream.
      {"bell as it is, other control bytes as '?'",
       [](TextScreen& s) { s.PrintText("\a\x0B\x0C\x1C\x1D\x1E\x1F", false); }, "\a??????"},
      {"control glyph bytes as '?', the others as they are",
       [](TextScreen& s) {
         // The length is given because a zero byte stands in the middle and would end the string.
         s.PrintText(std::string("\x01\x1B\x7F\x86\xEE\xFF\0\x80 ~", 10), false);
       },
       "???\x86\xEE\xFF?\x80 ~"},
      {"a stored escape sequence cannot reach the terminal",
       [](TextScreen& s) { s.PrintText("\x1b]52;c;aGk=\a\x1b[6n", false); }, "?]52;c;aGk=\a?[6n"},
      {"typed control bytes go as '?', line feed and return as they are",
       [](TextScreen& s) { s.Entered(std::string("\x00\x08\x0A\x0D\x1B\x7F\x41", 7)); },
       "??\n\r??A"},
      {"a line entry's echo is not the stream's: only the line it ends with",
       [](TextScreen& s) {
         // The draft is on the screen only: the stream gets the line once, when Entered reports
         // it.
         s.PutText("draft", PrintWay::kEcho);
         s.Entered("line");
       },
       "line"},
      {"every byte below 32, and 127, in a typed line",
       [](TextScreen& s) {
         std::string line;
         for (int byte = 0; byte < 32; ++byte) line += static_cast<char>(byte);
         // Entered lets 7, 9, 10 and 13 through unchanged, where printed text turns 10 and 13 into
         // CR LF; the other 28 control bytes and 127 become '?'.
         s.Entered(line + "\x7F");
       },
       "???????\a?\t\n??\r??????????????????"
       "?"},
      {"colours, clears and cursor moves write nothing",
       [](TextScreen& s) {
         s.SetColors(15, 4);
         s.ClearScreen();
         s.ToggleKeyLabels();
         s.ClearScreen();
         s.MoveCursor(24, 70);
         s.SetColors(std::nullopt, 1);
       },
       ""},
      {"the report's line breaks and text",
       [](TextScreen& s) {
         s.NewLine(PrintWay::kReport);
         s.PutText("Disk full", PrintWay::kReport);
         s.NewLine(PrintWay::kReport);
       },
       "\r\nDisk full\r\n"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s;
    StreamSink sink(-1);
    // Has to come before act, as the sink learns of printing only while it observes. Nothing is
    // sent here, so -1 will do for a descriptor.
    s.Observe(sink);
    c.act(s);
    EXPECT_EQ(sink.pending(), c.stream);
  }
}

// Everything a Present sends, caught in a pipe.
std::string Drain(int fd) {
  std::string out;
  char buffer[4096];
  // Reads up to the end of the pipe, which comes only when every write end is closed, so callers
  // close fds[1] first. They also write all before they read, so the output has to fit in the
  // pipe's buffer.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  return out;
}

// Runs of plain glyphs reach the stream in one piece, each byte as it would alone.
TEST(StreamSinkTest, AGlyphRunIsItsBytesOneByOne) {
  std::string plain;
  for (int b = 32; b < 256; ++b) {
    if (b != 127) plain += static_cast<char>(b);
  }
  for (const std::string& run : {plain, std::string("plain text \x84\x94\xff")}) {
    StreamSink whole(-1);
    StreamSink single(-1);
    whole.OnPrinted(run);
    for (const char b : run) single.OnPrinted(std::string_view(&b, 1));
    EXPECT_EQ(whole.pending(), single.pending());
  }
}

// With redirected input whose next key has already arrived nobody waits on the stream: it
// goes out in pieces of 16 KiB, and whole before a wait that may block and at the end.
TEST(StreamSinkTest, WaitsWithAKeyAlreadyThereHoldTheStream) {
  // A file keeps whatever is written until the test reads it, however much.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  off_t read_to = 0;
  const auto written = [&] {
    std::string bytes(1 << 20, '\0');
    // pread leaves the file's own position alone; the sink's next write goes on from there, and
    // read_to makes each call give only what is new.
    const ssize_t n = pread(fileno(file), bytes.data(), bytes.size(), read_to);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    read_to += static_cast<off_t>(bytes.size());
    return bytes;
  };
  TextScreen s;
  StreamSink sink(fileno(file));
  s.Observe(sink);
  ScriptedKeys keys(testing::CharKeys("abc"), true);
  Console console(s, keys, sink, false, false);
  s.PrintText("one", true);
  ASSERT_TRUE(console.WaitKey());
  EXPECT_EQ(written(), "");
  const std::string big(16 * 1024, 'x');
  s.PrintText(big, true);
  ASSERT_TRUE(console.WaitKey());
  // Now 16391 bytes are held, 5 and 16386, which is past 16 KiB, so this wait sends them whole
  // though a key is there.
  EXPECT_EQ(written(), "one\r\n" + big + "\r\n");
  s.PrintText("two", true);
  ASSERT_TRUE(console.WaitKey());  // the last key: the wait after it would block
  s.PrintText("three", false);
  // No key is left, so the unfinished line goes out before the wait.
  EXPECT_FALSE(console.WaitKey());
  EXPECT_EQ(written(), "two\r\nthree");
  std::fclose(file);
}

// A terminal is shown every frame all the same, one a key.
TEST(StreamSinkTest, ATerminalIsNotHeldBack) {
  testing::TestConsole t(testing::CharKeys("abc"), true);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.console.WaitKey());
  EXPECT_EQ(t.display.frames, 3);
}

TEST(StreamSinkTest, PresentSendsWhatWasPrintedOnce) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TextScreen s;
  {
    StreamSink sink(fds[1]);
    s.Observe(sink);
    s.PrintText("one", true);
    s.PutChar(7);
    sink.Present(s.image(), {});
    EXPECT_EQ(sink.pending(), "") << "the bell went out in the stream";
    // Nothing new was printed, so this adds no bytes, and a cursor to show adds none either.
    sink.Present(s.image(), CursorView{true, CursorShape::kBlock});
    s.PrintText("two", false);
    sink.Restore(s.image());
    // The screen outlives the sink, so it must let go of it before the sink's scope ends.
    s.StopObserving(sink);
  }
  close(fds[1]);
  EXPECT_EQ(Drain(fds[0]), "one\r\n\atwo");
  close(fds[0]);
}

TEST(StreamSinkTest, AWholeRunHasNoEscapeSequences) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TextScreen s;
  ScriptedKeys keys(testing::CharKeys("6x0a0"), true);
  StreamSink sink(fds[1]);
  s.Observe(sink);
  Console console(s, keys, sink, false, false);
  const ProgramEnd end = RunProgram(console);
  sink.Restore(s.image());
  close(fds[1]);
  const std::string out = Drain(fds[0]);
  close(fds[0]);
  EXPECT_EQ(end.reason, EndReason::kNone);
  EXPECT_EQ(keys.left(), 0u);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  // The reading menu as lines of bytes, the prompt without a break.
  std::string menu = "| Programmet FNISSARE version 2.55 | Av Gycklarkonungen" +
                     std::string(24, ' ') + "|\r\n" + std::string(80, '\xEE') +
                     "\r\n MENY f\x94r att l\x84sa historier\r\n " + std::string(27, '\xEE') +
                     "\r\n V\x84lj mellan:\r\n\r\n\r\n";
  EXPECT_NE(out.find(menu), std::string::npos);
  EXPECT_NE(out.find("\r\n 0 - SLUUUUUUUT!!!!\r\n\r\n\r\n Sl\x86 in ditt VAL..."),
            std::string::npos);
  // The farewell's text comes last: its clear writes nothing.
  const std::string farewell = "V \x8E L K O M M E N   \x8F T E R !\r\n";
  // A shorter output would make the subtraction below wrap round and substr throw.
  ASSERT_GE(out.size(), farewell.size());
  EXPECT_EQ(out.substr(out.size() - farewell.size()), farewell);
}

}  // namespace
}  // namespace fnissare
