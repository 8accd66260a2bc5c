/*
 * Runs a program with its output and error relayed as stamped lines to the given writers,
 * returning the child's exit code or the error from starting it.
 */
#include "timestamper/stream_chronicle.h"

#include <memory>

#include "timestamper/supervise.h"

namespace timestamper {

process::Result<long> StreamChronicle(process::Writer& stdout, process::Writer& stderr,
                                      const std::string& program, const std::vector<std::string>& args) {
  auto stdoutw = std::make_shared<Outputter>(stdout);
  auto stderrw = std::make_shared<Outputter>(stderr);
  process::Result<PipedChild> child = startPiped(program, args, stdoutw, stderrw);
  if (!child.ok()) return child.error();
  // The wait status and the stall flag are dropped here; only the code or its error reaches the
  // caller.
  return relayUntilEnd(child.value(), *stdoutw, *stderrw).code;
}

}  // namespace timestamper
