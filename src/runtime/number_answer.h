// The check of an answer typed at a press-RETURN prompt: empty, or one number.
#pragma once

#include <string_view>

namespace fnissare {

enum class AnswerVerdict {
  kAccepted,
  kRedoFromStart,  // "Redo from start" alone: not a number, or something follows it
  kOverflow,       // "Overflow", then "Redo from start"
  kTypeMismatch,   // "Type mismatch", then "Redo from start"
};

// Judges a typed answer at a press-RETURN prompt; the value itself is thrown away.
// Runs in time linear in the length of `typed`, whatever its bytes.
AnswerVerdict NumberAnswer(std::string_view typed);

}  // namespace fnissare
