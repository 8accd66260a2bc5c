// chronicle-view as people read a job's record: finding lines with context, the last lines,
// colour and a terminal's view of the text, the log pipelines' formats, relative times.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

using harness::Outcome;
using harness::shell;
using harness::TempDir;

const std::string kView = harness::toolPath("chronicle-view");
const std::string kTryHelp = "Try 'chronicle-view --help' for more information.\n";
// What a refused TIME is told.
const std::string kTimeForms =
    " (give 2026/12/16 09:30[:00.5], 2026-12-16T09:30:00 or a date, each with or without +01:00, +0100 or Z; "
    "18:02[:05] for today; now, today, yesterday; 10m, -10m or '10 min ago' before now; +90s after the first line)";

Outcome view(std::vector<std::string> args, const std::string& input = "") {
  return harness::runTool("chronicle-view", std::move(args), input);
}

/// Runs chronicle-view on a pseudo-terminal (tests/helpers/at_terminal.py, through Python's pty)
/// and gives what the terminal received, its LFs as written (the terminal's CR LF turned back),
/// in `out`. `environment`: "NAME=VALUE" words to set, or "-NAME" to unset; NO_COLOR is unset and
/// the pager is none (an empty CHRONICLE_VIEW_PAGER) unless they say otherwise. `typed`: what is
/// typed at the terminal once the view has started.
Outcome atTerminal(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                   const std::string& typed = "") {
  std::vector<std::string> argv = {harness::python3(), harness::helperScript("at_terminal.py")};
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.push_back("--");
  argv.push_back(kView);
  argv.insert(argv.end(), args.begin(), args.end());
  harness::Run how(argv);
  if (!typed.empty()) {
    std::vector<std::string> own;
    for (char** e = environ; *e != nullptr; ++e) own.emplace_back(*e);
    std::string hex;
    constexpr std::string_view kDigits = "0123456789abcdef";
    for (const char c : typed) {
      const auto byte = static_cast<unsigned char>(c);
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    own.push_back("TYPED_AT_TERMINAL=" + hex);
    how.environment = own;
  }
  return harness::run(how);
}

/// The build that recordBuild records: the streams take turns, so that the merged order is
/// known. The merged view, stamps masked, between the job.status lines:
///   O: compile a.c / E: warning: unused x / O: compile b.c / E: error: b.c: bad / O: compile c.c
///   E: note: see b.c / O: link / E: Error: link failed
const std::vector<harness::Turn> kBuildTurns = {
    harness::outTurn("compile a.c"), harness::errTurn("warning: unused x"), harness::outTurn("compile b.c"),
    harness::errTurn("error: b.c: bad"),  harness::outTurn("compile c.c"), harness::errTurn("note: see b.c"),
    harness::outTurn("link"),            harness::errTurn("Error: link failed")};
/// The text of its job.status lines, masked as harness::maskStatus masks them.
const std::string kBuildStart =
    "started pid PID: " + harness::shellQuoted({"sh", "-c", harness::turnsScript(kBuildTurns)});
const std::string kBuildEnd = "exited 0 after SECONDS s";

void recordBuild(const TempDir& dir) {
  Outcome o = harness::recordTurns(dir.path(), kBuildTurns);
  ASSERT_TRUE(o.exited(0)) << o.err;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

/// The last `n` lines of a view, as -n shows them: separators between them are kept, but the
/// output never starts with one.
std::string lastLines(const std::string& text, size_t n) {
  std::vector<std::string> all = lines(text);
  std::vector<std::string> kept;
  size_t count = 0;
  for (size_t i = all.size(); i > 0 && count < n; --i) {
    kept.insert(kept.begin(), all[i - 1]);
    if (all[i - 1] != "--") ++count;
  }
  while (!kept.empty() && kept.front() == "--") kept.erase(kept.begin());
  std::string out;
  for (const std::string& line : kept) out += line + "\n";
  return out;
}

TEST(ChronicleViewRead, PatternsWithContextAcrossBothStreams) {
  TempDir dir;
  recordBuild(dir);
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  };
  const Case cases[] = {
      {{"-e", "error"}, "E: error: b.c: bad\n"},
      {{"-i", "--grep=error"}, "E: error: b.c: bad\nE: Error: link failed\n"},
      {{"-e", "^warning", "-e", "link$"}, "E: warning: unused x\nO: link\n"},
      {{"-v", "-e", "compile|: "}, "O: link\n"},
      // Context comes from either stream; a separator between groups that do not touch.
      {{"-e", "^error", "-C", "1"}, "O: compile b.c\nE: error: b.c: bad\nO: compile c.c\n"},
      {{"-e", "warning|note", "-A1"}, "E: warning: unused x\nO: compile b.c\n--\nE: note: see b.c\nO: link\n"},
      {{"-e", "b\\.c", "--before-context=1"},
       "E: warning: unused x\nO: compile b.c\nE: error: b.c: bad\nO: compile c.c\nE: note: see b.c\n"},
      {{"-e", "warning|link$", "-B1"}, "O: compile a.c\nE: warning: unused x\n--\nE: note: see b.c\nO: link\n"},
      {{"-e", "compile a", "--after-context=1", "-B", "5"}, "O: compile a.c\nE: warning: unused x\n"},
      {{"-e", "^E", "-A", "3"}, "E: Error: link failed\n"},
      // The pattern sees the text only, never the stamp or the mark.
      {{"-e", "^O: |2026"}, ""},
      {{"-e", "\\d"}, ""},
  };
  // The job's two streams; job.status lines are lines as well, below.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--time=none", "--stream=out,err"});
    args.push_back(dir.path());
    Outcome o = view(args);
    EXPECT_TRUE(o.exited(0)) << o.err;
    EXPECT_EQ(o.out, c.shown);
    EXPECT_EQ(o.err, "");
  }
  // The whole record: the start line's command holds the build's texts, so a pattern that
  // matches them selects it too; context runs across the start and end lines as across any.
  const Case whole[] = {
      {{"-e", "b\\.c"}, "S: " + kBuildStart + "\nO: compile b.c\nE: error: b.c: bad\nE: note: see b.c\n"},
      {{"-e", "^started", "-A1"}, "S: " + kBuildStart + "\nO: compile a.c\n"},
      {{"-e", "^exited 0 ", "-B1"}, "E: Error: link failed\nS: " + kBuildEnd + "\n"},
      {{"-e", "^compile a", "-B1"}, "S: " + kBuildStart + "\nO: compile a.c\n"},
      {{"-v", "-e", "compile|: |^exited"}, "O: link\n"},
      {{"-e", "^E", "-A", "3"}, "E: Error: link failed\nS: " + kBuildEnd + "\n"},
  };
  for (const Case& c : whole) {
    SCOPED_TRACE("whole record " + ::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--time=none");
    args.push_back(dir.path());
    Outcome o = view(args);
    EXPECT_TRUE(o.exited(0)) << o.err;
    EXPECT_EQ(harness::maskStatus(o.out), c.shown);
    EXPECT_EQ(o.err, "");
  }
  // A bad pattern is a usage error that says where.
  Outcome bad = view({"-e", "fine", "-e", "a(b", dir.path()});
  EXPECT_TRUE(bad.exited(2));
  EXPECT_EQ(bad.err, "chronicle-view: invalid pattern 'a(b': missing closing parenthesis at offset 3\n" + kTryHelp);
  EXPECT_EQ(bad.out, "");
}

TEST(ChronicleViewRead, LastLinesAreTheTailOfTheWholeView) {
  TempDir dir;
  recordBuild(dir);
  // A longer hand-made pair of files too, where a rare pattern makes the view read further back.
  TempDir big;
  std::string out, err;
  for (int i = 0; i < 3000; ++i) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "2026/12/16 09:%02d:%02d.%09d", i / 60 % 60, i % 60, i);
    (i % 3 == 0 ? err : out) += std::string(stamp) + (i % 997 == 0 ? " rare " : " line ") + std::to_string(i) + "\n";
  }
  harness::writeFile(big.file("job.stdout"), out);
  harness::writeFile(big.file("job.stderr"), err.substr(0, err.size() - 1));  // a last line without LF
  const std::vector<std::vector<std::string>> filters = {
      {}, {"-e", "error|warning"}, {"-e", "compile", "-C1"}, {"-e", "rare"}, {"-e", "rare", "-B2", "-A3"},
      {"-v", "-e", "[02468]$"}};
  for (const std::string& path : {dir.path(), big.path()}) {
    for (const std::vector<std::string>& filter : filters) {
      std::vector<std::string> args = filter;
      args.push_back(path);
      Outcome whole = view(args);
      ASSERT_TRUE(whole.exited(0)) << whole.err;
      for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{5}, size_t{9}, size_t{100}, size_t{5000}}) {
        SCOPED_TRACE(path + " " + ::testing::PrintToString(filter) + " -n " + std::to_string(n));
        std::vector<std::string> tail = args;
        tail.insert(tail.begin(), {"-n", std::to_string(n)});
        Outcome o = view(tail);
        EXPECT_TRUE(o.exited(0)) << o.err;
        EXPECT_EQ(o.out, lastLines(whole.out, n));
        // Through a pipe, as the lines pass.
        Outcome piped = shell("cat '" + path + "/job.stdout' | chronicle-view --no-mark -n " + std::to_string(n) +
                              " " + [&] {
                                std::string words;
                                for (const std::string& w : filter) words += "'" + w + "' ";
                                return words;
                              }() + "-");
        Outcome direct = view([&] {
          std::vector<std::string> a = filter;
          a.insert(a.begin(), {"--no-mark", "-n", std::to_string(n)});
          a.push_back(path + "/job.stdout");
          return a;
        }());
        EXPECT_EQ(piped.out, direct.out);
      }
    }
  }
  // Following: the last lines, then the new ones; -n 0 only the new ones. The copy is of a job
  // still running: job.status has its start line, not yet its end line, which would end the view.
  for (const char* n : {"2", "0"}) {
    SCOPED_TRACE(n);
    TempDir copy;
    ASSERT_TRUE(shell("cp '" + dir.path() + "'/job.stdout '" + dir.path() + "'/job.stderr '" + copy.path() +
                      "' && head -n 1 '" + dir.path() + "'/job.status > '" + copy.path() + "'/job.status")
                    .exited(0));
    // The writer appends once the view has shown what it shows first (or, with -n 0, waits for
    // more), and ends once the new line is shown, so that the view shows it while following.
    const std::string first = std::string(n) == "2" ? "await_text shown 'E: Error: link failed'"
                                                    : "await_file view.pid && await_asleep $(cat view.pid)";
    Outcome o = shell("cd '" + copy.path() + "' || exit; "
                      "{ " + first + " && echo '2030/01/01 00:00:00.000000000 new' >> job.stderr && "
                      "await_text shown 'E: new'; } & "
                      "chronicle-view -f -t none -n " + n + " --pid=$! . > shown & echo $! > view.pid; "
                      "wait $!; status=$?; cat shown; exit $status");
    EXPECT_TRUE(o.exited(0)) << o.err;
    EXPECT_EQ(o.out, std::string(n) == "2" ? "O: link\nE: Error: link failed\nE: new\n" : "E: new\n");
  }
}

TEST(ChronicleViewRead, ColourAtATerminalOnly) {
  TempDir dir;
  recordBuild(dir);
  const std::string dim = "\x1b[2m", reset = "\x1b[0m", red = "\x1b[31m", match = "\x1b[1;31m";
  Outcome o = atTerminal({"-s", "out,err", "-e", "link", dir.path()});
  ASSERT_TRUE(o.exited(0)) << o.out << o.err;
  // "<dim>STAMP<reset> O: <match>link<reset>", and the mark of standard error in red.
  const std::regex coloured("\x1b\\[2m[0-9/]{10} [0-9:.]{18}\x1b\\[0m (O|\x1b\\[31mE\x1b\\[0m): (.*)");
  std::vector<std::string> shown = lines(o.out);
  ASSERT_EQ(shown.size(), 2u) << o.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(shown[0], m, coloured)) << shown[0];
  EXPECT_EQ(m[1], "O");
  EXPECT_EQ(m[2], match + "link" + reset);
  ASSERT_TRUE(std::regex_match(shown[1], m, coloured)) << shown[1];
  EXPECT_EQ(m[1], red + "E" + reset);
  EXPECT_EQ(m[2], "Error: " + match + "link" + reset + " failed");
  // Other inputs' marks have colours of their own.
  Outcome two = atTerminal({"-t", "none", dir.file("job.stdout"), dir.file("job.stderr")});
  EXPECT_NE(two.out.find("\x1b[36m" + dir.file("job.stdout") + reset + ": compile a.c\n"), std::string::npos)
      << two.out;
  EXPECT_NE(two.out.find("\x1b[35m" + dir.file("job.stderr") + reset + ": warning"), std::string::npos) << two.out;
  // No colour: NO_COLOR set, --color=never, into a pipe, and never in a machine format.
  const std::vector<Outcome> plain = {
      atTerminal({"-e", "link", dir.path()}, {"NO_COLOR=1"}), atTerminal({"--color=never", "-e", "link", dir.path()}),
      view({"-e", "link", dir.path()}), atTerminal({"--color", "--json", dir.path()}),
      atTerminal({"--color=always", "-o", "cri", dir.path()}), atTerminal({"--color", "-o", "otlp", dir.path()})};
  for (const Outcome& p : plain) {
    EXPECT_TRUE(p.exited(0));
    EXPECT_FALSE(p.out.empty());
    EXPECT_EQ(p.out.find('\x1b'), std::string::npos) << p.out;
  }
  // An empty NO_COLOR counts as unset; --color (always) colours a pipe too.
  EXPECT_NE(atTerminal({dir.path()}, {"NO_COLOR="}).out.find(dim), std::string::npos);
  Outcome piped = view({"--color", "-t", "none", "-s", "out,err", "-e", "bad", dir.path()});
  EXPECT_EQ(piped.out, red + "E" + reset + ": error: b.c: " + match + "bad" + reset + "\n");
  // job.status lines are dim, mark and text, a match in them bold red and the dim taken up again
  // after it.
  Outcome status = view({"--color", "-t", "none", "-e", "sh -c|^exited", dir.path()});
  const size_t command = kBuildStart.find("sh -c");
  EXPECT_EQ(harness::maskStatus(status.out),
            dim + "S" + reset + ": " + dim + kBuildStart.substr(0, command) + match + "sh -c" + reset + dim +
                kBuildStart.substr(command + 5) + reset + "\n" + dim + "S" + reset + ": " + dim + match + "exited" +
                reset + dim + kBuildEnd.substr(6) + reset + "\n");
}

TEST(ChronicleViewRead, ATerminalSeesTheTextAsItWouldFinallyShowIt) {
  TempDir dir;
  Outcome rec = shell("task-chronicle '" + dir.path() + "' sh -c \"printf 'get 10%%\\rget 60%%\\rget done\\r\\n'; "
                      "printf 'bell\\a \\033[32mgreen\\033[0m tab\\tend \\033]0;title\\007\\n'; "
                      "printf 'tail\\r\\n'\" 3>/dev/null >/dev/null 2>&1");
  ASSERT_TRUE(rec.exited(0)) << rec.err;
  // The job's two streams (its job.status lines are the tool's own plain text).
  const std::string recorded = "get 10%\rget 60%\rget done\nbell\a \x1b[32mgreen\x1b[0m tab\tend \x1b]0;title\a\ntail\n";
  // The relay drops a CR before LF; a CR of its own at the end of the text is dropped at a
  // terminal too.
  Outcome tty = atTerminal({"--color=never", "-t", "none", "--no-mark", "-s", "out,err", dir.path()});
  EXPECT_TRUE(tty.exited(0));
  EXPECT_EQ(tty.out, "get done\nbell\\x07 \x1b[32mgreen\x1b[0m tab\tend \\x1b]0;title\\x07\x1b[0m\ntail\n");
  Outcome raw = atTerminal({"--raw", "--color=never", "-t", "none", "--no-mark", "-s", "out,err", dir.path()});
  EXPECT_EQ(raw.out, recorded);
  Outcome pipe = view({"-t", "none", "--no-mark", "-s", "out,err", dir.path()});
  EXPECT_EQ(pipe.out, recorded);
  // A pattern that matches only a frame drawn over still selects the line.
  Outcome frames = atTerminal({"--color=never", "-t", "none", "--no-mark", "-e", "60%", "-s", "out,err", dir.path()});
  EXPECT_EQ(frames.out, "get done\n");
}

TEST(ChronicleViewRead, ColouredToolsAtATerminalLoseOnlyTheirInLineErasing) {
  TempDir dir;
  // grep's and gcc's colours: ESC[K (erase to the end of the line) after every colour change.
  const std::string text = "\x1b[01;31m\x1b[Kerror:\x1b[m\x1b[K bad \x1b[1G\x1b[2X\x1b[3C\x1b[2J\a";
  harness::writeFile(dir.file("build"), "2026/12/16 09:30:00.000000001 " + text + "\n");
  Outcome tty = atTerminal({"--color=never", "-t", "none", dir.file("build")});
  EXPECT_TRUE(tty.exited(0)) << tty.out;
  EXPECT_EQ(tty.out, "\x1b[01;31merror:\x1b[m bad \\x1b[2J\\x07\x1b[0m\n");
  // As recorded: with --raw, and into a pipe, coloured or not, as the colour sequences are.
  EXPECT_EQ(atTerminal({"--raw", "--color=never", "-t", "none", dir.file("build")}).out, text + "\n");
  EXPECT_EQ(view({"-t", "none", dir.file("build")}).out, text + "\n");
  EXPECT_EQ(view({"--color", "-t", "none", dir.file("build")}).out, text + "\n");
}

/// A stand-in pager: `PAGER_SCRIPT OUT` copies its input to OUT and writes OUT.env (its
/// environment, and whether its output is a terminal and its input a pipe); then, a moment later,
/// OUT.done, which is there only if the view waited for it. Its own output goes nowhere, so that
/// the terminal shows only what the view wrote there itself.
std::string writePagerScript(const TempDir& dir) {
  std::string path = dir.file("pager.sh");
  harness::writeFile(path,
                     "#!/bin/sh\n"
                     "out=other; [ -t 1 ] && out=terminal\n"
                     "in=other; [ -p /dev/stdin ] && in=pipe\n"
                     "{ env; echo \"stdout: $out\"; echo \"stdin: $in\"; } > \"$1.env\"\n"
                     "exec >/dev/null 2>&1\n"
                     "cat > \"$1\"\n"
                     "sleep 0.3\n"
                     "echo ended > \"$1.done\"\n",
                     0755);
  return path;
}

TEST(ChronicleViewRead, AtATerminalTheTextViewGoesThroughAPager) {
  TempDir dir;
  const std::string pager = writePagerScript(dir);
  harness::writeFile(dir.file("job.stdout"), "2026/12/16 09:30:00.000000001 get 10%\rgot it\n");
  harness::writeFile(dir.file("job.stderr"), "2026/12/16 09:30:00.000000002 \x1b[01;31m\x1b[Kerror:\x1b[m\x1b[K bad\n");
  // What the terminal shows without a pager: colour, frames collapsed, ESC[K dropped.
  const Outcome direct = atTerminal({dir.path()});
  ASSERT_TRUE(direct.exited(0)) << direct.out;
  ASSERT_NE(direct.out.find("\x1b[2m"), std::string::npos) << direct.out;
  ASSERT_NE(direct.out.find("O: got it\n"), std::string::npos) << direct.out;
  const std::string paged = dir.file("paged");
  Outcome o = atTerminal({dir.path()}, {"-CHRONICLE_VIEW_PAGER", "-LESS", "PAGER=" + pager + " '" + paged + "'"});
  EXPECT_TRUE(o.exited(0)) << o.out;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(harness::readFile(paged), direct.out);
  const std::string env = harness::readFile(paged + ".env");
  EXPECT_NE(env.find("\nLESS=FRSXMK\n"), std::string::npos) << env;
  EXPECT_NE(env.find("stdout: terminal\nstdin: pipe\n"), std::string::npos) << env;
  // The view ended after its pager.
  EXPECT_EQ(harness::readFile(paged + ".done"), "ended\n");

  // CHRONICLE_VIEW_PAGER before PAGER; a LESS of the user's own is kept.
  const std::string mine = dir.file("mine"), theirs = dir.file("theirs");
  o = atTerminal({"-n", "1", dir.path()},
                 {"CHRONICLE_VIEW_PAGER=" + pager + " '" + mine + "'", "PAGER=" + pager + " '" + theirs + "'", "LESS=-R"});
  EXPECT_TRUE(o.exited(0)) << o.out;
  EXPECT_EQ(harness::readFile(mine), direct.out.substr(direct.out.find('\n') + 1));
  EXPECT_NE(harness::readFile(mine + ".env").find("\nLESS=-R\n"), std::string::npos);
  EXPECT_FALSE(harness::exists(theirs));

  // No pager: asked for none, following, a machine format, an empty or cat pager, one not found,
  // or no terminal. The view writes to the terminal itself then.
  const Outcome ended = harness::runTool("chronicle-view", {"--version"});
  const std::string gone = std::to_string(ended.pid);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> environment;
  };
  const std::string stand = pager + " '" + dir.file("never") + "'";
  const Case cases[] = {
      {{"--no-pager", dir.path()}, {"PAGER=" + stand}},
      {{"-f", "--pid=" + gone, dir.path()}, {"PAGER=" + stand}},
      {{"-o", "json", dir.path()}, {"PAGER=" + stand}},
      {{"-o", "cri", dir.path()}, {"CHRONICLE_VIEW_PAGER=" + stand}},
      {{dir.path()}, {"CHRONICLE_VIEW_PAGER=", "PAGER=" + stand}},
      {{dir.path()}, {"CHRONICLE_VIEW_PAGER=  ", "PAGER=" + stand}},
      {{dir.path()}, {"-CHRONICLE_VIEW_PAGER", "PAGER=cat"}},
      {{dir.path()}, {"-CHRONICLE_VIEW_PAGER", "PAGER=no-such-pager -R"}},
      {{dir.path()}, {"-CHRONICLE_VIEW_PAGER", "PAGER=" + dir.file("no-such-pager")}},
      {{dir.path()}, {"-CHRONICLE_VIEW_PAGER", "-PAGER", "PATH=" + dir.path()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.environment));
    Outcome shown = atTerminal(c.args, c.environment);
    EXPECT_TRUE(shown.exited(0)) << shown.out;
    EXPECT_NE(shown.out.find("got it"), std::string::npos) << shown.out;
    EXPECT_FALSE(harness::exists(dir.file("never")));
  }
  // Nor when the view reads lines typed at the terminal, whose keys the pager would take.
  Outcome typed = atTerminal({"-t", "none", "-"}, {"PAGER=" + stand}, "2026/12/16 09:30:00.000000001 typed\n\x04");
  EXPECT_TRUE(typed.exited(0)) << typed.out;
  EXPECT_NE(typed.out.find("\ntyped\n"), std::string::npos) << typed.out;
  EXPECT_FALSE(harness::exists(dir.file("never")));
  Outcome piped = harness::run([&] {
    harness::Run how({kView, dir.path()});
    how.environment = std::vector<std::string>{"PAGER=" + stand, "PATH=/usr/bin:/bin"};
    return how;
  }());
  EXPECT_EQ(piped.out, view({dir.path()}).out);
  EXPECT_FALSE(harness::exists(dir.file("never")));
}

TEST(ChronicleViewRead, APagerThatQuitsEndsTheViewQuietly) {
  TempDir dir;
  // More than a pipe holds, so that the view is still writing when the pager quits.
  std::string record;
  for (int i = 0; i < 20000; ++i) record += "2026/12/16 09:30:00.000000001 line " + std::to_string(i) + " of many\n";
  harness::writeFile(dir.file("big"), record);
  const std::string early = dir.file("early");
  Outcome o = atTerminal({"--color=never", dir.file("big")}, {"CHRONICLE_VIEW_PAGER=head -c 10 > '" + early + "'"});
  // Python gives a death by a signal as 256 minus its number.
  EXPECT_TRUE(o.exited(256 - SIGPIPE)) << o.status;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(harness::readFile(early), record.substr(0, 10));
}

TEST(ChronicleViewRead, NoPathAtATerminalIsAUsageError) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-t", "none"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Outcome o = atTerminal(args);
    EXPECT_TRUE(o.exited(2)) << o.status;
    EXPECT_EQ(o.out, "chronicle-view: no PATH, and standard input is a terminal: give a job's directory or "
                     "stamped files, or - to read stamped lines from standard input\n" + kTryHelp);
  }
  // From a pipe, standard input is read as before.
  Outcome piped = view({"-t", "none"}, "2026/12/16 09:30:00.000000001 typed\n");
  EXPECT_TRUE(piped.exited(0));
  EXPECT_EQ(piped.out, "typed\n");
}

TEST(ChronicleViewRead, CriLinesFieldByField) {
  TempDir dir;
  recordBuild(dir);
  harness::writeFile(dir.file("other"), "2026/12/16 09:30:00.000000001 from elsewhere\n");
  Outcome cri = view({"--output=cri", dir.path(), dir.file("other")});
  Outcome iso = view({"-t", "iso", "--no-mark", dir.path(), dir.file("other")});
  ASSERT_TRUE(cri.exited(0)) << cri.err;
  std::vector<std::string> got = lines(cri.out);
  std::vector<std::string> want = lines(iso.out);
  std::vector<std::string> marks = lines(view({"-t", "none", "--mark", dir.path(), dir.file("other")}).out);
  // The other file's line, the job's start line, its eight lines and its end line.
  ASSERT_EQ(got.size(), 11u);
  ASSERT_EQ(want.size(), got.size());
  const std::regex field("([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{9}Z) (stdout|stderr) F (.*)");
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(got[i]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got[i], m, field));
    EXPECT_EQ(m[1].str() + " " + m[3].str(), want[i]);
    EXPECT_EQ(m[2], marks[i].rfind("E: ", 0) == 0 ? "stderr" : "stdout");
  }
  EXPECT_EQ(got[0], "2026-12-16T09:30:00.000000001Z stdout F from elsewhere");
  // job.status lines are "stdout".
  EXPECT_EQ(harness::maskStatus(got[1].substr(31)), "stdout F " + kBuildStart);
  EXPECT_EQ(harness::maskStatus(got[10].substr(31)), "stdout F " + kBuildEnd);
}

TEST(ChronicleViewRead, OtlpParsedByAJsonParser) {
  TempDir dir;
  recordBuild(dir);
  harness::writeFile(dir.file("odd"), "2026/12/16 09:30:00.000000001 bad \xff utf-8 \"q\"\n");
  // Python's json checks each LogsData line against the OTLP JSON shape, field by field.
  Outcome o = shell("chronicle-view --output=otlp '" + dir.file("odd") + "' '" + dir.path() +
                    "' | '" + harness::python3() + "' '" + harness::helperScript("otlp_records.py") + "'");
  ASSERT_TRUE(o.exited(0)) << o.err;
  std::vector<std::string> got = lines(o.out);
  ASSERT_EQ(got.size(), 12u) << o.out;
  EXPECT_EQ(got[0], "2026/12/16 09:30:00.000000001 log.file.path " + dir.file("odd") + " bad \xef\xbf\xbd utf-8 \"q\"");
  EXPECT_EQ(got[11], "11 records");
  // The same stamps and texts as the text view; job.status lines have no stream, and its end
  // line gives the job's exit code.
  std::vector<std::string> text = lines(view({"--mark", dir.path()}).out);
  ASSERT_EQ(text.size(), 10u);
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string mark = text[i].substr(30, 1);
    const std::string attributes = mark == "O"   ? " log.iostream stdout"
                                   : mark == "E" ? " log.iostream stderr"
                                   : i == 0      ? ""
                                                 : " process.exit.code 0";
    EXPECT_EQ(got[i + 1], text[i].substr(0, 29) + attributes + " " + text[i].substr(33));
  }
  EXPECT_EQ(harness::maskStatus(got[1].substr(30)), kBuildStart);
  EXPECT_EQ(harness::maskStatus(got[10].substr(30)), "process.exit.code 0 " + kBuildEnd);
}

TEST(ChronicleViewRead, OtlpTimesAreTheStampsInNanoseconds) {
  // Stamps that share a second and stamps of a new second; the epoch's first second, whose
  // nanoseconds have no leading zeros; a stamp before the epoch or past what 64 bits of
  // nanoseconds hold has the unknown time 0, its stamp in an attribute, and a warning says so.
  // The batch starts with a text that needs escapes.
  TempDir dir;
  harness::writeFile(dir.file("job.stdout"),
                     "1969/12/31 23:59:59.999999999 say \"hi\" \\ there\n"
                     "1970/01/01 00:00:00.000000005 b\n"
                     "1970/01/01 00:00:01.000000005 c\n"
                     "2026/12/16 09:30:00.000000001 d\n"
                     "2026/12/16 09:30:00.100000002 e\n"
                     "2026/12/16 09:30:01.000000000 f\n"
                     "2554/07/21 23:34:32.999999999 g\n"
                     "2554/07/21 23:34:33.000000000 h\n"
                     "2554/07/21 23:34:33.709551616 h2\n"
                     "9999/12/31 23:59:59.999999999 i\n");
  harness::writeFile(dir.file("job.stderr"), "");
  Outcome o = shell("chronicle-view --output=otlp '" + dir.path() +
                    "' | python3 -c 'import json, sys\n"
                    "for r in json.loads(sys.stdin.read())[\"resourceLogs\"][0][\"scopeLogs\"][0][\"logRecords\"]:\n"
                    "    a = {x[\"key\"]: x[\"value\"][\"stringValue\"] for x in r[\"attributes\"]}\n"
                    "    print(r[\"timeUnixNano\"], r[\"body\"][\"stringValue\"], a.get(\"chronicle.stamp\", \"-\"))'");
  ASSERT_TRUE(o.exited(0)) << o.err;
  EXPECT_EQ(lines(o.out), (std::vector<std::string>{"0 say \"hi\" \\ there 1969/12/31 23:59:59.999999999",
                                                    "5 b -", "1000000005 c -",
                                                    "1797413400000000001 d -", "1797413400100000002 e -",
                                                    "1797413401000000000 f -", "18446744072999999999 g -",
                                                    "18446744073000000000 h -", "0 h2 2554/07/21 23:34:33.709551616",
                                                    "0 i 9999/12/31 23:59:59.999999999"}));
  EXPECT_EQ(o.err, "chronicle-view: warning: 3 stamps before 1970 or after 2554 have no OTLP time (timeUnixNano 0, "
                   "unknown): the stamp as recorded is in the attribute chronicle.stamp\n");
}

TEST(ChronicleViewRead, OtlpBatchesWhileFollowingEndWithin100Ms) {
  TempDir dir;
  // A job writing a line every 30 ms: each LogsData line holds the records of about 100 ms and
  // is written about 100 ms after its first record (the bench holds the figure; the helper checks
  // the order of events, and a bound loose enough for a loaded machine).
  Outcome o = harness::run(harness::Run(
      {harness::python3(), harness::helperScript("otlp_follow_batches.py"), dir.path(), kView}));
  EXPECT_TRUE(o.exited(0)) << o.out << o.err;
  EXPECT_EQ(o.out, "ok\n");
}

std::string stampAgo(int seconds) {
  const time_t t = ::time(nullptr) - seconds;
  tm parts{};
  ::gmtime_r(&t, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S.000000000", &parts);
  return text;
}

TEST(ChronicleViewRead, TimeFormsAbsoluteAndRelative) {
  TempDir dir;
  harness::writeFile(dir.file("job.stdout"),
                     "2026/12/16 09:30:00.000000000 start\n2026/12/16 09:31:00.000000000 a minute in\n"
                     "2026/12/16 09:31:30.500000000 ninety and a half\n2026/12/16 12:00:00.000000000 later\n");
  harness::writeFile(dir.file("recent"), stampAgo(7200) + " two hours ago\n" + stampAgo(60) + " a minute ago\n");
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  };
  const Case cases[] = {
      {{"--since=+90s", dir.path()}, "ninety and a half\nlater\n"},
      {{"--since=+1m", "--until=+1m30.6s", dir.path()}, "a minute in\nninety and a half\n"},
      {{"--until=+1.5m", dir.path()}, "start\na minute in\n"},
      {{"--since=+2h30m", dir.path()}, "later\n"},
      {{"--since=2026-12-16T09:31:00", "--until=2026-12-16 12:00:00", dir.path()}, "a minute in\nninety and a half\n"},
      {{"--since=2026-12-16 10:31:00+01:00", "--until", "2026/12/16 09:31:30.5", dir.path()}, "a minute in\n"},
      {{"--since=-1h", dir.file("recent")}, "a minute ago\n"},
      {{"--since=-3h", "--until=-1h", dir.file("recent")}, "two hours ago\n"},
      {{"--since=-1d", dir.file("recent")}, "two hours ago\na minute ago\n"},
      {{"--since=-90s", dir.file("recent")}, "a minute ago\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "-tnone");
    Outcome o = view(args);
    EXPECT_TRUE(o.exited(0)) << o.err;
    EXPECT_EQ(o.out, c.shown);
  }
  // From standard input the first line sets "+DURATION" as it passes.
  Outcome piped = view({"-tnone", "--since=+90s"}, harness::readFile(dir.file("job.stdout")));
  EXPECT_EQ(piped.out, "ninety and a half\nlater\n");
}

/// chronicle-view with TZ set to `zone`.
Outcome viewInZone(const std::string& zone, std::vector<std::string> args) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).substr(0, 3) != "TZ=") environment.emplace_back(*e);
  }
  environment.push_back("TZ=" + zone);
  args.insert(args.begin(), kView);
  harness::Run how(args);
  how.environment = environment;
  return harness::run(how);
}

TEST(ChronicleViewRead, TimesShownAreTakenBackAndTimesWithoutOffsetAreInTheZoneShown) {
  TempDir dir;
  harness::writeFile(dir.file("job.stdout"),
                     "2026/12/16 09:30:00.000000000 start\n2026/12/16 09:31:00.250000000 a minute in\n"
                     "2026/12/16 23:30:00.000000000 late\n");
  // Berlin's rules and a zone half an hour off, written out so that no zone file is read.
  for (const std::string zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "<+0530>-5:30", "UTC0"}) {
    // What each --time shows of the second line, given back as --since and --until.
    for (const std::string format : {"utc", "local", "iso"}) {
      SCOPED_TRACE(::testing::Message() << "TZ=" << zone << " -t " << format);
      const std::vector<std::string> shown = lines(viewInZone(zone, {"-t", format, dir.path()}).out);
      ASSERT_EQ(shown.size(), 3u);
      const std::string time = shown[1].substr(0, shown[1].find(" a minute in"));
      Outcome since = viewInZone(zone, {"-t", format, "--since=" + time, dir.path()});
      EXPECT_TRUE(since.exited(0)) << since.err;
      EXPECT_EQ(since.out, lastLines(viewInZone(zone, {"-t", format, dir.path()}).out, 2));
      Outcome until = viewInZone(zone, {"-t", format, "--until", time, dir.path()});
      EXPECT_EQ(until.out, shown[0] + "\n");
    }
  }
  struct Case {
    std::string zone;
    std::vector<std::string> args;
    std::string shown;
  };
  const std::string berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
  const Case cases[] = {
      // Without an offset: local with -t local, UTC otherwise.
      {berlin, {"-t", "local", "--since=2026/12/16 10:31"}, "a minute in\nlate\n"},
      {berlin, {"-t", "local", "--since=2026-12-16T10:31:00"}, "a minute in\nlate\n"},
      {berlin, {"--since=2026/12/16 10:31"}, "late\n"},
      {berlin, {"-t", "none", "--since=2026/12/16 10:31"}, "late\n"},
      {berlin, {"-t", "local", "--since=2026/12/16 10:31 +0000"}, "late\n"},
      // A date alone is its midnight in the same zone.
      {berlin, {"-t", "local", "--since=2026/12/17"}, "late\n"},
      {berlin, {"--since=2026/12/17"}, ""},
      {"<+0530>-5:30", {"-t", "local", "--until=2026-12-16"}, ""},
      {"<+0530>-5:30", {"-t", "local", "--until=2026-12-17"}, "start\na minute in\n"},
      // The order of -t and --since does not matter.
      {berlin, {"--since=2026/12/16 10:31", "-t", "local"}, "a minute in\nlate\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("TZ=" + c.zone + " " + ::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.push_back(dir.path());
    std::vector<std::string> shown;
    for (const std::string& line : lines(viewInZone(c.zone, args).out)) {
      shown.push_back(line.substr(line.find_first_not_of("0123456789/-:.+ TZ")));
    }
    std::string text;
    for (const std::string& line : shown) text += line + "\n";
    EXPECT_EQ(text, c.shown);
  }
}

TEST(ChronicleViewRead, UsageErrors) {
  TempDir dir;
  harness::writeFile(dir.file("job.stdout"), "2026/12/16 09:30:00.000000000 x\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--since=2026/12/17", "--until=2026/12/16", dir.path()}, "--until is before --since"},
      {{"--since=+2m", "--until=+1m", dir.path()}, "--until is before --since"},
      {{"--pid=1", dir.path()}, "--pid needs --follow"},
      {{"--stream=out", dir.file("job.stdout")}, "--stream needs a directory PATH"},
      {{"-e", "(", dir.path()}, "invalid pattern '(': missing closing parenthesis at offset 1"},
      {{"--color=sometimes", dir.path()}, "invalid colour choice: 'sometimes'"},
      {{"-o", "xml", dir.path()}, "invalid output format: 'xml'"},
      {{"-B", "10001", dir.path()}, "invalid context length: '10001' (at most 10000 lines before a match)"},
      {{"-C", "-1", dir.path()}, "invalid context length: '-1'"},
      {{"-n", "ten", dir.path()}, "invalid number of lines: 'ten'"},
      {{"--since=-10", dir.path()}, "invalid time: '-10'" + kTimeForms},
      {{"--until=+1x", dir.path()}, "invalid time: '+1x'" + kTimeForms},
      {{"--since=10 parsecs ago", dir.path()}, "invalid time: '10 parsecs ago'" + kTimeForms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome o = view(c.args);
    EXPECT_TRUE(o.exited(2)) << o.status;
    EXPECT_EQ(o.err, "chronicle-view: " + c.err + "\n" + kTryHelp);
    EXPECT_EQ(o.out, "");
  }
  Outcome piped = view({"-n", "10001", "-"}, "");
  EXPECT_TRUE(piped.exited(2));
  EXPECT_EQ(piped.err, "chronicle-view: -n past 10000 lines needs regular files, not a pipe\n" + kTryHelp);
}

}  // namespace
