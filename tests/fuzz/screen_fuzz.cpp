// Arbitrary print operations on the screen model, then the frame the renderer sends for them:
// nothing may crash, the print position stays on the screen, and no byte of the model ever
// leaves as a control byte of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame_check.h"
#include "runtime/program_end.h"
#include "runtime/text_screen.h"
#include "terminal/renderer.h"

using fnissare::PrintWay;
using fnissare::TextScreen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TextScreen screen;
  // The first two bytes pick a terminal of 10 to 39 rows and 40 to 119 columns, so frames are also
  // built for sizes other than the model's. An empty input gets 10 + 15 by 40 + 40, that is 25 by
  // 80.
  const int rows = 10 + (size > 0 ? data[0] % 30 : 15);
  const int cols = 40 + (size > 1 ? data[1] % 80 : 40);
  fnissare::Renderer renderer(-1, fnissare::ColorMode::kAnsi16, rows, cols);
  screen.Observe(renderer);
  size_t i = 2;
  // Gives 0 once the input is used up, so a last operation that lacks its arguments still runs.
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    const uint8_t op = next();
    const uint8_t arg = next();
    try {
      switch (op % 12) {
        case 0:
          screen.PutChar(arg);
          break;
        case 1:
          screen.PutChar(arg, PrintWay::kEcho);
          break;
        case 2: {
          const size_t length = std::min<size_t>(arg, size - i);
          screen.PrintText(std::string_view(reinterpret_cast<const char*>(data + i), length),
                           next() & 1);
          i += length;
          break;
        }
        case 3:
          // The cast brings in negative columns: 200 becomes -56.
          screen.TabTo(static_cast<int8_t>(arg));
          break;
        case 4:
          // Rows 0 to 26 and columns 0 to 81 reach one step past each edge.
          screen.MoveCursor(arg % 27, next() % 82);
          break;  // out of range fails
        case 5:
          screen.SetColors(arg % 33, next() % 17);
          break;
        case 6:
          screen.SetColors(std::nullopt, arg % 17);
          break;
        case 7:
          screen.ClearScreen();
          break;
        case 8:
          screen.NewLine();
          break;
        case 9:
          screen.PutText(std::string(arg % 100, static_cast<char>(next())), PrintWay::kReport);
          break;
        case 10:
          screen.NewLine(PrintWay::kReport);
          break;
        case 11:
          fnissare::fuzz::CheckFrame(renderer.BuildFrame(screen.image(), {arg % 2 == 0, {}}));
          break;
      }
    } catch (const fnissare::ProgramEnd& end) {
      // An operation may refuse its arguments, but only as an illegal function call. The loop then
      // goes on with the same screen, so a refused call must leave it usable.
      if (end.reason != fnissare::EndReason::kFailure ||
          end.number != fnissare::kIllegalFunctionCall) {
        std::abort();
      }
    }
    // kWrapPending, not kCols, is the limit, because the column may rest past the last cell until
    // the next character.
    if (screen.row() < 1 || screen.row() > fnissare::kRows || screen.col() < 1 ||
        screen.col() > fnissare::kWrapPending) {
      std::abort();
    }
  }
  // Covers what was printed since the last case 11, and the untouched screen of an empty input.
  fnissare::fuzz::CheckFrame(renderer.BuildFrame(screen.image(), {}));
  return 0;
}
