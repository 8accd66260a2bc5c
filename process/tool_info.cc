/*
 * Answers --help and --version for a tool. infoRequest looks only at the first argument, the text
 * builders fill formatMessage templates from ToolInfo, and answerInfoRequest writes the chosen
 * text to standard output and returns the tool's exit outcome.
 */
#include "process/tool_info.h"

#include <string_view>

#include "process/error.h"
#include "process/version.h"
#include "process/writer.h"

namespace process {

InfoRequest infoRequest(int argc, char** argv) {
  // A missing or null first argument asks for nothing.
  if (argc < 2 || argv[1] == nullptr) return InfoRequest::kNone;
  const std::string_view first = argv[1];
  if (first == "--help") return InfoRequest::kHelp;
  if (first == "--version") return InfoRequest::kVersion;
  return InfoRequest::kNone;
}

std::string usageText(const ToolInfo& tool) {
  return formatMessage("Usage: %s %s\n       %s --help | --version\n%sThe whole interface: man %s\n",
                       {tool.name, tool.synopsis, tool.name, tool.summary, tool.name});
}

std::string versionText(const ToolInfo& tool) {
  return formatMessage("%s (chronicle) %s\n", {tool.name, kVersion});
}

std::optional<ExitCode> answerInfoRequest(int argc, char** argv, const ToolInfo& tool) {
  const InfoRequest request = infoRequest(argc, argv);
  if (request == InfoRequest::kNone) return std::nullopt;
  const std::string answer = request == InfoRequest::kHelp ? usageText(tool) : versionText(tool);
  // The status is 0 either way. A write error, a broken pipe included, travels in err for endTool
  // to act on.
  return ExitCode{0, standardOutput().write(answer).err};
}

}  // namespace process
