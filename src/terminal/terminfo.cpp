#include "terminal/terminfo.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

// Last: it defines a macro for every capability name.
#include <term.h>

namespace fnissare {
namespace {

// Terminals that take the 16 foreground colours whatever their description's colour count
// says: xterm and linux say 8 for historical reasons.
constexpr std::array<std::string_view, 5> kSixteenColourFamilies = {"xterm", "screen", "tmux",
                                                                    "rxvt", "linux"};

bool InFamily(std::string_view term) {
  for (const std::string_view family : kSixteenColourFamilies) {
    if (term.starts_with(family) &&
        (term.size() == family.size() ||
         std::string_view("-.+").find(term[family.size()]) != std::string_view::npos)) {
      return true;
    }
  }
  return false;
}

// A pseudo-terminal needs no delays: "$<5>" and the like are left out.
std::string WithoutPadding(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      const size_t end = text.find('>', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

const char* StringCap(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

std::string UnpaddedCap(const char* name) {
  const char* value = StringCap(name);
  return value ? WithoutPadding(value) : std::string();
}

std::string Expand(const char* raw, int a, int b) {
  const char* text = tiparm(raw, a, b);
  return text ? WithoutPadding(text) : std::string();
}

// A string with `numbers` parameters as pieces around decimal numbers, found by expanding it
// with probe values and checked against further expansions; absent where it takes another
// form (characters for numbers, say), which the renderer then does without.
ParamString Parametrized(const char* name, int numbers) {
  const char* raw = StringCap(name);
  if (raw == nullptr) return {};
  constexpr std::array<int, 2> kProbe = {101, 307};
  const std::string probe = Expand(raw, kProbe[0], kProbe[1]);
  struct Found {
    size_t at;
    size_t length;
    int arg;
    int add;
  };
  std::array<Found, 2> found{};
  for (int i = 0; i < numbers; ++i) {
    bool any = false;
    for (int add = 0; add <= 1 && !any; ++add) {
      const std::string digits = std::to_string(kProbe[i] + add);
      const size_t at = probe.find(digits);
      if (at != std::string::npos) {
        found[i] = {at, digits.size(), i, add};
        any = true;
      }
    }
    if (!any) return {};
  }
  if (numbers == 2 && found[1].at < found[0].at) std::swap(found[0], found[1]);
  std::array<std::string, 3> pieces;
  size_t from = 0;
  for (int i = 0; i < numbers; ++i) {
    pieces[i] = probe.substr(from, found[i].at - from);
    from = found[i].at + found[i].length;
  }
  pieces[numbers] = probe.substr(from);
  const ParamString result(std::move(pieces), numbers, {found[0].arg, found[1].arg},
                           {found[0].add, found[1].add});
  for (const auto& [a, b] : {std::pair{0, 0}, {4, 9}, {23, 79}, {9, 99}, {199, 1}}) {
    if (result.Format(a, b) != Expand(raw, a, b)) return {};
  }
  return result;
}

bool HasFlag(const char* name) { return tigetflag(name) > 0; }

// Colour n of the 256 (16-255) as the terminal's own string `name` sets it, as the parameter
// text between ESC [ and m, its last number the index; the standard form where the string
// takes another.
ParamString IndexedColour(const char* name, const ParamString& fallback) {
  const char* raw = StringCap(name);
  if (raw == nullptr) return fallback;
  const std::string probe = Expand(raw, 130, 0);
  constexpr std::string_view kIndex = "130m";
  if (!probe.starts_with("\x1b[") || !probe.ends_with(kIndex)) return fallback;
  const std::string prefix = probe.substr(2, probe.size() - 2 - kIndex.size());
  if (prefix.empty() || prefix.find_first_not_of("0123456789;:") != std::string::npos ||
      (!prefix.ends_with(';') && !prefix.ends_with(':'))) {
    return fallback;
  }
  const ParamString own(prefix + "%d", 0);
  for (int n = 16; n < 256; ++n) {
    if ("\x1b[" + own.Format(n) + "m" != Expand(raw, n, 0)) return fallback;
  }
  return own;
}

ColorMode ColorModeOf(std::string_view term, const char* colorterm) {
  const int count = tigetnum("colors");
  const char* setaf = StringCap("setaf");
  if (count < 8 || setaf == nullptr || StringCap("setab") == nullptr) return ColorMode::kNone;
  // The renderer writes its colours as SGR sequences, which is what these strings are.
  const std::string red = Expand(setaf, 1, 0);
  if (!red.starts_with("\x1b[") || !red.ends_with("m")) return ColorMode::kNone;
  if (DetectColorMode(colorterm) == ColorMode::kTrueColor || HasFlag("Tc") || HasFlag("RGB") ||
      tigetnum("RGB") > 0) {
    return ColorMode::kTrueColor;
  }
  if (count >= 256) return ColorMode::kAnsi256;
  return count >= 16 || InFamily(term) ? ColorMode::kAnsi16 : ColorMode::kAnsi8;
}

}  // namespace

std::optional<TerminalCaps> ReadTerminalCaps(const char* term, const char* colorterm) {
  const TerminalCaps ecma48 = TerminalCaps::Ecma48(DetectColorMode(colorterm));
  if (term == nullptr || *term == '\0') return ecma48;
  int status = 0;
  // Unknown, or no database at all.
  if (setupterm(term, -1, &status) != 0) return ecma48;
  TerminalCaps caps;
  caps.cup = Parametrized("cup", 2);
  if (!caps.cup.present()) {
    del_curterm(cur_term);
    return std::nullopt;
  }
  caps.vpa = Parametrized("vpa", 1);
  caps.hpa = Parametrized("hpa", 1);
  caps.cuf = Parametrized("cuf", 1);
  caps.cuf1 = UnpaddedCap("cuf1");
  caps.ech = Parametrized("ech", 1);
  caps.el = UnpaddedCap("el");
  caps.bce = HasFlag("bce");
  caps.csr = Parametrized("csr", 2);
  caps.clear = UnpaddedCap("clear");
  caps.civis = UnpaddedCap("civis");
  caps.cnorm = UnpaddedCap("cnorm");
  caps.ss = Parametrized("Ss", 1);
  caps.sgr0 = UnpaddedCap("sgr0");
  caps.rev = UnpaddedCap("rev");
  caps.colors = ColorModeOf(term, colorterm);
  if (caps.colors == ColorMode::kAnsi256) {
    caps.fg_indexed = IndexedColour("setaf", caps.fg_indexed);
    caps.bg_indexed = IndexedColour("setab", caps.bg_indexed);
  }
  del_curterm(cur_term);
  return caps;
}

}  // namespace fnissare
