// chronicle-view [OPTION]... PATH...: shows the stamped lines of a job's record, its job.stdout
// and job.stderr or any stamped streams, merged in time order and marked with their stream.
#include <unistd.h>

#include "process/out_of_memory.h"
#include "process/tool_main.h"
#include "viewer/merger.h"
#include "process/writer.h"
#include "viewer/view.h"

int main(int argc, char** argv) {
  // Status 1 means a damaged line to this tool's callers, so running out of memory is trouble.
  process::reportOutOfMemory("chronicle-view: out of memory", viewer::kStatusTrouble);
  // A reader gone from standard output ends the tool quietly, by SIGPIPE, as for cat.
  process::prepareTool();
  process::FdWriter stdoutWriter = process::standardOutput();
  process::FdWriter stderrWriter = process::standardError();
  ::_exit(viewer::runView(argc, argv, stdoutWriter, stderrWriter));
}
