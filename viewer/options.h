#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "viewer/stamp_parser.h"
#include "viewer/time_column.h"

namespace viewer {

/// Which of a directory's job files are read.
enum class StreamChoice { kBoth, kOut, kErr };

/// Whether lines carry the mark of their input.
enum class MarkChoice { kAuto, kAlways, kNever };

/// What the command line asks for.
struct Options {
  std::vector<std::string> paths;  ///< as given; "-" is standard input
  TimeFormat time = TimeFormat::kUtc;
  std::optional<Instant> since;
  std::optional<Instant> until;
  StreamChoice stream = StreamChoice::kBoth;
  MarkChoice mark = MarkChoice::kAuto;
  bool follow = false;
  std::optional<pid_t> pid;
  bool json = false;
  bool html = false;  ///< --output=html: one self-contained HTML page
  bool strict = false;
  bool help = false;
  bool version = false;
};

/// The options of `argv`, or the usage error to report (without the tool's name).
process::Result<Options> parseOptions(int argc, char** argv);

/// The text of --help.
std::string usageText();

}  // namespace viewer
