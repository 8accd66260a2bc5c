/*
 * Checks which command lines count as a request for help or version, and the exact usage and
 * version texts built from a ToolInfo.
 */
#include "process/tool_info.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process/version.h"

namespace process {
namespace {

// Builds a null-terminated argv that points into the owned strings, the way main receives it; args
// lives until the call returns.
InfoRequest requestOf(std::vector<std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return infoRequest(static_cast<int>(args.size()), argv.data());
}

TEST(InfoRequest, OnlyAnExactFirstArgumentCounts) {
  // Near misses such as -h, --help=, --versio and help give kNone, as does a request after the
  // first argument, because only argv[1] decides.
  const std::pair<std::vector<std::string>, InfoRequest> cases[] = {
      {{"tool", "--help"}, InfoRequest::kHelp},
      {{"tool", "--version"}, InfoRequest::kVersion},
      {{"tool", "--help", "more"}, InfoRequest::kHelp},
      {{"tool", "--version", "--help"}, InfoRequest::kVersion},
      {{"tool"}, InfoRequest::kNone},
      {{}, InfoRequest::kNone},
      {{"tool", "echo", "--help"}, InfoRequest::kNone},  // the program's argument
      {{"tool", "out", "--version"}, InfoRequest::kNone},
      {{"tool", "-h"}, InfoRequest::kNone},
      {{"tool", "--help="}, InfoRequest::kNone},
      {{"tool", "--versio"}, InfoRequest::kNone},
      {{"tool", "help"}, InfoRequest::kNone},
      {{"tool", "-"}, InfoRequest::kNone},
  };
  for (const auto& [args, request] : cases) {
    std::string line;
    // The traced command line names the failing case.
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(requestOf(args), request);
  }
}

TEST(InfoRequest, AnswersNameTheToolItself) {
  // The summary's two line feeds check that it is placed as written, with no line break added
  // around it.
  const ToolInfo tool{"stream-chronicle", "PROGRAM [ARGS...]", "Stamps lines.\nSecond line.\n"};
  EXPECT_EQ(versionText(tool), std::string("stream-chronicle (chronicle) ") + kVersion + "\n");
  EXPECT_EQ(usageText(tool),
            "Usage: stream-chronicle PROGRAM [ARGS...]\n"
            "       stream-chronicle --help | --version\n"
            "Stamps lines.\nSecond line.\n"
            "The whole interface: man stream-chronicle\n");
}

}  // namespace
}  // namespace process
