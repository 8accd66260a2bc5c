// chronicle-view where it reaches a limit: patterns that cannot decide a line, the window a long
// line is matched in.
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

TEST(ChronicleViewLimits, APatternThatCannotDecideSaysSoAndEndsWithTwo) {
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

TEST(ChronicleViewLimits, TwoUndecidedInputsAreEachWarnedOfOnce) {
  TempDir dir;
  const std::string bad = line(0, std::string(30, 'x') + "z");
  harness::writeFile(dir.file("a.log"), bad + bad);
  harness::writeFile(dir.file("b.log"), line(1, "fine") + bad);
  Outcome o = harness::runTool("chronicle-view", {"-e", "(x+x+)+y|z", "-e", "fine", dir.file("a.log"), dir.file("b.log")});
  EXPECT_TRUE(o.exited(2)) << o.status << o.err;
  EXPECT_EQ(secondsShown(o.out), std::vector<int>{1});
  EXPECT_EQ(o.err, "chronicle-view: warning: " + dir.file("a.log") + ": line 1: pattern '(x+x+)+y|z': match limit "
                   "exceeded; the line counts as not matched by it\n"
                   "chronicle-view: warning: " + dir.file("b.log") + ": line 2: pattern '(x+x+)+y|z': match limit "
                   "exceeded; the line counts as not matched by it\n");
}

TEST(ChronicleViewLimits, ALongLineIsMatchedInItsFirst64KiBWhateverCameBefore) {
  const size_t window = 64 * 1024;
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
