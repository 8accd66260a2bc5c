#pragma once

#include "process/writer.h"

namespace viewer {

/// Runs chronicle-view with its command line and gives its exit status: 0, 1 when some line had
/// no valid stamp, 2 after an error line ("chronicle-view: PATH: system text") or a usage error.
int runView(int argc, char** argv, process::Writer& out, process::Writer& err);

}  // namespace viewer
