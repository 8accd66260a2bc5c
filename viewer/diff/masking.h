#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "process/error.h"
#include "viewer/select/patterns.h"

namespace viewer::diff {

/// Turns a line's text into what two runs compare: each part that changes from run to run made
/// one marker byte (kMarker), so that "pid 4242" and "pid 4311" compare equal. The built-in
/// rules, tried from left to right at every place a token may start:
/// - stamps: a date 2026-12-17 or 2026/12/17, with a time of day, fraction and zone after it
///   when they follow; a time of day (or duration) of three parts, 19:02:35 or 0:01:02, with a
///   fraction when one follows;
/// - UUIDs (8-4-4-4-12 hexadecimal digits);
/// - hexadecimal runs of 8 digits or more (0x before them kept), standing as a word;
/// - durations: a number with a unit right after it (1.23s, 450ms, 2m, 1h, 3us, 5ns, 2min);
/// - numbers with a decimal point (3.14), and decimal numbers of 3 digits or more;
/// - paths under /tmp, /var/tmp and $TMPDIR: what follows the folder, up to a blank, a quote or
///   one of ,;:()[]{}<>.
/// Patterns given (--mask) are applied first, each match made a marker. With `exact` only those
/// apply.
class Masker {
 public:
  static constexpr char kMarker = '\x01';

  /// The masker of the built-in rules (unless `exact`) and `patterns`; a bad pattern is the
  /// error "invalid pattern 'P': …".
  static process::Result<Masker> make(bool exact, const std::vector<std::string>& patterns);

  /// `text` masked, in `out` (cleared first).
  void mask(std::string_view text, std::string& out);

 private:
  Masker(bool exact, Patterns patterns, std::vector<std::string> tempFolders)
      : exact_(exact), patterns_(std::move(patterns)), tempFolders_(std::move(tempFolders)) {}
  /// The built-in rules over `text`, appended to `out`.
  void maskBuiltIn(std::string_view text, std::string& out) const;
  /// Where a token that starts at `at` ends, when a rule masks it, its first `keptLength` bytes
  /// kept; else `at`.
  size_t tokenEnd(std::string_view text, size_t at, size_t& keptLength) const;
  /// Where a temporary path at `at` ends, its folder being the first `folderLength` bytes; else
  /// `at`.
  size_t tempPathEnd(std::string_view text, size_t at, size_t& folderLength) const;

  bool exact_;
  Patterns patterns_;
  std::vector<std::string> tempFolders_;  // "/tmp", "/var/tmp", $TMPDIR without its last '/'
  std::string scratch_;
};

}  // namespace viewer::diff
