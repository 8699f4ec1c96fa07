/*
 * Feeds byte strings to a KeyDecoder one byte at a time and compares the keys that come out, in
 * order. All tests but two are tables run through RunComplete, which gives each row a fresh
 * decoder and demands that nothing is held after the last byte. The other two cover input that is
 * left held: one lets the wait run out with Timeout, one sends the missing bytes later. C, N and A
 * build the expected keys, and PrintTo names them when a comparison fails.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace fnissare {

// Readable failures: "Left+Ctrl" rather than a row of bytes.
void PrintTo(const Key& key, std::ostream* os) {
  // Looked up by the numeric value of KeyName, so the order here must follow the enum. A name
  // added to the enum needs its text at the same position and a larger count; with too few texts
  // the array still compiles and ends in null pointers.
  static constexpr std::array<const char*, 28> kNames = {
      "Char",   "Up",       "Down",     "Left",   "Right", "Home",   "End",
      "PageUp", "PageDown", "Insert",   "Delete", "F1",    "F2",     "F3",
      "F4",     "F5",       "F6",       "F7",     "F8",    "F9",     "F10",
      "F11",    "F12",      "ShiftTab", "Break",  "Alt",   "NoByte", "Unknown"};
  *os << kNames[static_cast<size_t>(key.name)];
  // The byte is widened to int because a uint8_t would be streamed as a raw character: C('a')
  // prints as Char(97).
  if (key.name == KeyName::kChar || key.name == KeyName::kAlt) *os << "(" << int{key.ch} << ")";
  if (key.name == KeyName::kNoByte) *os << "(U+" << std::hex << uint32_t{key.code_point} << ")";
  // Modifiers are separate bits, so a key may print several, as in Up+Shift+Ctrl.
  if (key.mods & kShift) *os << "+Shift";
  if (key.mods & kAltMod) *os << "+Alt";
  if (key.mods & kCtrl) *os << "+Ctrl";
}

namespace {

// Characters are given as bytes of code page 437, so å is written C(0x86).
constexpr Key C(uint8_t ch) { return Key::Char(ch); }
constexpr Key N(KeyName name, uint8_t mods = 0) { return Key::Named(name, mods); }
constexpr Key A(uint8_t ch) { return Key::Alt(ch); }
// Esc is expected as character 27, not as a named key.
constexpr Key kEsc = Key::Char(27);
constexpr Key kUnknown = Key::Named(KeyName::kUnknown);

// The bytes are a std::string so that a row can hold a zero byte, as the Ctrl-Space row does with
// std::string(1, '\0').
struct Case {
  const char* label;
  std::string bytes;
  std::vector<Key> keys;
};

// Leaves the decoder as the last byte left it and does not call Timeout, so the caller can still
// ask Pending() or let the wait run out. The cast gives bytes such as 0xC3 their value from 0 to
// 255 where char is signed.
std::vector<Key> FeedAll(KeyDecoder& decoder, const std::string& bytes) {
  std::vector<Key> keys;
  for (const char c : bytes) decoder.Feed(static_cast<uint8_t>(c), keys);
  return keys;
}

// Every case is complete: its keys come out without a timeout, and nothing stays held.
void RunComplete(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A new decoder for each row keeps bytes held by one case from changing the next.
    KeyDecoder decoder;
    EXPECT_EQ(FeedAll(decoder, c.bytes), c.keys) << c.label;
    // Checked besides the keys, because a decoder that still held a byte here would delay or
    // change the next key typed.
    EXPECT_FALSE(decoder.Pending()) << c.label;
  }
}

// Both 0x7F and 0x08 give 8, while 10 and 13 stay apart so that Ctrl-Enter is not taken for Enter.
// Byte 0 still gives a key, the unknown one, rather than character 0.
TEST(KeyDecoderTest, SingleBytesAreCharacters) {
  RunComplete({
      {"letters and digits", "aZ5", {C('a'), C('Z'), C('5')}},
      {"punctuation and blank", " ~-=", {C(' '), C('~'), C('-'), C('=')}},
      {"Enter", "\r", {C(13)}},
      {"Ctrl-J and Ctrl-Enter stay 10", "\n", {C(10)}},
      {"Tab", "\t", {C(9)}},
      {"Ctrl-letters", "\x01\x03\x13\x1a", {C(1), C(3), C(19), C(26)}},
      {"Ctrl-\\ Ctrl-] Ctrl-^ Ctrl-_", "\x1c\x1d\x1e\x1f", {C(28), C(29), C(30), C(31)}},
      {"Backspace as DEL", "\x7f", {C(8)}},
      {"Backspace as Ctrl-H", "\x08", {C(8)}},
      {"Ctrl-Space has no character", std::string(1, '\0'), {kUnknown}},
  });
}

// The bytes go through the code point to the code page: C3 A5 is U+00E5, which is 0x86. Characters
// 1 and 127 can be reached only as UTF-8 here, since the raw bytes mean Ctrl-A and Backspace: E2
// 8C 82 gives 127, but a plain 0x7F gives 8.
TEST(KeyDecoderTest, Utf8BecomesCodePage437) {
  RunComplete({
      {"å ä ö", "\xC3\xA5\xC3\xA4\xC3\xB6", {C(0x86), C(0x84), C(0x94)}},
      {"Å Ä Ö", "\xC3\x85\xC3\x84\xC3\x96", {C(0x8F), C(0x8E), C(0x99)}},
      {"é", "\xC3\xA9", {C(0x82)}},
      {"☺ is byte 1", "\xE2\x98\xBA", {C(1)}},
      {"⌂ is byte 127, not Backspace", "\xE2\x8C\x82", {C(127)}},
      {"no-break space is 255", "\xC2\xA0", {C(255)}},
      {"box corner", "\xE2\x95\x94", {C(0xC9)}},
      {"mixed with ASCII", "h\xC3\xA4j", {C('h'), C(0x84), C('j')}},
  });
}

// ² alone goes without a trace; every other such key still arrives, to be refused aloud or typed
// as a look-alike.
TEST(KeyDecoderTest, CharactersWithoutAUsableByteAreMarked) {
  // NoByte carries the code point along. §, ♥, ♪ and ← do have bytes (21, 3, 13 and 27), but those
  // would act as commands, so the unknown key comes instead. The literal is split before "b"
  // because a hex escape takes in every hex digit that follows it.
  RunComplete({
      {"² is dropped", "\xC2\xB2", {}},
      {"euro sign has no byte",
       "a\xE2\x82\xAC"
       "b",
       {C('a'), Key::NoByte(0x20AC), C('b')}},
      {"š has no byte", "\xC5\xA1", {Key::NoByte(0x161)}},
      {"a four-byte emoji", "\xF0\x9F\x98\x80", {Key::NoByte(0x1F600)}},
      {"§ would be Ctrl-U and erase the line", "\xC2\xA7", {kUnknown}},
      {"♥ would be Ctrl-C and end the program", "\xE2\x99\xA5", {kUnknown}},
      {"♪ would be Enter", "\xE2\x99\xAA", {kUnknown}},
      {"← would be Esc", "\xE2\x86\x90", {kUnknown}},
      {"Alt with š", "\x1b\xC5\xA1", {kUnknown}},
  });
}

// Broken bytes vanish, but the byte that cuts a character short is read afresh: in C3 C3 A5 the
// second C3 begins å, and in C3 03 Ctrl-C gets through. Forms of the right length but a forbidden
// value go too: C0 80 would be U+0000, ED A0 80 is U+D800 and F4 90 80 80 is U+110000.
TEST(KeyDecoderTest, MalformedUtf8LeavesNoStrayCharacters) {
  RunComplete({
      {"lone continuation byte",
       "\x80"
       "a",
       {C('a')}},
      {"bytes that never start a character", "\xFF\xFE\xF8", {}},
      {"cut short by ASCII, which still counts",
       "\xC3"
       "A",
       {C('A')}},
      {"cut short in its third byte",
       "\xE2\x82"
       "x",
       {C('x')}},
      {"cut short by Ctrl-C, which still counts", "\xC3\x03", {C(3)}},
      {"cut short by a new character", "\xC3\xC3\xA5", {C(0x86)}},
      {"cut short by a sequence", "\xE2\x1b[A", {N(KeyName::kUp)}},
      {"overlong form", "\xC0\x80\xC1\xBF", {}},
      {"surrogate", "\xED\xA0\x80", {}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {}},
  });
}

// Terminals differ, so several sequences must meet in one key: Home comes as the letter H after
// ESC [ or ESC O, or as number 1 or 7. An explicit 1 before a letter is the default and changes
// nothing.
TEST(KeyDecoderTest, CursorAndEditingKeys) {
  RunComplete({
      {"arrows, normal mode",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {N(KeyName::kUp), N(KeyName::kDown), N(KeyName::kRight), N(KeyName::kLeft)}},
      {"arrows, application mode",
       "\x1bOA\x1bOB\x1bOC\x1bOD",
       {N(KeyName::kUp), N(KeyName::kDown), N(KeyName::kRight), N(KeyName::kLeft)}},
      {"Home in four forms",
       "\x1b[H\x1bOH\x1b[1~\x1b[7~",
       {N(KeyName::kHome), N(KeyName::kHome), N(KeyName::kHome), N(KeyName::kHome)}},
      {"End in four forms",
       "\x1b[F\x1bOF\x1b[4~\x1b[8~",
       {N(KeyName::kEnd), N(KeyName::kEnd), N(KeyName::kEnd), N(KeyName::kEnd)}},
      {"Ins Del PgUp PgDn",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {N(KeyName::kInsert), N(KeyName::kDelete), N(KeyName::kPageUp), N(KeyName::kPageDown)}},
      {"Shift-Tab", "\x1b[Z", {N(KeyName::kShiftTab)}},
      {"Home with an explicit 1 parameter", "\x1b[1H", {N(KeyName::kHome)}},
  });
}

// The numbers have gaps: 15 is F5 but 17 is F6, and 21 is F10 but 23 is F11, so 16 and 22 must not
// slip to a neighbour. In the Linux console form the second [ could itself end a sequence; taken
// so, the letter after it would be typed as text.
TEST(KeyDecoderTest, FunctionKeys) {
  RunComplete({
      {"F1-F4 application form",
       "\x1bOP\x1bOQ\x1bOR\x1bOS",
       {N(KeyName::kF1), N(KeyName::kF2), N(KeyName::kF3), N(KeyName::kF4)}},
      {"F1-F4 as numbers",
       "\x1b[11~\x1b[12~\x1b[13~\x1b[14~",
       {N(KeyName::kF1), N(KeyName::kF2), N(KeyName::kF3), N(KeyName::kF4)}},
      {"F1-F5 Linux console",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {N(KeyName::kF1), N(KeyName::kF2), N(KeyName::kF3), N(KeyName::kF4), N(KeyName::kF5)}},
      {"F5-F8",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~",
       {N(KeyName::kF5), N(KeyName::kF6), N(KeyName::kF7), N(KeyName::kF8)}},
      {"F9-F12",
       "\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {N(KeyName::kF9), N(KeyName::kF10), N(KeyName::kF11), N(KeyName::kF12)}},
      {"numbers between the F keys", "\x1b[16~\x1b[22~", {kUnknown, kUnknown}},
  });
}

// The parameter is 1 plus a bit mask: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta. So 6 is 1 + 5, Shift and
// Ctrl, and 69 is 1 + 64 + 4, where the lock bit 64 is dropped and Ctrl remains. Shift-Tab carries
// Shift in its name, so m=6 leaves just kCtrl on it.
TEST(KeyDecoderTest, ModifierParameter) {
  RunComplete({
      {"m=2..8 on Up",
       "\x1b[1;2A\x1b[1;3A\x1b[1;4A\x1b[1;5A\x1b[1;6A\x1b[1;7A\x1b[1;8A",
       {N(KeyName::kUp, kShift), N(KeyName::kUp, kAltMod), N(KeyName::kUp, kShift | kAltMod),
        N(KeyName::kUp, kCtrl), N(KeyName::kUp, kShift | kCtrl), N(KeyName::kUp, kAltMod | kCtrl),
        N(KeyName::kUp, kShift | kAltMod | kCtrl)}},
      {"Ctrl-Left and Ctrl-Right",
       "\x1b[1;5D\x1b[1;5C",
       {N(KeyName::kLeft, kCtrl), N(KeyName::kRight, kCtrl)}},
      {"Ctrl-Home and Ctrl-End",
       "\x1b[1;5H\x1b[1;5F",
       {N(KeyName::kHome, kCtrl), N(KeyName::kEnd, kCtrl)}},
      {"Ctrl-Home and Ctrl-End with numbers",
       "\x1b[1;5~\x1b[4;5~",
       {N(KeyName::kHome, kCtrl), N(KeyName::kEnd, kCtrl)}},
      {"Ctrl-PgUp and Ctrl-PgDn",
       "\x1b[5;5~\x1b[6;5~",
       {N(KeyName::kPageUp, kCtrl), N(KeyName::kPageDown, kCtrl)}},
      {"Shift-Del and Ctrl-Ins",
       "\x1b[3;2~\x1b[2;5~",
       {N(KeyName::kDelete, kShift), N(KeyName::kInsert, kCtrl)}},
      {"Shift-F1 and Ctrl-F4 with ESC [",
       "\x1b[1;2P\x1b[1;5S",
       {N(KeyName::kF1, kShift), N(KeyName::kF4, kCtrl)}},
      {"Shift-F2 with ESC O m", "\x1bO2Q", {N(KeyName::kF2, kShift)}},
      {"Alt-F5 and Ctrl-F12",
       "\x1b[15;3~\x1b[24;5~",
       {N(KeyName::kF5, kAltMod), N(KeyName::kF12, kCtrl)}},
      {"Ctrl-Shift-Tab", "\x1b[1;6Z", {N(KeyName::kShiftTab, kCtrl)}},
      {"m=1 is no modifier", "\x1b[1;1A", {N(KeyName::kUp)}},
      {"Meta counts as Alt", "\x1b[1;9C", {N(KeyName::kRight, kAltMod)}},
      {"lock bits are dropped", "\x1b[1;69D", {N(KeyName::kLeft, kCtrl)}},
  });
}

// Here the final byte holds the modifier: a small letter means Shift after ESC [ but Ctrl after
// ESC O, and $, ^ or @ stands where ~ would. A leading ESC adds Alt, so ESC ESC [ A is one key.
// Keypad letters lie 0x40 above their character: p is 0x70 and gives 0x30, '0'.
TEST(KeyDecoderTest, RxvtModifierForms) {
  RunComplete({
      {"Shift arrows",
       "\x1b[a\x1b[b\x1b[c\x1b[d",
       {N(KeyName::kUp, kShift), N(KeyName::kDown, kShift), N(KeyName::kRight, kShift),
        N(KeyName::kLeft, kShift)}},
      {"Ctrl arrows",
       "\x1bOa\x1bOb\x1bOc\x1bOd",
       {N(KeyName::kUp, kCtrl), N(KeyName::kDown, kCtrl), N(KeyName::kRight, kCtrl),
        N(KeyName::kLeft, kCtrl)}},
      {"Shift, Ctrl, Ctrl+Shift Home",
       "\x1b[7$\x1b[7^\x1b[7@",
       {N(KeyName::kHome, kShift), N(KeyName::kHome, kCtrl), N(KeyName::kHome, kCtrl | kShift)}},
      {"Ctrl-PgDn and Ctrl-F1",
       "\x1b[6^\x1b[11^",
       {N(KeyName::kPageDown, kCtrl), N(KeyName::kF1, kCtrl)}},
      {"Alt as a leading ESC",
       "\x1b\x1b[A\x1b\x1bOP\x1b\x1b[5~",
       {N(KeyName::kUp, kAltMod), N(KeyName::kF1, kAltMod), N(KeyName::kPageUp, kAltMod)}},
      {"application keypad",
       "\x1bOM\x1bOp\x1bOy\x1bOk\x1bOn",
       {C(13), C('0'), C('9'), C('+'), C('.')}},
  });
}

// Two forms carry a character code and a modifier: 27;m;code ending in ~ and code;m ending in u.
// The code is a code point, so 228 is ä and gives 0x84. Ctrl keeps the low five bits of a letter:
// 99 and 67 both give 3, whatever the case.
TEST(KeyDecoderTest, KeysReportedByCode) {
  RunComplete({
      {"Ctrl-Enter, modifyOtherKeys", "\x1b[27;5;13~", {C(10)}},
      {"Ctrl-Enter, CSI u", "\x1b[13;5u", {C(10)}},
      {"Enter, Tab, Esc, Backspace", "\x1b[13u\x1b[9u\x1b[27u\x1b[127u", {C(13), C(9), kEsc, C(8)}},
      {"Shift-Tab", "\x1b[9;2u", {N(KeyName::kShiftTab)}},
      {"Ctrl-Tab has no key", "\x1b[9;5u", {kUnknown}},
      {"Ctrl with letters", "\x1b[99;5u\x1b[67;6u\x1b[27;5;115~", {C(3), C(3), C(19)}},
      {"Ctrl-2 and Ctrl-Space", "\x1b[50;5u\x1b[32;5u", {kUnknown, kUnknown}},
      {"Shift with a letter", "\x1b[97;2u", {C('A')}},
      {"Alt with a letter or digit", "\x1b[120;3u\x1b[27;3;53~", {A('x'), A('5')}},
      {"a plain letter and ä", "\x1b[97u\x1b[228u", {C('a'), C(0x84)}},
      {"a character without a byte", "\x1b[8364u", {Key::NoByte(0x20AC)}},
      {"the same with Alt", "\x1b[8364;3u", {kUnknown}},
      {"Alt-Enter is one key", "\x1b[13;3u", {kUnknown}},
      {"a key without a character", "\x1b[57399u", {kUnknown}},
      {"sub-parameters are dropped", "\x1b[97:65;2u", {C('A')}},
  });
}

// ESC joins a following character into one Alt key, but before a control key it stands as Esc
// itself. Of several ESCs just the last can be Alt, so the earlier one is released first. A
// character cut short after ESC takes the ESC with it, whereas a byte that cannot start a
// character leaves Esc behind.
TEST(KeyDecoderTest, AltWithAKey) {
  RunComplete({
      {"letter, digit, minus, equals",
       "\x1bx\x1b"
       "5\x1b-\x1b=",
       {A('x'), A('5'), A('-'), A('=')}},
      {"upper case letter", "\x1bQ", {A('Q')}},
      {"UTF-8 letter", "\x1b\xC3\xA4", {A(0x84)}},
      {"ESC then a control key", "\x1b\r\x1b\x03", {kEsc, C(13), kEsc, C(3)}},
      {"ESC then Backspace", "\x1b\x7f", {kEsc, C(8)}},
      {"ESC then a byte that is no character",
       "\x1b\xFF"
       "a",
       {kEsc, C('a')}},
      {"ESC ESC then a letter", "\x1b\x1bx", {kEsc, A('x')}},
      {"three ESCs then an arrow", "\x1b\x1b\x1b[B", {kEsc, N(KeyName::kDown, kAltMod)}},
      {"Alt with a broken character",
       "\x1b\xC3"
       "a",
       {C('a')}},
  });
}

// These must give no key at all: the line editor beeps at an unknown key, so a paste or a change
// of focus would be heard.
TEST(KeyDecoderTest, SequencesThatAreNoKeyPress) {
  RunComplete({
      {"bracketed paste", "\x1b[200~hi\x1b[201~", {C('h'), C('i')}},
      {"focus in and out", "\x1b[I\x1b[O", {}},
  });
}

// The x or a after a sequence shows that it was consumed to its end and no further. The X10 mouse
// report takes three raw bytes after M, here a blank and two exclamation marks. 4294967297 is 2^32
// + 1, which would become 1, the number of Home, in 32 bits.
TEST(KeyDecoderTest, UnknownSequencesAreOneKey) {
  RunComplete({
      {"unknown number", "\x1b[99~x", {kUnknown, C('x')}},
      {"unknown final", "\x1b[1;5Xx", {kUnknown, C('x')}},
      {"keypad centre", "\x1b[E", {kUnknown}},
      {"unknown SS3 final", "\x1bOz", {kUnknown}},
      {"SS3 with too many digits", "\x1bO123P", {kUnknown}},
      {"Linux console beyond F5", "\x1b[[Z", {kUnknown}},
      {"device attributes reply", "\x1b[?1;2c", {kUnknown}},
      {"SGR mouse report", "\x1b[<0;12;5M", {kUnknown}},
      {"X10 mouse report with raw bytes", "\x1b[M !!a", {kUnknown, C('a')}},
      {"intermediate byte", "\x1b[1 q", {kUnknown}},
      {"too many parameters", "\x1b[1;2;3;4;5~", {kUnknown}},
      {"a letter final with a number", "\x1b[2A", {kUnknown}},
      {"tilde with no number", "\x1b[~", {kUnknown}},
      {"rxvt form with an unknown number", "\x1b[9$", {kUnknown}},
      {"parameters past the cap", "\x1b[" + std::string(40, '1') + "~a", {kUnknown, C('a')}},
      {"a number that would wrap round to 1", "\x1b[4294967297~", {kUnknown}},
  });
}

// The unfinished sequence counts as one unknown key and the byte that broke it is decoded on its
// own; otherwise Ctrl-C could be swallowed by a half-received sequence.
TEST(KeyDecoderTest, ABrokenSequenceKeepsTheKeyThatBrokeIt) {
  RunComplete({
      {"Ctrl-C inside", "\x1b[1;5\x03", {kUnknown, C(3)}},
      {"a new sequence inside", "\x1b[5\x1b[A", {kUnknown, N(KeyName::kUp)}},
      {"a UTF-8 character inside", "\x1b[2\xC3\xA5", {kUnknown, C(0x86)}},
      {"SS3 broken by Enter", "\x1bO2\r", {kUnknown, C(13)}},
      {"Linux console form broken by Tab", "\x1b[[\t", {kUnknown, C(9)}},
      {"mouse report broken by Ctrl-C", "\x1b[M !\x03", {kUnknown, C(3)}},
      {"overlong broken by Enter", "\x1b[" + std::string(40, '2') + "\r", {kUnknown, C(13)}},
      // Nothing after ESC [ or ESC O yet: that was Alt with [ or O.
      {"Alt-[ then Enter", "\x1b[\r", {A('['), C(13)}},
      {"Alt-O then Backspace", "\x1bO\x7f", {A('O'), C(8)}},
      {"ESC, then Alt-[ cut short", "\x1b\x1b[\r", {kEsc, A('['), C(13)}},
  });
}

struct TimeoutCase {
  const char* label;
  std::string bytes;
  std::vector<Key> before;  // keys out before the wait ran out
  std::vector<Key> after;   // keys the timeout gives
};

// ESC is held because a sequence may follow, and a second ESC because the first may be Alt; a
// third releases the oldest. When the wait ends, ESC becomes Esc, a bare ESC [ becomes Alt-[, a
// sequence cut later becomes one unknown key, and a cut character leaves nothing.
TEST(KeyDecoderTest, TimeoutResolvesWhatIsHeld) {
  const std::vector<TimeoutCase> cases = {
      {"lone ESC is the Esc key", "\x1b", {}, {kEsc}},
      {"ESC ESC is two Esc keys", "\x1b\x1b", {}, {kEsc, kEsc}},
      {"ESC ESC ESC", "\x1b\x1b\x1b", {kEsc}, {kEsc, kEsc}},
      {"a key then ESC", "a\x1b", {C('a')}, {kEsc}},
      {"ESC [ alone is Alt-[", "\x1b[", {}, {A('[')}},
      {"ESC O alone is Alt-O", "\x1bO", {}, {A('O')}},
      {"ESC ESC [ alone", "\x1b\x1b[", {}, {kEsc, A('[')}},
      {"a cut sequence", "\x1b[1;5", {}, {kUnknown}},
      {"a cut SS3", "\x1bO5", {}, {kUnknown}},
      {"a cut Linux console form", "\x1b[[", {}, {kUnknown}},
      {"a cut mouse report", "\x1b[M !", {}, {kUnknown}},
      {"a cut overlong sequence", "\x1b[" + std::string(50, '3'), {}, {kUnknown}},
      {"a cut character", "\xE2\x82", {}, {}},
      {"a cut Alt character", "\x1b\xC3", {}, {}},
      {"nothing held", "ab", {C('a'), C('b')}, {}},
  };
  for (const TimeoutCase& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(FeedAll(decoder, c.bytes), c.before) << c.label;
    // A vector of its own keeps the keys the timeout gives apart from those that came while
    // feeding.
    std::vector<Key> after;
    decoder.Timeout(after);
    EXPECT_EQ(after, c.after) << c.label;
    EXPECT_FALSE(decoder.Pending()) << c.label;
    // The decoder starts afresh.
    EXPECT_EQ(FeedAll(decoder, "\x1b[Az"), (std::vector<Key>{N(KeyName::kUp), C('z')})) << c.label;
  }
}

TEST(KeyDecoderTest, SequenceSplitAcrossReadsWaitsForTheRest) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  EXPECT_FALSE(decoder.Pending());
  // Pending must hold from the first ESC on, for the caller needs it to know that a wait is
  // running.
  for (const char c : std::string("\x1b[1;5")) {
    decoder.Feed(static_cast<uint8_t>(c), keys);
    EXPECT_TRUE(decoder.Pending());
  }
  EXPECT_TRUE(keys.empty());
  decoder.Feed('D', keys);
  EXPECT_EQ(keys, (std::vector<Key>{N(KeyName::kLeft, kCtrl)}));
  EXPECT_FALSE(decoder.Pending());

  // A character split the same way.
  keys.clear();
  // The same decoder goes on without a reset: C3 B6 is U+00F6, ö, which is 0x94.
  decoder.Feed(0xC3, keys);
  EXPECT_TRUE(decoder.Pending());
  EXPECT_TRUE(keys.empty());
  decoder.Feed(0xB6, keys);
  EXPECT_EQ(keys, (std::vector<Key>{C(0x94)}));
  EXPECT_FALSE(decoder.Pending());
}

// No timeout falls between these keys, so each must be ended by its own bytes alone.
TEST(KeyDecoderTest, TypeAheadInOneReadKeepsOrder) {
  RunComplete({
      {"keys of every kind back to back",
       "6\x1b[A\xC3\xA5\x1bx\x03\x1bOP\r",
       {C('6'), N(KeyName::kUp), C(0x86), A('x'), C(3), N(KeyName::kF1), C(13)}},
  });
}

}  // namespace
}  // namespace fnissare
