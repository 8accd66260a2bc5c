// task-chronicle OUTDIR PROGRAM ARGS...: runs the job PROGRAM for a caller. Reports its own PID
// and the job's on descriptor 3, relays the job's standard output and standard error stamped to
// its own and into OUTDIR/job.stdout and OUTDIR/job.stderr, tells in OUTDIR/job.status how the
// job started and ended, and ends with the job's exit status.
#include <errno.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "process/log_line.h"
#include "process/own_outputs.h"
#include "process/signals.h"
#include "process/system_error.h"
#include "process/tool_main.h"
#include "process/writer.h"
#include "timestamper/task_chronicle.h"

namespace {

constexpr int kPidReportFd = 3;
constexpr process::ToolInfo kTool{"task-chronicle", "OUTDIR PROGRAM [ARGS...] 3>REPORT",
    "Runs the job PROGRAM, reports its own PID and the job's on descriptor 3, and relays the\n"
    "job's output stamped as stream-chronicle does, copying it into OUTDIR/job.stdout and job.stderr;\n"
    "OUTDIR/job.status tells the command, when the job started and how it ended.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<process::ExitCode> answered = process::startTool(argc, argv, kTool)) process::endTool(*answered);
  if (argc < 3) {
    process::fatal(process::formatMessage("Insufficient arguments. %s <outdir> <program> <program-args>",
                                          {process::toolName(argc, argv, "task-chronicle")}));
  }
  // From here a broken pipe on descriptor 3 is an ordinary failed write.
  if (process::MaybeError err = process::prepareTool()) process::fatal("Error: " + err->text);
  // A job file or output past the caller's file-size limit is a failed write, not our end.
  if (process::MaybeError err = process::ignoreFileSizeLimit()) process::fatal("Error: " + err->text);

  // The PID report is ours alone: a job of the same user cannot open our descriptor 3 through
  // /proc/PID/fd. The job is dumpable again once it runs its own program.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    process::fatal("Error: " + process::systemError("Unable to keep the PID report to ourselves", errno).text);
  }

  // Written by the relay's threads: once either loses its reader, neither writes more, and the
  // tool ends by SIGPIPE (endTool).
  process::OwnOutputs outputs;
  // Already open, inherited from the caller; named only for error texts. TaskChronicle closes it
  // once the report is whole.
  process::FdWriter pidout(kPidReportFd, "/proc/self/fd/3");
  process::Result<long> code = timestamper::TaskChronicle(
      outputs.out(), outputs.err(), pidout, argv[1], argv[2], std::vector<std::string>(argv + 3, argv + argc));
  if (!code.ok()) process::endTool({0, code.error()});
  process::endTool({code.value(), std::nullopt});
}
