#pragma once

#include <optional>
#include <string>

namespace viewer::diff {

/// What a record's job.status says of its run.
struct JobOutcome {
  std::string outcome;  ///< the end line's text ("exited 0 after 3.412000000 s"), or empty
  bool failed = false;  ///< the end line does not begin with "exited 0 "
};

/// The outcome that `path` records, when it is a directory with a job.status (or job.status.gz,
/// .zst, .xz) that holds an end line; nothing otherwise, an unreadable file included, since the
/// comparison stands without it.
std::optional<JobOutcome> readJobOutcome(const std::string& path);

}  // namespace viewer::diff
