/*
 * Checks how stories divided by lone "%" lines are packed into 1680-byte page records in code page
 * 437, and how such records are unpacked into text. The first tests call PackStories and
 * UnpackStories in memory; the StoryPackFileTest ones go through PackFile, UnpackFile and
 * RunPackCommand in a temporary folder made anew for each test. Two tables are shared: kBadTexts
 * pairs refused texts with their exact messages, and Fixture pairs stories with hand-written
 * records and notes, which FixtureCollection joins into one text while counting lines for the
 * places in the notes. Page spells out the record layout by hand, so a change of layout must be
 * made there as well.
 */
#include "pack/story_pack.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pack/line_source.h"
#include "pack/pack_options.h"
#include "pack/page_breaks.h"
#include "pack/page_shape.h"
#include "pack_fixture.h"
#include "text/shown_text.h"

namespace fnissare {
namespace {

namespace fs = std::filesystem;

// 21 rows of 80 bytes, 21 * 80 = 1680, with no line ends between them. Offsets below follow from
// this: row r and column c, both counted from 0, lie at r * 80 + c.
constexpr size_t kRecord = 1680;

// The row may hold line ends of its own: Rows(2, "a\n%") gives four lines, "a", "%", "a", "%".
// Tests that need many short stories rely on that.
std::string Rows(size_t count, std::string_view row) {
  std::string text;
  for (size_t i = 0; i < count; ++i) (text += row) += '\n';
  return text;
}

TEST(StoryPackTest, WellFormedTextComesBackUnchanged) {
  // Only a line that is "%" alone divides stories, so "50 %" inside a row and a row of "%%" must
  // survive as text. The empty text gives no records at all, and the 21 rows of 80 fill a record
  // to its last byte.
  const std::string cases[] = {
      "",
      "Ett enda skämt.\n",
      "Första.\n%\nAndra,\nmed två rader.\n%\nTredje.\n",
      "\n\nTvå tomma rader före.\n",
      "Mitt\n\ni berättelsen en tom rad.\n",
      Rows(21, std::string(80, 'x')),
      "ÅÄÖ åäö é ü ß £ ½ ° ± · ÿ\n╔══╗\n║  ║\n╚══╝\n░▒▓█ ☺☻♥♦♣♠ ◘ ¶§ ▬↨↑↓→←\n",
      "  indrag och \"citat\", komma; kolon: 50 % inne i raden.\n%%\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    PackResult packed = PackStories(text, "t.txt");
    ASSERT_EQ(packed.error, "");
    // Holds because each of these stories fits one page; a split story would give more records
    // than stories.
    EXPECT_EQ(packed.records.size(), packed.packed * kRecord);
    EXPECT_EQ(UnpackStories(packed.records), text);
  }
}

TEST(StoryPackTest, LooseTextIsTidiedAsThePageWouldShowIt) {
  struct Case {
    std::string text;
    std::string unpacked;
  };
  // A tab fills up to the next multiple of 8 columns: after "abc" it adds 5 blanks, after
  // "1234567" one, and after "12345678" a full 8. "å" is two bytes in UTF-8 but one column, so 7
  // blanks follow it; counting bytes would give 6.
  const Case cases[] = {
      {"%\nEtt.\n%\nTvå.\n%\n", "Ett.\n%\nTvå.\n"},        // leading and trailing "%"
      {"Ett.\r\n%\r\nTvå.\r\n", "Ett.\n%\nTvå.\n"},        // CRLF
      {"Ett.\n%\n%\n\n  \n%\nTvå.\n", "Ett.\n%\nTvå.\n"},  // empty and blank stories
      {"Ett.   \nTvå. \n\n\n", "Ett.\nTvå.\n"},            // trailing blanks and rows
      {"Utan radslut", "Utan radslut\n"},                  // no final newline
      {"\xEF\xBB\xBFMed BOM.\n", "Med BOM.\n"},            // byte order mark
      {"\tA\nabc\tB\n1234567\tC\n12345678\tD\n",
       "        A\nabc     B\n1234567 C\n12345678        D\n"},  // tab stops every 8
      {"å\tB\n", "å       B\n"},                                 // tabs count characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PackResult packed = PackStories(c.text, "t.txt");
    ASSERT_EQ(packed.error, "");
    EXPECT_EQ(UnpackStories(packed.records), c.unpacked);
  }
}

TEST(StoryPackTest, EachRowFillsItsOwnEightyBytesOfTheRecord) {
  std::string text = "Ab\n\nåÄ\n";
  // Three rows are already there, and r = 3 to 19 adds 17 blank ones, so "sist" becomes row 3 + 17
  // + 1 = 21.
  for (int r = 3; r < 20; ++r) text += "\n";
  text += "sist\n";  // row 21, the last of the page
  PackResult packed = PackStories(text + "%\nNästa.\n", "t.txt");
  ASSERT_EQ(packed.error, "");
  ASSERT_EQ(packed.records.size(), 2 * kRecord);

  // Starting from all blanks proves the padding as well as the text. The third row begins at byte
  // 160, row 21 at 1600 and the next record at 1680. "\x86\x8E" is "åÄ" and "\x84" is "ä" in code
  // page 437: one byte for a column, where UTF-8 takes two.
  std::string expected(2 * kRecord, ' ');
  expected.replace(0, 2, "Ab");
  expected.replace(2 * 80, 2, "\x86\x8E");
  expected.replace(20 * 80, 4, "sist");
  expected.replace(kRecord, 6, "N\x84sta.");
  EXPECT_EQ(packed.records, expected);
}

// One text that strict packing must refuse. The error is the whole message for a file called
// "bad.txt"; the file tests cut off those first 7 characters and put the real path there, so
// entries must keep that name.
struct BadText {
  const char* what;
  std::string text;
  std::string error;
};

const BadText kBadTexts[] = {
    {"row too long", "Ett.\n%\nA\nB\n" + std::string(81, 'x') + "\n",
     "bad.txt:5: story 2, row 3: the row is 81 characters long; a page row holds 80"},
    {"tab pushes row past 80", std::string(75, 'x') + "\ty\n",
     "bad.txt:1: story 1, row 1: the row is 81 characters long; a page row holds 80"},
    {"story too long", "%\n%\n" + Rows(22, "rad"),
     "bad.txt:24: story 1, row 22: the story has 22 rows; a page holds 21"},
    {"no code page 437 byte", "Ett.\n%\nx – y\n",
     "bad.txt:3: story 2, row 1, column 3: U+2013 (–) has no code page 437 byte"},
    {"character beyond the basic plane", "ok\n\U0001F600\n",
     "bad.txt:2: story 1, row 2, column 1: U+1F600 (\U0001F600) has no code page 437 byte"},
    {"control character", "ab\acd\n",
     "bad.txt:1: story 1, row 1, column 3: U+0007 is a control character"},
    {"lone carriage return", "ab\rcd\n",
     "bad.txt:1: story 1, row 1, column 3: U+000D is a control character"},
    {"glyph of a byte the page acts on", "not \u266A\n",
     "bad.txt:1: story 1, row 1, column 5: U+266A (\u266A) is code page 437 byte 13, which the "
     "page acts on instead of showing"},
    {"not UTF-8", "Ett.\n%\nr\xE4ksm\xF6rg\xE5s\n",
     "bad.txt:3: story 2, row 1: the text is not UTF-8 (byte 2 of the line); name its encoding "
     "with --from-encoding"},
};

TEST(StoryPackTest, StrictRefusesTextThatDoesNotFitWithItsPlace) {
  for (const BadText& bad : kBadTexts) {
    SCOPED_TRACE(bad.what);
    PackResult packed = PackStories(bad.text, "bad.txt", {.strict = true});
    EXPECT_EQ(packed.error, bad.error);
    // No records may come back with an error, even where an earlier story in the same text fitted.
    EXPECT_EQ(packed.records, "");
  }
}

TEST(StoryPackTest, SkippingLeavesOutOnlyTheStoriesThatDoNotFit) {
  // The second, fourth and fifth stories each break another limit: a row of 81 characters, 22
  // rows, and a dash outside the code page. Good stories stand before, between and after them, so
  // a skip that swallowed a neighbour would show.
  const std::string text = "Ett.\n%\n" + std::string(81, 'x') + "\n%\nTvå.\n%\n" + Rows(22, "r") +
                           "%\nen – för mycket\n%\nTre.\n";
  PackResult packed = PackStories(text, "t.txt", {.skip_unfit = true});
  EXPECT_EQ(packed.error, "");
  EXPECT_EQ(packed.packed, 3u);
  EXPECT_EQ(packed.left_out, 3u);
  EXPECT_EQ(UnpackStories(packed.records), "Ett.\n%\nTvå.\n%\nTre.\n");

  // Text that is not UTF-8 is the wrong file, not a story that does not fit.
  packed = PackStories("Ett.\n%\n\xFF\n", "t.txt", {.skip_unfit = true});
  EXPECT_NE(packed.error, "");
  EXPECT_EQ(packed.records, "");
}

TEST(StoryPackTest, UnpackShowsWhatThePageShows) {
  std::string records(kRecord, ' ');
  // The length 3 must be given, since a literal holding zero bytes would otherwise end at the
  // first of them. The same goes for the other literals with "\0" in these tests.
  records.replace(0, 3, "a\0\0", 3);         // 0 looks blank and trims like one
  // Unpacking is more lenient than packing: byte 13 comes back as its glyph U+266A, though strict
  // packing refuses that character because the page acts on the byte.
  records.replace(80, 3, "\x0D\x01\xEE");    // bytes shown as their glyphs
  records.replace(5 * 80 + 79, 1, "z");      // a row that ends in column 80
  records += std::string(kRecord - 1, 'q');  // a partial record is not a story
  // The first line end after the glyphs closes row 2 and the next three are the blank rows 3 to 5.
  // Row 6 keeps its 79 leading blanks; only blanks after the text are trimmed.
  EXPECT_EQ(UnpackStories(records), "a\n\u266A\u263A\u03B5\n\n\n\n" + std::string(79, ' ') + "z\n");
  // A blank record still counts as a story without rows, so its divider is written and the text
  // begins with "%".
  EXPECT_EQ(UnpackStories(std::string(kRecord, ' ') + std::string(kRecord, 'x')),
            "%\n" + Rows(21, std::string(80, 'x')));
}

// One record as the page holds it: each row filled to 80 columns; a page that goes on fills
// its unused rows with byte 0 and ends in "(forts.)" and bytes 255 and 0, which show blank.
// Records packed before the note was written lack it.
std::string Page(const std::vector<std::string>& rows, bool continued = false,
                 bool with_note = true) {
  std::string record;
  for (const std::string& row : rows) record += row + std::string(80 - row.size(), ' ');
  // Given rows are padded with blanks even when empty, while unused rows of a continued page hold
  // byte 0. That difference lets a blank row belonging to the story be told from a row the page
  // merely did not use.
  record += std::string(kRecord - record.size(), continued ? '\0' : ' ');
  // The last row starts at byte 1600, so the note at 1670 covers columns 71 to 78, and the two
  // closing bytes take columns 79 and 80. Both replacements come after the padding because they
  // overwrite bytes already in place.
  if (continued && with_note) record.replace(kRecord - 10, 8, "(forts.)");
  if (continued) record.replace(kRecord - 2, 2, "\xFF\0", 2);
  return record;
}

// Both ends are included: Numbered(19, 21) gives "rad 19", "rad 20" and "rad 21".
std::vector<std::string> Numbered(size_t first, size_t last) {
  std::vector<std::string> rows;
  for (size_t n = first; n <= last; ++n) rows.push_back("rad " + std::to_string(n));
  return rows;
}

}  // namespace

// Stands outside the unnamed namespace, so it has external linkage and other test programs can
// call it. Each entry gives a name, the text in UTF-8, the records expected from it, the note
// without its place, and how many lines below the story's first line the note points. Adding or
// changing an entry also changes the totals, line numbers and story indexes that the tests spell
// out.
std::vector<FixtureStory> Fixture() {
  std::string tall;
  for (const std::string& row : Numbered(1, 30)) tall += row + "\n";
  // Page 1 then ends after row 19, the blank one, rather than being filled further, and page 2
  // starts with "rad 20". The note therefore points 19 lines below the start of the story.
  tall.replace(tall.find("rad 19\n"), 7, "\n");  // a blank row near the end of page 1
  std::vector<std::string> tall_first = Numbered(1, 19);
  tall_first[18] = "";
  const std::string a60(60, 'a');
  const std::string b30(30, 'b');
  // A last page of the attribution alone, as many a split story had.
  std::string signed_text;
  // 21 rows, a blank one and the signature make 23. Ending page 1 as late as possible would leave
  // the signature almost alone, so the break comes after row 18 and the last page gets five rows:
  // 19, 20, 21, the blank one and the signature.
  for (const std::string& row : Numbered(1, 21)) signed_text += row + "\n";
  signed_text += "\n    -- N.N.\n";
  std::vector<std::string> signed_last = Numbered(19, 21);
  signed_last.insert(signed_last.end(), {"", "    -- N.N."});
  // Blank rows just after a full page, which would start the next one.
  std::string gap_text;
  // Rows 22 and 23 are blank, so a break after row 21 would make page 2 begin with them. The
  // expected break is one row earlier: page 1 holds 1 to 20, and page 2 starts with "rad 21"
  // followed by the two blank rows.
  for (const std::string& row : Numbered(1, 21)) gap_text += row + "\n";
  gap_text += "\n\n";
  for (const std::string& row : Numbered(24, 30)) gap_text += row + "\n";
  std::vector<std::string> gap_last = {"rad 21", "", ""};
  for (const std::string& row : Numbered(24, 30)) gap_last.push_back(row);
  // A drawing, blank rows and a caption: the page ends after the blank rows.
  const std::vector<std::string> snowman = {"     _===_",
                                            "     (o o)",
                                            "      (>)",
                                            "  \\ ( : ) /",
                                            "   \\(  :  )/",
                                            "    (  :  )",
                                            "   (   :   )",
                                            "  (    :    )",
                                            "   `-------'",
                                            "  ~~~~~~~~~~~~~",
                                            " Sn\x94gubben i januari"};
  // The drawing is written once, in code page bytes, and serves both as expected rows and as
  // input. For the input, byte 0x94 has to be exchanged for the UTF-8 form of the same letter.
  std::string snowman_text;
  for (const std::string& row : snowman) snowman_text += row + "\n";
  snowman_text.replace(snowman_text.find("Sn\x94"), 3, "Sn\u00F6");
  // The last row already ends in a line end, so ten more make ten blank rows: 11 + 10 = 21,
  // exactly a page. The second caption becomes row 22 and opens page 2.
  snowman_text += std::string(10, '\n') + " Sn\u00F6gubben i juli\n";
  std::vector<std::string> snowman_first = snowman;
  // Growing the list adds empty strings, which Page pads with blanks. The ten blank rows are thus
  // expected as rows of the story, not as unused ones filled with byte 0.
  snowman_first.resize(21);
  // Two limits worth tracing. A row of 91 columns breaks at its blank into 60 and 30. In 1344 rows
  // of 70 columns no row fits beside the note on row 21, which leaves room for 69, so a continued
  // page holds 20 rows and 68 pages are needed, over the limit of 64. Literals are split where a
  // hex escape is followed by a character that is also a hex digit, which the escape would
  // otherwise swallow.
  return {
      {"as it is",
       "Ett vanligt skämt.\nMed två rader.\n",
       {Page({"Ett vanligt sk\x84mt.", "Med tv\x86 rader."})},
       ""},
      {"wide row", a60 + " " + b30 + "\n", {Page({a60, b30})}, "wrapped 1 row"},
      {"word wider than a row",
       "  " + std::string(100, 'w') + "\n",
       {Page({"  " + std::string(78, 'w'), "  " + std::string(22, 'w')})},
       "wrapped 1 row"},
      {"tall story",
       tall,
       {Page(tall_first, true), Page(Numbered(20, 30))},
       "split over 2 records",
       19},
      {"a last page of an attribution alone",
       signed_text,
       {Page(Numbered(1, 18), true), Page(signed_last)},
       "split over 2 records",
       18},
      {"a page that would start blank",
       gap_text,
       {Page(Numbered(1, 20), true), Page(gap_last)},
       "split over 2 records",
       20},
      {"blank lines before a wrap",
       "\n\nF\u00F6rst en rad som den \u00E4r.\n" + a60 + " " + b30 + "\n",
       {Page({"", "", "F\x94rst en rad som den \x84r.", a60, b30})},
       "wrapped 1 row",
       3},
      {"a change before a wrap",
       "\n  Rad ett.\nStreck \u2013 h\u00E4r.\n" + a60 + " " + b30 + "\n",
       {Page({"", "  Rad ett.", "Streck - h\x84r.", a60, b30})},
       "wrapped 1 row; transliterated 1 character",
       2},
      {"left out after blank lines",
       "\n\t\n\a\n",
       {},
       "left out: nothing is left once the controls are dropped",
       2},
      {"characters outside code page 437",
       "Streck – “citat” … ©\nŽluťoučký kůň ♪\n",
       {Page({"Streck - \"citat\" ... (C)", "Zlutoucky kun ?"})},
       "transliterated 12 characters (1 as \"?\")"},
      {"overstrike",
       "_\bF_\be_\bt och B\bBo\bol\bld\bd\n",
       {Page({"Fet och Bold"})},
       "resolved 7 overstrikes"},
      {"other controls",
       "Pling\a!\fSida\x1B[2J\u202E.\n",
       {Page({"Pling!Sida."})},
       "dropped 3 control characters and 1 control sequence"},
      {"terminal colours",
       "\x1B[32mGr\u00F6n\x1B[m text\x03"
       "4,1 i f\u00E4rg\x03\n\x1B]0;titel\a\x1B(Bslut\n",
       {Page({"Gr\x94n text i f\x84rg", "slut"})},
       "dropped 6 control sequences"},
      {"a title never ended takes the rest of its line, and no more",
       "Rubrik\x1B]0;Hemlig titel\nTexten\x1BP+q544e\n\u009D2;ingen\nSlut\n",
       {Page({"Rubrik", "Texten", "", "Slut"})},
       "dropped 3 control sequences"},
      {"a run of overstrikes", "____\b\b\b\bBODY!\n", {Page({"BODY!"})}, "resolved 4 overstrikes"},
      {"text that was code page 1252",
       "Goethe\u0092s \u0093Faust\u0094\n",
       {Page({"Goethe's \"Faust\""})},
       "read 3 control characters as CP1252; transliterated 3 characters"},
      {"everything at once",
       "\t" + a60 + " “" + b30 + "”\n_\bx\a\n",
       {Page({"        " + a60, "        \"" + b30 + "\"", "x"})},
       "wrapped 1 row; transliterated 2 characters; resolved 1 overstrike; dropped 1 control "
       "character"},
      {"only controls", "\a\a\n", {}, "left out: nothing is left once the controls are dropped"},
      {"taller than 64 records",
       Rows(64 * 21 + 1, "r"),
       {},
       "left out: more than 1344 rows; a story fills at most 64 records"},
      {"Han characters",
       "老师问小明：为什么你的作业像你爸爸写的？\n小明说：因为我用了他的笔。\n",
       {},
       "left out: 31 of 33 letters have no counterpart in the PC character set"},
      {"Arabic",
       "قال جحا: حماري أذكى مني،\nفهو لا يقرأ الأخبار.\n",
       {},
       "left out: 35 of 37 letters have no counterpart in the PC character set"},
      {"Japanese",
       "猫は言った：\n「今日も月曜日か。」\n",
       {},
       "left out: 15 of 16 letters have no counterpart in the PC character set"},
      {"a few characters outside every script the page has",
       "På kinesiska skrivs skratt 笑 och gråt 哭.\n",
       {Page({"P\x86 kinesiska skrivs skratt ? och gr\x86t ?."})},
       "transliterated 2 characters (2 as \"?\")"},
      {"rows that fit 64 records but not their pages",
       Rows(64 * 21, std::string(70, 'w')),
       {},
       "left out: its pages fill 68 records; a story fills at most 64"},
      // Spelt as BGN romanises Bulgarian: ъ as ŭ, without the breve code page 437 lacks. The
      // first row has no letter only Bulgarian has; the row after it tells.
      {"Bulgarian",
       "Да е учено - добро, да е умно - по-добро.\n\t\t-- българска пословица\n",
       {Page({"Da e ucheno - dobro, da e umno - po-dobro.",
              "                -- bulgarska poslovitsa"})},
       "transliterated 45 characters"},
      {"Russian",
       "Женщины всегда правы. ЖЕНЩИНА!\n",
       {Page({"Zhenshchiny vsegda pravy. ZHENSHCHINA!"})},
       "transliterated 25 characters"},
      {"a paragraph transliteration widened",
       "В Истине есть что-то магнетическое, но поскольку она лежит посередине, то и не\n"
       "притягивает.\n\t\t-- Евгений Кащеев\n",
       {Page({"V Istine yest chto-to magneticheskoye, no poskolku ona lezhit poseredine, to i",
              "ne prityagivayet.", "                -- Yevgeniy Kashcheyev"})},
       "wrapped 1 row; transliterated 87 characters"},
      {"Greek, Esperanto and Latin letters",
       "Καλημέρα κόσμε!\nĈu vi ŝatas ĥaoson?\nŁódź, Győr, București\nRäksmörgås, café, Ñandú\n",
       {Page({"Kalem\x82ra k\xA2sme!", "CXu vi sxatas hxaoson?",
              "L\xA2"
              "dz, Gyor, Bucuresti",
              "R\x84ksm\x94rg\x86s, caf\x82, \xA5"
              "and\xA3"})},
       "transliterated 20 characters"},
      {"a list whose items transliteration widened",
       "Что нужно для счастья:\n"
       "    1. Дом, где летом над садом не летают чужие жёлтые шершни и жуки, а пчёлы;\n"
       "    2. хорошая жена, которая варит борщ лучше тёщи и не спорит о погоде летом;\n"
       "    3. кот.\n",
       {Page({"Chto nuzhno dlya schastya:",
              "    1. Dom, gde letom nad sadom ne letayut chuzhiye zh\x89ltyye shershni i zhuki, a",
              "       pch\x89ly;",
              "    2. khoroshaya zhena, kotoraya varit borshch luchshe t\x89shchi i ne sporit o",
              "       pogode letom;", "    3. kot."})},
       "wrapped 2 rows; transliterated 133 characters"},
      {"dialogue with a hanging indent",
       "- Почему программист всегда путает Хэллоуин с Рождеством? Мы не знаем, но там\n"
       "  что-то про тридцать один в восьмеричной, что равно двадцати пяти.\n"
       "- Не смешно.\n",
       {Page({"- Pochemu programmist vsegda putayet KHellouin s Rozhdestvom? My ne znayem, no",
              "  tam chto-to pro tridtsat odin v vosmerichnoy, chto ravno dvadtsati pyati.",
              "- Ne smeshno."})},
       "wrapped 1 row; transliterated 123 characters"},
      {"a drawing is not cut",
       snowman_text,
       {Page(snowman_first, true), Page({" Sn\x94gubben i juli"})},
       "split over 2 records",
       21},
      {"yo written as a backtick",
       "Вс` прид`тся сделать самим, ВС`! Ёлки `зелёные`.\n",
       {Page({"Vs\x89 prid\x89tsya sdelat samim, VSE! Y\x89lki `zel\x89nyye`."})},
       "read 3 backticks as the letter yo; transliterated 37 characters"},
      {"last", "Sista.", {Page({"Sista."})}, ""},
  };
}

// Joins the fixture into one text and works out what packing it should give. The file name goes in
// front of the notes, so it must be the name handed to the packer. Stories that are left out add
// no records but still take a number and give a note.
Collection FixtureCollection(std::string_view file_name) {
  Collection collection;
  size_t line = 1;
  size_t number = 0;
  for (const FixtureStory& story : Fixture()) {
    // The divider goes before a story rather than after it, so the last one can end without a line
    // end. Any other story must end in one, or the "%" would be joined to its last row.
    if (!collection.text.empty()) {
      collection.text += "%\n   \n\t\n%\n";  // a blank story between: skipped and not counted
      // The divider holds four line ends. It must be counted before the note is built, because
      // line has to be that of the story's first row.
      line += 4;
    }
    collection.text += story.text;
    ++number;
    for (const std::string& record : story.records) collection.records += record;
    // A story that needed no change has an empty note and is expected to be passed over in
    // silence.
    if (!story.note.empty()) {
      collection.notes.push_back(std::string(file_name) + ":" +
                                 std::to_string(line + story.note_line) + ": story " +
                                 std::to_string(number) + ": " + story.note);
    }
    // Counted only after the note is made, since until then line must still be the start of this
    // story.
    line += static_cast<size_t>(std::count(story.text.begin(), story.text.end(), '\n'));
  }
  return collection;
}

namespace {

TEST(StoryPackTest, EachStoryOfTheFixtureIsAdaptedToItsPages) {
  const Collection fixture = FixtureCollection("fix.txt");
  const PackResult packed = PackStories(fixture.text, "fix.txt");
  ASSERT_EQ(packed.error, "");
  // Has to stop the test on a mismatch: the loop below cuts both strings at the same offsets, and
  // substr throws when the start lies past the end.
  ASSERT_EQ(packed.records.size(), fixture.records.size());
  for (size_t at = 0; at < fixture.records.size(); at += kRecord) {
    SCOPED_TRACE("record " + std::to_string(at / kRecord + 1));
    // Comparing row by row makes a failure name the record and the row instead of printing two
    // strings of many thousand bytes.
    for (size_t row = 0; row < 21; ++row) {
      EXPECT_EQ(packed.records.substr(at + row * 80, 80), fixture.records.substr(at + row * 80, 80))
          << "row " << row + 1;
    }
  }
  EXPECT_EQ(packed.notes, fixture.notes);
  // The totals are counted by hand from the fixture: 26 packed and 7 left out make its 33 stories,
  // and four stories of two records each bring 26 up to 30. Apart from records_written and
  // unknown, the counts are of stories: the list with two wrapped rows adds one to wrapped.
  EXPECT_EQ(packed.packed, 26u);
  EXPECT_EQ(packed.records_written, 30u);
  EXPECT_EQ(packed.wrapped, 8u);
  EXPECT_EQ(packed.split, 4u);
  EXPECT_EQ(packed.transliterated, 12u);
  EXPECT_EQ(packed.cleaned, 7u);
  EXPECT_EQ(packed.left_out, 7u);
  // Two stories contain a "?" in place of a character, one of them a single time and the other
  // twice, hence 2 stories and 3 characters.
  EXPECT_EQ(packed.with_unknown, 2u);
  EXPECT_EQ(packed.unknown, 3u);
}

TEST(StoryPackTest, RecordsToTextAndBackKeepEveryStoryWhole) {
  const Collection fixture = FixtureCollection("fix.txt");
  const PackResult packed = PackStories(fixture.text, "fix.txt");
  const std::string text = UnpackStories(packed.records);
  const SplitResult stories = SplitStories(text, "");
  // Equal to the stories packed, not the records written: pages that go on must be joined again,
  // and stories left out are not in the records. It also guards the index 3 below.
  ASSERT_EQ(stories.stories.size(), packed.packed);
  // The tall story comes back as one block of 30 rows, its blank row where it was.
  const std::vector<std::u32string>& tall = stories.stories[3].rows;
  ASSERT_EQ(tall.size(), 30u);
  EXPECT_EQ(tall[0], U"rad 1");
  EXPECT_EQ(tall[18], U"");
  EXPECT_EQ(tall[29], U"rad 30");

  const PackResult again = PackStories(text, "back.txt");
  EXPECT_EQ(again.error, "");
  // Text from UnpackStories must pack to the very same bytes. Page breaks are not marked in the
  // text, so the packer has to choose the same ones again.
  EXPECT_EQ(again.records, packed.records);
  EXPECT_EQ(again.notes,
            (std::vector<std::string>{"back.txt:29: story 4: split over 2 records",
                                      "back.txt:59: story 5: split over 2 records",
                                      "back.txt:85: story 6: split over 2 records",
                                      "back.txt:179: story 24: split over 2 records"}));
  EXPECT_EQ(UnpackStories(again.records), text);

  // A wrapped row that is a lone "%" must not come back as the end of its story.
  const PackResult percent = PackStories(std::string(80, 'a') + " %\n", "t.txt");
  EXPECT_EQ(UnpackStories(percent.records), std::string(80, 'a') + "\n% \n");
  EXPECT_EQ(PackStories(UnpackStories(percent.records), "t.txt").records, percent.records);

  // A story over three pages of rows too wide to share row 21 with the note.
  const std::string three = Rows(50, std::string(78, 'x'));
  const PackResult split = PackStories(three, "t.txt");
  EXPECT_EQ(split.records_written, 3u);
  EXPECT_EQ(UnpackStories(split.records), three);

  // Stories over several pages: a blank row 21 beside the note; blank rows ending a page; a
  // last page given rows from the page before.
  for (const std::string& tall_text :
       {Rows(20, "r") + "\n" + Rows(5, "s"), Rows(18, "r") + "\n\n\n" + Rows(9, "s"),
        Rows(22, "r") + "\n    -- N.N.\n"}) {
    SCOPED_TRACE(tall_text);
    const PackResult split = PackStories(tall_text, "t.txt");
    EXPECT_GT(split.records_written, 1u);
    const std::string back = UnpackStories(split.records);
    EXPECT_EQ(back, tall_text);
    EXPECT_EQ(PackStories(back, "t.txt").records, split.records);
  }
}

// Only what a reader sees is weighed: blanks, dropped controls and the columns an overstrike
// struck twice count as nothing or once.
TEST(StoryPackTest, AStoryThatWouldBeMostlyQuestionMarksIsLeftOut) {
  // One story or collection judged by its share of unreadable letters. The expected note also
  // decides the expected counts: the test looks for "left out" in it.
  struct Case {
    const char* what;
    std::string text;
    std::string note;  // after "t.txt:"; a story packed has no records of its own here
  };
  const std::string unknown_one = " has no counterpart in the PC character set";
  // The limit is one letter in ten. Nine readable letters and one unknown make exactly a tenth and
  // stay; eight and one make 1 of 9 and go. Most cases keep to that 1 of 9 and add blanks,
  // overstrikes or control sequences, so that counting any of those as letters would tip the story
  // back to being kept.
  const Case cases[] = {
      {"one in ten stays", "abcdefghi笑\n", "1: story 1: transliterated 1 character (1 as \"?\")"},
      {"more than one in ten goes", "abcdefgh笑\n",
       "1: story 1: left out: 1 of 9 letters" + unknown_one},
      {"all of it", "笑\n", "1: story 1: left out: 1 of 1 letter" + unknown_one},
      {"blanks are no letters", "a b\tc\u00A0d\u3000e f g h 笑\n",
       "1: story 1: left out: 1 of 9 letters" + unknown_one},
      {"an overstruck column is one letter", "________\b\b\b\b\b\b\b\bBOLDTEXT笑\n",
       "1: story 1: left out: 1 of 9 letters" + unknown_one},
      {"dropped sequences are no letters",
       "\x1B[31mabc\x03"
       "12,4defgh\x1B[m笑\n",
       "1: story 1: left out: 1 of 9 letters" + unknown_one},
      {"the line is the first with a letter on it", "\n  \n\a\n笑笑\nab\n",
       "4: story 1: left out: 2 of 4 letters have no counterpart in the PC character set"},
      {"a \"?\" written as such is a letter", "???????笑\n",
       "1: story 1: left out: 1 of 8 letters" + unknown_one},
      {"counted story by story", "abcdefghi笑\n%\nabcdefghi笑\n",
       "1: story 1: transliterated 1 character (1 as \"?\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PackResult packed = PackStories(c.text, "t.txt");
    ASSERT_EQ(packed.error, "");
    ASSERT_FALSE(packed.notes.empty());
    EXPECT_EQ(packed.notes[0], "t.txt:" + c.note);
    const bool out = c.note.find("left out") != std::string::npos;
    EXPECT_EQ(packed.left_out, out ? 1u : 0u);
    // Each story that is kept here has exactly one unknown character, so stories with unknowns,
    // unknown characters and stories packed all come to the same number, also for the case with
    // two stories.
    EXPECT_EQ(packed.with_unknown, out ? 0u : packed.packed);
    EXPECT_EQ(packed.unknown, out ? 0u : packed.packed);

    // Kept, the story is packed with its "?" and counted.
    const PackResult kept = PackStories(c.text, "t.txt", {.keep_unreadable = true});
    EXPECT_EQ(kept.left_out, 0u);
    EXPECT_EQ(kept.packed, packed.packed + packed.left_out);
    EXPECT_EQ(kept.with_unknown, kept.packed);
    size_t han = 0;
    // Moving on a single byte after a match is enough: the bytes inside a UTF-8 character cannot
    // start a new match. Two such characters side by side are counted as two.
    for (size_t at = c.text.find("笑"); at != std::string::npos; at = c.text.find("笑", at + 1)) {
      ++han;
    }
    EXPECT_EQ(kept.unknown, han);
    EXPECT_NE(UnpackStories(kept.records).find('?'), std::string::npos);
  }

  // Neither refusing nor skipping ever writes "?": a story of another script does not fit, at
  // its first such character, as any other character outside the code page.
  EXPECT_EQ(PackStories("ab\n\n笑\n", "t.txt", {.strict = true}).error,
            "t.txt:3: story 1, row 3, column 1: U+7B11 (笑) has no code page 437 byte");
  const PackResult skipped = PackStories("ab\n\n笑\n%\nok\n", "t.txt", {.skip_unfit = true});
  EXPECT_EQ(skipped.notes, std::vector<std::string>{"t.txt:3: story 1: left out: row 3, column "
                                                    "1: U+7B11 (笑) has no code page 437 byte"});
  EXPECT_EQ(skipped.with_unknown, 0u);
}

TEST(StoryPackTest, UnpackJoinsOnlyPagesMarkedAsGoingOn) {
  // Its last byte is 0 as on a continued page, but the byte before it is not 255, and both are
  // needed for the page to go on.
  std::string zero(kRecord, '\0');  // another tool's record: byte 0 is not the mark
  zero[0] = 'z';
  EXPECT_EQ(UnpackStories(zero + Page({"b"})), "z\n%\nb\n");
  // The empty second row is padded with blanks and comes back as a row, whereas the rows filled
  // with byte 0 below it do not come back.
  EXPECT_EQ(UnpackStories(Page({"a", ""}, true) + Page({"b"})), "a\n\nb\n");
  EXPECT_EQ(UnpackStories(Page({"a"}, true)), "a\n");  // the last record goes on to nothing
  // The second page carries no mark, so it ends the story and the third record starts a new one.
  EXPECT_EQ(UnpackStories(Page({"a"}, true) + Page({"b"}) + Page({"c"})), "a\nb\n%\nc\n");
}

std::string Lines(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

TEST(StoryPackTest, UnpackTakesTheNoteAwayAndReadsOlderRecordsAsBefore) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;  // of the first page, which goes on to a page of "b"
    bool with_note;
  };
  // Three cases start from the same full page and differ only in row 21, which is set below by
  // index; keep the order when adding cases.
  std::vector<Case> cases = {
      {"a short page", {"a"}, true},
      {"text beside the note", Numbered(1, 21), true},
      {"a blank row 21 stays a row", Numbered(1, 21), true},
      {"an older page without the note", Numbered(1, 21), false},
      {"an older page with other text there", Numbered(1, 21), false},
  };
  // 69 columns leave column 70 blank before the note, which starts in column 71.
  cases[1].rows[20] = std::string(69, 'x');  // as far as text goes beside the note
  cases[2].rows[20] = "";
  // 78 columns reach right up to the two closing bytes, covering the place where the note would
  // stand. Without the note the row must come back whole.
  cases[3].rows[20] = std::string(78, 'y');  // as far as text went before the note
  // Starts in the note's column but lacks its full stop, so it is text and must be kept.
  cases[4].rows[20] = std::string(70, ' ') + "(forts)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UnpackStories(Page(c.rows, true, c.with_note) + Page({"b"})), Lines(c.rows) + "b\n");
  }
  // Only a page that goes on carries the note; elsewhere it is the story's own text.
  const std::vector<std::string> own = {"", std::string(70, ' ') + "(forts.)"};
  EXPECT_EQ(UnpackStories(Page(own)), Lines(own));
}

// A collection as the offensive ones are kept, in ROT13, with accents and "¿" as they are.
const std::string kPlainSpanish =
    "\u00BFPor qu\u00E9 los hombres nunca se pierden?\nPorque no preguntan nada.\n%\nUn "
    "hombre entra en un bar.\n";
const std::string kRotatedSpanish =
    "\u00BFCbe dh\u00E9 ybf ubzoerf ahapn fr cvreqra?\nCbedhr ab certhagna anqn.\n%\nHa "
    "ubzoer ragen ra ha one.\n";

// Its own inverse, so it serves both to encode and to check. For example "P" is letter 15 of the
// alphabet counted from 0, and (15 + 13) % 26 = 2 gives "C". Bytes of letters outside ASCII fall
// in neither range and pass unchanged, which keeps the text valid UTF-8.
std::string Rot13(std::string text) {
  for (char& c : text) {
    for (const char base : {'a', 'A'}) {
      // A lower-case letter stays lower-case, so the second pass, for capitals, cannot turn it a
      // second time.
      if (c >= base && c < base + 26) c = static_cast<char>(base + (c - base + 13) % 26);
    }
  }
  return text;
}

TEST(StoryPackTest, Rot13TurnsBackTheLettersAndNothingElse) {
  // Ties the two hand-written constants together, so a slip in either one fails here and not as a
  // packing error.
  ASSERT_EQ(Rot13(kPlainSpanish), kRotatedSpanish);
  PackResult packed = PackStories(kRotatedSpanish, "hembrismo", {.rot13 = true});
  EXPECT_EQ(packed.records,
            Page({"\xA8Por qu\x82 los hombres nunca se pierden?", "Porque no preguntan nada."}) +
                Page({"Un hombre entra en un bar."}));
  EXPECT_EQ(packed.notes, std::vector<std::string>{});

  // Every kind of story, with its notes and their lines.
  const Collection fixture = FixtureCollection("fix.txt");
  // The rotation also changes letters inside terminal sequences, such as the "P" that opens one.
  // Records and notes can match only if the text is decoded before sequences are recognised.
  packed = PackStories(Rot13(fixture.text), "fix.txt", {.rot13 = true});
  EXPECT_EQ(packed.records, fixture.records);
  EXPECT_EQ(packed.notes, fixture.notes);

  // Decoded once the text is UTF-8.
  packed = PackStories(
      "\xBF"
      "Cbe dh\xE9?\n",
      "t.txt", {.from_encoding = "ISO-8859-1", .rot13 = true});
  EXPECT_EQ(packed.records, Page({"\xA8Por qu\x82?"}));
}

TEST(StoryPackTest, ALineLongerThanAnyStoryIsRefusedWithoutHoldingIt) {
  // A line of exactly the limit is still read. At 80 columns it would need 1048576 / 80, rounded
  // up to 13108 rows, far over the 1344 of a story, so it is left out with a note and is not an
  // error.
  const std::string limit(kMaxLineBytes, 'x');
  PackResult packed = PackStories("Ett.\n%\n" + limit + "\n", "t.txt");
  EXPECT_EQ(packed.error, "");
  EXPECT_EQ(packed.left_out, 1u);  // read, and too tall for 64 records

  // One byte too many, with the line ending, with more text after it, and with the input ending
  // there. The refusal must not depend on ever finding a line end.
  for (const std::string& end : {std::string("x\n"), std::string("x\nmer\n"), std::string("x")}) {
    packed = PackStories("Ett.\n%\n" + limit + end, "t\x1B.txt");
    EXPECT_EQ(packed.error,
              "t<U+001B>.txt:3: the line is longer than 1048576 bytes, more than any story can "
              "hold")
        << end.size();
    EXPECT_EQ(packed.records, "");
  }
}

TEST(StoryPackTest, TextInOtherEncodingsIsReadThroughIconv) {
  struct Case {
    const char* encoding;
    std::string text;
    std::string records;
  };
  // FF FE is the byte order mark for little-endian text; then come the seven characters "Hej",
  // line end, "%", line end and "å" in two bytes each, 2 + 14 = 16. The length is given because
  // half of those bytes are zero.
  const std::string utf16 = std::string("\xFF\xFEH\0e\0j\0\n\0%\0\n\0\xE5\0", 16);
  // The expected bytes are in code page 437 whatever the input was. An empty encoding name stands
  // for the default, UTF-8, where the byte order mark is dropped as well.
  const Case cases[] = {
      {"ISO-8859-1", "r\xE4ksm\xF6rg\xE5s\n", Page({"r\x84ksm\x94rg\x86s"})},
      {"CP1252",
       "\x93"
       "citat\x94 \x96 \x85\n",
       Page({"\"citat\" - ..."})},
      {"UTF-16", utf16, Page({"Hej"}) + Page({"\x86"})},
      {"",
       "\xEF\xBB\xBF"
       "BOM\n",
       Page({"BOM"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const PackResult packed = PackStories(c.text, "t.txt", {.from_encoding = c.encoding});
    EXPECT_EQ(packed.error, "");
    EXPECT_EQ(packed.records, c.records);
  }

  EXPECT_EQ(PackStories("ok\n%\n\xE4\n", "t.txt", {.from_encoding = "ASCII"}).error,
            "t.txt:3: the text is not valid ASCII; name the file's encoding with --from-encoding");
  // The name comes from the command line, so its escape character must be shown in words like any
  // other in a message.
  EXPECT_EQ(PackStories("ok\n", "t.txt", {.from_encoding = "NOPE\x1B"}).error,
            "--from-encoding NOPE<U+001B>: no such encoding (iconv -l lists them)");
  EXPECT_EQ(PackStories("ok\n\xE4 \n", "t.txt").error,
            "t.txt:2: story 1, row 2: the text is not UTF-8 (byte 1 of the line); name its "
            "encoding with --from-encoding");
}

TEST(StoryPackTest, MessagesShowNoCharacterThatActsOnATerminal) {
  // Characters that act on or hide in a terminal are named by code point, and a byte that is not
  // UTF-8 is shown as a byte, <0xFF>. Ordinary letters such as "å" pass through. The literal is
  // split because "e" would otherwise be read as part of the hex escape.
  EXPECT_EQ(ShownText("a\x1B[2Jb\u202Ec\u200Bd\x7F\xFF"
                      "e\u00E5"),
            "a<U+001B>[2Jb<U+202E>c<U+200B>d<U+007F><0xFF>e\u00E5");
  // The character is added in brackets only where it can be shown; a direction override is given
  // by number alone.
  EXPECT_EQ(NameCharacter(U'\u202E'), "U+202E");
  EXPECT_EQ(NameCharacter(U'\u2013'), "U+2013 (\u2013)");
  EXPECT_EQ(PackStories("x\u202Ey\n", "t\u202E.txt", {.strict = true}).error,
            "t<U+202E>.txt:1: story 1, row 1, column 2: U+202E has no code page 437 byte");
  std::ostringstream out, err;
  const std::vector<std::string_view> args = {"--\x1B]52;c;eA==\a"};
  EXPECT_EQ(RunPackCommand(args, out, err), 2);
  // Only the first line is compared, since the short usage follows a wrong command line.
  EXPECT_EQ(err.str().substr(0, err.str().find('\n')),
            "fnissare-pack: unknown option --<U+001B>]52;c;eA==<U+0007>");
}

// Random texts made of the pieces real collections hold, and the rules every pack must keep.
TEST(StoryPackTest, AnyTextPacksIntoRecordsThatShowAsTheyRepack) {
  const std::vector<std::string> pieces = {"a",
                                           "ord",
                                           " ",
                                           "  ",
                                           "\t",
                                           "\b",
                                           "_",
                                           "%",
                                           "\n",
                                           "%\n",
                                           "\r\n",
                                           "\n\n",
                                           "–",
                                           "“",
                                           "…",
                                           "Ж",
                                           "š",
                                           "å",
                                           "♪",
                                           "☺",
                                           "\u00A0",
                                           "\u202E",
                                           "\a",
                                           "\x1B",
                                           "\x1B[1;31m",
                                           "\x1B]0;t\a",
                                           "\x03"
                                           "4,12",
                                           "\u0092",
                                           "\u0081",
                                           std::string(1, '\0'),
                                           std::string(75, 'x'),
                                           std::string(90, 'y'),
                                           "\xEF\xBB\xBF",
                                           Rows(22, std::string(80, 'z'))};
  // A fixed seed makes a failing run repeatable with the same standard library.
  std::mt19937 random(11);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 400);
  for (int run = 0; run < 300; ++run) {
    std::string text;
    // Every other text has no backspace and no lone ESC (which takes the letter after it), so
    // that no letter may be lost.
    const bool overstrikes = run % 2 == 1;
    for (int n = length(random); n > 0; --n) {
      const std::string& next = pieces[piece(random)];
      // A piece that is passed over still uses up its draw, so texts without overstrikes are
      // merely shorter. Whole sequences such as "\x1B[1;31m" stay in them, because those end by
      // themselves and take no letter of the text.
      if (overstrikes || (next != "\b" && next != "\x1B")) text += next;
    }
    SCOPED_TRACE(testing::PrintToString(text));
    const PackResult packed = PackStories(text, "t.txt");
    ASSERT_EQ(packed.error, "");
    ASSERT_EQ(packed.records.size(), packed.records_written * kRecord);
    for (size_t at = 0; at < packed.records.size(); at += kRecord) {
      const std::string_view record = std::string_view(packed.records).substr(at, kRecord);
      const bool continued = IsContinued(record);
      if (continued) {
        // Must stop the test when it fails, because the check of the next record's first row below
        // reads at that offset.
        ASSERT_LT(at + kRecord, packed.records.size()) << "a last page goes on";
        EXPECT_EQ(record.substr(kRecord - 10, 8), std::string_view("(forts.)"))
            << "a page that goes on says so";
        // This is column 70, the one before the note. It holds a blank when row 21 has text of the
        // story and byte 0 when the row is unused.
        EXPECT_TRUE(record[kRecord - 11] == ' ' || record[kRecord - 11] == '\0')
            << "the note stands a blank after the text";
        EXPECT_NE(packed.records.substr(at + kRecord, 80), std::string(80, ' '))
            << "a page goes on to a blank row";
      }
      // On a page that goes on, the last two bytes are the mark 255 and 0 and are not judged as
      // text. Byte 0 is also accepted elsewhere on such a page, as the filling of unused rows.
      for (size_t i = 0; i < (continued ? kRecord - 2 : kRecord); ++i) {
        const auto byte = static_cast<uint8_t>(record[i]);
        ASSERT_TRUE(ShowsOnPage(byte) || (continued && byte == 0)) << "byte " << int(byte);
      }
    }
    const std::string unpacked = UnpackStories(packed.records);
    if (!overstrikes && packed.left_out == 0) {
      // These four letters come only from the plain pieces "a", 75 "x", 90 "y" and the rows of
      // "z"; no control piece or transliterated character in the list adds one. Equal counts
      // therefore mean that wrapping and splitting lost and repeated nothing.
      for (char letter : {'x', 'y', 'z', 'a'}) {
        EXPECT_EQ(std::count(unpacked.begin(), unpacked.end(), letter),
                  std::count(text.begin(), text.end(), letter))
            << letter;
      }
    }
    const PackResult again = PackStories(unpacked, "t.txt");
    ASSERT_EQ(again.error, "");
    // Unpacking and packing again must reach the same bytes at once, including the page breaks and
    // the "?" characters.
    EXPECT_EQ(again.records, packed.records);
    EXPECT_EQ(again.packed, packed.packed);

    const PackResult strict = PackStories(text, "t.txt", {.strict = true});
    // When strict packing accepts a text, the default must do nothing to it: same bytes and no
    // notes.
    if (strict.error.empty()) {
      EXPECT_EQ(strict.records, packed.records);
      EXPECT_EQ(packed.notes, std::vector<std::string>{});
    }
  }
}

// Gives each test an empty folder of its own and runs the command with captured output. Run clears
// both streams first, so out_ and err_ hold only what the latest run wrote.
class StoryPackFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "story_pack_XXXXXX").string();
    // mkdtemp writes the unique name over the X's in the string it is given, so pattern is the
    // real path only after the call, and dir_ has to be set after it.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const fs::path& path, std::string_view contents) {
    // Replaces what the file held. The stream is a temporary, so it is closed at the end of the
    // statement and the bytes are there for the code under test.
    std::ofstream(path, std::ios::binary) << contents;
  }
  // A file that cannot be opened reads as empty, so where its existence matters the tests also
  // check Names or fs::exists.
  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified. The sort is by byte, which puts capitals first: "RIM.DAT"
    // comes before "in.txt".
    std::sort(names.begin(), names.end());
    return names;
  }
  // The arguments are only views, so callers keep the strings they point at alive in local
  // variables.
  int Run(std::vector<std::string_view> args) {
    out_.str("");
    err_.str("");
    return RunPackCommand(args, out_, err_);
  }

  fs::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(StoryPackFileTest, ARefusedTextWritesNothing) {
  const fs::path in = dir_ / "in.txt";
  const fs::path fresh = dir_ / "NY.DAT";
  const fs::path old = dir_ / "RIM.DAT";
  Write(old, "old bytes");
  for (const BadText& bad : kBadTexts) {
    SCOPED_TRACE(bad.what);
    Write(in, bad.text);
    // substr(7) drops "bad.txt" from the expected message, leaving the place and the reason to
    // follow the real path.
    EXPECT_EQ(PackFile(in, fresh, {.strict = true}), in.string() + bad.error.substr(7));
    EXPECT_EQ(PackFile(in, old, {.strict = true}), in.string() + bad.error.substr(7));
    EXPECT_EQ(Read(old), "old bytes");
    // NY.DAT must not have been created, and no temporary file may be left beside the old output.
    EXPECT_EQ(Names(), (std::vector<std::string>{"RIM.DAT", "in.txt"}));
  }
}

TEST_F(StoryPackFileTest, PackingReplacesTheWholeFile) {
  const fs::path in = dir_ / "in.txt";
  const fs::path out = dir_ / "FR\u00C4CKISA.DAT";
  Write(in, "Ett.\n%\nTvå.\n");
  // Longer than the two records to come, and not a whole number of records, so bytes left over
  // from the old file would show.
  Write(out, std::string(3 * kRecord + 7, 'o'));
  PackResult summary;
  EXPECT_EQ(PackFile(in, out, {}, &summary), "");
  EXPECT_EQ(summary.packed, 2u);
  EXPECT_EQ(Read(out), PackStories("Ett.\n%\nTvå.\n", "").records);
  EXPECT_EQ(Names(), (std::vector<std::string>{"FR\u00C4CKISA.DAT", "in.txt"}));

  EXPECT_EQ(UnpackFile(out, dir_ / "back.txt"), "");
  EXPECT_EQ(Read(dir_ / "back.txt"), "Ett.\n%\nTvå.\n");
}

TEST_F(StoryPackFileTest, FilesThatCannotBeReadOrWrittenAreNamed) {
  Write(dir_ / "in.txt", "Ett.\n");
  const fs::path missing = dir_ / "saknas.txt";
  EXPECT_EQ(PackFile(missing, dir_ / "X.DAT", {}),
            missing.string() + ": cannot open: No such file or directory");
  const fs::path nowhere = dir_ / "ingen" / "X.DAT";
  EXPECT_EQ(PackFile(dir_ / "in.txt", nowhere, {}),
            nowhere.string() + ": cannot write: No such file or directory");
  // A folder stands where the output should go. Packing must fail, leave the folder and remove
  // whatever it had begun to write.
  fs::create_directory(dir_ / "RIM.DAT");
  EXPECT_NE(PackFile(dir_ / "in.txt", dir_ / "RIM.DAT", {}), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"RIM.DAT", "in.txt"}));
}

TEST_F(StoryPackFileTest, CommandLine) {
  const std::string in = (dir_ / "in.txt").string();
  const std::string out = (dir_ / "UT.DAT").string();
  Write(in, "Ett.\n%\n" + std::string(81, 'x') + "\n%\nx – y\n%\nTvå.\n");

  EXPECT_EQ(Run({"--strict", in, out}), 1);
  EXPECT_EQ(err_.str(), "fnissare-pack: " + in +
                            ":3: story 2, row 1: the row is 81 characters long; a page row "
                            "holds 80\n");
  EXPECT_FALSE(fs::exists(out));

  EXPECT_EQ(Run({"--skip-unfit", in, out}), 0);
  EXPECT_EQ(err_.str(),
            in +
                ":3: story 2: left out: row 1: the row is 81 characters long; a page row holds "
                "80\n" +
                in +
                ":5: story 3: left out: row 1, column 3: U+2013 (–) has no code page 437 "
                "byte\n"
                "fnissare-pack: " +
                in +
                ": packed 2 stories into 2 records; 0 wrapped, 0 split, 0 transliterated, 0 "
                "cleaned, 2 left out; 0 with \"?\" (0 characters)\n");
  EXPECT_EQ(fs::file_size(out), 2 * kRecord);

  // Adds 7 bytes after the two whole records. Unpacking still succeeds with status 0 and only
  // reports them.
  std::ofstream(out, std::ios::app) << "partial";
  EXPECT_EQ(Run({"--unpack", out, "-"}), 0);
  EXPECT_EQ(out_.str(), "Ett.\n%\nTvå.\n");
  EXPECT_EQ(err_.str(),
            "fnissare-pack: " + out + ": ignored the last 7 bytes, less than a whole record\n");

  // A wrong command line: what is wrong, if anything was given, then the short usage.
  const struct {
    std::vector<std::string_view> args;
    std::string said;
  } wrong[] = {
      {{}, ""},
      {{in}, "takes two file names, what to read and what to write; 1 given"},
      {{"-q"}, "takes two file names, what to read and what to write; none given"},
      {{in, out, out}, "takes two file names, what to read and what to write; 3 given"},
      {{"--unpack", "--skip-unfit", out, in}, "--skip-unfit and --unpack do not go together"},
      {{"--unpack", "--strict", out, in}, "--strict and --unpack do not go together"},
      {{"--unpack", "--from-encoding", "latin1", out, in},
       "--from-encoding and --unpack do not go together"},
      {{"--rot13", "--unpack", out, in}, "--rot13 and --unpack do not go together"},
      {{"--strict", "--skip-unfit", in, out}, "--strict and --skip-unfit do not go together"},
      {{"--unpack", "--keep-unreadable", out, in},
       "--keep-unreadable and --unpack do not go together"},
      {{"--strict", "--keep-unreadable", in, out},
       "--strict and --keep-unreadable do not go together"},
      {{"--keep-unreadable", "--skip-unfit", in, out},
       "--skip-unfit and --keep-unreadable do not go together"},
      {{"--from-encoding=", in, out}, "--from-encoding needs a NAME"},
      {{in, out, "--from-encoding"}, "--from-encoding needs a NAME"},
      {{"--fel", in, out}, "unknown option --fel"},
      {{"--strict=1", in, out}, "unknown option --strict=1"},
      {{"--help", "--fel"}, "unknown option --fel"},
      {{"--strict", "--skip-unfit", "--version"}, "--strict and --skip-unfit do not go together"},
  };
  const std::string usage =
      "usage: fnissare-pack [-q] [--strict | --skip-unfit | --keep-unreadable]\n"
      "                     [--from-encoding NAME] [--rot13] STORIES.txt RECORDS.DAT\n"
      "       fnissare-pack --unpack RECORDS.DAT STORIES.txt\n"
      "More about the options: fnissare-pack --help\n";
  for (const auto& [args, said] : wrong) {
    SCOPED_TRACE(testing::PrintToString(args));
    // Status 2 is for a wrong command line; a text or file that cannot be packed gives 1.
    EXPECT_EQ(Run(args), 2);
    EXPECT_EQ(err_.str(), (said.empty() ? "" : "fnissare-pack: " + said + "\n") + usage);
    EXPECT_EQ(out_.str(), "");
  }
  // With one file name given, the command must not make up an output name from it.
  EXPECT_FALSE(fs::exists(in + ".DAT"));
}

TEST_F(StoryPackFileTest, HelpAndVersionGoToStandardOutput) {
  for (const std::vector<std::string_view>& args : std::vector<std::vector<std::string_view>>{
           {"--help"}, {"-h"}, {"-q", "--help", "a", "b", "c"}, {"--version", "--help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(Run(args), 0);
    EXPECT_TRUE(out_.str().starts_with("usage: fnissare-pack [-q]")) << out_.str();
    EXPECT_EQ(err_.str(), "");
  }
  // Every row fits a terminal of 80 columns, and every option has its row.
  const std::string help = out_.str();
  // end is set in the condition and is the line end that closes the row, so end - at is the row's
  // length without it. Text after the last line end would not be measured.
  for (size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
    EXPECT_LE(end - at, 79u) << help.substr(at, end - at);
  }
  for (const char* row : {"\n  --strict  ", "\n  --skip-unfit  ", "\n  --keep-unreadable  ",
                          "\n  --from-encoding NAME  ", "\n  --rot13  ", "\n  -q, --quiet  ",
                          "\n  --unpack  ", "\n  -h, --help  ", "\n  --version  "}) {
    EXPECT_NE(help.find(row), std::string::npos) << row;
  }

  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_TRUE(out_.str().starts_with("fnissare-pack 2.")) << out_.str();
  EXPECT_NE(out_.str().find("\nLicens: MIT <https://opensource.org/licenses/MIT>\n"),
            std::string::npos)
      << out_.str();

  // Printed into nothing, they fail.
  for (const char* option : {"--help", "--version"}) {
    std::ostringstream out, err;
    // Makes every write to the stream fail from the start. The command has to notice that and
    // return 1, not report success for output nobody received.
    out.setstate(std::ios::badbit);
    const std::vector<std::string_view> args = {option};
    EXPECT_EQ(RunPackCommand(args, out, err), 1) << option;
    EXPECT_TRUE(err.str().starts_with("fnissare-pack: cannot write")) << err.str();
  }
}

// The index fortune collections keep beside them, as NAME.dat: five 32-bit big-endian words
// (version, stories, longest, shortest, flags), the delimiter and three bytes of padding, then
// where each story starts.
std::string Index(uint32_t version, uint32_t flags) {
  std::string bytes;
  for (const uint32_t word : {version, 2u, 66u, 27u, flags}) {
    // Shifting by 24, 16, 8 and 0 puts the highest byte first, whatever the byte order of the
    // machine: the version 2 becomes 0, 0, 0, 2.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(word >> shift & 0xFF);
  }
  bytes += std::string("%\0\0\0", 4);
  bytes += std::string("\0\0\0\0\0\0\0\x44\0\0\0\x61", 12);
  return bytes;
}

TEST_F(StoryPackFileTest, AnIndexBesideTheTextThatSaysRotatedHasItDecoded) {
  constexpr uint32_t kRandom = 0x1, kOrdered = 0x2, kRotated = 0x4;
  const fs::path in = dir_ / "hembrismo";
  const fs::path index = dir_ / "hembrismo.dat";
  const fs::path out = dir_ / "UT.DAT";
  // Here decoded tells which records to expect, and said whether the message about the index must
  // appear. They differ when --rot13 is given: the text is decoded, but the index was not the
  // reason.
  struct Case {
    const char* what;
    std::function<void()> make;  // of the index
    std::vector<std::string_view> options;
    bool decoded;
    bool said;
  };
  // Returns the action instead of writing at once, since the index must not exist before its own
  // case runs. The bytes are copied into the action because the parameter is gone by the time it
  // is called.
  auto file = [&](std::string bytes) { return [&, bytes] { Write(index, bytes); }; };
  // The index is trusted only if it holds its whole 24-byte header, is version 1 or 2 and has the
  // rotated flag; the cut at 23 bytes is one short. In the other cases the text is packed as it
  // stands, with status 0 and nothing said about the index. Asking with --rot13 decodes once, even
  // when the index says rotated too.
  const Case cases[] = {
      {"no index", [] {}, {}, false, false},
      {"version 2, rotated", file(Index(2, kRotated)), {}, true, true},
      {"version 1, rotated", file(Index(1, kRotated)), {}, true, true},
      {"rotated, random and ordered",
       file(Index(2, kRotated | kRandom | kOrdered)),
       {},
       true,
       true},
      {"not rotated", file(Index(2, kRandom | kOrdered)), {}, false, false},
      {"too short", file(Index(2, kRotated).substr(0, 23)), {}, false, false},
      {"empty", file(""), {}, false, false},
      {"a version not known", file(Index(3, kRotated)), {}, false, false},
      {"version 0", file(Index(0, kRotated)), {}, false, false},
      {"a folder", [&] { fs::create_directory(index); }, {}, false, false},
      {"a FIFO, which must not hold the packer up",
       [&] { ASSERT_EQ(mkfifo(index.c_str(), 0600), 0); },
       {},
       false,
       false},
      {"a symlink to a rotated index",
       [&] {
         Write(dir_ / "real.dat", Index(2, kRotated));
         // The target is relative, so it is looked up from the folder the link stands in.
         fs::create_symlink("real.dat", index);
       },
       {},
       true,
       true},
      {"asked, without an index", [] {}, {"--rot13"}, true, false},
      {"asked, and the index says so too", file(Index(2, kRotated)), {"--rot13"}, true, false},
      {"asked, and the index says not", file(Index(2, 0)), {"--rot13"}, true, false},
  };
  const std::string plain = PackStories(kPlainSpanish, "").records;
  const std::string rotated = PackStories(kRotatedSpanish, "").records;
  const std::string in_name = in.string();
  const std::string out_name = out.string();
  const std::string said =
      in_name + ": decoding the stories from ROT13, as " + index.string() + " marks them rotated\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all because the case before may have left a folder, a FIFO or a link. Nothing being
    // there is no error, and a link is removed without its target, which is why real.dat is
    // removed separately.
    fs::remove_all(index);
    fs::remove(dir_ / "real.dat");
    Write(in, kRotatedSpanish);
    c.make();
    std::vector<std::string_view> args = c.options;
    args.push_back(in_name);
    args.push_back(out_name);
    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(Read(out), c.decoded ? plain : rotated);
    const std::string err = err_.str();
    // The summary is the last line.
    EXPECT_EQ(err.substr(0, err.rfind("fnissare-pack: ")), c.said ? said : "");
  }

  // Unreadable is no index; root reads it anyway, so that case is for other users.
  if (geteuid() != 0) {
    Write(index, Index(2, kRotated));
    fs::permissions(index, fs::perms::none);
    EXPECT_EQ(Run({in_name, out_name}), 0);
    EXPECT_EQ(Read(out), rotated);
  }
}

TEST_F(StoryPackFileTest, AFileWithoutAWholeRecordIsNoStoryFile) {
  const std::string in = (dir_ / "passwd").string();
  const std::string out = (dir_ / "ut.txt").string();
  const std::string old = (dir_ / "gammal.txt").string();
  Write(old, "old");
  // No bytes, one byte for the singular in the message, and 1679, one short of a record.
  for (const size_t size : {size_t{0}, size_t{1}, kRecord - 1}) {
    SCOPED_TRACE(size);
    Write(in, std::string(size, 'r'));
    const std::string why = "fnissare-pack: " + in + ": not a story file: " + std::to_string(size) +
                            (size == 1 ? " byte" : " bytes") +
                            ", less than one 1680-byte record; nothing written\n";
    // A new file, an existing one and standard output: the first must not be created, the second
    // not emptied, and the third must get nothing.
    for (const std::string& to : {out, old, std::string("-")}) {
      EXPECT_EQ(Run({"--unpack", in, to}), 1);
      EXPECT_EQ(err_.str(), why);
      EXPECT_EQ(out_.str(), "");
    }
    EXPECT_EQ(Read(old), "old");
    EXPECT_EQ(Names(), (std::vector<std::string>{"gammal.txt", "passwd"}));
  }
  // Whole records with a piece after them are unpacked, and the piece is named.
  Write(in, std::string(kRecord, ' ') + std::string(kRecord, 'x') + "rest");
  EXPECT_EQ(Run({"--unpack", in, out}), 0);
  EXPECT_EQ(Read(out), "%\n" + Rows(21, std::string(80, 'x')));
  EXPECT_EQ(err_.str(),
            "fnissare-pack: " + in + ": ignored the last 4 bytes, less than a whole record\n");
}

TEST_F(StoryPackFileTest, AnOutputThatExistsKeepsWhatMakesItThatFile) {
  const fs::path in = dir_ / "in.txt";
  Write(in, "Ett.\n%\nTvå.\n");
  const std::string records = PackStories("Ett.\n%\nTvå.\n", "").records;
  fs::create_directory(dir_ / "samling");
  const fs::path real = dir_ / "samling" / "RIM.DAT";

  // One way for the output to exist already. Each make ends with out leading to samling/RIM.DAT,
  // directly or by links, so the test can read the result there in all cases.
  struct Case {
    const char* what;
    fs::path out;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"symlink to a file", dir_ / "link.DAT",
       [&] {
         Write(real, "old");
         fs::create_symlink("samling/RIM.DAT", dir_ / "link.DAT");
       }},
      {"symlink to a symlink", dir_ / "link2.DAT",
       [&] {
         Write(real, "old");
         fs::create_symlink("samling/RIM.DAT", dir_ / "link.DAT");
         fs::create_symlink(dir_ / "link.DAT", dir_ / "link2.DAT");
       }},
      {"symlink to nothing yet", dir_ / "link.DAT",
       [&] { fs::create_symlink("samling/RIM.DAT", dir_ / "link.DAT"); }},
      {"second hard link", dir_ / "hard.DAT",
       [&] {
         Write(real, "old");
         fs::create_hard_link(real, dir_ / "hard.DAT");
       }},
      {"plain file", real, [&] { Write(real, "old"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the folder and the links of the case before; otherwise making a link whose name is
    // taken would throw. Removing a name that is not there does no harm.
    for (const auto& entry : fs::directory_iterator(dir_ / "samling")) fs::remove(entry.path());
    for (const char* name : {"link.DAT", "link2.DAT", "hard.DAT"}) fs::remove(dir_ / name);
    c.make();
    // A chosen mode, so that it can be told whether packing kept it. When the link points to
    // nothing yet there is no file to set it on.
    if (fs::exists(real)) fs::permissions(real, fs::perms(0640));
    const bool is_link = fs::is_symlink(c.out);

    EXPECT_EQ(PackFile(in, c.out, {}), "");
    EXPECT_EQ(fs::is_symlink(c.out), is_link);
    EXPECT_EQ(Read(real), records);
    EXPECT_EQ(Read(c.out), records);
    // Only the hard link case gets here. A count of 2 shows that both names still lead to one
    // file; renaming a new file over one of them would have parted them.
    if (c.out != real && !is_link) {
      EXPECT_EQ(fs::hard_link_count(real), 2u);
    }
    // An existing file keeps its 0640, while a file made through the dangling link gets the
    // permissions of the input text.
    EXPECT_EQ(fs::status(real).permissions(), std::string(c.what) == "symlink to nothing yet"
                                                  ? fs::status(in).permissions()
                                                  : fs::perms(0640));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "samling")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"RIM.DAT"}) << "a temporary file was left";
  }

  // A device is written to as it is, never replaced.
  EXPECT_EQ(PackFile(in, "/dev/null", {}), "");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(StoryPackFileTest, AFileTheUserMayNotWriteIsNotReplaced) {
  const fs::path in = dir_ / "in.txt";
  const fs::path out = dir_ / "RIM.DAT";
  Write(in, "Ett.\n");
  Write(out, "old");
  fs::permissions(out, fs::perms(0444));
  // The folder is open to everybody, so a new file could be renamed over the old one there. Only
  // the output's own mode may be what stops the packing. The child below also needs this to get
  // into the folder once it runs as another user.
  fs::permissions(dir_, fs::perms(0777));
  fs::permissions(in, fs::perms(0644));
  // Root may write anything, so the check runs as the file's own ordinary user where it can.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
  }
  // Giving up root cannot be undone within a process, so it is done in a child and the other tests
  // keep their rights.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group must be changed first, because once the user is no longer root setgid would be
    // refused. Status 2 separates a failed change of user from a wrong result, which gives 1.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    // _exit leaves at once, without running the exit handlers and buffered output that the child
    // inherited from the test program.
    _exit(PackFile(in, out, {}) == out.string() + ": cannot write: Permission denied" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read(out), "old");
  EXPECT_EQ(Names(), (std::vector<std::string>{"RIM.DAT", "in.txt"}));
}

TEST_F(StoryPackFileTest, NothingIsWrittenWhenPackingFailsPartWay) {
  const fs::path in = dir_ / "in.txt";
  const fs::path out = dir_ / "UT.DAT";
  // Enough stories that records reach the file before the bad byte is read.
  Write(in, Rows(2000, "En rad.\n%") + "\xFF\n");
  EXPECT_EQ(PackFile(in, out, {}).substr(in.string().size()),
            ":4001: story 2001, row 1: the text is not UTF-8 (byte 1 of the line); name its "
            "encoding with --from-encoding");
  // Records written before the error must not stay behind, neither under the output's name nor in
  // a temporary file.
  EXPECT_EQ(Names(), (std::vector<std::string>{"in.txt"}));
  Write(out, "old");
  fs::permissions(out, fs::perms(0600));
  EXPECT_NE(PackFile(in, out, {}), "");
  EXPECT_EQ(Read(out), "old");
  EXPECT_EQ(Names(), (std::vector<std::string>{"UT.DAT", "in.txt"}));
}

TEST_F(StoryPackFileTest, TheReportNamesEachStoryChangedAndEndsInASummary) {
  const std::string in = (dir_ / "fix.txt").string();
  const std::string out = (dir_ / "UT.DAT").string();
  // The notes begin with the path as it was given on the command line, so the fixture is built
  // with that path.
  const Collection fixture = FixtureCollection(in);
  Write(in, fixture.text);
  const std::string summary = "fnissare-pack: " + in +
                              ": packed 26 stories into 30 records; 8 wrapped, 4 split, 12 "
                              "transliterated, 7 cleaned, 7 left out; 2 with \"?\" (3 "
                              "characters)\n";
  std::string report;
  for (const std::string& note : fixture.notes) report += note + "\n";

  EXPECT_EQ(Run({in, out}), 0);
  EXPECT_EQ(err_.str(), report + summary);
  EXPECT_EQ(Read(out), fixture.records);
  // The quiet option leaves out the notes on single stories but not the summary.
  EXPECT_EQ(Run({"-q", in, out}), 0);
  EXPECT_EQ(err_.str(), summary);
  EXPECT_EQ(Run({"--quiet", in, out}), 0);
  EXPECT_EQ(err_.str(), summary);
  EXPECT_EQ(Run({in, "-"}), 0);
  EXPECT_EQ(out_.str(), fixture.records);
}

TEST_F(StoryPackFileTest, ExitStatusSaysWhetherAStoryWasPacked) {
  const std::string in = (dir_ / "in.txt").string();
  const std::string out = (dir_ / "UT.DAT").string();
  // The status is 0 only when a story was packed; an empty text, blank stories and stories all
  // left out give 1 like a refusal, and no output file appears.
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string_view> options;
    int status;
    bool written;
    std::string last_line;  // of standard error, without its path
  };
  const Case cases[] = {
      {"a story",
       "Ett.\n",
       {},
       0,
       true,
       ": packed 1 story into 1 record; 0 wrapped, 0 split, 0 transliterated, 0 cleaned, 0 "
       "left out; 0 with \"?\" (0 characters)"},
      {"empty text", "", {}, 1, false, ": no story packed (0 left out); nothing written"},
      {"blank stories only",
       "  \n%\n\t\n",
       {},
       1,
       false,
       ": no story packed (0 left out); nothing written"},
      {"every story left out",
       "\a\n%\n\x1B\n",
       {},
       1,
       false,
       ": no story packed (2 left out); nothing written"},
      {"every story unfit",
       std::string(81, 'x') + "\n",
       {"--skip-unfit"},
       1,
       false,
       ": no story packed (1 left out); nothing written"},
      {"strict refusal",
       std::string(81, 'x') + "\n",
       {"--strict"},
       1,
       false,
       ":1: story 1, row 1: the row is 81 characters long; a page row holds 80"},
      {"not in its encoding",
       "\xFF\n",
       {},
       1,
       false,
       ":1: story 1, row 1: the text is not UTF-8 (byte 1 of the line); name its encoding with "
       "--from-encoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(out);
    Write(in, c.text);
    std::vector<std::string_view> args = c.options;
    args.push_back(in);
    args.push_back(out);
    EXPECT_EQ(Run(args), c.status);
    EXPECT_EQ(fs::exists(out), c.written);
    std::string err = err_.str();
    ASSERT_FALSE(err.empty());
    // Takes off the last line end, so that the search finds the one before the last line. With a
    // single line rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text.
    err.pop_back();
    err = err.substr(err.rfind('\n') + 1);
    EXPECT_EQ(err.substr(0, err.find(in) + in.size()), "fnissare-pack: " + in);
    EXPECT_EQ(err.substr(err.find(in) + in.size()), c.last_line);
  }
  // Having no story to pack must leave an existing output as it was, and so must an input that
  // does not exist.
  Write(out, "old");
  Write(in, "\a\n");
  EXPECT_EQ(Run({in, out}), 1);
  EXPECT_EQ(Read(out), "old");
  EXPECT_EQ(Run({(dir_ / "saknas.txt").string(), out}), 1);
  EXPECT_EQ(Read(out), "old");
}

TEST_F(StoryPackFileTest, HelpDescribesEveryOption) {
  EXPECT_EQ(Run({"--help"}), 0);
  // Besides the options, the help must explain "-" as a file name and the form in which notes give
  // their place.
  for (const char* option :
       {"--strict", "--skip-unfit", "--keep-unreadable", "--from-encoding NAME", "--rot13",
        "-q, --quiet", "--unpack", "-h, --help", "\"-\"", "FILE:LINE: story N"}) {
    EXPECT_NE(out_.str().find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace fnissare
