#include "timestamper/supervise.h"

#include <fcntl.h>
#include <stdlib.h>

#include "process/exit_code.h"
#include "process/pipe.h"
#include "process/spawn.h"

namespace timestamper {

namespace {

// A deeper pipe lets a chatty child run ahead with fewer switches between it and the relay.
constexpr int kPipeSize = 1024 * 1024;

void deepen(const process::Pipe& pipe) {
  // Best effort: below the system's maximum the default depth serves as well, only slower.
  (void)::fcntl(pipe.write.get(), F_SETPIPE_SZ, kPipeSize);
}

}  // namespace

process::Result<PipedChild> startPiped(const std::string& program, const std::vector<std::string>& args,
                                       const std::shared_ptr<Outputter>& stdoutw,
                                       const std::shared_ptr<Outputter>& stderrw, int withheldFd) {
  process::Result<process::Pipe> stdoutPipe = process::makePipe();
  if (!stdoutPipe.ok()) return process::errorf("Unable to create stdout pipe: %s", {stdoutPipe.error().text});
  process::Result<process::Pipe> stderrPipe = process::makePipe();
  if (!stderrPipe.ok()) return process::errorf("Unable to create stderr pipe: %s", {stderrPipe.error().text});
  deepen(stdoutPipe.value());
  deepen(stderrPipe.value());

  // The relay comes first: a child that exists is always watched.
  if (sameDestination(stdoutw->stream().fd(), stderrw->stream().fd())) stderrw->shareStream(*stdoutw);
  process::Result<std::unique_ptr<Relay>> relay = Relay::make({"output", stdoutPipe.value().read.get(), stdoutw},
                                                              {"error", stderrPipe.value().read.get(), stderrw});
  if (!relay.ok()) return process::errorf("Unable to start relaying: %s", {relay.error().text});

  process::Command command;
  command.program = program;
  command.args = args;
  command.searchPath = ::getenv("PATH");
  command.stdoutFd = stdoutPipe.value().write.get();
  command.stderrFd = stderrPipe.value().write.get();
  command.withheldFd = withheldFd;
  process::Result<pid_t> pid = process::spawn(command);
  if (!pid.ok()) return process::errorf("Unable to run %s: %s", {program, pid.error().text});

  // The write ends now belong to the child; the streams end once it and its heirs close them.
  stdoutPipe.value().write.reset();
  stderrPipe.value().write.reset();
  return PipedChild{pid.value(), stdoutPipe.value().read.release(), stderrPipe.value().read.release(),
                    std::shared_ptr<Relay>(std::move(relay.value()))};
}

void abandonRelays(PipedChild& child) { child.relay.reset(); }

RelayEnd relayUntilEnd(PipedChild& child, Outputter& /*stdoutw*/, Outputter& /*stderrw*/) {
  RelayOutcome outcome = child.relay->run(child.pid);
  if (outcome.outputGone) return {*outcome.outputGone, *outcome.outputGone, outcome.reapedAt, false};
  process::ExitCode exit = process::exitCodeFromError(outcome.werr);
  process::Result<long> result = exit.code;
  if (exit.err) result = process::errorf("Unable to extract error code: %s", {exit.err->text});
  process::Result<int> waitStatus = 0;
  if (outcome.werr) {
    waitStatus = outcome.werr->waitStatus ? process::Result<int>(*outcome.werr->waitStatus)
                                          : process::Result<int>(*outcome.werr);
  }
  // A writer given up keeps what it shares, so dropping the relay pulls nothing from under it.
  return {std::move(result), std::move(waitStatus), outcome.reapedAt, outcome.stalled};
}

}  // namespace timestamper
