#include "sealedexec/cmd/sealed-exec/run_sealed_exec.h"

#include <errno.h>
#include <sys/prctl.h>

#include "process/log_line.h"
#include "process/pipe.h"
#include "process/spawn.h"
#include "process/system_error.h"
#include "sealedexec/config.h"
#include "sealedexec/decrypt.h"
#include "sealedexec/environment.h"
#include "sealedexec/read_all.h"
#include "sealedexec/sealing_key.h"
#include "sealedexec/stdin_feeder.h"
#include "sealedexec/wipe.h"

namespace sealedexec {
namespace {

using process::formatMessage;

/// Opens every sealed variable of `config` in order and appends its entry to `environment`;
/// the first that fails ends the process, before any child exists and before later ones open.
void openVariables(const Config& config, std::vector<std::string>& environment) {
  if (config.Environment.empty()) return;  // no sealed value, so no key is needed
  // A core dump or a debugger attached now would show the key and the opened values.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    process::fatal(formatMessage("Unable to protect the process memory: %s", {process::systemErrorText(errno)}));
  }
  process::Result<const Key*> key = sealingKey();
  if (!key.ok()) process::fatal(key.error().text);
  // Room for every entry up front: growing the list would leave copies of values behind.
  environment.reserve(environment.size() + config.Environment.size());
  for (const EnvironmentValue& variable : config.Environment) {
    Opened opened = Decrypt(variable.Value, *key.value());
    if (!opened.ok) process::fatal(formatMessage("Unable to decrypt variable %s", {variable.Name}));
    addEntry(environment, variable.Name, opened.value);
    wipe(opened.value);
  }
}

/// Starts the child, feeds it `stdinText` and waits for its end and then for the feeding.
/// `childEnvironment` and the key are wiped as soon as the child has started (or failed to).
process::MaybeError runChild(process::Command command, std::vector<std::string>& childEnvironment,
                             std::string_view stdinText) {
  process::Result<process::Pipe> stdinPipe = process::makePipe();
  if (!stdinPipe.ok()) return process::errorf("Unable to create stdin pipe: %s", {stdinPipe.error().text});
  command.environment = &childEnvironment;
  command.stdinFd = stdinPipe.value().read.get();
  process::Result<pid_t> pid = process::spawn(command);
  wipe(childEnvironment);
  wipeSealingKey();
  if (!pid.ok()) return pid.error();
  stdinPipe.value().read.reset();  // the child's now; holding it would keep its input open

  StdinFeeder feeder(std::move(stdinPipe.value().write), stdinText);
  process::MaybeError childEnd = process::waitChild(pid.value());
  process::MaybeError feedErr = feeder.finish();
  // A failed write matters only to a child that looked successful; otherwise its end tells more.
  if (!childEnd && feedErr) return feedErr;
  return childEnd;
}

}  // namespace

process::ExitCode runSealedExec(const std::string& program, const std::vector<std::string>& args, int stdinFd,
                                int stdoutFd, int stderrFd, std::vector<std::string> environment,
                                const char* searchPath) {
  process::Result<std::string> payload = readAll(stdinFd);
  if (!payload.ok()) process::fatal(formatMessage("Unable to read stdin: %s", {payload.error().text}));
  process::Result<Config> config = decodeConfig(payload.value());
  if (!config.ok()) process::fatal(formatMessage("Invalid input format: %s", {config.error().text}));

  openVariables(config.value(), environment);
  std::vector<std::string> childEnvironment = reduceEnvironment(environment);
  wipe(environment);

  process::Command command;
  command.program = program;
  command.args = args;
  command.searchPath = searchPath;
  command.stdoutFd = stdoutFd;
  command.stderrFd = stderrFd;
  process::MaybeError outcome = runChild(std::move(command), childEnvironment, config.value().Stdin);

  process::ExitCode result = process::exitCodeFromError(outcome);
  if (result.err) result.err = process::errorf("Unable to extract error code: %s", {result.err->text});
  return result;
}

}  // namespace sealedexec
