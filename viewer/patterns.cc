/*
 * Compiles each --grep pattern into PCRE2 code, JIT code where that works, and match data of its
 * own. A case-kept pattern without special characters also gets a Boyer–Moore–Horspool searcher
 * over a copy of its text. find uses the byte search or the PCRE2 match for one pattern. matches
 * stops at the first pattern that matches anywhere, while next asks every pattern and keeps the
 * earliest, longest span. Each find writes into its pattern's one match data, which is why the
 * matching methods are not const.
 */
#include "viewer/patterns.h"

#include <string.h>

#include <string>

namespace viewer {

process::Result<Patterns> Patterns::compile(const std::vector<std::string>& patterns, bool ignoreCase) {
  Patterns compiled;
  // PCRE2_MATCH_INVALID_UTF lets a subject with invalid UTF-8 be matched instead of rejected.
  const uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (ignoreCase ? PCRE2_CASELESS : 0);
  for (const std::string& pattern : patterns) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    Compiled c;
    c.code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &code, &offset,
                               nullptr));
    if (!c.code) {
      PCRE2_UCHAR message[256];
      // If even the message cannot be found, an empty message is reported.
      if (pcre2_get_error_message(code, message, sizeof message) < 0) message[0] = 0;
      return process::errorf("invalid pattern '%s': %s at offset %s",
                             {pattern, reinterpret_cast<const char*>(message), std::to_string(offset)});
    }
    // Without a JIT (a machine it does not know, or memory it may not map) the interpreter matches.
    c.jit = pcre2_jit_compile(c.code.get(), PCRE2_JIT_COMPLETE) == 0;
    // The match data is sized from the pattern's own capture groups and reused by every find.
    c.data.reset(pcre2_match_data_create_from_pattern(c.code.get(), nullptr));
    if (!c.data) return process::errorf("out of memory for the pattern '%s'", {pattern});
    if (!ignoreCase && !pattern.empty() && pattern.find_first_of("\\^$.[]|()?*+{}") == std::string::npos) {
      // The string sits on the heap so it stays in place when Compiled moves into the vector,
      // because the searcher keeps iterators into it.
      c.literal = std::make_unique<const std::string>(pattern);
      c.searcher.emplace(c.literal->begin(), c.literal->end());
    }
    compiled.patterns_.push_back(std::move(c));
  }
  return compiled;
}

std::optional<Span> Patterns::find(Compiled& pattern, std::string_view text, size_t from) {
  if (pattern.literal) {
    const std::string& literal = *pattern.literal;
    const char* const rest = text.data() + from;
    const size_t size = text.size() - from;
    // A text without the literal's last byte has no match: the common case, told at once.
    if (size < literal.size() || ::memchr(rest + literal.size() - 1, literal.back(), size - literal.size() + 1) == nullptr) {
      return std::nullopt;
    }
    const std::string_view searched = text.substr(from);
    const auto [first, last] = (*pattern.searcher)(searched.begin(), searched.end());
    if (first == searched.end()) return std::nullopt;
    const size_t begin = from + static_cast<size_t>(first - searched.begin());
    return Span{begin, begin + static_cast<size_t>(last - first)};
  }
  // A default string_view has null data, and "" gives PCRE2 a valid pointer for the empty subject.
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : "");
  const int rc = pattern.jit ? pcre2_jit_match(pattern.code.get(), subject, text.size(), from, 0, pattern.data.get(), nullptr)
                             : pcre2_match(pattern.code.get(), subject, text.size(), from, 0, pattern.data.get(), nullptr);
  // No match, and any failure to match (a limit reached), count alike: the line does not match.
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* at = pcre2_get_ovector_pointer(pattern.data.get());
  if (at[1] < at[0]) return Span{at[0], at[0]};  // \K past the end of the match
  return Span{at[0], at[1]};
}

bool Patterns::matches(std::string_view text) {
  for (Compiled& pattern : patterns_) {
    if (find(pattern, text, 0)) return true;
  }
  return false;
}

std::optional<Span> Patterns::next(std::string_view text, size_t from) {
  std::optional<Span> best;
  for (Compiled& pattern : patterns_) {
    std::optional<Span> span = find(pattern, text, from);
    // Ties on begin go to the longer span, so [3,5) and [3,8) give [3,8).
    if (span && (!best || span->begin < best->begin || (span->begin == best->begin && span->end > best->end))) {
      best = span;
    }
  }
  return best;
}

}  // namespace viewer
