#pragma once

#include <pcre2.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/error.h"

namespace viewer {

/// A span of a text: [begin, end).
struct Span {
  size_t begin = 0;
  size_t end = 0;
};

/// The --grep patterns, compiled once (PCRE2, with its JIT where the machine has one) and matched
/// against line texts; a pattern that is a plain string (no special character, case kept) is
/// searched for as bytes instead, with the same result. Patterns are UTF-8 and so are texts; a text's invalid bytes match no
/// character but never stop a match elsewhere in it.
class Patterns {
 public:
  /// Compiles `patterns`; a bad one is the error "invalid pattern 'P': MESSAGE at offset N".
  static process::Result<Patterns> compile(const std::vector<std::string>& patterns, bool ignoreCase);

  bool empty() const { return patterns_.empty(); }
  /// Whether any pattern matches somewhere in `text`.
  bool matches(std::string_view text);
  /// The earliest match of any pattern that starts at or after `from` (the longest of those that
  /// start there), or nothing.
  std::optional<Span> next(std::string_view text, size_t from);

 private:
  struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
  };
  struct DataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
  };
  struct Compiled {
    std::unique_ptr<pcre2_code, CodeFree> code;
    std::unique_ptr<pcre2_match_data, DataFree> data;
    bool jit = false;  ///< compiled to machine code: matched without the interpreter's checks
    /// A pattern without a special character matches as the bytes it is: searched for directly
    /// (its last byte first, then the whole with a table made once), several times faster than a
    /// call into the matcher. The searcher points into `literal`, which never moves.
    std::unique_ptr<const std::string> literal;
    std::optional<std::boyer_moore_horspool_searcher<std::string::const_iterator>> searcher;
  };
  /// The first match of `pattern` from `from`, or nothing.
  static std::optional<Span> find(Compiled& pattern, std::string_view text, size_t from);

  std::vector<Compiled> patterns_;
};

}  // namespace viewer
