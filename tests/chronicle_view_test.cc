// chronicle-view run as its users run it: on records that task-chronicle made, on hand-made
// stamped files, through pipes, following a job that is still writing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

using harness::maskStamps;
using harness::maskStatus;
using harness::Outcome;
using harness::shell;
using harness::TempDir;

const std::string kView = harness::toolPath("chronicle-view");
// What a refused TIME is told.
const std::string kTimeForms =
    "give 2026/12/16 09:30[:00.5], 2026-12-16T09:30:00 or a date, each with or without +01:00, +0100 or Z; "
    "18:02[:05] for today; now, today, yesterday; 10m, -10m or '10 min ago' before now; +90s after the first line";

Outcome view(std::vector<std::string> args, const std::string& input = "") {
  return harness::runTool("chronicle-view", std::move(args), input);
}

/// The job that recordJob records: each stream in turn, so the merged order is known; its last
/// line without a LF.
const std::vector<harness::Turn> kJobTurns = {harness::outTurn("build"), harness::errTurn("warning: w"),
                                              harness::outTurn("link"), {true, "error: e", false}};
/// The text of its job.status lines, masked as maskStatus masks them.
const std::string kJobStart = "started pid PID: " + harness::shellQuoted({"sh", "-c", harness::turnsScript(kJobTurns)});
const std::string kJobEnd = "exited 0 after SECONDS s";

/// The job of kJobTurns recorded by task-chronicle into `dir`.
void recordJob(const TempDir& dir) {
  Outcome o = harness::recordTurns(dir.path(), kJobTurns);
  ASSERT_TRUE(o.exited(0)) << o.err;
}

/// Nanoseconds since 1970 of a "YYYY/MM/DD HH:MM:SS.NNNNNNNNN" stamp.
int64_t nanosOf(const std::string& stamp) {
  // The fields at their places, each read whole or the stamp is said to be no stamp.
  const auto field = [&stamp](size_t at, size_t length) {
    int64_t value = 0;
    const char* begin = stamp.data() + std::min(at, stamp.size());
    const char* end = stamp.data() + std::min(at + length, stamp.size());
    const std::from_chars_result read = std::from_chars(begin, end, value);
    EXPECT_TRUE(read.ec == std::errc() && read.ptr == end && end - begin == static_cast<ptrdiff_t>(length))
        << "not a stamp: " << stamp;
    return value;
  };
  std::tm parts{};
  parts.tm_year = static_cast<int>(field(0, 4)) - 1900;
  parts.tm_mon = static_cast<int>(field(5, 2)) - 1;
  parts.tm_mday = static_cast<int>(field(8, 2));
  parts.tm_hour = static_cast<int>(field(11, 2));
  parts.tm_min = static_cast<int>(field(14, 2));
  parts.tm_sec = static_cast<int>(field(17, 2));
  return static_cast<int64_t>(::timegm(&parts)) * 1000000000 + field(20, 9);
}

TEST(ChronicleView, MergesARealRecordInTimeOrderWithMarks) {
  TempDir dir;
  recordJob(dir);
  Outcome o = view({dir.path()});
  EXPECT_TRUE(o.exited(0)) << o.err;
  // The job's start line first, its end line last, written once both streams were complete.
  EXPECT_EQ(maskStatus(maskStamps(o.out)), "STAMP S: " + kJobStart +
                                               "\nSTAMP O: build\nSTAMP E: warning: w\nSTAMP O: link\n"
                                               "STAMP E: error: e\nSTAMP S: " + kJobEnd + "\n");
  EXPECT_EQ(o.err, "");

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--stream=err", dir.path()}, "STAMP warning: w\nSTAMP error: e\n"},
      {{"-s", "out", "--mark", dir.path()}, "STAMP O: build\nSTAMP O: link\n"},
      {{"--stream=status", dir.path()}, "STAMP " + kJobStart + "\nSTAMP " + kJobEnd + "\n"},
      {{"-s", "err,status", dir.path()},
       "STAMP S: " + kJobStart + "\nSTAMP E: warning: w\nSTAMP E: error: e\nSTAMP S: " + kJobEnd + "\n"},
      {{"--time=none", "--no-mark", dir.path()}, kJobStart + "\nbuild\nwarning: w\nlink\nerror: e\n" + kJobEnd + "\n"},
      {{"-tnone", dir.file("job.stderr"), "--", dir.file("job.stdout")},
       dir.file("job.stdout") + ": build\n" + dir.file("job.stderr") + ": warning: w\n" + dir.file("job.stdout") +
           ": link\n" + dir.file("job.stderr") + ": error: e\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Outcome shown = view(c.args);
    EXPECT_TRUE(shown.exited(0)) << shown.err;
    EXPECT_EQ(maskStatus(maskStamps(shown.out)), c.out);
  }
  // The elapsed time starts at zero and runs with the stamps.
  Outcome elapsed = view({"--time=elapsed", "--no-mark", "--stream=out,err", dir.path()});
  ASSERT_EQ(elapsed.out.substr(0, 19), "+0.000000000 build\n");
  const std::string stamped = view({"--no-mark", "--stream=out,err", dir.path()}).out;
  std::string fromFirst;
  for (size_t at = 0; at < stamped.size(); at = stamped.find('\n', at) + 1) {
    const int64_t nanos = nanosOf(stamped.substr(at, 29)) - nanosOf(stamped.substr(0, 29));
    char time[32];
    std::snprintf(time, sizeof time, "+%lld.%09lld", static_cast<long long>(nanos / 1000000000),
                  static_cast<long long>(nanos % 1000000000));
    fromFirst += time + stamped.substr(at + 29, stamped.find('\n', at) + 1 - at - 29);
  }
  EXPECT_EQ(elapsed.out, fromFirst);
  // With job.status, from the job's start.
  Outcome fromStart = view({"--time=elapsed", "--no-mark", dir.path()});
  EXPECT_EQ(fromStart.out.rfind("+0.000000000 started pid ", 0), 0u) << fromStart.out;
}

TEST(ChronicleView, JsonLinesAreValidForAJsonParser) {
  TempDir dir;
  recordJob(dir);
  harness::writeFile(dir.file("odd"), "2026/12/16 09:30:00.000000001 bad \xff utf-8 \"quoted\" \x01\t\\\n");
  Outcome o = shell("chronicle-view --json '" + dir.path() + "' '" + dir.file("odd") +
                    "' | jq -r '[.stream, .text, (.time | test(\"^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[.][0-9]{9}Z$\"))] | @json'");
  EXPECT_TRUE(o.exited(0)) << o.err;
  // The command's backslashes and quotes as JSON writes them.
  std::string jsonStart;
  for (const char c : kJobStart) jsonStart += c == '\\' || c == '"' ? std::string("\\") + c : std::string(1, c);
  EXPECT_EQ(maskStatus(o.out),
            "[\"" + dir.file("odd") + "\",\"bad \xef\xbf\xbd utf-8 \\\"quoted\\\" \\u0001\\t\\\\\",true]\n"
            "[\"status\",\"" + jsonStart + "\",true]\n"
            "[\"out\",\"build\",true]\n[\"err\",\"warning: w\",true]\n[\"out\",\"link\",true]\n"
            "[\"err\",\"error: e\",true]\n[\"status\",\"" + kJobEnd + "\",true]\n");
}

const std::string kT1 = "2026/12/16 09:30:00.000000001";
const std::string kT2 = "2026/12/16 09:30:00.000000002";
const std::string kT3 = "2026/12/16 09:30:00.000000003";

TEST(ChronicleView, HandMadeRecords) {
  const std::string longText(300000, 'L');
  struct Case {
    const char* name;
    std::string out, err;  // the directory's job.stdout and job.stderr
    std::vector<std::string> args;
    std::string shown;
    int status;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"ties: the input named first, then each input's own order",
       kT1 + " o1\n" + kT1 + " o2\n", kT1 + " e1\n" + kT1 + " e2\n", {},
       kT1 + " O: o1\n" + kT1 + " O: o2\n" + kT1 + " E: e1\n" + kT1 + " E: e2\n", 0, ""},
      {"a clock step back keeps each input's order", kT3 + " o1\n" + kT1 + " o2\n", kT2 + " e1\n", {},
       kT2 + " E: e1\n" + kT3 + " O: o1\n" + kT1 + " O: o2\n", 0, ""},
      {"a long line passes whole", kT2 + " " + longText + "\n", kT1 + " e1\n" + kT3 + " e2\n", {},
       kT1 + " E: e1\n" + kT2 + " O: " + longText + "\n" + kT3 + " E: e2\n", 0, ""},
      {"a last line without LF gets one", kT1 + " o1", kT2 + " e1", {}, kT1 + " O: o1\n" + kT2 + " E: e1\n", 0, ""},
      {"empty text, a lost blank", kT1 + " \n" + kT2 + "\n", "", {}, kT1 + " \n" + kT2 + " \n", 0, ""},
      {"damaged lines take the stamp before them", kT1 + " o1\ncut short\n" + kT3 + " o2\n", kT2 + " e1\n", {},
       kT1 + " O: o1\n" + kT1 + " O: cut short\n" + kT2 + " E: e1\n" + kT3 + " O: o2\n", 1,
       "chronicle-view: warning: DIR/job.stdout: line 2 has no valid stamp\n"},
      {"damaged lines first take the first stamp after them", "edited\n\n" + kT3 + " o1\n", kT2 + " e1\n", {},
       kT2 + " E: e1\n" + kT3 + " O: edited\n" + kT3 + " O: \n" + kT3 + " O: o1\n", 1,
       "chronicle-view: warning: DIR/job.stdout: line 1 has no valid stamp\n"},
      {"--strict stops at the first damaged line", kT1 + " o1\n" + kT3 + " o2\n", kT2 + " e1\n2026/12/16 x\n",
       {"--strict"}, kT1 + " O: o1\n" + kT2 + " E: e1\n", 1, "chronicle-view: DIR/job.stderr: line 2 has no valid stamp\n"},
      {"a time window", kT1 + " o1\n" + kT3 + " o2\n", kT2 + " e1\n",
       {"--since=2026-12-16T10:30:00.000000002+01:00", "--until", kT3}, kT2 + " E: e1\n", 0, ""},
      {"a date alone", kT1 + " o1\n", "", {"--since=2026/12/17"}, "", 0, ""},
      {"one stream of a directory", kT1 + " o1\n", "", {}, kT1 + " o1\n", 0, ""},
      {"--time=iso", kT1 + " o1\n", kT3 + " e1\n", {"-t", "iso"},
       "2026-12-16T09:30:00.000000001Z O: o1\n2026-12-16T09:30:00.000000003Z E: e1\n", 0, ""},
      {"--time=delta", kT1 + " o1\n", kT3 + " e1\n", {"--time=delta"},
       "+0.000000000 O: o1\n+0.000000002 E: e1\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    harness::writeFile(dir.file("job.stdout"), c.out);
    if (!c.err.empty()) harness::writeFile(dir.file("job.stderr"), c.err);
    std::vector<std::string> args = c.args;
    args.push_back(dir.path());
    Outcome o = view(args);
    EXPECT_TRUE(o.exited(c.status)) << o.status << o.err;
    EXPECT_EQ(o.out, c.shown);
    std::string warning = c.warning;
    if (size_t at = warning.find("DIR"); at != std::string::npos) warning.replace(at, 3, dir.path());
    EXPECT_EQ(o.err, warning);
  }
}

TEST(ChronicleView, ReadsStandardInputAndPipes) {
  Outcome piped = view({"-"}, kT2 + " a\n" + kT2 + " b");
  EXPECT_TRUE(piped.exited(0));
  EXPECT_EQ(piped.out, kT2 + " a\n" + kT2 + " b\n");
  TempDir dir;
  harness::writeFile(dir.file("saved"), kT1 + " first\n" + kT3 + " third\n");
  Outcome fifo = shell("cd '" + dir.path() + "' && mkfifo f && { printf '" + kT2 +
                       " second\\n' > f & } && chronicle-view -t none saved f - < /dev/null");
  EXPECT_TRUE(fifo.exited(0)) << fifo.err;
  EXPECT_EQ(fifo.out, "saved: first\nf: second\nsaved: third\n");
  // Followed, a pipe that ends in the middle of a line still ends the tool, the line closed.
  // The pipe ends once the view has shown the whole line: the rest, cut short, has been read.
  Outcome followed = shell("cd '" + dir.path() + "' || exit; { printf '" + kT2 + " a\\n" + kT3 +
                           " b'; await_text shown ' a'; } | timeout 30 chronicle-view -f - > shown; status=$?; "
                           "cat shown; exit $status");
  EXPECT_TRUE(followed.exited(0)) << followed.status << followed.err;
  EXPECT_EQ(followed.out, kT2 + " a\n" + kT3 + " b\n");
}

TEST(ChronicleView, LocalTimeFollowsTz) {
  TempDir dir;
  harness::writeFile(dir.file("s"), "2026/07/01 23:30:00.000000001 summer\n2026/12/16 09:30:00.123456789 winter\n");
  struct Case {
    const char* tz;
    std::string shown;
  };
  const Case cases[] = {
      {"TZ=Europe/Berlin",
       "2026/07/02 01:30:00.000000001 +0200 summer\n2026/12/16 10:30:00.123456789 +0100 winter\n"},
      {"TZ=America/New_York",
       "2026/07/01 19:30:00.000000001 -0400 summer\n2026/12/16 04:30:00.123456789 -0500 winter\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    harness::Run how({kView, "--time=local", dir.file("s")});
    how.environment = std::vector<std::string>{c.tz};
    Outcome o = harness::run(how);
    EXPECT_TRUE(o.exited(0)) << o.err;
    EXPECT_EQ(o.out, c.shown);
  }
}

TEST(ChronicleView, BadPathsAndUsageStopBeforeAnythingIsShown) {
  TempDir dir;
  TempDir empty;
  harness::writeFile(dir.file("good"), kT1 + " shown never\n");
  harness::writeFile(dir.file("job.stderr"), kT1 + " e\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string tryHelp = "\nTry 'chronicle-view --help' for more information.\n";
  const Case cases[] = {
      {{dir.file("good"), dir.file("missing")}, "chronicle-view: " + dir.file("missing") + ": no such file or directory\n"},
      {{empty.path()}, "chronicle-view: " + empty.path() + ": no job.stdout or job.stderr in this directory\n"},
      {{"--stream=out", dir.path()}, "chronicle-view: " + dir.path() + ": no job.stdout in this directory\n"},
      {{"--bogus", dir.file("good")}, "chronicle-view: unrecognized option '--bogus'" + tryHelp},
      {{"-x", dir.file("good")}, "chronicle-view: unrecognized option '-x'" + tryHelp},
      {{"--time"}, "chronicle-view: option '--time' needs an argument" + tryHelp},
      {{"--time=gmt", dir.file("good")}, "chronicle-view: invalid time format: 'gmt'" + tryHelp},
      {{"--since=noon", dir.file("good")}, "chronicle-view: invalid time: 'noon' (" + kTimeForms + ")" + tryHelp},
      {{"--stream=both", dir.file("good")}, "chronicle-view: invalid stream: 'both'" + tryHelp},
      {{"--pid=0", dir.file("good")}, "chronicle-view: invalid PID: '0'" + tryHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Outcome o = view(c.args);
    EXPECT_TRUE(o.exited(2)) << o.status;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
  // A file the user may not read, for a user who is not root.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  harness::writeFile(dir.file("secret"), kT1 + " x\n", 0600);
  const harness::ReachableCopies reachable({"chronicle-view"});
  harness::Run asNobody({reachable.path("chronicle-view"), dir.file("good"), dir.file("secret")});
  asNobody.beforeExec = harness::dropToNobody;
  Outcome denied = harness::run(asNobody);
  EXPECT_TRUE(denied.exited(2)) << denied.status;
  EXPECT_EQ(denied.out, "");
  EXPECT_EQ(denied.err, "chronicle-view: " + dir.file("secret") + ": permission denied\n");
  // A directory named as a job file cannot be read.
  ASSERT_EQ(::mkdir(empty.file("job.stdout").c_str(), 0755), 0);
  Outcome o = view({empty.path()});
  EXPECT_TRUE(o.exited(2));
  EXPECT_EQ(o.err, "chronicle-view: " + empty.file("job.stdout") + ": is a directory\n");
  ::rmdir(empty.file("job.stdout").c_str());
}

TEST(ChronicleView, HelpVersionAndAGoneReader) {
  Outcome version = view({"--version"});
  EXPECT_TRUE(version.exited(0));
  EXPECT_TRUE(std::regex_match(version.out, std::regex("chronicle-view \\(chronicle\\) [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  Outcome help = view({"--help"});
  EXPECT_TRUE(help.exited(0));
  EXPECT_EQ(help.out.rfind("Usage: chronicle-view [OPTION]... PATH...\n", 0), 0u);
  // A reader that leaves early ends the tool quietly.
  TempDir dir;
  Outcome gone = shell("yes '" + kT1 + " many' | head -n 200000 > '" + dir.file("many") + "' && chronicle-view '" +
                       dir.file("many") + "' | head -n 1");
  EXPECT_TRUE(gone.exited(0));
  EXPECT_EQ(gone.out, kT1 + " many\n");
  EXPECT_EQ(gone.err, "");
  // Writing fails on a full device: one error line, status 2.
  harness::writeFile(dir.file("s"), kT1 + " x\n");
  Outcome full = shell("chronicle-view '" + dir.file("s") + "' > /dev/full");
  EXPECT_TRUE(full.exited(2));
  EXPECT_EQ(full.err, "chronicle-view: standard output: write /dev/stdout: no space left on device\n");
}

TEST(ChronicleView, FollowsARunningJobUntilItsPidEnds) {
  TempDir dir;
  // task-chronicle in the background, its PID report read by od; the view follows from the start,
  // while the job is still writing, and ends on its own once the tool has ended.
  // Each of the job's lines after the first waits until the view has shown the one before.
  const std::string job = harness::shellQuoted(
      {"sh", "-c",
       harness::turnsScript({harness::outTurn("o1"), harness::errTurn("e1"), harness::outTurn("o2"),
                             harness::errTurn("e2")},
                            "shown")});
  Outcome o = shell("cd '" + dir.path() + "' && mkfifo report && "
                    "{ task-chronicle . " + job + " 3>report >/dev/null 2>&1 & } && "
                    "set -- $(od -An -t d8 --endian=big -N 16 report) && "
                    "chronicle-view --follow --pid=$1 --time=none . > shown; status=$?; cat shown; exit $status");
  EXPECT_TRUE(o.exited(0)) << o.err;
  EXPECT_EQ(maskStatus(o.out),
            "S: started pid PID: " + job + "\nO: o1\nE: e1\nO: o2\nE: e2\nS: exited 0 after SECONDS s\n");
  EXPECT_EQ(o.err, "");
  EXPECT_LT(o.seconds, 10);
}

TEST(ChronicleView, FollowOfADirectoryEndsByItselfAtTheJobsEndLine) {
  TempDir dir;
  // No --pid: the end line of job.status, written once both streams are complete, ends the view.
  // A start line alone does not: the job is still running.
  const std::string job = harness::shellQuoted(
      {"sh", "-c", harness::turnsScript({harness::outTurn("o1"), harness::errTurn("e1")}, "shown")});
  Outcome o = shell("cd '" + dir.path() + "' && "
                    "{ task-chronicle . " + job + " 3>/dev/null >/dev/null 2>&1 & } && "
                    "timeout 30 chronicle-view --follow --time=none . > shown; status=$?; cat shown; exit $status");
  EXPECT_TRUE(o.exited(0)) << o.status << o.err;
  EXPECT_EQ(maskStatus(o.out), "S: started pid PID: " + job + "\nO: o1\nE: e1\nS: exited 0 after SECONDS s\n");
  EXPECT_EQ(o.err, "");
  // A record whose job is still running, as far as its files tell: its start line only. The view
  // follows it until the PID given ends, the lines written meanwhile shown.
  TempDir running;
  harness::writeFile(running.file("job.stdout"), kT2 + " o1\n");
  harness::writeFile(running.file("job.stderr"), "");
  harness::writeFile(running.file("job.status"), kT1 + " started pid 1: sh\n");
  // The line comes once the view has shown the record's, and the PID ends once it is shown.
  Outcome followed = shell("cd '" + running.path() + "' || exit; "
                           "{ await_text shown 'O: o1' && echo '" + kT3 + " e1' >> job.stderr && "
                           "await_text shown 'E: e1'; } & "
                           "chronicle-view -f -t none --pid=$! . > shown; status=$?; cat shown; exit $status");
  EXPECT_TRUE(followed.exited(0)) << followed.err;
  EXPECT_EQ(followed.out, "S: started pid 1: sh\nO: o1\nE: e1\n");
}

TEST(ChronicleView, FollowShowsALineSoonAfterItArrives) {
  TempDir dir;
  harness::writeFile(dir.file("job.stdout"), kT1 + " old\n");
  harness::writeFile(dir.file("job.stderr"), "");
  // A writer appends one line once the view has shown the old one, then waits until the new one
  // is shown; the writer's end ends the view. Each line shown gets the time it was shown appended.
  Outcome o = shell("cd '" + dir.path() + "' || exit; "
                    "{ await_text shown ' O: old' && date -u '+%Y/%m/%d %H:%M:%S.%N new' >> job.stderr && "
                    "await_text shown ' E: new'; } & "
                    "chronicle-view -f --pid=$! . | while IFS= read -r line; do "
                    "echo \"$line $(date -u '+%Y/%m/%d %H:%M:%S.%N')\"; printf '%s\\n' \"$line\" >> shown; done");
  EXPECT_TRUE(o.exited(0)) << o.err;
  ASSERT_EQ(o.out.substr(0, kT1.size() + 8), kT1 + " O: old ") << o.out;
  const size_t second = o.out.find('\n') + 1;
  // "<stamp of writing> E: new <time shown>": well under a second apart, even when loaded.
  ASSERT_EQ(o.out.substr(second + 29, 8), " E: new ") << o.out;
  const std::string written = o.out.substr(second, 29);
  const std::string shown = o.out.substr(second + 37, 29);
  auto seconds = [](const std::string& stamp) {
    return std::stod(stamp.substr(11, 2)) * 3600 + std::stod(stamp.substr(14, 2)) * 60 + std::stod(stamp.substr(17));
  };
  EXPECT_LT(seconds(shown) - seconds(written), 1.0) << o.out;
}

TEST(ChronicleView, FollowStartsAFileOverWhenANewRunWritesItAgain) {
  // Rewritten in place to the very same size, so that no moment shows it shorter; or replaced by
  // another file under the same name.
  struct Case {
    const char* name;
    std::string rewrite;
    std::string note;
  };
  const Case cases[] = {
      {"same size", "printf '" + kT2 + " new run\\n' | dd of=job.stdout conv=notrunc status=none", "file truncated"},
      {"replaced", "printf '" + kT2 + " new run\\n' > new && mv new job.stdout", "file replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    harness::writeFile(dir.file("job.stdout"), kT1 + " old run\n");
    harness::writeFile(dir.file("job.stderr"), "");
    // Rewritten once the view has shown the old run; the PID ends once the new run is shown.
    Outcome o = shell("cd '" + dir.path() + "' || exit; { await_text shown 'O: old run' && " + c.rewrite +
                      " && await_text shown 'O: new run'; } & "
                      "chronicle-view -f --pid=$! -t none . > shown; status=$?; cat shown; exit $status");
    EXPECT_TRUE(o.exited(0)) << o.err;
    EXPECT_EQ(o.out, "O: old run\nO: new run\n");
    EXPECT_EQ(o.err, "chronicle-view: ./job.stdout: " + c.note + "\n");
  }
}

TEST(ChronicleView, FollowWaitsForJobFilesThatDoNotExistYet) {
  TempDir dir;
  // The view starts first, on an empty directory; the job's files come a moment later.
  // The job starts once the view waits.
  const std::string job = harness::shellQuoted(
      {"sh", "-c",
       harness::turnsScript({harness::outTurn("o1"), harness::errTurn("e1"), harness::outTurn("o2")}, "../shown")});
  Outcome o = shell("cd '" + dir.path() + "' || exit; mkdir record && cd record || exit; "
                    "{ await_file ../view.pid && await_asleep $(cat ../view.pid) && "
                    "task-chronicle . " + job + " 3>/dev/null >/dev/null 2>&1; } & "
                    "chronicle-view -f --pid=$! -t none . > ../shown & echo $! > ../view.pid; "
                    "wait $!; status=$?; cat ../shown; exit $status");
  EXPECT_TRUE(o.exited(0)) << o.err;
  EXPECT_EQ(maskStatus(o.out), "S: started pid PID: " + job + "\nO: o1\nE: e1\nO: o2\nS: exited 0 after SECONDS s\n");
  EXPECT_EQ(o.err, "");
  // Not following, such a directory is still an error.
  EXPECT_TRUE(view({TempDir().path()}).exited(2));
}

TEST(ChronicleView, FollowedViewIsTheViewOfTheFinishedRecord) {
  TempDir dir;
  // Both streams at once, lines microseconds apart, in bursts over half a second (the pauses
  // between bursts are the job's pace, not a wait): the followed view waits just long enough.
  // Its order is the finished record's for each line its relay writes within the view's hold
  // (twice the recent lateness, a few ms); other work on a loaded machine can stall a relay's
  // writer past that, so the recording runs ahead of that work: at a real-time priority where it
  // may, else at a raised one.
  Outcome followed = shell("cd '" + dir.path() + "' || exit; ahead=; if chrt -f 10 true 2>/dev/null; then "
                           "ahead='chrt -f 10'; elif nice -n -10 true 2>/dev/null; then ahead='nice -n -10'; fi; "
                           "{ $ahead task-chronicle . sh -c 'i=0; while [ $i -lt 300 ]; do "
                           "echo out $i; echo err $i >&2; i=$((i + 1)); [ $((i % 10)) -ne 0 ] || sleep 0.02; done' "
                           "3>/dev/null >/dev/null 2>&1; } & chronicle-view -f --pid=$! .");
  EXPECT_TRUE(followed.exited(0)) << followed.err;
  Outcome finished = view({dir.path()});
  // 600 lines of the job between its start line and its end line.
  EXPECT_EQ(std::count(finished.out.begin(), finished.out.end(), '\n'), 602);
  EXPECT_EQ(finished.out.substr(30, 15), "S: started pid ") << finished.out.substr(0, 100);
  EXPECT_NE(finished.out.rfind(" S: exited 0 after "), std::string::npos);
  EXPECT_GT(finished.out.rfind(" S: exited 0 after "), finished.out.rfind(" E: err 299\n"));
  EXPECT_EQ(followed.out, finished.out);
}

TEST(ChronicleView, FollowStartsAFileOverWhenANewRunEmptiesIt) {
  TempDir dir;
  harness::writeFile(dir.file("job.stdout"), kT1 + " old run\n");
  harness::writeFile(dir.file("job.stderr"), "");
  // The new run starts once the view has shown the old one; the PID ends once the new run's end
  // line is shown.
  Outcome o = shell("cd '" + dir.path() + "' || exit; "
                    "{ await_text shown 'O: old run' && "
                    "task-chronicle . sh -c 'echo new run' 3>/dev/null >/dev/null && "
                    "await_text shown 'S: exited'; } & "
                    "chronicle-view -f --pid=$! -t none . > shown; status=$?; cat shown; exit $status");
  EXPECT_TRUE(o.exited(0)) << o.err;
  // The old run's record had no job.status; the new run's comes as it is written.
  EXPECT_EQ(maskStatus(o.out), "O: old run\nS: started pid PID: sh -c 'echo new run'\nO: new run\n"
                               "S: exited 0 after SECONDS s\n");
  EXPECT_EQ(o.err, "chronicle-view: ./job.stdout: file truncated\n");
}

// Names and arguments are outside text: a mark or a message that quotes them is one line, and
// no control byte of theirs reaches the terminal.
TEST(ChronicleView, HostileNamesNeverSplitLinesOrReachTheTerminal) {
  TempDir dir;
  recordJob(dir);
  // LF, ESC, BEL, a C1 CSI as a stray byte and in UTF-8; "\xc4\x9b" is a letter and stays. (No
  // "/": it is one file's name.)
  const std::string hostile = "x\n2026-12-16 09:30:00.000000000 forged\x1b[2J\a\x9b" "1m\xc2\x9b" "2m\xc4\x9b";
  const std::string shown = "x\\n2026-12-16 09:30:00.000000000 forged\\x1b[2J\\x07\\x9b1m\\xc2\\x9b2m\xc4\x9b";
  harness::writeFile(dir.file(hostile), harness::readFile(dir.file("job.stdout")) + "damaged\n");
  Outcome o = view({"--time=none", dir.file(hostile), dir.file("job.stderr")});
  EXPECT_TRUE(o.exited(1)) << o.status;
  EXPECT_EQ(o.out, dir.file(shown) + ": build\n" + dir.file("job.stderr") + ": warning: w\n" + dir.file(shown) +
                       ": link\n" + dir.file(shown) + ": damaged\n" + dir.file("job.stderr") + ": error: e\n");
  EXPECT_EQ(o.err, "chronicle-view: warning: " + dir.file(shown) + ": line 3 has no valid stamp\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string tryHelp = "Try 'chronicle-view --help' for more information.\n";
  const Case cases[] = {
      {{dir.file(hostile + "-missing")}, "chronicle-view: " + dir.file(shown + "-missing") + ": no such file or directory\n"},
      {{"--time=\x1b]0;title\a\xc2\x9b"}, "chronicle-view: invalid time format: '\\x1b]0;title\\x07\\xc2\\x9b'\n" + tryHelp},
      {{"--since=\n\x9b", dir.path()}, "chronicle-view: invalid time: '\\n\\x9b' (" + kTimeForms + ")\n" + tryHelp},
      {{"--\x1b[2J"}, "chronicle-view: unrecognized option '--\\x1b[2J'\n" + tryHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    Outcome bad = view(c.args);
    EXPECT_TRUE(bad.exited(2)) << bad.status;
    EXPECT_EQ(bad.err, c.err);
  }
}

TEST(ChronicleView, ASecondOf60IsADamagedStampInEveryFormat) {
  TempDir dir;
  harness::writeFile(dir.file("s"), kT1 + " before\n2026/12/17 12:34:60.500000000 leap\n");
  const std::string quoted = "\"" + dir.file("s") + "\"";
  const std::pair<std::string, std::string> cases[] = {
      {"--time=utc", kT1 + " before\n" + kT1 + " 2026/12/17 12:34:60.500000000 leap\n"},
      {"--json", "{\"time\":\"2026-12-16T09:30:00.000000001Z\",\"stream\":" + quoted +
                     ",\"text\":\"before\"}\n{\"time\":\"2026-12-16T09:30:00.000000001Z\",\"stream\":" +
                     quoted + ",\"text\":\"2026/12/17 12:34:60.500000000 leap\"}\n"},
  };
  for (const auto& [format, shown] : cases) {
    SCOPED_TRACE(format);
    Outcome o = view({format, dir.file("s")});
    EXPECT_TRUE(o.exited(1)) << o.status;
    EXPECT_EQ(o.out, shown);
    EXPECT_EQ(o.err, "chronicle-view: warning: " + dir.file("s") + ": line 2 has no valid stamp\n");
  }
  Outcome strict = view({"--strict", dir.file("s")});
  EXPECT_TRUE(strict.exited(1));
  EXPECT_EQ(strict.out, kT1 + " before\n");
  EXPECT_TRUE(view({"--since=2026/12/17 12:34:60", dir.file("s")}).exited(2));
}

TEST(ChronicleView, TheLastStampOfTheYear9999IsTheYear10000InBerlin) {
  TempDir dir;
  harness::writeFile(dir.file("s"), "9999/12/31 22:59:59.999999999 last hour\n9999/12/31 23:59:59.999999999 end\n");
  harness::Run how({kView, "--time=local", dir.file("s")});
  how.environment = std::vector<std::string>{"TZ=Europe/Berlin"};
  Outcome o = harness::run(how);
  EXPECT_TRUE(o.exited(0)) << o.err;
  EXPECT_EQ(o.out, "9999/12/31 23:59:59.999999999 +0100 last hour\n10000/01/01 00:59:59.999999999 +0100 end\n");
  Outcome iso = view({"--time=iso", dir.file("s")});
  EXPECT_EQ(iso.out, "9999-12-31T22:59:59.999999999Z last hour\n9999-12-31T23:59:59.999999999Z end\n");
}

TEST(ChronicleView, ManyInputsRaiseTheDescriptorLimitOrSayItIsTooLow) {
  TempDir dir;
  // 3,000 one-line inputs under a soft limit of 1,024 descriptors: the tool raises it.
  // Input i holds the stamp 3000 - i, so the merged view runs from the last input to the first.
  const auto stampOf = [](int i) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "2026/12/16 09:30:00.%09d", 3000 - i);
    return std::string(stamp);
  };
  for (int i = 0; i < 3000; ++i) harness::writeFile(dir.file(std::to_string(i)), stampOf(i) + " line\n");
  std::string expected;
  for (int i = 2999; i >= 0; --i) {
    expected.append(stampOf(i)).append(" ").append(std::to_string(i)).append(": line\n");
  }
  const std::string inDir = "cd '" + dir.path() + "' && ";
  Outcome o = shell(inDir + "ulimit -Sn 1024 && ulimit -Hn 4096 && chronicle-view $(seq 0 2999)");
  EXPECT_TRUE(o.exited(0)) << o.err.substr(0, 500);
  EXPECT_EQ(o.out, expected);
  // Past the hard limit: one clear line, status 2, nothing shown.
  Outcome low = shell(inDir + "ulimit -n 1024 && chronicle-view $(seq 0 2999)");
  EXPECT_TRUE(low.exited(2)) << low.status;
  EXPECT_EQ(low.out, "");
  EXPECT_TRUE(std::regex_match(low.err, std::regex("chronicle-view: [0-9]+: too many inputs: the limit of 1024 "
                                                   "open descriptors is reached \\(ulimit -n\\)\n")))
      << low.err;
}

TEST(ChronicleView, RunningOutOfMemoryIsTroubleNotADamagedLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer runtime cannot start under a small address-space limit";
#endif
  TempDir dir;
  harness::writeFile(dir.file("s"), kT1 + " x\n");
  // Each input takes some memory of its own: 6,000 of them cannot fit in 3 MB.
  Outcome o = shell("cd '" + dir.path() + "' && ulimit -c 0 && ulimit -v 3000 && "
                    "chronicle-view $(yes s | head -n 6000)");
  EXPECT_TRUE(o.exited(2)) << o.status << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "chronicle-view: out of memory\n");
}

}  // namespace
