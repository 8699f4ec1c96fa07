// A text's stories become records one at a time, as the text's lines come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pack/page_shape.h"
#include "pack/row_fitter.h"
#include "pack/row_mapper.h"
#include "pack/story_pack.h"
#include "storage/story_record.h"

namespace fnissare {

// Record n starts at byte (n - 1) * 1680, which the program keeps in 32 bits.
inline constexpr uint64_t kMaxRecords =
    (uint64_t{1} << 32) / static_cast<size_t>(kRecordLength) + 1;
static_assert((kMaxRecords - 1) * static_cast<size_t>(kRecordLength) < (uint64_t{1} << 32));
static_assert(kMaxRecords * static_cast<size_t>(kRecordLength) >= (uint64_t{1} << 32));

// Takes a text line by line and hands on whole records, one story at a time.
class StoryPacker {
 public:
  // Receives each record; returns an error message, empty when packing goes on.
  using RecordSink = std::function<std::string(std::string_view)>;

  StoryPacker(std::string file_name, const PackOptions& options, RecordSink records,
              const NoteSink& notes, PackResult& result)
      : file_name_(std::move(file_name)),
        options_(options),
        adapt_(!options.strict && !options.skip_unfit),
        records_(std::move(records)),
        notes_(notes),
        result_(result) {}

  // Each returns an error message, empty when packing goes on.
  std::string Line(std::string_view line, size_t number);
  std::string Finish();

 private:
  std::string Place(size_t line) const;
  std::string NotUtf8(size_t line, size_t offset) const;
  std::string FitLine(std::string_view line, size_t number);
  void FitRow(std::string_view row, size_t columns, bool item, size_t number);
  void FitHeld();
  std::string CheckLine(std::string_view line, size_t number);
  void Note(size_t line, const std::string& what);
  std::string EndStory();
  std::string PackStory();
  std::string LeaveOut(size_t line, const std::string& why);

  const std::string file_name_;
  const PackOptions& options_;
  const bool adapt_;
  RecordSink records_;
  const NoteSink& notes_;
  PackResult& result_;
  RowMapper mapper_;

  size_t numbered_ = 0;  // stories with text before this one
  // The story being read.
  size_t first_line_ = 0;
  size_t rows_seen_ = 0;
  bool has_text_ = false;
  size_t text_line_ = 0;  // the first line with something that shows
  std::vector<std::string> rows_;
  std::vector<size_t> row_lines_;  // the line each row of rows_ comes from
  size_t changed_line_ = 0;        // the first line with characters changed or dropped
  RowChanges changes_;
  size_t backticks_ = 0;  // read as ё
  size_t visible_ = 0;    // characters that show, of which changes_.unknown became "?"
  RowFitter fitter_;
  // Lines that wait for the story to tell its language, as first spelt.
  struct Held {
    std::string line;
    std::string row;
    size_t columns;
    bool item;
    size_t number;
  };
  std::vector<Held> held_;
  size_t held_bytes_ = 0;
  Cyrillic held_language_ = Cyrillic::kRussian;
  bool too_tall_ = false;
  size_t last_text_row_ = 0;  // the strict check's height
  size_t tall_line_ = 0;      // the line of row 22
  std::string unfit_;
  size_t unfit_line_ = 0;
  // Scratch.
  std::string yo_line_;
  std::string row_;
  std::u32string wide_row_;
  std::string record_;
};

}  // namespace fnissare
