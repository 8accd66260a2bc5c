#include "sealedexec/cmd/sealed-exec/run_sealed_exec.h"

#include <unistd.h>

#include <new>
#include <string>

#include "process/log_line.h"
#include "process/pipe.h"
#include "process/spawn.h"
#include "process/writer.h"
#include "sealedexec/config.h"
#include "sealedexec/decrypt.h"
#include "sealedexec/environment.h"
#include "sealedexec/read_all.h"
#include "sealedexec/sealing_key.h"
#include "sealedexec/set_id.h"
#include "sealedexec/stdin_feeder.h"
#include "sealedexec/protect_memory.h"
#include "sealedexec/wipe.h"

namespace sealedexec {
namespace {

using process::formatMessage;

/// In a set-ID run, opens the key file while the group allows it and gives the group up for good
/// at once, before anything the caller controls is read or started.
process::MaybeError dropKeyGroup() {
  if (!runningSetId()) return std::nullopt;
  openSealingKeyFile();
  if (process::MaybeError err = dropSetGroup()) return process::errorf("Unable to drop the key group: %s", {err->text});
  return std::nullopt;
}

/// The input document on `stdinFd`. A person at a terminal is told what the tool waits for.
process::Result<std::string> readDocument(int stdinFd, int stderrFd) {
  if (::isatty(stdinFd) != 0) {
    (void)process::FdWriter(stderrFd, "/dev/stderr").write(kTerminalNotice);
  }
  process::Result<std::string> payload = readAll(stdinFd);
  if (!payload.ok()) return process::errorf("Unable to read stdin: %s", {payload.error().text});
  return payload;
}

/// The decoded document, or the fault of the document or running out of memory. The members it
/// skipped are listed in `skipped`.
process::Result<Config> decodeDocument(std::string_view payload, SkippedMembers& skipped) {
  try {
    process::Result<Config> config = decodeConfig(payload, &skipped);
    if (!config.ok()) return process::errorf("Invalid input format: %s", {config.error().text});
    return config;
  } catch (const std::bad_alloc&) {
    return process::errorf("Unable to decode stdin: out of memory", {});
  }
}

/// A warning line for each member of the document that the tool does not read. The run goes on
/// (a caller may add members of its own), but a misspelled "Environment" or "Value" would
/// otherwise leave the child without its secrets in silence.
void warnSkipped(const SkippedMembers& skipped) {
  for (const SkippedMember& member : skipped.members) {
    if (member.element < 0) {
      process::logLine(formatMessage(
          "Warning: skipped the document's member \"%s\": sealed-exec reads only Environment and Stdin", {member.key}));
    } else {
      process::logLine(formatMessage(
          "Warning: skipped the member \"%s\" of Environment[%s]: sealed-exec reads only Name and Value there",
          {member.key, std::to_string(member.element)}));
    }
  }
  if (skipped.more > 0) {
    process::logLine(formatMessage("Warning: skipped %s more members that sealed-exec does not read",
                                   {std::to_string(skipped.more)}));
  }
}

/// Opens every sealed variable of `config` in order and appends its entry to `environment`;
/// the first that fails is the error, before any child exists and before later ones open (the
/// entries opened so far are wiped).
process::MaybeError openVariables(const Config& config, std::vector<std::string>& environment) {
  if (config.Environment.empty()) return std::nullopt;  // no sealed value, so no key is needed
  process::Result<const Key*> key = sealingKey();
  if (!key.ok()) return key.error();
  // Room for every entry up front: growing the list would leave copies of values behind.
  environment.reserve(environment.size() + config.Environment.size());
  for (const EnvironmentValue& variable : config.Environment) {
    Opened opened = Decrypt(variable.Value, *key.value());
    if (!opened.ok) {
      wipe(environment);
      return process::errorf("Unable to decrypt variable %s", {variable.Name});
    }
    addEntry(environment, variable.Name, opened.value);
    wipe(opened.value);
  }
  return std::nullopt;
}

/// Starts the child, feeds it `stdinText` and waits for its end and then for the feeding.
/// `childEnvironment` and the key are wiped as soon as the child has started (or failed to).
process::MaybeError runChild(process::Command command, std::vector<std::string>& childEnvironment,
                             std::string_view stdinText) {
  process::Result<process::Pipe> stdinPipe = process::makePipe();
  if (!stdinPipe.ok()) return process::errorf("Unable to create stdin pipe: %s", {stdinPipe.error().text});
  StdinFeeder feeder(std::move(stdinPipe.value().write), stdinText);
  if (process::MaybeError err = feeder.start()) return err;
  command.environment = &childEnvironment;
  command.stdinFd = stdinPipe.value().read.get();
  process::Result<pid_t> pid = process::spawn(command);
  wipe(childEnvironment);
  wipeSealingKey();
  // The child's now (or nobody's: the feeder then meets a broken pipe); holding it would keep
  // the child's input open.
  stdinPipe.value().read.reset();
  if (!pid.ok()) return pid.error();

  process::MaybeError childEnd = process::waitChild(pid.value());
  feeder.childEnded();
  process::MaybeError feedErr = feeder.finish();
  // A failed write matters only to a child that looked successful; otherwise its end tells more.
  if (!childEnd && feedErr) return feedErr;
  return childEnd;
}

}  // namespace

process::Result<process::ExitCode> runSealedExec(const std::string& program, const std::vector<std::string>& args,
                                                int stdinFd, int stdoutFd, int stderrFd,
                                                std::vector<std::string> environment, const char* searchPath) {
  if (process::MaybeError err = dropKeyGroup()) return *err;
  // The document's Stdin may be secret, and the key and the opened values are to come. Set after
  // the group is dropped, since changing it resets this flag.
  if (process::MaybeError err = protectMemory()) return *err;
  process::Result<std::string> payload = readDocument(stdinFd, stderrFd);
  if (!payload.ok()) return payload.error();
  SkippedMembers skipped;
  process::Result<Config> decoded = decodeDocument(payload.value(), skipped);
  wipe(payload.value());
  if (!decoded.ok()) return decoded.error();
  const Config& config = decoded.value();
  warnSkipped(skipped);

  if (process::MaybeError err = openVariables(config, environment)) return *err;
  std::vector<std::string> childEnvironment = reduceEnvironment(environment);
  wipe(environment);

  process::Command command;
  command.program = program;
  command.args = args;
  command.searchPath = searchPath;
  command.stdoutFd = stdoutFd;
  command.stderrFd = stderrFd;
  process::MaybeError outcome = runChild(std::move(command), childEnvironment, config.Stdin);

  process::ExitCode result = process::exitCodeFromError(outcome);
  if (result.err) result.err = process::errorf("Unable to extract error code: %s", {result.err->text});
  return result;
}

}  // namespace sealedexec
