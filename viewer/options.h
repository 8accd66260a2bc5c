#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "viewer/input/stamp_parser.h"
#include "viewer/output/printer.h"
#include "viewer/output/time_column.h"
#include "viewer/select/time_window.h"

namespace viewer {

/// A directory's job files, as --stream names them; a choice of several is their bits or'ed.
enum StreamBit : unsigned { kOutStream = 1, kErrStream = 2, kStatusStream = 4 };
inline constexpr unsigned kEveryStream = kOutStream | kErrStream | kStatusStream;

/// Whether lines carry the mark of their input.
enum class MarkChoice { kAuto, kAlways, kNever };

/// When lines are coloured.
enum class ColorChoice { kAuto, kAlways, kNever };

/// The most lines -B holds back, and the most -n shows from a pipe.
inline constexpr size_t kMostHeldLines = 10000;

/// What the command line asks for.
struct Options {
  std::vector<std::string> paths;  ///< as given; "-" is standard input
  bool noPathGiven = false;        ///< `paths` is the "-" that stands in for none
  TimeFormat time = TimeFormat::kUtc;
  std::optional<TimePoint> since;
  std::optional<TimePoint> until;
  unsigned streams = kEveryStream;  ///< StreamBits: which of a directory's job files are read
  MarkChoice mark = MarkChoice::kAuto;
  bool follow = false;
  std::optional<pid_t> pid;
  OutputFormat output = OutputFormat::kText;  ///< --json is --output=json
  std::vector<std::string> patterns;          ///< -e: a line shown matches one of them
  bool ignoreCase = false;
  bool invert = false;
  size_t before = 0;  ///< -B, at most kMostHeldLines
  size_t after = 0;   ///< -A
  bool contextGiven = false;  ///< some -A, -B or -C, 0 too: groups that do not touch are parted
  bool beforeGiven = false;   ///< -B given, which -C does not change, whatever the order
  bool afterGiven = false;    ///< -A given, likewise
  std::optional<uint64_t> lines;  ///< -n: only the last N lines shown
  ColorChoice color = ColorChoice::kAuto;
  bool raw = false;   ///< --raw: text bytes as recorded even at a terminal
  bool noPager = false;  ///< --no-pager: never through a pager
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
