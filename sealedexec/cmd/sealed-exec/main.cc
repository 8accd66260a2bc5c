// sealed-exec PROGRAM ARGS...: runs PROGRAM with the sealed variables of the input document on
// standard input opened into its environment, and the document's Stdin as its standard input.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "process/broken_pipe.h"
#include "process/error.h"
#include "process/log_line.h"
#include "process/standard_fds.h"
#include "sealedexec/cmd/sealed-exec/run_sealed_exec.h"
#include "sealedexec/environment.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    // The kernel stands an empty name in for a missing one; either way ours is the best guess.
    const char* self = argc > 0 && argv[0] != nullptr && *argv[0] != '\0' ? argv[0] : "sealed-exec";
    process::fatal(process::formatMessage("Insufficient arguments. %s <program> <program-args>", {self}));
  }
  // The environment and PATH as inherited, before anything could change them.
  std::vector<std::string> environment = sealedexec::inheritedEnvironment(environ);
  const char* inheritedPath = ::getenv("PATH");
  std::string searchPath = inheritedPath != nullptr ? inheritedPath : "";

  // A child that stops reading its Stdin must not take the tool down with it.
  if (auto err = process::ignoreBrokenPipe()) process::fatal(process::formatMessage("Error: %s", {err->text}));
  // A closed standard stream stays closed for the child: no pipe of ours may take its number.
  if (auto err = process::reserveStandardDescriptors()) {
    process::fatal(process::formatMessage("Error: %s", {err->text}));
  }

  std::vector<std::string> args(argv + 2, argv + argc);
  process::ExitCode result =
      sealedexec::runSealedExec(argv[1], args, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, std::move(environment),
                                inheritedPath != nullptr ? searchPath.c_str() : nullptr);
  if (result.err) process::fatal(process::formatMessage("Error: %s", {result.err->text}));
  ::_exit(static_cast<int>(result.code));
}
