// stream-chronicle PROGRAM ARGS...: runs PROGRAM and relays its standard output and standard
// error, each line stamped with the UTC time, to its own; ends with PROGRAM's exit status.
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "process/log_line.h"
#include "process/own_outputs.h"
#include "process/signals.h"
#include "process/tool_main.h"
#include "process/writer.h"
#include "timestamper/stream_chronicle.h"

namespace {

constexpr process::ToolInfo kTool{"stream-chronicle", "PROGRAM [ARGS...]",
    "Runs PROGRAM and relays its standard output and standard error line by line, each line\n"
    "stamped with the UTC time to the nanosecond; ends with PROGRAM's exit status.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<process::ExitCode> answered = process::startTool(argc, argv, kTool)) process::endTool(*answered);
  if (argc < 2) {
    process::fatal(process::formatMessage("Insufficient arguments. %s <program> <program-args>",
                                          {process::toolName(argc, argv, "stream-chronicle")}));
  }
  if (process::MaybeError err = process::prepareTool()) process::fatal("Error: " + err->text);
  // A job file or output past the caller's file-size limit is a failed write, not our end.
  if (process::MaybeError err = process::ignoreFileSizeLimit()) process::fatal("Error: " + err->text);

  // Written by the relay's threads: once either loses its reader, neither writes more, and the
  // tool ends by SIGPIPE (endTool).
  process::OwnOutputs outputs;
  process::Result<long> code = timestamper::StreamChronicle(
      outputs.out(), outputs.err(), argv[1], std::vector<std::string>(argv + 2, argv + argc));
  if (!code.ok()) process::endTool({0, code.error()});
  process::endTool({code.value(), std::nullopt});
}
