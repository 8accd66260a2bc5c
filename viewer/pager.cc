#include "viewer/pager.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "process/path_search.h"
#include "process/pipe.h"
#include "process/spawn.h"
#include "process/system_call.h"
#include "process/system_error.h"

extern char** environ;

namespace viewer {
namespace {

constexpr std::string_view kBlanks = " \t";
// The bytes that make a command more than words for the shell to split.
constexpr std::string_view kShellSyntax = "|&;<>()$`\\\"'*?[]#~=%{}\n";
constexpr const char* kLessOptions = "LESS=FRSXMK";

/// Whether the program `word` names is there to run: on PATH, or, for a name with a "/", as
/// that file.
bool found(std::string_view word) {
  if (word.find('/') == std::string_view::npos) return process::findExecutable(word, ::getenv("PATH")).ok();
  const std::string path(word);
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> pagerCommand() {
  const char* chosen = ::getenv("CHRONICLE_VIEW_PAGER");
  if (chosen == nullptr) chosen = ::getenv("PAGER");
  const std::string command = chosen != nullptr ? chosen : "less";
  const size_t first = command.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::nullopt;
  const std::string_view word = std::string_view(command).substr(first, command.find_first_of(kBlanks, first) - first);
  if (word == "cat" && command.find_first_not_of(kBlanks, first + word.size()) == std::string::npos) {
    return std::nullopt;
  }
  // A plain command is looked for as the shell would; one with shell syntax is the shell's to run.
  if (command.find_first_of(kShellSyntax) == std::string::npos && !found(word)) {
    return std::nullopt;
  }
  return command;
}

process::Result<std::unique_ptr<Pager>> Pager::start(const std::string& command) {
  process::Result<process::Pipe> pipe = process::makePipe();
  if (!pipe.ok()) return process::errorf("pipe: %s", {pipe.error().text});
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  if (::getenv("LESS") == nullptr) environment.emplace_back(kLessOptions);
  process::Command shell;
  shell.program = "/bin/sh";
  shell.args = {"-c", command};
  shell.environment = &environment;
  shell.stdinFd = pipe.value().read.get();
  process::Result<pid_t> pid = process::spawn(shell);
  if (!pid.ok()) return pid.error();
  std::unique_ptr<Pager> pager(new Pager(std::move(pipe.value().write), pid.value()));
  // The pager answers ^C; the view learns of it by the broken pipe. The child started with our
  // dispositions, before this.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (::sigaction(SIGINT, &ignore, &pager->savedInt_) != 0 || ::sigaction(SIGQUIT, &ignore, &pager->savedQuit_) != 0) {
    const int err = errno;
    return process::systemError("sigaction", err);
  }
  pager->signalsSaved_ = true;
  return pager;
}

void Pager::finish() {
  if (pid_ < 0) return;
  input_.reset();
  // The pager's own status is not the view's: a pager that fails has said so itself.
  (void)process::waitChild(pid_);
  pid_ = -1;
  if (signalsSaved_) {
    // Actions that sigaction gave back for the same signals are always taken again.
    (void)::sigaction(SIGINT, &savedInt_, nullptr);
    (void)::sigaction(SIGQUIT, &savedQuit_, nullptr);
    signalsSaved_ = false;
  }
}

process::WriteResult Pager::PipeWriter::write(std::string_view data) {
  const process::CallOutcome wrote = process::writeAll(pager_.input_.get(), data);
  if (wrote.err == 0) return {wrote.count, std::nullopt};
  if (wrote.err == EPIPE) {
    // The pager has quit: the rest is for no one. It is waited for, so that the shell takes the
    // terminal back only after it.
    pager_.finish();
    return {wrote.count, process::Error::outputGone("write pager: broken pipe")};
  }
  return {wrote.count, process::systemError("write pager", wrote.err)};
}

}  // namespace viewer
