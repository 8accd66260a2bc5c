#include "viewer/select/patterns.h"

#include <cstdint>
#include <cstring>

#include <string>

namespace viewer {
namespace {

template <class Word>
Word load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

/// Whether the `size` bytes at `a` and at `b` are the same. Up to 16 bytes as two words that may
/// overlap, read within the bytes compared: no call for the common short pattern.
bool sameBytes(const char* a, const char* b, size_t size) {
  if (size >= 8 && size <= 16) {
    return load<uint64_t>(a) == load<uint64_t>(b) && load<uint64_t>(a + size - 8) == load<uint64_t>(b + size - 8);
  }
  if (size >= 4 && size < 8) {
    return load<uint32_t>(a) == load<uint32_t>(b) && load<uint32_t>(a + size - 4) == load<uint32_t>(b + size - 4);
  }
  if (size >= 2 && size < 4) {
    return load<uint16_t>(a) == load<uint16_t>(b) && a[size - 1] == b[size - 1];
  }
  return std::memcmp(a, b, size) == 0;
}

/// PCRE2's text for `code`.
std::string pcreMessage(int code) {
  PCRE2_UCHAR message[256];
  if (pcre2_get_error_message(code, message, sizeof message) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(message);
}

/// The JIT's stack starts small; the rest of it is taken only as a match needs it.
constexpr size_t kJitStackStart = size_t{32} << 10;

}  // namespace

process::MaybeError Patterns::makeMatchState() {
  if (!patterns_.empty()) {
    context_.reset(pcre2_match_context_create(nullptr));
    jitStack_.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackLimit, nullptr));
    if (!context_ || !jitStack_) return process::Error{"out of memory for the patterns", std::nullopt};
    pcre2_jit_stack_assign(context_.get(), nullptr, jitStack_.get());
  }
  for (Compiled& c : patterns_) {
    c.data.reset(pcre2_match_data_create_from_pattern(c.code.get(), nullptr));
    if (!c.data) return process::errorf("out of memory for the pattern '%s'", {c.source});
  }
  return std::nullopt;
}

process::Result<Patterns> Patterns::fresh() const {
  Patterns made;
  for (const Compiled& c : patterns_) {
    Compiled& copy = made.patterns_.emplace_back();
    copy.source = c.source;
    copy.place = c.place;
    copy.code = c.code;
    copy.jit = c.jit;
    copy.literal = c.literal;
    copy.searcher = c.searcher;
  }
  if (process::MaybeError e = made.makeMatchState()) return *e;
  return made;
}

process::Result<Patterns> Patterns::compile(const std::vector<std::string>& patterns, bool ignoreCase) {
  Patterns compiled;
  const uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (ignoreCase ? PCRE2_CASELESS : 0);
  for (const std::string& pattern : patterns) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    Compiled c;
    std::unique_ptr<pcre2_code, CodeFree> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                                             pattern.size(), flags, &error, &offset, nullptr));
    if (!code) {
      return process::errorf("invalid pattern '%s': %s at offset %s",
                             {pattern, pcreMessage(error), std::to_string(offset)});
    }
    c.source = pattern;
    c.place = compiled.patterns_.size();
    // Without a JIT (a machine it does not know, memory it may not map, or a pattern that asks
    // for none with (*NO_JIT)) the interpreter matches.
    size_t jitSize = 0;
    c.jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0 &&
            pcre2_pattern_info(code.get(), PCRE2_INFO_JITSIZE, &jitSize) == 0 && jitSize > 0;
    // Shared from here on, and only read: each match has its own match data.
    c.code = std::move(code);
    if (!ignoreCase && !pattern.empty() && pattern.find_first_of("\\^$.[]|()?*+{}") == std::string::npos) {
      c.literal = std::make_shared<const std::string>(pattern);
      c.searcher.emplace(c.literal->begin(), c.literal->end());
    }
    compiled.patterns_.push_back(std::move(c));
  }
  if (process::MaybeError e = compiled.makeMatchState()) return *e;
  return compiled;
}

void Patterns::fail(Compiled& pattern, int code) {
  if (pattern.failed) return;
  pattern.failed = true;
  failures_.push_back({pattern.place, "pattern '" + pattern.source + "': " + pcreMessage(code)});
}

std::vector<Patterns::Failure> Patterns::takeFailures() {
  for (Compiled& pattern : patterns_) pattern.failed = false;
  std::vector<Failure> taken;
  taken.swap(failures_);
  return taken;
}

std::optional<Span> Patterns::find(Compiled& pattern, std::string_view text, size_t from, bool cut) {
  if (pattern.literal) {
    const std::string& literal = *pattern.literal;
    const size_t size = text.size() - from;
    if (size < literal.size()) return std::nullopt;
    // The literal's last byte, found at once: a text without it has no match (the common case),
    // and where it is found the literal often ends (every line of a run matching).
    const char* const first = text.data() + from + literal.size() - 1;
    const auto* last = static_cast<const char*>(std::memchr(first, literal.back(), size - literal.size() + 1));
    if (last == nullptr) return std::nullopt;
    size_t begin = static_cast<size_t>(last - text.data()) + 1 - literal.size();
    if (sameBytes(text.data() + begin, literal.data(), literal.size())) return Span{begin, begin + literal.size()};
    const std::string_view searched = text.substr(begin + 1);
    const auto [match, end] = (*pattern.searcher)(searched.begin(), searched.end());
    if (match == searched.end()) return std::nullopt;
    begin += 1 + static_cast<size_t>(match - searched.begin());
    return Span{begin, begin + literal.size()};
  }
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : "");
  const uint32_t options = cut ? PCRE2_NOTEOL : 0;
  const pcre2_code* const code = pattern.code.get();
  pcre2_match_data* const data = pattern.data.get();
  const int rc = pattern.jit ? pcre2_jit_match(code, subject, text.size(), from, options, data, context_.get())
                             : pcre2_match(code, subject, text.size(), from, options, data, context_.get());
  if (rc < 0) {
    // A limit reached: no match, but not a line that has been shown to match none.
    if (rc != PCRE2_ERROR_NOMATCH) [[unlikely]] fail(pattern, rc);
    return std::nullopt;
  }
  const PCRE2_SIZE* at = pcre2_get_ovector_pointer(pattern.data.get());
  if (at[1] < at[0]) return Span{at[0], at[0]};  // \K past the end of the match
  return Span{at[0], at[1]};
}

bool Patterns::matches(std::string_view text, bool cut) {
  for (Compiled& pattern : patterns_) {
    if (find(pattern, text, 0, cut)) return true;
  }
  return false;
}

std::optional<Span> Patterns::next(std::string_view text, size_t from, bool cut) {
  std::optional<Span> best;
  for (Compiled& pattern : patterns_) {
    std::optional<Span> span = find(pattern, text, from, cut);
    if (span && (!best || span->begin < best->begin || (span->begin == best->begin && span->end > best->end))) {
      best = span;
    }
  }
  return best;
}

}  // namespace viewer
