#include "process/tool_main.h"

#include <unistd.h>

#include "process/log_line.h"
#include "process/out_of_memory.h"
#include "process/signals.h"
#include "process/standard_fds.h"

namespace process {

std::optional<ExitCode> startTool(int argc, char** argv, const ToolInfo& tool) {
  reportOutOfMemory();
  return answerInfoRequest(argc, argv, tool);
}

void endTool(const ExitCode& outcome) {
  if (outcome.err) fatal("Error: " + outcome.err->text);
  ::_exit(static_cast<int>(outcome.code));
}

const char* toolName(int argc, char** argv, const char* fallback) {
  return argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : fallback;
}

void prepareTool() {
  if (MaybeError err = ignoreBrokenPipe()) fatal("Error: " + err->text);
  if (MaybeError err = restoreChildSignal()) fatal("Error: " + err->text);
  if (MaybeError err = reserveStandardDescriptors()) fatal("Error: " + err->text);
}

}  // namespace process
