// A text's stories become records one at a time, as the text's lines come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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
  // A line that waits for its story to tell the language of its Cyrillic, as first spelt.
  struct WaitingLine {
    std::string line;
    std::string row;
    size_t columns;
    bool item;
    size_t number;
  };

  // What is known of the story being read. Each story starts from a fresh one.
  struct Story {
    size_t first_line = 0;
    size_t rows_seen = 0;
    bool has_text = false;
    size_t text_line = 0;  // the first line with something that shows
    std::vector<std::string> rows;
    std::vector<size_t> row_lines;  // the line each row comes from

    // Adapting the story to the page.
    size_t changed_line = 0;  // the first line with characters changed or dropped
    RowChanges changes;
    size_t backticks = 0;  // read as ё
    size_t visible = 0;    // characters that show, of which changes.unknown became "?"
    RowFitter fitter;
    std::vector<WaitingLine> waiting;
    size_t waiting_bytes = 0;
    Cyrillic waiting_language = Cyrillic::kRussian;  // the language they were spelt in
    bool too_tall = false;  // more rows than a story may fill; the rows are no longer kept

    // Taking the story as it stands (--strict, --skip-unfit).
    size_t last_text_row = 0;
    size_t tall_line = 0;  // the line of row 22
    std::string unfit;     // why a row does not fit, "row R[, column C]: what"
    size_t unfit_line = 0;
  };

  // Why a story is left out, and the line the report points at.
  struct LeftOut {
    size_t line;
    std::string why;
  };

  std::string Place(size_t line) const;
  std::string NotUtf8(size_t line, size_t offset) const;
  std::string FitLine(std::string_view line, size_t number);
  void FitRow(std::string_view row, size_t columns, bool item, size_t number);
  void FitWaitingLines();
  std::string CheckLine(std::string_view line, size_t number);
  void Note(size_t line, const std::string& what);
  std::string EndStory();
  std::string PackStory();
  // The first rule that leaves the story out, or none; `ends` receives where its pages end
  // once the rules that need no pages have passed.
  std::optional<LeftOut> WhyLeftOut(std::vector<size_t>& ends) const;
  // The note on what packing changed in a story of the pages `ends`, counted in the result.
  void NoteChanges(const std::vector<size_t>& ends);

  const std::string file_name_;
  const PackOptions& options_;
  const bool adapt_;
  RecordSink records_;
  const NoteSink& notes_;
  PackResult& result_;
  RowMapper mapper_;
  size_t numbered_ = 0;  // stories with text before this one
  Story story_;
  // Scratch.
  std::string yo_line_;
  std::string row_;
  std::u32string wide_row_;
  std::string record_;
};

}  // namespace fnissare
