#include "runtime/number_answer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/digit.h"

namespace fnissare {
namespace {

// The smallest magnitude that no longer rounds to a finite single: halfway between the largest
// single and 2^128 (a tie, which rounds to the even 2^128). Written as 0.<digits> x 10^39, so a
// decimal answer is judged exactly, digit by digit, with no double rounding on the way.
constexpr std::string_view kOverflowDigits = "340282356779733661637539395458142568448";
constexpr int64_t kOverflowPlace = 39;

// The exponent is capped here, far above any place a line could reach, so the verdict is the
// same as with the full exponent and the sum below cannot overflow.
constexpr int64_t kExponentCap = 1'000'000'000'000'000;

constexpr int64_t kWordMin = -32768;
constexpr int64_t kWordMax = 32767;
constexpr int64_t kLongMin = -2147483648LL;
constexpr int64_t kLongMax = 2147483647LL;
constexpr uint64_t kWordPattern = 0xFFFF;
constexpr uint64_t kLongPattern = 0xFFFFFFFF;

bool IsSuffix(char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

bool IsExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

bool OnlyBlanksFrom(std::string_view typed, size_t pos) {
  return typed.find_first_not_of(' ', pos) == std::string_view::npos;
}

// Value of a hexadecimal or octal digit, or -1 when `c` is none in `base`.
int DigitValue(char c, int base) {
  int value = -1;
  if (IsDigit(c)) {
    value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  }
  return value < base ? value : -1;
}

// &H.., &O.. or &.. starting at the ampersand; nothing may stand between its parts.
AnswerVerdict PatternAnswer(std::string_view typed, size_t pos) {
  ++pos;
  int base = 8;
  if (pos < typed.size() && (typed[pos] == 'H' || typed[pos] == 'h')) {
    base = 16;
    ++pos;
  } else if (pos < typed.size() && (typed[pos] == 'O' || typed[pos] == 'o')) {
    ++pos;
  }
  uint64_t value = 0;
  bool too_big = false;
  for (int digit; pos < typed.size() && (digit = DigitValue(typed[pos], base)) >= 0; ++pos) {
    value = value * base + digit;
    if (value > kLongPattern) {
      too_big = true;
      value = kLongPattern;  // keeps the product small; the verdict is already fixed
    }
  }
  char suffix = 0;
  if (pos < typed.size() && IsSuffix(typed[pos])) suffix = typed[pos++];
  if (!OnlyBlanksFrom(typed, pos)) return AnswerVerdict::kRedoFromStart;
  if (too_big) return AnswerVerdict::kOverflow;
  // The digits are a bit pattern: up to 16 bits fit a word (&HFFFF is -1), any 32 a long.
  if (suffix == '%' && value > kWordPattern) return AnswerVerdict::kTypeMismatch;
  return AnswerVerdict::kAccepted;
}

// Reads a decimal answer with every blank skipped. The value is kept as its significant digits
// (enough of them to decide every verdict) and the place of the first one.
class DecimalReader {
 public:
  explicit DecimalReader(std::string_view typed) : typed_(typed) {}

  AnswerVerdict Judge() {
    const bool negative = Peek() == '-';
    if (negative || Peek() == '+') ++pos_;
    bool seen_point = false;
    for (;; ++pos_) {
      const char c = Peek();
      if (IsDigit(c)) {
        MantissaDigit(c, seen_point);
      } else if (c == '.' && !seen_point) {
        seen_point = true;
      } else {
        break;
      }
    }
    bool seen_exponent = false;
    int64_t exponent = 0;
    if (IsExponentLetter(Peek())) {
      seen_exponent = true;
      ++pos_;
      const bool exponent_negative = Peek() == '-';
      if (exponent_negative || Peek() == '+') ++pos_;
      for (; IsDigit(Peek()); ++pos_) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (typed_[pos_] - '0');
      }
      if (exponent_negative) exponent = -exponent;
    }
    char suffix = 0;
    if (IsSuffix(Peek())) suffix = typed_[pos_++];
    if (!AtEnd()) return AnswerVerdict::kRedoFromStart;

    if (Overflows(place_ + exponent)) return AnswerVerdict::kOverflow;
    if (suffix == '%' || suffix == '&') {
      if (seen_point || seen_exponent) return AnswerVerdict::kTypeMismatch;
      const int64_t low = suffix == '%' ? kWordMin : kLongMin;
      const int64_t high = suffix == '%' ? kWordMax : kLongMax;
      if (!WholeWithin(negative, low, high)) return AnswerVerdict::kTypeMismatch;
    }
    return AnswerVerdict::kAccepted;
  }

 private:
  // One digit more than the bound has: after 39 digits equal to it, any further digit decides.
  static constexpr size_t kKeptDigits = kOverflowDigits.size() + 1;

  // The next byte that is not a blank, moving over the blanks; 0 at the end of the line. A 0
  // byte inside the line stops every rule the same way and is then refused by AtEnd.
  char Peek() {
    while (pos_ < typed_.size() && typed_[pos_] == ' ') ++pos_;
    return pos_ < typed_.size() ? typed_[pos_] : 0;
  }

  bool AtEnd() {
    Peek();
    return pos_ == typed_.size();
  }

  void MantissaDigit(char c, bool after_point) {
    if (kept_size_ == 0 && c == '0') {
      if (after_point) --place_;  // a zero between the point and the first significant digit
      return;
    }
    if (!after_point) ++place_;
    if (kept_size_ < kKeptDigits) kept_[kept_size_++] = c;
  }

  // Whether 0.<kept digits> x 10^place lies at or beyond the overflow bound.
  bool Overflows(int64_t place) const {
    if (kept_size_ == 0 || place < kOverflowPlace) return false;
    if (place > kOverflowPlace) return true;
    for (size_t i = 0; i < kOverflowDigits.size(); ++i) {
      const char digit = i < kept_size_ ? kept_[i] : '0';
      if (digit != kOverflowDigits[i]) return digit > kOverflowDigits[i];
    }
    return true;  // equal to the bound, or more digits after it
  }

  // For an answer without point or exponent: whether its whole value lies in [low, high].
  bool WholeWithin(bool negative, int64_t low, int64_t high) const {
    if (place_ > 10) return false;  // more than ten digits cannot fit 32 bits
    int64_t magnitude = 0;
    for (size_t i = 0; i < kept_size_; ++i) magnitude = magnitude * 10 + (kept_[i] - '0');
    const int64_t value = negative ? -magnitude : magnitude;
    return value >= low && value <= high;
  }

  std::string_view typed_;
  size_t pos_ = 0;
  char kept_[kKeptDigits] = {};
  size_t kept_size_ = 0;
  int64_t place_ = 0;  // the value is 0.<all significant digits> x 10^place_
};

}  // namespace

AnswerVerdict NumberAnswer(std::string_view typed) {
  const size_t start = typed.find_first_not_of(' ');
  if (start == std::string_view::npos) return AnswerVerdict::kAccepted;
  if (typed[start] == '&') return PatternAnswer(typed, start);
  return DecimalReader(typed).Judge();
}

}  // namespace fnissare
