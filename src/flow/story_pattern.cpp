#include "flow/story_pattern.h"

#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "flow/story_characters.h"

namespace fnissare {
namespace {

// The thread's locale set to another for as long as it lives.
class LocaleInUse {
 public:
  explicit LocaleInUse(locale_t locale) : before_(uselocale(locale)) {}
  ~LocaleInUse() { uselocale(before_); }
  LocaleInUse(const LocaleInUse&) = delete;
  LocaleInUse& operator=(const LocaleInUse&) = delete;

 private:
  locale_t before_;
};

// C.UTF-8 for its characters, where ranges go by code point as the C locale's collation has no
// other order; failing that, the program's own locale when it is UTF-8.
locale_t Utf8Locale() {
  if (const locale_t c_utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) return c_utf8;
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return duplocale(LC_GLOBAL_LOCALE);
  return nullptr;
}

}  // namespace

StoryPattern::StoryPattern(std::string_view pattern, const Charset& charset)
    : utf8_(Utf8Locale()), glyphs_(Utf8GlyphTable()) {
  if (!utf8_) {
    error_ = "C.UTF-8: ";
    error_ += std::strerror(errno);
    return;
  }
  std::string utf8(pattern);
  if (!charset.utf8()) {
    utf8.clear();
    TypedText(charset).ToUtf8(pattern, utf8);
  }
  int failure = 0;
  {
    const LocaleInUse in_use(utf8_);
    failure = regcomp(&regex_, utf8.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB);
  }
  if (failure == 0) {
    compiled_ = true;
    return;
  }
  // The system words the reason in the user's own language where it can.
  std::string reason(regerror(failure, &regex_, nullptr, 0), '\0');
  regerror(failure, &regex_, reason.data(), reason.size());
  reason.pop_back();
  error_ = reason;
  bad_pattern_ = true;
}

StoryPattern::~StoryPattern() {
  if (compiled_) regfree(&regex_);
  if (utf8_) freelocale(utf8_);
}

void StoryPattern::Restart() {
  text_.clear();
  gap_ = false;
}

void StoryPattern::Feed(const StoryRecord& page) {
  ForEachCharacter(page, gap_, [this](uint8_t byte, bool after_gap) {
    if (after_gap && !text_.empty()) text_ += ' ';
    text_ += glyphs_[byte];
  });
}

bool StoryPattern::found() const {
  if (!compiled_ || text_.empty()) return false;
  const LocaleInUse in_use(utf8_);
  return regexec(&regex_, text_.c_str(), 0, nullptr, 0) == 0;
}

}  // namespace fnissare
