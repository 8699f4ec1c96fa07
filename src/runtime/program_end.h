// The one way the program ends: every end throws a ProgramEnd that the program's top level
// catches, so unwinding closes files and the terminal is handed back in one place.
#pragma once

#include <cstdint>
#include <string>
#if __has_include(<source_location>)
#include <source_location>
#endif

namespace fnissare {

// The file and line of a call, filled in by the compiler at the call site. Our own, because
// not every compiler we build with has std::source_location yet.
struct SourceSite {
  const char* file = "";
  unsigned line = 0;

  static constexpr SourceSite current(const char* file = __builtin_FILE(),
                                      unsigned line = __builtin_LINE()) noexcept {
    return SourceSite{file, line};
  }
};

// A fixed pair per call site: a number for the source file and the line.
struct FailurePlace {
  uint16_t unit = 0;
  uint16_t line = 0;

  static FailurePlace At(const SourceSite& where);
  std::string ToString() const;  // "XXXX:XXXX"
  friend bool operator==(const FailurePlace&, const FailurePlace&) = default;
};

enum class EndReason { kNone, kFailure, kBreak };

struct ProgramEnd {
  EndReason reason = EndReason::kNone;
  int number = 0;  // failure number, for kFailure
  FailurePlace place;
};

// Failure numbers in use.
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kDeviceFault = 25;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;

[[noreturn]] void ReportFailure(int number, SourceSite where = SourceSite::current());
#if defined(__cpp_lib_source_location)
[[noreturn]] inline void ReportFailure(int number, const std::source_location& where) {
  ReportFailure(number, SourceSite{where.file_name(), static_cast<unsigned>(where.line())});
}
#endif
[[noreturn]] void ReportFailureAt(int number, FailurePlace place);
[[noreturn]] void ReportBreak();
[[noreturn]] void EndProgram();

}  // namespace fnissare
