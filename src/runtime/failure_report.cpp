/*
 * Writes the last lines of a run to the screen and shows them. A normal end only flushes what is
 * already there; a failure adds its message and address, and any other reason adds "*Break*". With
 * a terminal at both ends the key prompt follows, and its wait shows the frame itself; the last
 * flush then sends the new line after it.
 */
#include "runtime/failure_report.h"

#include <array>
#include <string>
#include <utility>

namespace fnissare {
namespace {

// The size must match the list: a larger one would add entries of number 0 with an empty message,
// which FailureMessage could then return.
constexpr std::array<std::pair<int, std::string_view>, 16> kFailureMessages = {{
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kOutOfMemory, "Out of memory"},
    {kTypeMismatch, "Type mismatch"},
    {kDeviceFault, "Device fault"},
    {kDeviceIoError, "Device I/O error"},
    {kDiskFull, "Disk full"},
    {kInputPastEnd, "Input past end of file"},
    {kBadRecordNumber, "Bad record number"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
}};

}  // namespace

std::string_view FailureMessage(int number) {
  for (const auto& [n, text] : kFailureMessages) {
    if (n == number) return text;
  }
  return "Unprintable error";
}

void FinishProgram(Console& console, const ProgramEnd& end) {
  TextScreen& screen = console.screen();
  if (end.reason == EndReason::kNone) {
    console.Flush();
    return;
  }
  if (end.reason == EndReason::kFailure) {
    screen.NewLine(PrintWay::kReport);
    std::string line(FailureMessage(end.number));
    line += " in module FNISSARE at address ";
    line += end.place.ToString();
    screen.PutText(line, PrintWay::kReport);
    screen.NewLine(PrintWay::kReport);
  } else {
    console.keys().DiscardTypeAhead();
    screen.PutText("*Break*", PrintWay::kReport);
  }
  if (console.both_terminal()) {
    screen.NewLine(PrintWay::kReport);
    screen.PutText("Hit any key to return to system", PrintWay::kReport);
    // Keys typed before the prompt showed do not answer it, so they are dropped. The frame with
    // the prompt goes out at once, and the first key typed after it ends the wait.
    console.keys().DiscardTypeAhead();
    // Returns on input or when the input has ended; both finish the program, so the result is not
    // looked at.
    console.WaitAnyInput();
    screen.NewLine(PrintWay::kReport);
  }
  console.Flush();
}

}  // namespace fnissare
