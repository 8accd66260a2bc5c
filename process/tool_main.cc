/*
 * Frames every tool's main. startTool arms the out-of-memory report and answers --help and
 * --version, prepareTool sets signals and the standard descriptors, and endTool turns the final
 * outcome into a SIGPIPE death, a fatal report or an exit.
 */
#include "process/tool_main.h"

#include <unistd.h>

#include "process/log_line.h"
#include "process/out_of_memory.h"
#include "process/signals.h"
#include "process/standard_fds.h"

namespace process {

std::optional<ExitCode> startTool(int argc, char** argv, const ToolInfo& tool) {
  // Armed first, so the allocations made for the help text are covered too.
  reportOutOfMemory();
  return answerInfoRequest(argc, argv, tool);
}

std::optional<ExitCode> startTool(int argc, char** argv, const OwnStart& start) {
  reportOutOfMemory(start.outOfMemoryLine, start.outOfMemoryStatus);
  return start.answerInfoRequest(argc, argv);
}

void endTool(const ExitCode& outcome) {
  // Checked before the general error, so a broken pipe on the tool's own output ends by signal
  // rather than with a report.
  if (outcome.err && outcome.err->brokenPipe) dieOfBrokenPipe();
  if (outcome.err) fatal("Error: " + outcome.err->text);
  ::_exit(static_cast<int>(outcome.code));
}

const char* toolName(int argc, char** argv, const char* fallback) {
  return argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : fallback;
}

MaybeError prepareTool() {
  if (MaybeError err = ignoreBrokenPipe()) return err;
  if (MaybeError err = restoreChildSignal()) return err;
  return reserveStandardDescriptors();
}

}  // namespace process
