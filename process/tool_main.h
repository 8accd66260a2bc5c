#pragma once

#include "process/tool_info.h"

namespace process {

/// The first thing every tool's main does: an allocation failure from here on is reported as
/// "Unable to allocate memory: out of memory" with status 1 (see `reportOutOfMemory`), and a
/// first argument "--help" or "--version" is answered on standard output. Gives how the tool
/// ends when it answered (see `answerInfoRequest`), for main to end with (`endTool`).
[[nodiscard]] std::optional<ExitCode> startTool(int argc, char** argv, const ToolInfo& tool);

/// How a tool whose messages are not log lines, and whose options may ask for --help and
/// --version anywhere among them, starts.
struct OwnStart {
  /// The report of an allocation failure and its status (see `reportOutOfMemory(line, status)`).
  const char* outOfMemoryLine;
  int outOfMemoryStatus;
  /// The tool's answer to --help or --version where its command line asks for one: how the tool
  /// then ends; otherwise nothing, and the tool goes on (to report a usage error itself).
  std::optional<ExitCode> (*answerInfoRequest)(int argc, char** argv);
};

/// startTool for a tool that starts its own way (see OwnStart).
[[nodiscard]] std::optional<ExitCode> startTool(int argc, char** argv, const OwnStart& start);

/// How a tool's main ends: for an error of its own output's broken pipe (Error::brokenPipe), by
/// SIGPIPE without a report (see dieOfBrokenPipe); for another error, the fatal report
/// "Error: TEXT" with status 1; otherwise the process ends with the code.
[[noreturn]] void endTool(const ExitCode& outcome);

/// The name to show for the tool in its usage message: argument zero as it was started, or
/// `fallback` when there is none (the kernel stands an empty one in for a missing vector).
const char* toolName(int argc, char** argv, const char* fallback);

/// Sets up what every tool needs before it starts its child: SIGPIPE ignored, so a broken pipe is
/// a failed write that each writer handles as its descriptor requires; SIGCHLD at its default, so
/// that the child's end can be waited for even when the caller ignored it; and descriptors 0, 1
/// and 2 held open, so a closed standard stream stays unusable and none of ours takes its number.
/// The error of the step that failed, for main's fatal report ("Error: TEXT").
[[nodiscard]] MaybeError prepareTool();

}  // namespace process
