#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "process/error.h"
#include "process/unique_fd.h"
#include "process/writer.h"

namespace viewer {

/// The pager's command for the text view at a terminal: CHRONICLE_VIEW_PAGER when set, else
/// PAGER when set, else "less". Nothing (no pager) when that is empty, only blanks or "cat", or
/// when it is a plain command (no shell syntax) whose program is not found (on PATH, or as the
/// file it names with a "/").
std::optional<std::string> pagerCommand();

/// A pager the view writes into, as a child: `/bin/sh -c COMMAND`, its standard input a pipe
/// from this process, its standard output and error ours, its environment ours with LESS=FRSXMK
/// added unless LESS is set (less then quits when the text fits one screen, passes colours, cuts
/// long lines, leaves the screen as it is, and quits on ^C). While it runs, this process ignores
/// SIGINT and SIGQUIT, which the pager answers for: a ^C there ends the pager, and the view with
/// it, through the broken pipe.
class Pager {
 public:
  /// Starts `command`; spawn's error when it cannot.
  static process::Result<std::unique_ptr<Pager>> start(const std::string& command);
  ~Pager() { finish(); }
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  /// What goes to the pager. When the pager has quit (a broken pipe), a write waits for it to
  /// end and then fails with a broken-pipe error (Error::brokenPipe): the view ends quietly by
  /// SIGPIPE, as when a reader has gone from standard output.
  process::Writer& writer() { return writer_; }
  /// Ends the pager's input and waits for it to end; its status is its own. Puts SIGINT and
  /// SIGQUIT back. Later calls do nothing.
  void finish();

 private:
  class PipeWriter final : public process::Writer {
   public:
    explicit PipeWriter(Pager& pager) : pager_(pager) {}
    process::WriteResult write(std::string_view data) override;
    int fd() const override { return pager_.input_.get(); }

   private:
    Pager& pager_;
  };

  Pager(process::UniqueFd input, pid_t pid) : input_(std::move(input)), pid_(pid) {}

  process::UniqueFd input_;  // the pipe's end we write
  pid_t pid_;
  PipeWriter writer_{*this};
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
  bool signalsSaved_ = false;
};

}  // namespace viewer
