// Compiles any pattern (byte 0: ignore case or not; then the pattern up to the first NUL) and
// matches it against the rest of the input as a line's text, including invalid UTF-8: a bad
// pattern is an error with its message, a good one matches or not, and the matches the
// highlighter walks lie inside the text and move forward; a pattern without a special
// character, case kept, matches just where a plain byte search finds it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/select/patterns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t nul = input.find('\0');
  const std::string pattern(input.substr(0, nul));
  const std::string_view text = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  process::Result<viewer::Patterns> compiled = viewer::Patterns::compile({pattern}, (data[0] & 1) != 0);
  if (!compiled.ok()) {
    if (compiled.error().text.find(" at offset ") == std::string::npos) std::abort();
    return 0;
  }
  viewer::Patterns& patterns = compiled.value();
  const bool any = patterns.matches(text);
  if ((data[0] & 1) == 0 && !pattern.empty() && pattern.find_first_of("\\^$.[]|()?*+{}") == std::string::npos) {
    for (size_t at = 0, expected = 0; expected != std::string::npos; at = expected + 1) {
      expected = text.find(pattern, at);
      const std::optional<viewer::Span> span = patterns.next(text, at);
      if (span ? span->begin != expected || span->end != expected + pattern.size() : expected != std::string::npos) {
        std::fprintf(stderr, "view_pattern_fuzz: a plain pattern matched where a byte search does not\n");
        std::abort();
      }
    }
  }
  size_t from = 0;
  bool found = false;
  for (int steps = 0; from <= text.size() && steps < 10000; ++steps) {
    std::optional<viewer::Span> span = patterns.next(text, from);
    if (!span) break;
    found = true;
    if (span->begin < from || span->end > text.size() || span->begin > span->end) {
      std::fprintf(stderr, "view_pattern_fuzz: a match outside the text\n");
      std::abort();
    }
    from = span->end > span->begin ? span->end : span->begin + 1;
  }
  // A match the highlighter finds is a match the filter finds (the reverse may fail on a
  // pattern that matches only at a start it cannot see, such as \G).
  if (found && !any) std::abort();
  return 0;
}
