#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include "process/error.h"
#include "process/writer.h"

namespace timestamper {

/// How a job ended, from the raw wait status it was reaped with: "exited N", "killed by signal
/// N (SIGNAME)" with ", core dumped" when the status says so, "stopped by signal N (SIGNAME)".
std::string outcomeText(int waitStatus);

/// The start line's text: "started pid PID: COMMAND", COMMAND being `argv` quoted so that,
/// pasted into bash, it runs the same argument vector.
std::string startText(pid_t pid, const std::vector<std::string>& argv);

/// The end line's text: "OUTCOME after SECONDS s", SECONDS with 9 decimals; the outcome is
/// `outcomeText`, or "ended, status unknown: TEXT" when waiting for the job failed.
std::string endText(const process::Result<int>& waitStatus, std::chrono::nanoseconds ran);

/// Tells the job's story in job.status, in the record's own line form (stamp, blank, text, LF),
/// each line in one write: the start line and, once the job has been reaped and its streams
/// relayed, the end line. A failed write is left to `file` to report. Used by one thread.
class JobStatus {
 public:
  explicit JobStatus(process::Writer& file) : file_(file) {}

  /// Takes this moment as the job's start: the start line's stamp, and where its run time begins.
  void startNow();
  /// Writes the start line for the job `pid` run as `argv`.
  void writeStart(pid_t pid, const std::vector<std::string>& argv);
  /// Takes `reapedAt` as the job's end, where its run time stops.
  void endAt(std::chrono::steady_clock::time_point reapedAt) { ended_ = reapedAt; }
  /// Writes the end line, stamped now, for the job reaped with `waitStatus` (or not, and why).
  void writeEnd(const process::Result<int>& waitStatus);

 private:
  void writeLine(const timespec& stamp, const std::string& text);

  process::Writer& file_;
  timespec startStamp_{};
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point ended_;
};

}  // namespace timestamper
