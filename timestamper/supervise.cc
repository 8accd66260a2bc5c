#include "timestamper/supervise.h"

#include <fcntl.h>
#include <stdlib.h>

#include "process/exit_code.h"
#include "process/pipe.h"
#include "process/spawn.h"
#include "timestamper/relay.h"

namespace timestamper {

namespace {

// A deeper pipe lets a chatty child run ahead with fewer switches between it and the relay.
constexpr int kPipeSize = 1024 * 1024;

void deepen(const process::Pipe& pipe) {
  // Best effort: below the system's maximum the default depth serves as well, only slower.
  (void)::fcntl(pipe.write.get(), F_SETPIPE_SZ, kPipeSize);
}

}  // namespace

process::Result<PipedChild> startPiped(const std::string& program,
                                       const std::vector<std::string>& args) {
  process::Result<process::Pipe> stdoutPipe = process::makePipe();
  if (!stdoutPipe.ok()) return process::errorf("Unable to create stdout pipe: %s", {stdoutPipe.error().text});
  process::Result<process::Pipe> stderrPipe = process::makePipe();
  if (!stderrPipe.ok()) return process::errorf("Unable to create stderr pipe: %s", {stderrPipe.error().text});
  deepen(stdoutPipe.value());
  deepen(stderrPipe.value());
  // Made before the start, so that a child is never left running for want of a descriptor.
  process::Result<StopSignal> stop = StopSignal::make();
  if (!stop.ok()) return process::errorf("Unable to create the stop signal: %s", {stop.error().text});

  process::Command command;
  command.program = program;
  command.args = args;
  command.searchPath = ::getenv("PATH");
  command.stdoutFd = stdoutPipe.value().write.get();
  command.stderrFd = stderrPipe.value().write.get();
  process::Result<pid_t> pid = process::spawn(command);
  if (!pid.ok()) return process::errorf("Unable to run %s: %s", {program, pid.error().text});

  // The write ends now belong to the child; the line streams end once it and its heirs close them.
  stdoutPipe.value().write.reset();
  stderrPipe.value().write.reset();
  return PipedChild{pid.value(), stdoutPipe.value().read.release(), stderrPipe.value().read.release(),
                    std::move(stop.value())};
}

process::Result<long> relayUntilEnd(const PipedChild& child, Outputter& stdoutw, Outputter& stderrw) {
  const size_t limit = batchLimitFor(stdoutw.stream().fd(), stderrw.stream().fd());
  process::Result<std::unique_ptr<Relay>> stdoutRelay =
      Relay::start({"output", child.stdoutr, &stdoutw, child.stop.fd(), limit});
  if (!stdoutRelay.ok()) return process::errorf("Unable to start relaying: %s", {stdoutRelay.error().text});
  process::Result<std::unique_ptr<Relay>> stderrRelay =
      Relay::start({"error", child.stderrr, &stderrw, child.stop.fd(), limit});
  if (!stderrRelay.ok()) {
    // The first relay uses the caller's outputter: it must end before this returns.
    child.stop.raise();
    stdoutRelay.value()->join();
    return process::errorf("Unable to start relaying: %s", {stderrRelay.error().text});
  }

  process::MaybeError werr = process::waitChild(child.pid);
  child.stop.raise();
  stdoutRelay.value()->join();
  stderrRelay.value()->join();

  process::ExitCode exit = process::exitCodeFromError(werr);
  if (exit.err) return process::errorf("Unable to extract error code: %s", {exit.err->text});
  return exit.code;
}

}  // namespace timestamper
