// chronicle-view [OPTION]... PATH...: shows the stamped lines of a job's record, its job.stdout
// and job.stderr or any stamped streams, merged in time order and marked with their stream.
#include <optional>

#include "process/log_line.h"
#include "process/own_outputs.h"
#include "process/tool_main.h"
#include "viewer/merger.h"
#include "viewer/cmd/chronicle-view/run_view.h"

namespace {

// Status 1 means a damaged line to this tool's callers, so running out of memory is trouble; its
// options may ask for --help anywhere.
constexpr process::OwnStart kStart{"chronicle-view: out of memory", viewer::kStatusTrouble,
                                   viewer::answerInfoRequest};

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<process::ExitCode> answered = process::startTool(argc, argv, kStart)) process::endTool(*answered);
  // A reader gone from standard output ends the tool quietly, by SIGPIPE, as for cat.
  if (process::MaybeError err = process::prepareTool()) process::fatal("Error: " + err->text);
  process::OwnOutputs outputs;
  const process::ExitCode outcome = viewer::runView(argc, argv, outputs.out(), outputs.err());
  process::endTool(outputs.gone() ? process::ExitCode{0, outputs.gone()} : outcome);
}
