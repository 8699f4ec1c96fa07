#include "runtime/number_answer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace fnissare {

void PrintTo(AnswerVerdict verdict, std::ostream* out) {
  constexpr const char* kNames[] = {"accepted", "redo from start", "overflow", "type mismatch"};
  *out << kNames[static_cast<int>(verdict)];
}

namespace {

constexpr AnswerVerdict kOk = AnswerVerdict::kAccepted;
constexpr AnswerVerdict kRedo = AnswerVerdict::kRedoFromStart;
constexpr AnswerVerdict kOverflow = AnswerVerdict::kOverflow;
constexpr AnswerVerdict kMismatch = AnswerVerdict::kTypeMismatch;

// Every answer is also judged with blanks around it, which must never change the verdict.
TEST(NumberAnswerTest, JudgesEachAnswer) {
  struct Case {
    std::string typed;
    AnswerVerdict verdict;
  };
  const Case cases[] = {
      // Nothing, or blanks only.
      {"", kOk},
      {" ", kOk},
      {std::string(255, ' '), kOk},

      // Plain decimals, signs, the point; blanks anywhere, also between digit groups.
      {"0", kOk},
      {"42", kOk},
      {"1 000", kOk},
      {" 1 2 3 . 4 5 ", kOk},
      {"+7", kOk},
      {"-7", kOk},
      {"- 7", kOk},
      {"+", kOk},
      {"-", kOk},
      {".", kOk},
      {"-.", kOk},
      {"5.", kOk},
      {".5", kOk},
      {"1.2.3", kRedo},
      {"1 . 2 .", kRedo},
      {"..", kRedo},
      {"+-1", kRedo},
      {"--1", kRedo},
      {"1-", kRedo},
      {"1 +", kRedo},

      // Exponents: E or D in either case, optional sign and digits, blanks anywhere.
      {"1E5", kOk},
      {"1e5", kOk},
      {"1D5", kOk},
      {"1d-5", kOk},
      {"2.5E+3", kOk},
      {"1 E - 1 0", kOk},
      {"1E3 5", kOk},
      {"1E3 9", kOverflow},
      {"1E", kOk},
      {"1E+", kOk},
      {"1E-", kOk},
      {"E", kOk},
      {"d", kOk},
      {"E5", kOk},
      {"-.E-7", kOk},
      {"1E+-5", kRedo},
      {"1E5E5", kRedo},
      {"1E5.5", kRedo},
      {"1EE", kRedo},
      {".E.", kRedo},

      // Letters, punctuation, a second number after the suffix.
      {"abc", kRedo},
      {"ja", kRedo},
      {"1a", kRedo},
      {"x1", kRedo},
      {"de", kRedo},
      {"1,2", kRedo},
      {",", kRedo},
      {"\"1\"", kRedo},
      {"1\"", kRedo},
      {"1;", kRedo},
      {"(1)", kRedo},
      {"1!2", kRedo},
      {"1% 2", kRedo},
      {"1!!", kRedo},
      {"1%!", kRedo},
      {"5&H1", kRedo},

      // Bytes that are no characters of a number: controls, the 0 byte, code page 437 letters.
      {"\t1", kRedo},
      {"1\r", kRedo},
      {std::string("1\0", 2), kRedo},
      {std::string("\0", 1), kRedo},
      {"\x1B", kRedo},
      {"\x7F", kRedo},
      {"1\x84", kRedo},
      {"\x94", kRedo},
      {"\xFF", kRedo},
      {"\xEE", kRedo},

      // Suffixes ! and # carry no condition; blanks may stand before a decimal's suffix.
      {"1!", kOk},
      {"1.5#", kOk},
      {"1E5!", kOk},
      {"7 #", kOk},
      {"-!", kOk},
      {"!", kOk},
      {"#", kOk},

      // % wants a whole number within -32768..32767 written without point or exponent.
      {"32767%", kOk},
      {"-32768%", kOk},
      {"32 767 %", kOk},
      {"0000000000000032767%", kOk},
      {"-0%", kOk},
      {"%", kOk},
      {"-%", kOk},
      {"32768%", kMismatch},
      {"-32769%", kMismatch},
      {"40000%", kMismatch},
      {"99999999999%", kMismatch},
      {"18446744073709551616%", kMismatch},
      {"1.%", kMismatch},
      {"1.0%", kMismatch},
      {".%", kMismatch},
      {"1E2%", kMismatch},
      {"1E%", kMismatch},
      {"E%", kMismatch},

      // & wants the same within the signed 32-bit range.
      {"2147483647&", kOk},
      {"-2147483648&", kOk},
      {"40000&", kOk},
      {"-&", kOk},
      {"2147483648&", kMismatch},
      {"-2147483649&", kMismatch},
      {"10000000000&", kMismatch},
      {"-18446744073709551617&", kMismatch},
      {"1.5&", kMismatch},
      {"1D3&", kMismatch},

      // Hexadecimal and octal forms, letters in either case.
      {"&H1F", kOk},
      {"&hff", kOk},
      {"&HaBcD", kOk},
      {"&O17", kOk},
      {"&o777", kOk},
      {"&17", kOk},
      {"  &H10  ", kOk},
      {"&H", kOk},
      {"&O", kOk},
      {"&", kOk},
      {"&H1E", kOk},
      {"&H1E+5", kRedo},
      {"&HG", kRedo},
      {"&H1G", kRedo},
      {"&O8", kRedo},
      {"&9", kRedo},
      {"&18", kRedo},
      {"&O1.5", kRedo},
      {"&H1.", kRedo},
      {"&H1 2", kRedo},
      {"&O1E2", kRedo},
      {"&X1", kRedo},
      {"-&H1", kRedo},
      {"+&O1", kRedo},
      {"1&H1", kRedo},
      {"&H1,", kRedo},

      // No blank inside the form, up to and with its suffix; blanks after it are fine.
      {"& H1", kRedo},
      {"&H 1", kRedo},
      {"&H1 %", kRedo},
      {"&17 !", kRedo},
      {"&H1% ", kOk},
      {"&H1 ", kOk},

      // Forms hold up to 32 bits, leading zeros not counted; more bits are an overflow.
      {"&HFFFFFFFF", kOk},
      {"&H0000000000FFFFFFFF", kOk},
      {"&O37777777777", kOk},
      {"&37777777777", kOk},
      {"&H100000000", kOverflow},
      {"&O40000000000", kOverflow},
      {"&" + std::string(300, '7'), kOverflow},
      {"&H" + std::string(300, 'F') + "x", kRedo},

      // Suffixes on the forms: the digits are a bit pattern, 16 bits for % and 32 for &.
      {"&H1!", kOk},
      {"&H1#", kOk},
      {"&H7FFF%", kOk},
      {"&HFFFF%", kOk},
      {"&O177777%", kOk},
      {"&H10000%", kMismatch},
      {"&O200000%", kMismatch},
      {"&HFFFFFFFF&", kOk},
      {"&H%", kOk},
      {"&&", kOk},
      {"&H100000000&", kOverflow},
      {"&H100000000%", kOverflow},
      {"&H1%%", kRedo},

      // Single precision: up to the largest single, or anything that rounds down to it.
      {"1E38", kOk},
      {"-3.4E38", kOk},
      {"340282346638528859811704183484516925440", kOk},
      {"3.4028235E+38", kOk},
      {"3.40282356779733661637539395458142568447E38", kOk},
      {"340282356779733661637539395458142568447.999999", kOk},
      {"3.4028235677973366E38", kOk},
      {"3.40282356779733661637539395458142568448E38", kOverflow},
      {"-340282356779733661637539395458142568448", kOverflow},
      {"3402823567797336616375393954581425684480E-1", kOverflow},
      {"3.40282356779733661637539395458142568448000001E38", kOverflow},
      {"3.4028236E38", kOverflow},
      {"0.34028236E39", kOverflow},
      {"1E39", kOverflow},
      {"1D39", kOverflow},
      {"1E39!", kOverflow},
      {"1E39#", kOverflow},
      {"1 E 3 9", kOverflow},
      {"0.0001E43", kOverflow},
      {"0.0001E42", kOk},
      {"1" + std::string(38, '0'), kOk},
      {"1" + std::string(39, '0'), kOverflow},
      {std::string(40, '9'), kOverflow},
      {"." + std::string(40, '9') + "E39", kOverflow},
      {"." + std::string(40, '9') + "E38", kOk},
      {std::string(1000, '7'), kOverflow},
      {std::string(1000, '7') + "E-970", kOk},
      {std::string(1000, '7') + "E-960", kOverflow},
      {"0." + std::string(1000, '0') + "1E1040", kOverflow},
      {"0." + std::string(1000, '0') + "1E1039", kOk},
      {"1E999999999", kOverflow},
      {"1E99999999999999999999999999999", kOverflow},
      {"1E-999999999", kOk},
      {"1E-99999999999999999999999999999", kOk},
      {"0E999999999", kOk},
      {"E999999999", kOk},
      {std::string(1000, '0') + "E999999999", kOk},

      // Too large and the wrong type: the overflow is told; junk after it wins over both.
      {std::string(40, '9') + "%", kOverflow},
      {"1E40&", kOverflow},
      {std::string(40, '9') + "x", kRedo},
      {"1E40,", kRedo},
      {"40000%x", kRedo},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberAnswer(c.typed), c.verdict) << '"' << c.typed << '"';
    EXPECT_EQ(NumberAnswer("  " + c.typed + "   "), c.verdict)
        << "blanks around \"" << c.typed << '"';
  }
}

}  // namespace
}  // namespace fnissare
