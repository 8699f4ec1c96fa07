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
constexpr size_t kMaxHeldBytes = 2 * kMaxStoryRows * kPageColumns;

// Fills `bytes` with the row as it stands; returns why it does not fit a page row as it is,
// as "row R[, column C]: what", empty when it fits.
std::string CheckRow(const std::u32string& row, size_t number, std::string& bytes) {
  const std::string place = "row " + std::to_string(number);
  if (row.size() > kPageColumns) {
    return place + ": the row is " + std::to_string(row.size()) +
           " characters long; a page row holds " + std::to_string(kPageColumns);
  }
  bytes.clear();
  for (size_t c = 0; c < row.size(); ++c) {
    const std::string at = place + ", column " + std::to_string(c + 1) + ": ";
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
  if (number == 1 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  if (line == "%") return EndStory();
  if (rows_seen_ == 0) first_line_ = number;
  ++rows_seen_;
  return adapt_ ? FitLine(line, number) : CheckLine(line, number);
}

std::string StoryPacker::Finish() { return EndStory(); }
std::string StoryPacker::Place(size_t line) const {
  return file_name_ + ":" + std::to_string(line) + ": story " + std::to_string(numbered_ + 1);
}

std::string StoryPacker::NotUtf8(size_t line, size_t offset) const {
  return Place(line) + ", row " + std::to_string(rows_seen_) + ": the text is not UTF-8 (byte " +
         std::to_string(offset + 1) + " of the line); name its encoding with --from-encoding";
}

std::string StoryPacker::FitLine(std::string_view line, size_t number) {
  const RowChanges before = changes_;
  const size_t backticks = backticks_;
  const std::string_view read = line;
  line = YoForBackticks(line, yo_line_, backticks_);
  size_t bad = mapper_.Map(line, row_, changes_);
  if (bad != std::string::npos) {
    // The place in the line as read, where a backtick is one byte and ё two.
    RowChanges ignored;
    if (backticks_ != backticks) bad = mapper_.Map(read, row_, ignored);
    return NotUtf8(number, bad);
  }
  if (changed_line_ == 0 && (changes_ != before || backticks_ != backticks)) {
    changed_line_ = number;
  }
  if (line.find_first_not_of(" \t") != std::string_view::npos) has_text_ = true;
  const size_t visible = mapper_.Visible();
  if (visible_ == 0) text_line_ = number;
  visible_ += visible;
  if (too_tall_) return {};
  // Rows from the first whose Cyrillic was spelt in a language the story has not told yet
  // wait until it tells, and are spelt again then.
  if (!mapper_.language_told() && (mapper_.guessed_language() || !held_.empty()) &&
      held_bytes_ + line.size() <= kMaxHeldBytes) {
    if (held_.empty()) held_language_ = mapper_.language();
    held_bytes_ += line.size() + row_.size();
    held_.push_back({std::string(line), row_, mapper_.columns(), mapper_.StartsItem(), number});
    return {};
  }
  // Before the lines held are mapped again.
  const size_t columns = mapper_.columns();
  const bool item = mapper_.StartsItem();
  if (!held_.empty()) FitHeld();
  FitRow(row_, columns, item, number);
  return {};
}

void StoryPacker::FitRow(std::string_view row, size_t columns, bool item, size_t number) {
  if (too_tall_) return;
  fitter_.Add(row, columns, item, number, rows_, row_lines_);
  if (rows_.size() > kMaxStoryRows) {
    // Rows past the limit do no harm while they are empty: trailing ones go anyway.
    if (std::all_of(rows_.begin() + kMaxStoryRows, rows_.end(),
                    [](const std::string& row) { return row.empty(); })) {
      rows_.resize(kMaxStoryRows);
      row_lines_.resize(kMaxStoryRows);
    } else {
      too_tall_ = true;
      rows_ = {};
      row_lines_ = {};
    }
  }
}

void StoryPacker::FitHeld() {
  // Spelt again only when the story told another language than the one guessed.
  const bool again = mapper_.language() != held_language_;
  RowChanges counted;  // when the lines were first read
  std::string row;
  for (const Held& held : held_) {
    if (!again) {
      FitRow(held.row, held.columns, held.item, held.number);
      continue;
    }
    mapper_.Map(held.line, row, counted);
    FitRow(row, mapper_.columns(), mapper_.StartsItem(), held.number);
  }
  held_.clear();
  held_bytes_ = 0;
}

std::string StoryPacker::CheckLine(std::string_view line, size_t number) {
  if (std::optional<size_t> bad = DecodeRow(line, wide_row_)) return NotUtf8(number, *bad);
  if (wide_row_.empty()) {
    if (rows_seen_ <= kPageRows) rows_.emplace_back();
    return {};
  }
  if (!has_text_) text_line_ = number;
  has_text_ = true;
  last_text_row_ = rows_seen_;
  if (!unfit_.empty()) return {};
  if (rows_seen_ > kPageRows) {
    if (tall_line_ == 0) tall_line_ = first_line_ + kPageRows;
    return {};
  }
  std::string reason = CheckRow(wide_row_, rows_seen_, row_);
  if (!reason.empty()) {
    if (options_.strict) return Place(number) + ", " + reason;
    unfit_ = std::move(reason);
    unfit_line_ = number;
    return {};
  }
  rows_.push_back(row_);
  return {};
}

void StoryPacker::Note(size_t line, const std::string& what) {
  if (notes_) notes_(Place(line) + ": " + what);
}

std::string StoryPacker::EndStory() {
  std::string error = has_text_ ? PackStory() : std::string();
  if (has_text_) ++numbered_;
  rows_.clear();
  row_lines_.clear();
  rows_seen_ = 0;
  has_text_ = false;
  text_line_ = 0;
  changed_line_ = 0;
  too_tall_ = false;
  fitter_.Clear();
  held_.clear();
  held_bytes_ = 0;
  mapper_.StartStory();
  changes_ = {};
  backticks_ = 0;
  visible_ = 0;
  last_text_row_ = 0;
  tall_line_ = 0;
  unfit_.clear();
  return error;
}

std::string StoryPacker::PackStory() {
  FitHeld();
  if (!too_tall_) fitter_.Finish(rows_, row_lines_);
  while (!rows_.empty() && rows_.back().empty()) rows_.pop_back();
  if (!adapt_ && unfit_.empty() && last_text_row_ > kPageRows) {
    unfit_ = "row " + std::to_string(kPageRows + 1) + ": the story has " +
             std::to_string(last_text_row_) + " rows; a page holds " + std::to_string(kPageRows);
    unfit_line_ = tall_line_;
    if (options_.strict) return Place(unfit_line_) + ", " + unfit_;
  }
  if (!unfit_.empty()) return LeaveOut(unfit_line_, unfit_);
  if (too_tall_) {
    return LeaveOut(text_line_, "more than " + std::to_string(kMaxStoryRows) +
                                    " rows; a story fills at most " +
                                    std::to_string(kMaxStoryRecords) + " records");
  }
  if (rows_.empty()) {
    return LeaveOut(text_line_, "nothing is left once the controls are dropped");
  }
  // Past one "?" in ten letters, a page is more guessing than reading.
  if (!options_.keep_unreadable && changes_.unknown * 10 > visible_) {
    return LeaveOut(text_line_, std::to_string(changes_.unknown) + " of " +
                                    Count(visible_, "letter") +
                                    (changes_.unknown == 1 ? " has" : " have") +
                                    " no counterpart in the PC character set");
  }

  const std::vector<size_t> ends = PageEnds(rows_);
  // Pages that end early, after a blank row or before a wide one, may need more records
  // than the rows alone do.
  if (ends.size() > kMaxStoryRecords) {
    return LeaveOut(text_line_, "its pages fill " + std::to_string(ends.size()) +
                                    " records; a story fills at most " +
                                    std::to_string(kMaxStoryRecords));
  }
  if (result_.records_written + ends.size() > kMaxRecords) {
    return file_name_ + ": more than " + std::to_string(kMaxRecords) +
           " records; a story file holds no more";
  }
  size_t begin = 0;
  for (size_t end : ends) {
    LayPage(std::span(rows_).subspan(begin, end - begin), end != rows_.size(), record_);
    if (std::string error = records_(record_); !error.empty()) return error;
    begin = end;
  }
  ++result_.packed;
  result_.records_written += ends.size();
  if (changes_.unknown > 0) {
    ++result_.with_unknown;
    result_.unknown += changes_.unknown;
  }

  // The note points at the first row it tells of.
  size_t line = 0;
  auto changed_at = [&line](size_t at) {
    if (at != 0 && (line == 0 || at < line)) line = at;
  };
  changed_at(fitter_.first_wrapped_line());
  changed_at(changed_line_);
  if (ends.size() > 1) changed_at(row_lines_[ends.front()]);
  std::vector<std::string> done;
  if (fitter_.wrapped() > 0) {
    ++result_.wrapped;
    done.push_back("wrapped " + Count(fitter_.wrapped(), "row"));
  }
  if (ends.size() > 1) {
    ++result_.split;
    done.push_back("split over " + std::to_string(ends.size()) + " records");
  }
  if (changes_.cp1252 > 0) {
    done.push_back("read " + Count(changes_.cp1252, "control character") + " as CP1252");
  }
  if (backticks_ > 0) done.push_back("read " + Count(backticks_, "backtick") + " as the letter yo");
  if (changes_.transliterated > 0) {
    ++result_.transliterated;
    std::string what = "transliterated " + Count(changes_.transliterated, "character");
    if (changes_.unknown > 0) what += " (" + std::to_string(changes_.unknown) + " as \"?\")";
    done.push_back(what);
  }
  if (changes_.overstrikes > 0 || changes_.controls > 0 || changes_.sequences > 0 ||
      changes_.cp1252 > 0) {
    ++result_.cleaned;
    if (changes_.overstrikes > 0) {
      done.push_back("resolved " + Count(changes_.overstrikes, "overstrike"));
    }
    std::string dropped;
    if (changes_.controls > 0) dropped = Count(changes_.controls, "control character");
    if (changes_.sequences > 0) {
      if (!dropped.empty()) dropped += " and ";
      dropped += Count(changes_.sequences, "control sequence");
    }
    if (!dropped.empty()) done.push_back("dropped " + dropped);
  }
  if (!done.empty()) {
    std::string what;
    for (const std::string& part : done) (what += what.empty() ? "" : "; ") += part;
    Note(line, what);
  }
  return {};
}

std::string StoryPacker::LeaveOut(size_t line, const std::string& why) {
  ++result_.left_out;
  Note(line, "left out: " + why);
  return {};
}

}  // namespace fnissare
