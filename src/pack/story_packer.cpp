/*
 * Collects lines into stories and turns each story into page records for a sink. Line takes the
 * text in order, and a "%" line or Finish closes the story. When adapting, FitLine has the mapper
 * spell each line and the fitter lay it out in rows; otherwise CheckLine takes rows as they are
 * and remembers why a story does not fit. PackStory then asks WhyLeftOut, lays the pages, and
 * counts and notes what was changed. They all work on `story_`, which EndStory clears for the next
 * story.
 */
#include "pack/story_packer.h"

#include <algorithm>
#include <optional>
#include <span>

#include "pack/pack_report.h"
#include "pack/page_breaks.h"
#include "pack/story_text.h"
#include "pack/yo_for_backticks.h"
#include "text/cp437.h"
#include "text/shown_text.h"

namespace fnissare {
namespace {

constexpr size_t kMaxStoryRows = kMaxStoryRecords * kPageRows;
// Lines that wait for their story to tell its language hold about as much as its rows would.
constexpr size_t kMaxWaitingBytes = 2 * kMaxStoryRows * kPageColumns;

// Fills `bytes` with the row as it stands; returns why it does not fit a page row as it is,
// as "row R[, column C]: what", empty when it fits.
std::string CheckRow(const std::u32string& row, size_t number, std::string& bytes) {
  const std::string place = "row " + std::to_string(number);
  // Counts code points, not bytes, so a letter that takes two bytes in UTF-8 is one column.
  if (row.size() > kPageColumns) {
    return place + ": the row is " + std::to_string(row.size()) +
           " characters long; a page row holds " + std::to_string(kPageColumns);
  }
  // A failure further on leaves `bytes` partly filled, so it is of use only when the returned
  // reason is empty.
  bytes.clear();
  for (size_t c = 0; c < row.size(); ++c) {
    const std::string at = place + ", column " + std::to_string(c + 1) + ": ";
    // Tested before the table lookup, so that these are reported as control characters whatever
    // the table says of them.
    if (row[c] < 0x20 || row[c] == 0x7F) {
      return at + NameCharacter(row[c]) + " is a control character";
    }
    std::optional<uint8_t> byte = UnicodeToCp437(row[c]);
    if (!byte) return at + NameCharacter(row[c]) + " has no code page 437 byte";
    if (!ShowsOnPage(*byte)) {
      return at + NameCharacter(row[c]) + " is code page 437 byte " + std::to_string(*byte) +
             ", which the page acts on instead of showing";
    }
    bytes += static_cast<char>(*byte);
  }
  return {};
}

}  // namespace

std::string StoryPacker::Line(std::string_view line, size_t number) {
  // Left in place, the mark would become part of the first row, or hide a "%" on the first line.
  if (number == 1 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  // Only a line of exactly "%" separates; "%%" or "% " is a row of the story.
  if (line == "%") return EndStory();
  if (story_.rows_seen == 0) story_.first_line = number;
  ++story_.rows_seen;
  return adapt_ ? FitLine(line, number) : CheckLine(line, number);
}

// The last story needs no closing "%". If the text does end with one, there is no open story and
// nothing happens.
std::string StoryPacker::Finish() { return EndStory(); }

// `numbered_` counts the stories already ended, so the current one is one more: after two, this
// says story 3. It must be called before EndStory counts the story.
std::string StoryPacker::Place(size_t line) const {
  return file_name_ + ":" + std::to_string(line) + ": story " + std::to_string(numbered_ + 1);
}

std::string StoryPacker::NotUtf8(size_t line, size_t offset) const {
  return Place(line) + ", row " + std::to_string(story_.rows_seen) +
         ": the text is not UTF-8 (byte " + std::to_string(offset + 1) +
         " of the line); name its encoding with --from-encoding";
}

std::string StoryPacker::FitLine(std::string_view line, size_t number) {
  Story& story = story_;
  // The counters run over the whole story, so the values before this line are kept to tell whether
  // this line changed any.
  const RowChanges before = story.changes;
  const size_t backticks = story.backticks;
  const std::string_view read = line;
  line = YoForBackticks(line, yo_line_, story.backticks);
  size_t bad = mapper_.Map(line, row_, story.changes);
  if (bad != std::string::npos) {
    // The place in the line as read, where a backtick is one byte and ё two.
    RowChanges ignored;
    // With one backtick ahead of it, a bad byte at offset 5 of the changed line is at 4 in the
    // line as read. The second count goes to `ignored`.
    if (story.backticks != backticks) bad = mapper_.Map(read, row_, ignored);
    return NotUtf8(number, bad);
  }
  if (story.changed_line == 0 && (story.changes != before || story.backticks != backticks)) {
    story.changed_line = number;
  }
  // A line of controls alone also counts as text here, which is why WhyLeftOut has to allow for a
  // story without rows.
  if (line.find_first_not_of(" \t") != std::string_view::npos) story.has_text = true;
  const size_t visible = mapper_.Visible();
  if (story.visible == 0) story.text_line = number;
  story.visible += visible;
  // The lines of a story that is too tall are still mapped above, so bad UTF-8 in them is
  // reported.
  if (story.too_tall) return {};
  // Rows from the first whose Cyrillic was spelt in a language the story has not told yet
  // wait until it tells, and are spelt again then.
  if (!mapper_.language_told() && (mapper_.guessed_language() || !story.waiting.empty()) &&
      story.waiting_bytes + line.size() <= kMaxWaitingBytes) {
    // Once one line waits, the following ones wait too, even without Cyrillic, or rows would get
    // out of order. The guess is kept to see later whether it held.
    if (story.waiting.empty()) story.waiting_language = mapper_.language();
    story.waiting_bytes += line.size() + row_.size();
    story.waiting.push_back(
        {std::string(line), row_, mapper_.columns(), mapper_.StartsItem(), number});
    return {};
  }
  // Read before the waiting lines are mapped again.
  const size_t columns = mapper_.columns();
  const bool item = mapper_.StartsItem();
  // The waiting lines come before this one and must reach the fitter first. They are mapped into a
  // string of their own, so `row_` still holds this line.
  if (!story.waiting.empty()) FitWaitingLines();
  FitRow(row_, columns, item, number);
  return {};
}

void StoryPacker::FitRow(std::string_view row, size_t columns, bool item, size_t number) {
  Story& story = story_;
  if (story.too_tall) return;
  // One line may add several rows. `row_lines` grows in step with `rows` and gives the source line
  // of each.
  story.fitter.Add(row, columns, item, number, story.rows, story.row_lines);
  if (story.rows.size() > kMaxStoryRows) {
    // Rows past the limit do no harm while they are empty: trailing ones go anyway.
    if (std::all_of(story.rows.begin() + kMaxStoryRows, story.rows.end(),
                    [](const std::string& row) { return row.empty(); })) {
      // Both lists are cut to the same length. A row of text after the dropped blanks still lands
      // past the limit, so the story is then found too tall.
      story.rows.resize(kMaxStoryRows);
      story.row_lines.resize(kMaxStoryRows);
    } else {
      story.too_tall = true;
      story.rows = {};
      story.row_lines = {};
    }
  }
}

void StoryPacker::FitWaitingLines() {
  // The lines are spelt again only when the story told another language than the one guessed.
  const bool again = mapper_.language() != story_.waiting_language;
  // Takes the counts of the second mapping, which would otherwise count the same changes twice.
  RowChanges counted;  // when the lines were first read
  std::string row;
  for (const WaitingLine& waiting : story_.waiting) {
    if (!again) {
      FitRow(waiting.row, waiting.columns, waiting.item, waiting.number);
      continue;
    }
    mapper_.Map(waiting.line, row, counted);
    // The columns and the item mark belong to the line mapped last, so they are read before the
    // next Map.
    FitRow(row, mapper_.columns(), mapper_.StartsItem(), waiting.number);
  }
  story_.waiting.clear();
  story_.waiting_bytes = 0;
}

std::string StoryPacker::CheckLine(std::string_view line, size_t number) {
  Story& story = story_;
  // Every line is decoded, even once the story is known not to fit, so bad UTF-8 anywhere stops
  // the packing.
  if (std::optional<size_t> bad = DecodeRow(line, wide_row_)) return NotUtf8(number, *bad);
  if (wide_row_.empty()) {
    // Blank rows past the page are not kept, and as they do not move `last_text_row` they do not
    // make a story too tall by themselves.
    if (story.rows_seen <= kPageRows) story.rows.emplace_back();
    return {};
  }
  if (!story.has_text) story.text_line = number;
  story.has_text = true;
  story.last_text_row = story.rows_seen;
  // The first reason is the one kept; later rows only add to the height.
  if (!story.unfit.empty()) return {};
  if (story.rows_seen > kPageRows) {
    if (story.tall_line == 0) story.tall_line = story.first_line + kPageRows;
    return {};
  }
  std::string reason = CheckRow(wide_row_, story.rows_seen, row_);
  if (!reason.empty()) {
    if (options_.strict) return Place(number) + ", " + reason;
    story.unfit = std::move(reason);
    story.unfit_line = number;
    return {};
  }
  story.rows.push_back(row_);
  return {};
}

void StoryPacker::Note(size_t line, const std::string& what) {
  if (notes_) notes_(Place(line) + ": " + what);
}

std::string StoryPacker::EndStory() {
  std::string error;
  if (story_.has_text) {
    error = PackStory();
    // Counted after packing, since Place adds one for the story in hand. Stories left out are
    // counted too, but blocks without text are not.
    ++numbered_;
  }
  // Cleared even after an error or for a blank block, so no rows or counts leak into the next
  // story.
  story_ = {};
  mapper_.StartStory();
  return error;
}

std::optional<StoryPacker::LeftOut> StoryPacker::WhyLeftOut(std::vector<size_t>& ends) const {
  const Story& story = story_;
  if (!adapt_) {
    if (!story.unfit.empty()) return LeftOut{story.unfit_line, story.unfit};
    if (story.last_text_row > kPageRows) {
      return LeftOut{story.tall_line, "row " + std::to_string(kPageRows + 1) + ": the story has " +
                                          std::to_string(story.last_text_row) +
                                          " rows; a page holds " + std::to_string(kPageRows)};
    }
  }
  // Comes before the test for no rows, because a story found too tall has had its rows dropped.
  if (story.too_tall) {
    return LeftOut{story.text_line, "more than " + std::to_string(kMaxStoryRows) +
                                        " rows; a story fills at most " +
                                        std::to_string(kMaxStoryRecords) + " records"};
  }
  if (story.rows.empty()) {
    return LeftOut{story.text_line, "nothing is left once the controls are dropped"};
  }
  // Past one "?" in ten letters, a page is more guessing than reading.
  if (!options_.keep_unreadable && story.changes.unknown * 10 > story.visible) {
    return LeftOut{story.text_line, std::to_string(story.changes.unknown) + " of " +
                                        Count(story.visible, "letter") +
                                        (story.changes.unknown == 1 ? " has" : " have") +
                                        " no counterpart in the PC character set"};
  }
  ends = PageEnds(story.rows);
  // Pages that end early, after a blank row or before a wide one, may need more records
  // than the rows alone do.
  if (ends.size() > kMaxStoryRecords) {
    return LeftOut{story.text_line, "its pages fill " + std::to_string(ends.size()) +
                                        " records; a story fills at most " +
                                        std::to_string(kMaxStoryRecords)};
  }
  return std::nullopt;
}

std::string StoryPacker::PackStory() {
  Story& story = story_;
  // The order matters: waiting lines go to the fitter, the fitter gives up what it still holds,
  // and only then are the empty rows at the end removed.
  FitWaitingLines();
  if (!story.too_tall) story.fitter.Finish(story.rows, story.row_lines);
  while (!story.rows.empty() && story.rows.back().empty()) story.rows.pop_back();
  std::vector<size_t> ends;
  if (const std::optional<LeftOut> left_out = WhyLeftOut(ends)) {
    // Where the others leave a story out, --strict refuses the whole text.
    if (options_.strict) return Place(left_out->line) + ", " + left_out->why;
    ++result_.left_out;
    Note(left_out->line, "left out: " + left_out->why);
    return {};
  }
  // Tested before the first page goes out, so the limit never cuts a story in two.
  if (result_.records_written + ends.size() > kMaxRecords) {
    return file_name_ + ": more than " + std::to_string(kMaxRecords) +
           " records; a story file holds no more";
  }
  size_t begin = 0;
  // Each end is one past the last row of its page. With 30 rows and ends 18 and 30, the pages are
  // rows 0-17 and 18-29, and only the first is marked as going on.
  for (size_t end : ends) {
    LayPage(std::span(story.rows).subspan(begin, end - begin), end != story.rows.size(), record_);
    if (std::string error = records_(record_); !error.empty()) return error;
    begin = end;
  }
  ++result_.packed;
  result_.records_written += ends.size();
  if (story.changes.unknown > 0) {
    ++result_.with_unknown;
    result_.unknown += story.changes.unknown;
  }
  NoteChanges(ends);
  return {};
}

void StoryPacker::NoteChanges(const std::vector<size_t>& ends) {
  const Story& story = story_;
  const RowChanges& changes = story.changes;
  // The note points at the first row it tells of.
  size_t line = 0;
  // Keeps the lowest line given, where 0 means there was no such change: 40, 0 and 37 give 37.
  auto changed_at = [&line](size_t at) {
    if (at != 0 && (line == 0 || at < line)) line = at;
  };
  changed_at(story.fitter.first_wrapped_line());
  changed_at(story.changed_line);
  // The first row of the second page is where the split shows.
  if (ends.size() > 1) changed_at(story.row_lines[ends.front()]);
  std::vector<std::string> done;
  if (story.fitter.wrapped() > 0) {
    ++result_.wrapped;
    done.push_back("wrapped " + Count(story.fitter.wrapped(), "row"));
  }
  if (ends.size() > 1) {
    ++result_.split;
    done.push_back("split over " + std::to_string(ends.size()) + " records");
  }
  if (changes.cp1252 > 0) {
    done.push_back("read " + Count(changes.cp1252, "control character") + " as CP1252");
  }
  if (story.backticks > 0) {
    done.push_back("read " + Count(story.backticks, "backtick") + " as the letter yo");
  }
  if (changes.transliterated > 0) {
    ++result_.transliterated;
    std::string what = "transliterated " + Count(changes.transliterated, "character");
    if (changes.unknown > 0) what += " (" + std::to_string(changes.unknown) + " as \"?\")";
    done.push_back(what);
  }
  if (changes.overstrikes > 0 || changes.controls > 0 || changes.sequences > 0 ||
      changes.cp1252 > 0) {
    // A story counts once here however many kinds of cleaning it had. Controls read as CP1252
    // count as well, though their part of the note is added above.
    ++result_.cleaned;
    if (changes.overstrikes > 0) {
      done.push_back("resolved " + Count(changes.overstrikes, "overstrike"));
    }
    std::string dropped;
    if (changes.controls > 0) dropped = Count(changes.controls, "control character");
    if (changes.sequences > 0) {
      if (!dropped.empty()) dropped += " and ";
      dropped += Count(changes.sequences, "control sequence");
    }
    if (!dropped.empty()) done.push_back("dropped " + dropped);
  }
  // A story packed without changes gets no note.
  if (!done.empty()) {
    std::string what;
    for (const std::string& part : done) (what += what.empty() ? "" : "; ") += part;
    Note(line, what);
  }
}

}  // namespace fnissare
