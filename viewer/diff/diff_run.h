#pragma once

#include "process/writer.h"
#include "viewer/options.h"
#include "viewer/select/patterns.h"

namespace viewer::diff {

/// chronicle-view --diff OLD NEW (and --diff-time): reads both records as the options select,
/// compares their lines on stream and masked text, and writes the comparison. The exit status
/// is diff's: 0 when the views are the same, 1 when they differ, 2 after an error line.
/// `patterns`: options.patterns, compiled.
int runDiff(const Options& options, const Patterns& patterns, process::Writer& out, process::Writer& err);

}  // namespace viewer::diff
