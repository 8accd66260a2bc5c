// How chronicle-view ends when a reader of its own output has gone, and how it answers --help and
// --version: as cat does, by SIGPIPE, whichever stream the reader left and whatever the caller
// did with SIGPIPE; an answer that cannot be written for another reason says so by its status.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

using harness::Outcome;
using harness::TempDir;

/// Puts a pipe without a reader on `fd` of the child, SIGPIPE ignored first when asked to.
std::function<void()> readerGoneFrom(int fd, bool callerIgnoresSigpipe) {
  return [=] {
    int p[2];
    if (::pipe(p) != 0) std::_Exit(120);
    ::close(p[0]);
    ::dup2(p[1], fd);
    if (callerIgnoresSigpipe) (void)::signal(SIGPIPE, SIG_IGN);
  };
}

Outcome view(std::vector<std::string> args, const std::function<void()>& beforeExec) {
  harness::Run how({harness::toolPath("chronicle-view")});
  how.argv.insert(how.argv.end(), args.begin(), args.end());
  how.beforeExec = beforeExec;
  return harness::run(how);
}

TEST(ChronicleViewEnds, BySigpipeWhenAReaderOfItsOwnOutputHasGone) {
  TempDir dir;
  // A damaged line, so that standard error is written to as well.
  harness::writeFile(dir.file("f.log"), "2026/12/16 09:30:00.000000001 first\nno stamp\n");
  const std::string first = "2026/12/16 09:30:00.000000001 first\n";
  const std::string warning = "chronicle-view: warning: " + dir.file("f.log") + ": line 2 has no valid stamp\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int fd;            ///< the descriptor whose reader has gone
    std::string other;  ///< what the other one shows before the end
  };
  const Case cases[] = {
      // The lines before a warning are written before it: the end comes at the first.
      {"the view, standard output", {dir.file("f.log")}, STDOUT_FILENO, ""},
      {"the view's warning, standard error", {dir.file("f.log")}, STDERR_FILENO, first},
      // The page counts first, warning, and only then writes.
      {"the page, standard output", {"-o", "html", dir.file("f.log")}, STDOUT_FILENO, warning},
      {"--help", {"--help"}, STDOUT_FILENO, ""},
      {"--version after an option", {"-f", "--version"}, STDOUT_FILENO, ""},
  };
  for (const Case& c : cases) {
    for (bool callerIgnoresSigpipe : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (callerIgnoresSigpipe ? ", SIGPIPE ignored by the caller" : ""));
      Outcome o = view(c.args, readerGoneFrom(c.fd, callerIgnoresSigpipe));
      EXPECT_TRUE(o.killedBy(SIGPIPE)) << o.status;
      EXPECT_EQ(c.fd == STDOUT_FILENO ? o.err : o.out, c.other);
    }
  }
}

TEST(ChronicleViewEnds, AnAnswerThatCannotBeWrittenIsStatusTwoAlone) {
  for (const char* ask : {"--help", "--version"}) {
    SCOPED_TRACE(ask);
    Outcome o = view({ask}, [] {
      int fd = ::open("/dev/full", O_WRONLY);
      if (fd < 0 || ::dup2(fd, 1) < 0) std::_Exit(120);
    });
    EXPECT_TRUE(o.exited(2)) << o.status;
    EXPECT_EQ(o.err, "");
  }
}

TEST(ChronicleViewEnds, AWrongCommandLineWinsOverHelp) {
  Outcome o = view({"--help", "--no-such-option"}, {});
  EXPECT_TRUE(o.exited(2)) << o.status;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "chronicle-view: unrecognized option '--no-such-option'\n"
                   "Try 'chronicle-view --help' for more information.\n");
  o = view({"-f", "--help"}, {});
  EXPECT_TRUE(o.exited(0)) << o.status;
  EXPECT_EQ(o.out.substr(0, 22), "Usage: chronicle-view ");
}

}  // namespace
