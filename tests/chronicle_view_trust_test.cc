// chronicle-view where it must not take things as they stand: patterns that cannot decide a
// line, the window a long line is matched in, job files that others may have planted.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

using harness::Outcome;
using harness::TempDir;

/// A record line at second `second` of a fixed minute.
std::string line(int second, const std::string& text) {
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "2026/12/17 10:00:%02d.000000000 ", second);
  return stamp + text + "\n";
}

/// The seconds of the lines shown, in order.
std::vector<int> secondsShown(const std::string& out) {
  std::vector<int> seconds;
  for (size_t at = 0; at < out.size();) {
    seconds.push_back(std::stoi(out.substr(at + 17, 2)));
    size_t lf = out.find('\n', at);
    at = lf == std::string::npos ? out.size() : lf + 1;
  }
  return seconds;
}

TEST(ChronicleViewTrust, APatternThatCannotDecideSaysSoAndEndsWithTwo) {
  TempDir dir;
  const std::string path = dir.file("f.log");
  harness::writeFile(path, line(0, std::string(6000, 'a') + "b" + "x") + line(1, "plain") +
                               line(2, std::string(30, 'x') + "z") + line(3, "has a") + line(4, "end"));
  struct Case {
    std::string pattern;
    bool invert;
    std::vector<int> shown;
    std::string warning;  // empty: none, status 0
  };
  const std::string limit = "warning: " + path + ": line 3: pattern '(x+x+)+y|z': match limit exceeded; "
                            "the line counts as not matched by it";
  const Case cases[] = {
      // A deep backtrack on a long line: the JIT stack grows as it needs to.
      {"^(a|b)*x", false, {0, 2}, ""},
      {"^(a|b)*x", true, {1, 3, 4}, ""},
      // The match limit: no answer for line 3, so it is not shown, and the run says so.
      {"(x+x+)+y|z", false, {}, limit},
      {"(x+x+)+y|z", true, {0, 1, 2, 3, 4}, limit},
      // A pattern the JIT may not take is matched by the interpreter.
      {"(*NO_JIT)a", false, {0, 1, 3}, ""},
      {"(*NO_JIT)a", true, {2, 4}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + (c.invert ? " -v" : ""));
    std::vector<std::string> args = {"-e", c.pattern, path};
    if (c.invert) args.insert(args.begin(), "-v");
    Outcome o = harness::runTool("chronicle-view", args);
    EXPECT_EQ(secondsShown(o.out), c.shown) << o.out.substr(0, 200);
    if (c.warning.empty()) {
      EXPECT_TRUE(o.exited(0)) << o.status << o.err;
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_TRUE(o.exited(2)) << o.status << o.err;
      EXPECT_EQ(o.err, "chronicle-view: " + c.warning + "\n") << "once per pattern and input";
    }
  }
}

TEST(ChronicleViewTrust, TwoUndecidedInputsAreEachWarnedOfOnce) {
  TempDir dir;
  const std::string bad = line(0, std::string(30, 'x') + "z");
  harness::writeFile(dir.file("a.log"), bad + bad);
  harness::writeFile(dir.file("b.log"), line(1, "fine") + bad);
  Outcome o = harness::runTool("chronicle-view",
                               {"-e", "(x+x+)+y|z", "-e", "fine", dir.file("a.log"), dir.file("b.log")});
  EXPECT_TRUE(o.exited(2)) << o.status << o.err;
  EXPECT_EQ(secondsShown(o.out), std::vector<int>{1});
  EXPECT_EQ(o.err, "chronicle-view: warning: " + dir.file("a.log") + ": line 1: pattern '(x+x+)+y|z': match limit "
                   "exceeded; the line counts as not matched by it\n"
                   "chronicle-view: warning: " + dir.file("b.log") + ": line 2: pattern '(x+x+)+y|z': match limit "
                   "exceeded; the line counts as not matched by it\n");
}

TEST(ChronicleViewTrust, ALongLineIsMatchedInItsFirst64KiBWhateverCameBefore) {
  const size_t window = size_t{64} * 1024;
  struct Case {
    const char* name;
    std::string text;
    std::string pattern;
    bool found;
  };
  const Case cases[] = {
      // `$` does not match where the window cuts the line.
      {"end of the window is no end of line", std::string(window, 'q') + "ZZ", "q$", false},
      {"a line that fits ends", std::string(window - 10, 'q'), "q$", true},
      {"found within the window", std::string(window - 100, 'w') + "FIND" + std::string(2000, 'w'), "FIND", true},
      {"past the window", std::string(window + 400, 'w') + "FIND" + std::string(100, 'w'), "FIND", false},
      {"past the window, a pattern", std::string(window + 400, 'w') + "F1ND", "F[0-9]ND", false},
  };
  // Lines before it of several lengths, so that the long line lies at other places of the
  // reader's buffer, whole in it or not.
  const size_t before[] = {0, 1, 5000, 60000, 100000, 200000};
  for (const Case& c : cases) {
    for (size_t length : before) {
      SCOPED_TRACE(std::string(c.name) + ", after a line of " + std::to_string(length));
      TempDir dir;
      std::string record = length > 0 ? line(0, std::string(length, 'p')) : "";
      record += line(1, c.text) + line(2, "after");
      harness::writeFile(dir.file("f.log"), record);
      Outcome o = harness::runTool("chronicle-view", {"-e", c.pattern, dir.file("f.log")});
      EXPECT_EQ(secondsShown(o.out), c.found ? std::vector<int>{1} : std::vector<int>{});
      EXPECT_EQ(o.err, "");
    }
  }
}

}  // namespace

namespace {

using harness::kNobody;

const std::string kRuleText =
    "a directory's job file is read only when this user or root owns it and every link on the way to it, and it "
    "has no other name; name the file itself to read it as it stands";

TEST(ChronicleViewTrust, ADirectorysJobFilesAreOpenedByTheRuleTheyAreWrittenBy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to another user";
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> plant;  // makes out/job.stdout; out/job.stderr holds second 1
    std::vector<std::string> args;              // before the directory; "NAMED": out/job.stdout instead
    std::vector<int> shown;
    std::string refusal;  // of out/job.stdout; empty: none
  };
  const auto secret = [](const TempDir& dir) {
    harness::writeFile(dir.file("secret"), line(0, "s3cret of root"), 0600);
  };
  const auto linkAs = [&](uid_t owner) {
    return [&secret, owner](const TempDir& dir) {
      secret(dir);
      ASSERT_EQ(::symlink(dir.file("secret").c_str(), dir.file("out/job.stdout").c_str()), 0);
      ASSERT_EQ(::lchown(dir.file("out/job.stdout").c_str(), owner, owner), 0);
    };
  };
  const Case cases[] = {
      {"a link of another user's", linkAs(kNobody), {}, {1},
       "not following a symbolic link owned by another user (uid 65534)"},
      {"a link of another user's, in the page", linkAs(kNobody), {"-o", "html"}, {},
       "not following a symbolic link owned by another user (uid 65534)"},
      {"a link of root's", linkAs(0), {}, {0, 1}, ""},
      {"a file of another user's",
       [](const TempDir& dir) {
         harness::writeFile(dir.file("out/job.stdout"), line(0, "planted"));
         ASSERT_EQ(::chown(dir.file("out/job.stdout").c_str(), kNobody, kNobody), 0);
       },
       {}, {1}, "owned by another user (uid 65534)"},
      {"a file with another name",
       [&secret](const TempDir& dir) {
         secret(dir);
         ASSERT_EQ(::link(dir.file("secret").c_str(), dir.file("out/job.stdout").c_str()), 0);
       },
       {}, {1}, "has 2 links"},
      {"the link named itself is read as cat reads it", linkAs(kNobody), {"NAMED"}, {0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    c.plant(dir);
    harness::writeFile(dir.file("out/job.stderr"), line(1, "the job's own line"));
    std::vector<std::string> args = c.args;
    const bool named = !args.empty() && args[0] == "NAMED";
    if (named) args.clear();
    args.push_back(dir.file(named ? "out/job.stdout" : "out"));
    Outcome o = harness::runTool("chronicle-view", args);
    const bool page = !c.args.empty() && c.args[0] == "-o";
    if (page) {
      EXPECT_NE(o.out.find("the job"), std::string::npos) << "the other file is shown";
    } else {
      EXPECT_EQ(secondsShown(o.out), c.shown) << o.out;
    }
    if (c.refusal.empty()) {
      EXPECT_TRUE(o.exited(0)) << o.status << o.err;
      EXPECT_EQ(o.err, "");
      continue;
    }
    EXPECT_EQ(o.out.find("s3cret"), std::string::npos);
    EXPECT_TRUE(o.exited(2)) << o.status << o.err;
    EXPECT_EQ(o.err, "chronicle-view: warning: " + dir.file("out/job.stdout") + ": " + c.refusal + " (" + kRuleText +
                         ")\n");
  }
}

TEST(ChronicleViewTrust, ADirectoryWithEveryJobFileRefusedIsAnError) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to another user";
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  for (const char* file : {"out/job.stdout", "out/job.stderr"}) {
    harness::writeFile(dir.file(file), line(0, "planted"));
    ASSERT_EQ(::chown(dir.file(file).c_str(), kNobody, kNobody), 0);
  }
  Outcome o = harness::runTool("chronicle-view", {dir.file("out")});
  EXPECT_TRUE(o.exited(2)) << o.status;
  EXPECT_EQ(o.out, "");
  const std::string refused = ": owned by another user (uid 65534) (" + kRuleText + ")\n";
  EXPECT_EQ(o.err, "chronicle-view: warning: " + dir.file("out/job.stdout") + refused +
                       "chronicle-view: warning: " + dir.file("out/job.stderr") + refused + "chronicle-view: " +
                       dir.file("out") + ": no job.stdout or job.stderr in this directory\n");
}

TEST(ChronicleViewTrust, FollowReadsAReplacedFileToItsEndBeforeTheNewOne) {
  // The lines appended just before the rotation, the last without its LF, come before the new
  // file's. Each step waits for the view to show what it needs: a line from a FIFO.
  TempDir dir;
  harness::writeFile(dir.file("f.log"), line(0, "first"));
  const std::string script =
      "cd '" + dir.path() + "' || exit; mkfifo shown; sleep 1000 & holder=$!; "
      "chronicle-view -f --pid=$holder -t none f.log > shown 2> err & exec 3< shown; "
      "read -r l <&3; echo \"$l\"; "
      "printf '" + line(1, "appended") + line(2, "unended").substr(0, 38) + "' >> f.log; "
      "mv f.log f.log.1; printf '" + line(3, "new") + "' > f.log; "
      "while read -r l <&3; do echo \"$l\"; [ \"$l\" != new ] || break; done; "
      "kill $holder; wait; cat err";
  Outcome o = harness::shell(script);
  EXPECT_TRUE(o.exited(0)) << o.status << o.err;
  EXPECT_EQ(o.out, "first\nappended\nunended\nnew\nchronicle-view: f.log: file replaced\n");
}

TEST(ChronicleViewTrust, FollowEndsAtOnceWhenItsReaderHasGone) {
  // `head -1` leaves after the first line; nothing is written to the files after that. The
  // timeout only keeps a view that stays from holding the test.
  TempDir dir;
  harness::writeFile(dir.file("f.log"), line(0, "a") + line(1, "b"));
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  harness::writeFile(dir.file("out/job.stdout"), line(0, "a"));
  harness::writeFile(dir.file("out/job.stderr"), line(1, "b"));
  for (const char* path : {"f.log", "out"}) {
    SCOPED_TRACE(path);
    Outcome o = harness::shell("cd '" + dir.path() + "' || exit; { timeout 60 chronicle-view -f " + path +
                               "; echo \"view: $?\" >&2; } | head -1");
    EXPECT_EQ(o.out.substr(30, 1 + (std::string(path) == "out" ? 3 : 0)), std::string(path) == "out" ? "O: a" : "a");
    // 141: ended by SIGPIPE, as `tail -f` is; 124 would be the timeout.
    EXPECT_EQ(o.err, "view: 141\n");
  }
}

TEST(ChronicleViewTrust, FollowAtTheLimitOfInotifyWatchesNamesIt) {
  // The limit lowered in a user namespace of the test's own, where it is the namespace's to set.
  TempDir dir;
  harness::writeFile(dir.file("f.log"), line(0, "a"));
  Outcome o = harness::shell("cd '" + dir.path() + "' || exit; "
                             "unshare -U -r sh -c 'echo 0 > /proc/sys/user/max_inotify_watches' 2>/dev/null || exit 77; "
                             "unshare -U -r sh -c 'echo 0 > /proc/sys/user/max_inotify_watches && "
                             "exec chronicle-view -f f.log'");
  if (o.exited(77)) GTEST_SKIP() << "no user namespace to lower the limit in";
  EXPECT_TRUE(o.exited(2)) << o.status << o.err;
  EXPECT_EQ(o.err, "chronicle-view: f.log: the limit of inotify watches is reached (raise it with sysctl "
                   "fs.inotify.max_user_watches)\n");
}

}  // namespace
