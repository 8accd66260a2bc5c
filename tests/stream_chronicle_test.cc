// stream-chronicle run as its callers run it: real pipes, real children, real signals.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/expect_fatal.h"
#include "tests/harness.h"

namespace {

using harness::maskStamps;
using harness::Outcome;
using harness::stripStamps;

Outcome chronicle(const std::string& script, std::function<void()> beforeExec = {}) {
  harness::Run how({harness::toolPath("stream-chronicle"), "/bin/sh", "-c", script});
  how.beforeExec = std::move(beforeExec);
  return harness::run(how);
}

using harness::expectFatal;
using harness::sequence;

TEST(StreamChronicle, RelaysEachStreamToItsOwnAndPassesTheExitStatusOn) {
  Outcome o = chronicle("echo out1; echo err1 >&2; printf 'out2\\r\\n'; printf 'tail'; exit 3");
  EXPECT_TRUE(o.exited(3)) << o.status;
  EXPECT_EQ(maskStamps(o.out), "STAMP out1\nSTAMP out2\nSTAMP tail\n");
  EXPECT_EQ(maskStamps(o.err), "STAMP err1\n");
}

TEST(StreamChronicle, EndsWithTheChildsExitCode) {
  struct Case {
    const char* script;
    int code;
  };
  const Case cases[] = {
      {"true", 0},
      {"exit 1", 1},
      {"exit 255", 255},
      {"kill -9 $$", 137},
      {"kill -15 $$", 143},
      {"ulimit -c 0; kill -11 $$", 139},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Outcome o = chronicle(c.script);
    EXPECT_TRUE(o.exited(c.code)) << o.status;
    EXPECT_EQ(o.err, "");
  }
}

TEST(StreamChronicle, UsageErrors) {
  Outcome none = harness::run(harness::Run({harness::toolPath("stream-chronicle")}));
  expectFatal(none, "Insufficient arguments. " + harness::toolPath("stream-chronicle") +
                        " <program> <program-args>");

  harness::Run empty;
  empty.path = harness::toolPath("stream-chronicle");
  expectFatal(harness::run(empty), "Insufficient arguments. stream-chronicle <program> <program-args>");
}

TEST(StreamChronicle, ReportsAProgramThatCannotStart) {
  expectFatal(harness::run(harness::Run({harness::toolPath("stream-chronicle"), "no-such-program-here", "x"})),
              "Error: Unable to run no-such-program-here: exec: \"no-such-program-here\": "
              "executable file not found in $PATH");

  harness::TempDir dir;
  harness::writeFile(dir.file("plain"), "#!/bin/sh\necho hi\n", 0644);
  expectFatal(harness::run(harness::Run({harness::toolPath("stream-chronicle"), dir.file("plain")})),
              "Error: Unable to run " + dir.file("plain") + ": fork/exec " + dir.file("plain") +
                  ": permission denied");
}

TEST(StreamChronicle, PassesArgumentZeroAndTheArgumentsAsGiven) {
  Outcome o = harness::run(
      harness::Run({harness::toolPath("stream-chronicle"), "sh", "-c", "echo \"$0|$1|$2\"", "zero", "", "two words"}));
  EXPECT_TRUE(o.exited(0));
  EXPECT_EQ(maskStamps(o.out), "STAMP zero||two words\n");
}

TEST(StreamChronicle, LosesNothingWithBothStreamsLoadedAtOnce) {
  Outcome o = chronicle("seq -f e%g 1 200000 >&2 & seq -f o%g 1 200000; wait");
  EXPECT_TRUE(o.exited(0));
  EXPECT_EQ(stripStamps(o.out), sequence(1, 200000, "o"));
  EXPECT_EQ(stripStamps(o.err), sequence(1, 200000, "e"));
}

TEST(StreamChronicle, NeverTearsLinesWhenBothStreamsShareOnePipe) {
  Outcome o = chronicle("seq -f e%g 1 50000 >&2 & seq -f o%g 1 50000; wait", [] { ::dup2(1, 2); });
  EXPECT_TRUE(o.exited(0));
  std::istringstream lines(o.out);
  static const std::regex kLine(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{9} [oe]\d+)");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_TRUE(std::regex_match(line, kLine)) << line;
  }
  EXPECT_EQ(count, 100000);
}

// --- What the child wrote before it ended is relayed whole, whatever the readers do ------------

/// A slow reader: the relayed output passed through `pv -q -L RATE` before the test reads it.
TEST(StreamChronicle, ASlowReaderGetsEverythingTheChildWrote) {
  // The child's megabyte fits in its pipe, so it ends at once; the reader takes about two seconds
  // for the 5.5 MB relayed, so one second after the child's end much of it is still to come.
  harness::Run how({"/bin/bash", "-o", "pipefail", "-c", "\"$0\" sh -c 'seq 1 150000; exit 3' | pv -q -L 3m",
                    harness::toolPath("stream-chronicle")});
  Outcome o = harness::run(how);
  EXPECT_TRUE(o.exited(3)) << o.status;
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 150000);
  EXPECT_TRUE(stripStamps(o.out) == sequence(1, 150000, ""));
}

TEST(StreamChronicle, GivesUpAboutASecondAfterTheChildOnAnOutputThatTakesNothing) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "both outputs one pipe" : "standard output alone");
    Outcome o = chronicle("seq 1 100000; echo done >&2; exit 3", [=] {
      // A pipe whose read end stays open and is never read: it fills and then takes nothing.
      int p[2];
      if (::pipe(p) != 0) std::_Exit(120);
      ::dup2(p[1], 1);
      if (shared) ::dup2(p[1], 2);
      ::alarm(20);  // in place of a hang forever
    });
    EXPECT_TRUE(o.exited(3)) << o.status;
    EXPECT_LT(o.seconds, 3.5);
    if (!shared) {
      // The stamped line, then the log line that tells what was lost.
      const size_t logStart = o.err.find('\n') + 1;
      EXPECT_EQ(maskStamps(o.err.substr(0, logStart)), "STAMP done\n");
      static const std::regex kLoss(
          "Gave up on the standard output: its destination took nothing for 1 s; [1-9][0-9]* bytes not written");
      EXPECT_TRUE(std::regex_match(harness::logMessage(o.err.substr(logStart)), kLoss)) << o.err;
    }
  }
}

TEST(StreamChronicle, TheCutAtTheEndOfTheGraceLeavesNoLineOpen) {
  // A background process writes lines far longer than a piece and keeps the stream open; the
  // grace period ends in the middle of one.
  Outcome o = chronicle("printf child; (while :; do printf %04096d 0 || exit; sleep 0.01; done) & exit 0");
  EXPECT_TRUE(o.exited(0));
  ASSERT_GT(o.out.size(), 30u + 4096);
  EXPECT_EQ(o.out.back(), '\n');
  EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << "one line only";
}

/// Checks that `relayed` consists of whole pieces of the child's lines, each `length` bytes of
/// 'o' on its standard output or 'e' on its standard error, `count` lines of each, the pieces
/// of the two streams interleaved only where a piece ends. Gives the first fault found, or "".
std::string wholePiecesFault(const std::string& relayed, size_t length, int count) {
  static const std::regex kStamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{9} )");
  const size_t firstPiece = std::min(length, size_t{4096});
  std::map<char, bool> pending;  // a line of that stream waits for its next piece
  std::map<char, int> lines;
  size_t at = 0;
  while (at < relayed.size()) {
    const bool stamped = relayed.size() - at >= 30 && std::regex_match(relayed.substr(at, 30), kStamp);
    if (stamped) at += 30;
    const char c = relayed[at];
    if ((c != 'o' && c != 'e') || stamped == pending[c]) return "a stray piece at byte " + std::to_string(at);
    size_t run = relayed.find_first_not_of(c, at);
    run = (run == std::string::npos ? relayed.size() : run) - at;
    at += run;
    const bool lineEnd = at < relayed.size() && relayed[at] == '\n';
    if (lineEnd) ++at;
    if (stamped && run == firstPiece && !lineEnd && length > firstPiece) {
      pending[c] = true;
    } else if ((stamped && run == length && lineEnd) || (!stamped && run == length - firstPiece && lineEnd)) {
      pending[c] = false;
      ++lines[c];
    } else {
      return "a torn piece of " + std::to_string(run) + " bytes before byte " + std::to_string(at);
    }
  }
  if (lines['o'] != count || lines['e'] != count) return "lines missing";
  return "";
}

TEST(StreamChronicle, NeverTearsLongLinesWhenBothOutputsAreOnePipe) {
  Outcome o = chronicle(
      "l=$(printf %05000d 0); o=$(echo \"$l\" | tr 0 o); e=$(echo \"$l\" | tr 0 e);"
      "(i=0; while [ $i -lt 2000 ]; do echo \"$e\"; i=$((i+1)); done) >&2 &"
      "i=0; while [ $i -lt 2000 ]; do echo \"$o\"; i=$((i+1)); done; wait",
      [] { ::dup2(1, 2); });
  EXPECT_TRUE(o.exited(0));
  EXPECT_EQ(wholePiecesFault(o.out, 5000, 2000), "");
}

}  // namespace
