/*
 * Builds the texts of a job's start and end lines and writes them, stamped, through a Writer.
 * startNow must come before writeStart, and endAt before writeEnd. The start line uses the stamp
 * saved by startNow. The run time is the steady-clock span from startNow to endAt, so a change of
 * the wall clock meanwhile does not alter it.
 */
#include "timestamper/job_status.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <cinttypes>
#include <cstdio>

#include "process/shell_quote.h"
#include "process/stamp.h"

namespace timestamper {
namespace {

/// "SIGKILL"; a real-time signal as the shell's `kill -l` names it ("SIGRTMIN+2", "SIGRTMAX-1").
std::string signalName(int signal) {
  // sigabbrev_np names a signal without its "SIG" and gives null when it has no name for it.
  if (const char* abbreviation = ::sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    const int fromMin = signal - SIGRTMIN;
    const int fromMax = SIGRTMAX - signal;
    if (fromMin == 0) return "SIGRTMIN";
    if (fromMax == 0) return "SIGRTMAX";
    // The nearer end wins. With SIGRTMIN 34 and SIGRTMAX 64, 36 is SIGRTMIN+2 and 63 is
    // SIGRTMAX-1; a tie goes to SIGRTMIN.
    return fromMin <= fromMax ? "SIGRTMIN+" + std::to_string(fromMin) : "SIGRTMAX-" + std::to_string(fromMax);
  }
  // The C library keeps 32 and 33 for itself and gives them no name.
  return "SIG" + std::to_string(signal);
}

std::string bySignal(const char* what, int signal) {
  return std::string(what) + " by signal " + std::to_string(signal) + " (" + signalName(signal) + ")";
}

}  // namespace

std::string outcomeText(int waitStatus) {
  if (WIFEXITED(waitStatus)) return "exited " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) {
    std::string text = bySignal("killed", WTERMSIG(waitStatus));
    if (WCOREDUMP(waitStatus)) text += ", core dumped";
    return text;
  }
  if (WIFSTOPPED(waitStatus)) return bySignal("stopped", WSTOPSIG(waitStatus));
  char raw[32];
  // Neither exited, killed nor stopped: the raw status is shown in hex, as "wait status 0xffff".
  std::snprintf(raw, sizeof raw, "wait status 0x%x", static_cast<unsigned>(waitStatus));
  return std::string("ended, status unknown: ") + raw;
}

std::string startText(pid_t pid, const std::vector<std::string>& argv) {
  return "started pid " + std::to_string(pid) + ": " + process::shellQuoteCommand(argv);
}

std::string endText(const process::Result<int>& waitStatus, std::chrono::nanoseconds ran) {
  std::string text =
      waitStatus.ok() ? outcomeText(waitStatus.value()) : "ended, status unknown: " + waitStatus.error().text;
  // A negative span, as when endAt was not called before writeEnd, counts as zero.
  const int64_t nanos = ran.count() < 0 ? 0 : ran.count();
  char seconds[40];
  // Whole seconds, then nanoseconds padded to nine digits: 30004512345 ns gives "30.004512345".
  std::snprintf(seconds, sizeof seconds, " after %" PRId64 ".%09" PRId64 " s", nanos / 1000000000, nanos % 1000000000);
  return text + seconds;
}

void JobStatus::startNow() {
  startStamp_ = process::realtimeNow();
  started_ = std::chrono::steady_clock::now();
}

void JobStatus::writeStart(pid_t pid, const std::vector<std::string>& argv) {
  writeLine(startStamp_, startText(pid, argv));
}

void JobStatus::writeEnd(const process::Result<int>& waitStatus) {
  writeLine(process::realtimeNow(), endText(waitStatus, ended_ - started_));
}

void JobStatus::writeLine(const timespec& stamp, const std::string& text) {
  // The stamp fills the first kStampLength bytes, then a blank joins it to the text.
  std::string line(process::kStampLength, ' ');
  process::StampFormatter().format(stamp, line.data());
  line += ' ';
  line += text;
  line += '\n';
  (void)file_.write(line);
}

}  // namespace timestamper
