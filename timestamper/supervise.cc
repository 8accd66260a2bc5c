#include "timestamper/supervise.h"

#include <fcntl.h>
#include <stdlib.h>

#include <array>
#include <chrono>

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

/// How long the outputs may take nothing, once the child has ended, before relaying gives up.
constexpr std::chrono::seconds kStallLimit{1};
/// How often the outputs' progress is looked at meanwhile.
constexpr std::chrono::milliseconds kProgressTick{50};

/// Waits for the relays to end. Gives up, and returns false, when every relay still running is
/// inside a write and none of the outputs has taken anything for kStallLimit: a reader that
/// never reads must not keep the tool alive, one that reads slowly may.
bool awaitRelays(std::array<Relay*, 2> relays, std::array<const Outputter*, 2> outputters) {
  using Clock = std::chrono::steady_clock;
  auto progress = [&] { return std::array{outputters[0]->progress(), outputters[1]->progress()}; };
  auto seen = progress();
  Clock::time_point lastMove = Clock::now();
  for (;;) {
    bool running = false;
    bool allWriting = true;
    for (size_t i = 0; i < relays.size(); ++i) {
      if (relays[i]->joinWithin(kProgressTick)) continue;
      running = true;
      allWriting = allWriting && outputters[i]->writing();
    }
    if (!running) return true;
    auto now = progress();
    if (now != seen) {
      seen = now;
      lastMove = Clock::now();
    } else if (allWriting && Clock::now() - lastMove >= kStallLimit) {
      return false;
    }
  }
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
  // Made before the start, so that a child is never left running for want of a descriptor.
  process::Result<process::StopSignal> made = process::StopSignal::make();
  if (!made.ok()) return process::errorf("Unable to create the stop signal: %s", {made.error().text});
  auto stop = std::make_shared<const process::StopSignal>(std::move(made.value()));

  // The relays too come first: a child that exists is always watched.
  if (sameDestination(stdoutw->stream().fd(), stderrw->stream().fd())) stderrw->shareStream(*stdoutw);
  process::Result<std::shared_ptr<Relay>> stdoutRelay =
      Relay::start({"output", stdoutPipe.value().read.get(), stdoutw, stop});
  if (!stdoutRelay.ok()) return process::errorf("Unable to start relaying: %s", {stdoutRelay.error().text});
  process::Result<std::shared_ptr<Relay>> stderrRelay =
      Relay::start({"error", stderrPipe.value().read.get(), stderrw, stop});
  if (!stderrRelay.ok()) {
    stdoutRelay.value()->cancel();
    return process::errorf("Unable to start relaying: %s", {stderrRelay.error().text});
  }

  process::Command command;
  command.program = program;
  command.args = args;
  command.searchPath = ::getenv("PATH");
  command.stdoutFd = stdoutPipe.value().write.get();
  command.stderrFd = stderrPipe.value().write.get();
  command.withheldFd = withheldFd;
  process::Result<pid_t> pid = process::spawn(command);
  if (!pid.ok()) {
    stdoutRelay.value()->cancel();
    stderrRelay.value()->cancel();
    return process::errorf("Unable to run %s: %s", {program, pid.error().text});
  }

  // The write ends now belong to the child; the line streams end once it and its heirs close them.
  stdoutPipe.value().write.reset();
  stderrPipe.value().write.reset();
  return PipedChild{pid.value(), stdoutPipe.value().read.release(), stderrPipe.value().read.release(),
                    std::move(stop), std::move(stdoutRelay.value()), std::move(stderrRelay.value())};
}

void abandonRelays(PipedChild& child) {
  child.stdoutRelay->cancel();
  child.stderrRelay->cancel();
}

RelayEnd relayUntilEnd(PipedChild& child, Outputter& stdoutw, Outputter& stderrw) {
  Relay* stdoutRelay = child.stdoutRelay.get();
  Relay* stderrRelay = child.stderrRelay.get();
  stdoutRelay->release();
  stderrRelay->release();

  process::MaybeError werr = process::waitChild(child.pid);
  stdoutRelay->oweWhatThePipeHolds();
  stderrRelay->oweWhatThePipeHolds();
  child.stop->raise();
  process::ExitCode exit = process::exitCodeFromError(werr);
  process::Result<long> result = exit.code;
  if (exit.err) result = process::errorf("Unable to extract error code: %s", {exit.err->text});

  if (!awaitRelays({stdoutRelay, stderrRelay}, {&stdoutw, &stderrw})) {
    stdoutw.giveUp();
    stderrw.giveUp();
    // A relay stuck in its write keeps what it shares, so returning pulls nothing from under it.
    stdoutRelay->abandon();
    stderrRelay->abandon();
    return {std::move(result), true};
  }
  return {std::move(result), false};
}

}  // namespace timestamper
