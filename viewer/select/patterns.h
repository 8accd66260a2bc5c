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

/// The --grep patterns, compiled once (PCRE2, with its JIT where the machine has one and the
/// pattern allows it, else its interpreter) and matched against line texts; a pattern that is a
/// plain string (no special character, case kept) is searched for as bytes instead, with the
/// same result. Patterns are UTF-8 and so are texts; a text's invalid bytes match no character
/// but never stop a match elsewhere in it.
///
/// A match that ends in an error (the match, depth or heap limit, the JIT stack, which grows up
/// to kJitStackLimit) counts as no match, and is kept as a failure until taken.
///
/// The compiled patterns are read only while matching: `fresh` gives another Patterns that
/// shares them, with match state of its own, so that the patterns checked once serve every pass
/// over the record.
class Patterns {
 public:
  /// The most stack the JIT's matches may take, grown as they need it.
  static constexpr size_t kJitStackLimit = size_t{8} << 20;

  /// A match of pattern `pattern` (its place among the patterns) that gave no answer.
  struct Failure {
    size_t pattern = 0;
    std::string text;  ///< "pattern 'P': MESSAGE"
  };

  /// Compiles `patterns`; a bad one is the error "invalid pattern 'P': MESSAGE at offset N".
  static process::Result<Patterns> compile(const std::vector<std::string>& patterns, bool ignoreCase);
  /// The same compiled patterns with match state of their own, no failure kept; the error is
  /// running out of memory for that state.
  process::Result<Patterns> fresh() const;

  bool empty() const { return patterns_.empty(); }
  /// Whether any pattern matches somewhere in `text`. `cut`: the text goes on past its end, so
  /// `$` does not match there.
  bool matches(std::string_view text, bool cut = false);
  /// The earliest match of any pattern that starts at or after `from` (the longest of those that
  /// start there), or nothing.
  std::optional<Span> next(std::string_view text, size_t from, bool cut = false);

  /// Whether some match failed since the failures were last taken.
  bool failed() const { return !failures_.empty(); }
  /// The failures since they were last taken, one per pattern, in the patterns' order.
  std::vector<Failure> takeFailures();

 private:
  struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
  };
  struct DataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
  };
  struct ContextFree {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
  };
  struct StackFree {
    void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
  };
  struct Compiled {
    std::string source;
    size_t place = 0;  ///< among the patterns
    bool failed = false;  ///< a failure is kept and not yet taken
    std::shared_ptr<const pcre2_code> code;  ///< shared by the Patterns made `fresh`
    std::unique_ptr<pcre2_match_data, DataFree> data;
    bool jit = false;  ///< compiled to machine code: matched without the interpreter's checks
    /// A pattern without a special character matches as the bytes it is: searched for directly
    /// (its last byte first, then the whole with a table made once), several times faster than a
    /// call into the matcher. The searcher points into `literal`, which never moves.
    std::shared_ptr<const std::string> literal;
    std::optional<std::boyer_moore_horspool_searcher<std::string::const_iterator>> searcher;
  };
  /// Gives this Patterns its match context and JIT stack (when it has patterns), and each
  /// pattern its match data.
  process::MaybeError makeMatchState();
  /// The first match of `pattern` from `from`, or nothing.
  std::optional<Span> find(Compiled& pattern, std::string_view text, size_t from, bool cut);
  void fail(Compiled& pattern, int code);

  std::vector<Compiled> patterns_;
  std::unique_ptr<pcre2_jit_stack, StackFree> jitStack_;
  std::unique_ptr<pcre2_match_context, ContextFree> context_;
  std::vector<Failure> failures_;
};

}  // namespace viewer
