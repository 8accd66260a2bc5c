// stream-chronicle run as its callers run it: real pipes, real children, real signals.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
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
  // grace period ends in the middle of one. (Its pause between lines is its pace, not a wait.)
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

// --- One reader for both streams: the order of the lines across them ------------------------------

namespace {

struct StampedLine {
  std::string stamp;
  std::string text;
};

/// The lines of a relayed stream with their stamps; a line without one fails the test.
std::vector<StampedLine> stampedLines(const std::string& relayed) {
  std::vector<StampedLine> lines;
  std::istringstream in(relayed);
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(maskStamps(line).substr(0, 6), "STAMP ") << line;
    lines.push_back({line.substr(0, 29), line.size() > 30 ? line.substr(30) : ""});
  }
  return lines;
}

/// Both streams' lines sorted by stamp, as a merged view shows them (ties keep standard output's
/// lines first, then standard error's, each in its own order).
std::vector<std::string> merged(const std::string& out, const std::string& err) {
  std::vector<StampedLine> all = stampedLines(out);
  std::vector<StampedLine> errLines = stampedLines(err);
  all.insert(all.end(), errLines.begin(), errLines.end());
  std::stable_sort(all.begin(), all.end(), [](const StampedLine& a, const StampedLine& b) { return a.stamp < b.stamp; });
  std::vector<std::string> texts;
  texts.reserve(all.size());
  for (const StampedLine& l : all) texts.push_back(l.text);
  return texts;
}

}  // namespace

TEST(StreamChronicle, LinesWrittenInTurnOnBothStreamsMergeInTheOrderWritten) {
  // The order is the optimised build's to show; a sanitizer build, ten times slower a run, looks
  // at the same paths in fewer of them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kRuns = 20;
#else
  constexpr int kRuns = 200;
#endif
  harness::BusyLoops load(4);
  struct Order {
    const char* script;
    std::vector<std::string> written;
  };
  const Order orders[] = {
      {"echo first; echo second >&2", {"first", "second"}},
      {"echo first >&2; echo second", {"first", "second"}},
  };
  for (const Order& order : orders) {
    int outOfOrder = 0;
    std::string example;
    for (int run = 0; run < kRuns; ++run) {
      // Both tools in turn; task-chronicle's job files are merged as its record would be.
      const bool task = run % 2 == 1;
      harness::TempDir dir;
      harness::Run how({harness::toolPath(task ? "task-chronicle" : "stream-chronicle")});
      if (task) how.argv.push_back(dir.path());
      how.argv.insert(how.argv.end(), {"/bin/sh", "-c", order.script});
      if (task) how.fd3 = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      Outcome o = harness::run(how);
      if (task) ::close(how.fd3);
      ASSERT_TRUE(o.exited(0)) << o.status << o.err;
      std::vector<std::string> seen = task ? merged(harness::readFile(dir.file("job.stdout")),
                                                    harness::readFile(dir.file("job.stderr")))
                                           : merged(o.out, o.err);
      if (seen != order.written) {
        ++outOfOrder;
        example = o.out + o.err;
      }
    }
    EXPECT_EQ(outOfOrder, 0) << order.script << ", e.g.:\n" << example;
  }
}

TEST(StreamChronicle, ABurstOfAlternatingLinesKeepsEachStreamsOwnOrderAndNoStampIsShared) {
  harness::BusyLoops load(4);
  Outcome o = chronicle("i=1; while [ $i -le 2000 ]; do echo o$i; echo e$i >&2; i=$((i+1)); done");
  ASSERT_TRUE(o.exited(0)) << o.status;
  EXPECT_TRUE(stripStamps(o.out) == sequence(1, 2000, "o"));
  EXPECT_TRUE(stripStamps(o.err) == sequence(1, 2000, "e"));
  // Each read has a stamp of its own, later than the one before: within a stream the stamps never
  // go back, and no stamp of one stream is also one of the other's.
  std::set<std::string> outStamps;
  std::string last;
  for (const StampedLine& l : stampedLines(o.out)) {
    EXPECT_LE(last, l.stamp);
    last = l.stamp;
    outStamps.insert(l.stamp);
  }
  last.clear();
  for (const StampedLine& l : stampedLines(o.err)) {
    EXPECT_LE(last, l.stamp);
    last = l.stamp;
    EXPECT_EQ(outStamps.count(l.stamp), 0u) << "both streams stamped " << l.stamp;
  }
}

TEST(StreamChronicle, AStuckStandardOutputLetsEveryStandardErrorLineThroughAtOnce) {
  harness::TempDir dir;
  // The tool's standard output: a FIFO whose read end this test holds and never reads until the
  // end. Its standard error: a file the child watches for each of its lines before it writes the
  // next, so each line must be relayed while standard output is stuck.
  const std::string fifo = dir.file("stuck");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int stuck = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(stuck, 0);
  const std::string errFile = dir.file("err");
  const std::string script =
      "seq 1 100000; i=1; while [ $i -le 50 ]; do echo e$i >&2; n=0;"
      " until grep -qx \".* e$i\" " + errFile + "; do [ $n -lt 1000 ] || exit 9; sleep 0.01; n=$((n+1)); done;"
      " i=$((i+1)); done; exit 3";
  harness::Run how({harness::toolPath("stream-chronicle"), "/bin/sh", "-c", script});
  how.beforeExec = [&] {
    int out = ::open(fifo.c_str(), O_WRONLY);
    if (out < 0 || ::dup2(out, 1) < 0) std::_Exit(120);
    int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::_Exit(120);
    ::dup2(fd, 2);
  };
  Outcome o = harness::run(how);
  // 9: a line of standard error was not relayed within 10 s of its writing.
  EXPECT_TRUE(o.exited(3)) << o.status;
  // The stuck output is given up about a second after the child's end, as ever.
  EXPECT_LT(o.seconds, 10.0);

  const std::string err = harness::readFile(errFile);
  const size_t logStart = err.rfind('\n', err.size() - 2) + 1;
  EXPECT_EQ(stripStamps(err.substr(0, logStart)), sequence(1, 50, "e"));
  // What the stuck pipe took, and what the log line says was not written, make up the stamped
  // standard output.
  size_t taken = 0;
  char buf[65536];
  for (ssize_t n; (n = ::read(stuck, buf, sizeof buf)) > 0;) taken += static_cast<size_t>(n);
  ::close(stuck);
  size_t stamped = 0;
  for (int i = 1; i <= 100000; ++i) stamped += 30 + std::to_string(i).size() + 1;
  static const std::regex kLoss(
      "Gave up on the standard output: its destination took nothing for 1 s; ([0-9]+) bytes not written");
  std::smatch m;
  const std::string message = harness::logMessage(err.substr(logStart));
  ASSERT_TRUE(std::regex_match(message, m, kLoss)) << message;
  EXPECT_EQ(taken + std::stoul(m[1].str()), stamped) << "taken by the pipe: " << taken;
}
