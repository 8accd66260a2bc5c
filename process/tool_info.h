#pragma once

#include <optional>
#include <string>

#include "process/exit_code.h"

namespace process {

/// What a tool says about itself when asked with --help or --version.
struct ToolInfo {
  const char* name;      ///< the tool's own name, whatever argument zero says: "stream-chronicle"
  const char* synopsis;  ///< the arguments it takes: "PROGRAM [ARGS...]"
  const char* summary;   ///< one or two lines on what it does, each ending in a line feed
};

/// What a command line asks of the tool itself.
enum class InfoRequest {
  kNone,     ///< nothing: the first argument, if any, is the tool's to use
  kHelp,     ///< "--help" as the first argument
  kVersion,  ///< "--version" as the first argument
};

/// The request of a command line: only the first argument counts, and only when it is exactly
/// "--help" or "--version"; no program of those names is ever meant.
InfoRequest infoRequest(int argc, char** argv);

/// The usage text: the synopsis, the summary, and where the whole interface is described.
std::string usageText(const ToolInfo& tool);

/// The one version line: "NAME (chronicle) VERSION" and a line feed.
std::string versionText(const ToolInfo& tool);

/// When the command line asks for --help or --version, prints the answer on standard output and
/// gives how the tool then ends: with status 0, or with the error when the answer cannot be
/// written. Otherwise nothing: the tool goes on.
std::optional<ExitCode> answerInfoRequest(int argc, char** argv, const ToolInfo& tool);

}  // namespace process
