// sealed-exec PROGRAM ARGS...: runs PROGRAM with the sealed variables of the input document on
// standard input opened into its environment, and the document's Stdin as its standard input.
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "process/error.h"
#include "process/log_line.h"
#include "process/tool_main.h"
#include "sealedexec/cmd/sealed-exec/run_sealed_exec.h"
#include "sealedexec/environment.h"

extern char** environ;

namespace {

constexpr process::ToolInfo kTool{"sealed-exec", "PROGRAM [ARGS...] < DOCUMENT",
    "Opens the sealed values of the JSON document on standard input into PROGRAM's environment\n"
    "and runs PROGRAM with the document's Stdin text on its standard input.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<process::ExitCode> answered = process::startTool(argc, argv, kTool)) process::endTool(*answered);
  if (argc < 2) {
    process::fatal(process::formatMessage("Insufficient arguments. %s <program> <program-args>",
                                          {process::toolName(argc, argv, "sealed-exec")}));
  }
  // The environment and PATH as inherited, before anything could change them.
  std::vector<std::string> environment = sealedexec::inheritedEnvironment(environ);
  const char* inheritedPath = ::getenv("PATH");
  std::string searchPath = inheritedPath != nullptr ? inheritedPath : "";

  // A child that stops reading its Stdin must not take the tool down with it.
  if (process::MaybeError err = process::prepareTool()) process::fatal("Error: " + err->text);

  std::vector<std::string> args(argv + 2, argv + argc);
  process::Result<process::ExitCode> result =
      sealedexec::runSealedExec(argv[1], args, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, std::move(environment),
                                inheritedPath != nullptr ? searchPath.c_str() : nullptr);
  // A failure before the child started is reported as it stands.
  if (!result.ok()) process::fatal(result.error().text);
  if (result.value().err) process::fatal(process::formatMessage("Error: %s", {result.value().err->text}));
  ::_exit(static_cast<int>(result.value().code));
}
