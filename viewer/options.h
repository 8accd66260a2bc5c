#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "viewer/printer.h"
#include "viewer/stamp_parser.h"
#include "viewer/time_column.h"
#include "viewer/time_window.h"

namespace viewer {

/// Which of a directory's job files are read.
enum class StreamChoice { kBoth, kOut, kErr };

/// Whether lines carry the mark of their input.
enum class MarkChoice { kAuto, kAlways, kNever };

/// When lines are coloured.
enum class ColorChoice { kAuto, kAlways, kNever };

/// The most lines -B holds back, and the most -n shows from a pipe.
inline constexpr size_t kMostHeldLines = 10000;

/// What the command line asks for.
struct Options {
  std::vector<std::string> paths;  ///< as given; "-" is standard input
  TimeFormat time = TimeFormat::kUtc;
  std::optional<TimePoint> since;
  std::optional<TimePoint> until;
  StreamChoice stream = StreamChoice::kBoth;
  MarkChoice mark = MarkChoice::kAuto;
  bool follow = false;
  std::optional<pid_t> pid;
  OutputFormat output = OutputFormat::kText;  ///< --json is --output=json
  std::vector<std::string> patterns;          ///< -e: a line shown matches one of them
  bool ignoreCase = false;
  bool invert = false;
  size_t before = 0;  ///< -B, at most kMostHeldLines
  size_t after = 0;   ///< -A
  std::optional<uint64_t> lines;  ///< -n: only the last N lines shown
  ColorChoice color = ColorChoice::kAuto;
  bool raw = false;   ///< --raw: text bytes as recorded even at a terminal
  bool streamGiven = false;
  bool strict = false;
  bool help = false;
  bool version = false;
  /// --diff OLD NEW and --diff-time OLD NEW: two records compared (see viewer/diff/).
  struct Comparison {
    bool diff = false;
    bool time = false;   ///< --diff-time, or --stat with --diff: where the time went
    bool stat = false;
    bool exact = false;  ///< --exact: no built-in masking
    std::vector<std::string> masks;  ///< --mask
    size_t context = 3;  ///< -U
  } compare;
};

/// The options of `argv`, or the usage error to report (without the tool's name). `now` is the
/// moment "-DURATION" counts back from.
process::Result<Options> parseOptions(int argc, char** argv, Instant now);

/// The text of --help.
std::string usageText();

}  // namespace viewer
