/*
 * Records are read with pread at positions worked out from their numbers, so the lseek calls that
 * look for holes never disturb a read. Opening counts the whole records once, and reads and hole
 * searches keep to that count even if the file grows later. RecordRun lies on top: Next refills
 * its buffer through readRecords, and SkipHoles moves its next number past a hole before a refill.
 */
#include "storage/story_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "storage/plain_file.h"
#include "storage/story_file.h"

namespace fnissare {

static_assert(sizeof(StoryRecord) == kRecordLength);  // records lie end to end in a span

StoryReader::~StoryReader() { close(); }

void StoryReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  record_count_ = 0;
}

StoryReader::Opened StoryReader::open(std::string_view cp437_name, int folder) {
  // The earlier file is given up even when the new name then fails to open.
  close();
  const std::optional<std::string> name = HostFileName(cp437_name);
  if (!name) {
    error_ = EINVAL;
    return Opened::kFailed;
  }
  const PlainFileOpen opened = OpenPlainFile(*name, O_RDONLY, 0, folder);
  error_ = opened.error;
  switch (opened.outcome) {
    case PlainFileOpen::Outcome::kOpen:
      fd_ = opened.fd;
      record_count_ = opened.size / kRecordLength;
      return Opened::kOpen;
    case PlainFileOpen::Outcome::kNotOpened:
      return opened.error == ENOENT ? Opened::kMissing : Opened::kFailed;
    case PlainFileOpen::Outcome::kNotAFile:
      return Opened::kNotAFile;
    case PlainFileOpen::Outcome::kFailed:
      break;
  }
  return Opened::kFailed;
}

void StoryReader::readInOrder() const {
  if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool StoryReader::readRecords(int64_t first, std::span<StoryRecord> records) {
  const auto count = static_cast<int64_t>(records.size());
  // Comparing with what is left, not adding to `first`, cannot overflow. Of 10 records, `first` 9
  // allows 10 - 9 + 1 = 2.
  if (fd_ < 0 || first < 1 || count > record_count_ - first + 1) {
    error_ = EINVAL;
    return false;
  }
  auto* const bytes = reinterpret_cast<char*>(records.data());
  const size_t size = records.size() * sizeof(StoryRecord);
  const off_t position = static_cast<off_t>(first - 1) * kRecordLength;
  size_t got = 0;
  // A short read goes on after the bytes already got; a failure can leave `records` partly filled.
  while (got < size) {
    const ssize_t part = ::pread(fd_, bytes + got, size - got, position + static_cast<off_t>(got));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) {
      error_ = errno;
      return false;
    }
    // The file has shrunk since it was counted.
    if (part == 0) {
      error_ = ENODATA;
      return false;
    }
    got += static_cast<size_t>(part);
  }
  return true;
}

int64_t StoryReader::firstStoredRecord(int64_t n) const {
  if (fd_ < 0 || n < 1 || n > record_count_) return n;
  const off_t data = ::lseek(fd_, static_cast<off_t>(n - 1) * kRecordLength, SEEK_DATA);
  // ENXIO means no data follows; any other error gives n, so nothing is skipped.
  if (data < 0) return errno == ENXIO ? record_count_ + 1 : n;
  return std::min(record_count_ + 1, static_cast<int64_t>(data / kRecordLength) + 1);
}

std::optional<std::vector<StoryReader::Stored>> StoryReader::storedRecords(size_t most) const {
  std::vector<Stored> runs;
  const off_t end = static_cast<off_t>(record_count_) * kRecordLength;
  for (off_t at = 0; fd_ >= 0 && at < end;) {
    const off_t data = ::lseek(fd_, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;
    const off_t hole = data < 0 ? -1 : ::lseek(fd_, data, SEEK_HOLE);
    if (hole < 0) return std::nullopt;
    if (data >= end) break;
    // `hole` is the first byte past the data, hence the - 1: data from 4096 to 8192 touches
    // records 3 to 5.
    const Stored run{data / kRecordLength + 1, (std::min(hole, end) - 1) / kRecordLength + 1};
    // A record with a hole inside it joins the runs on both sides.
    if (!runs.empty() && run.first <= runs.back().last) {
      runs.back().last = run.last;
    } else if (runs.size() == most) {
      return std::nullopt;
    } else {
      runs.push_back(run);
    }
    at = hole;
  }
  return runs;
}

const StoryRecord* RecordRun::Next() {
  if (at_ == held_.size()) {
    const int64_t left = reader_.recordCount() - next_ + 1;
    if (failed_ || left <= 0) return nullptr;
    // The refill reuses the buffer, so records given from the earlier run must not be used after
    // it.
    held_.resize(static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(run_))));
    at_ = 0;
    if (!reader_.readRecords(next_, held_)) {
      // Emptied, the buffer sends later calls back to the `failed_` test, which ends them.
      held_.clear();
      failed_ = true;
      return nullptr;
    }
    // Runs of 2 up to 16 go 2, 4, 8, 16, 16.
    run_ = std::min(run_ * 2, longest_run_);
  }
  ++next_;
  return &held_[at_++];
}

const StoryRecord* RecordRun::HeldRecord(int64_t n) const {
  const int64_t first_held = next_ - static_cast<int64_t>(at_);
  if (n < first_held || n >= first_held + static_cast<int64_t>(held_.size())) return nullptr;
  return &held_[static_cast<size_t>(n - first_held)];
}

void RecordRun::SkipHoles() {
  if (at_ == held_.size()) next_ = std::max(next_, reader_.firstStoredRecord(next_));
}

}  // namespace fnissare
