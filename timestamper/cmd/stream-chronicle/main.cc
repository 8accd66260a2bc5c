// stream-chronicle PROGRAM ARGS...: runs PROGRAM and relays its standard output and standard
// error, each line stamped with the UTC time, to its own; ends with PROGRAM's exit status.
#include <unistd.h>

#include <string>
#include <vector>

#include "process/broken_pipe.h"
#include "process/log_line.h"
#include "process/standard_fds.h"
#include "process/writer.h"
#include "timestamper/stream_chronicle.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    // An empty argument vector reaches us as one empty argument zero.
    process::fatal(process::formatMessage("Insufficient arguments. %s <program> <program-args>",
                                          {argc > 0 && argv[0][0] != '\0' ? argv[0] : "stream-chronicle"}));
  }
  // A reader gone from one of our own streams still ends us by SIGPIPE, through the writers.
  if (process::MaybeError err = process::ignoreBrokenPipe()) process::fatal("Error: " + err->text);
  // A closed standard stream stays unusable: none of our own descriptors may take its number.
  if (process::MaybeError err = process::reserveStandardDescriptors()) {
    process::fatal("Error: " + err->text);
  }

  process::FdWriter stdoutWriter = process::standardOutput();
  process::FdWriter stderrWriter = process::standardError();
  process::Result<long> code = timestamper::StreamChronicle(
      stdoutWriter, stderrWriter, argv[1], std::vector<std::string>(argv + 2, argv + argc));
  if (!code.ok()) process::fatal("Error: " + code.error().text);
  ::_exit(static_cast<int>(code.value()));
}
