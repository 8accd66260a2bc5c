// --help and --version as the first argument of each tool; in any other place, or in any other
// spelling, an argument is the program's or the program itself.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/expect_fatal.h"
#include "tests/harness.h"

namespace {

using harness::Outcome;

const char* const kTools[] = {"stream-chronicle", "task-chronicle", "sealed-exec", "seal-value"};

// Runs a tool with only /usr/bin and /bin on PATH, so a mistaken option taken for a program is
// looked up there alone. beforeExec runs in the child once 0, 1 and 2 are in place.
Outcome runTool(const std::string& tool, std::vector<std::string> args, const std::function<void()>& beforeExec = {}) {
  harness::Run how({harness::toolPath(tool)});
  how.argv.insert(how.argv.end(), args.begin(), args.end());
  how.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  how.beforeExec = beforeExec;
  return harness::run(how);
}

TEST(HelpVersion, TheFirstArgumentAsksTheToolItself) {
  for (const char* tool : kTools) {
    SCOPED_TRACE(tool);
    const std::string name = tool;
    Outcome version = runTool(tool, {"--version", "ignored"});
    EXPECT_TRUE(version.exited(0)) << version.status;
    // The whole output must be one line: the name, "(chronicle)" and three dotted numbers, e.g.
    // "seal-value (chronicle) 1.2.3\n".
    EXPECT_TRUE(std::regex_match(version.out, std::regex(name + " \\(chronicle\\) [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
    EXPECT_EQ(version.err, "");

    Outcome help = runTool(tool, {"--help"});
    EXPECT_TRUE(help.exited(0)) << help.status;
    // Compares "Usage: ", the name and one blank: for "sealed-exec" the first 19 bytes.
    EXPECT_EQ(help.out.substr(0, 7 + name.size() + 1), "Usage: " + name + " ");
    EXPECT_TRUE(help.out.ends_with("man " + name + "\n")) << help.out;
    EXPECT_EQ(help.err, "");

    // An answer that cannot be written is a failure like any other.
    Outcome full = runTool(tool, {"--version"}, [] {
      // Standard output becomes /dev/full, so the tool's write of its version fails; 120 marks a
      // failed setup step, not the tool's own exit.
      int fd = ::open("/dev/full", O_WRONLY);
      if (fd < 0 || ::dup2(fd, 1) < 0) std::_Exit(120);
    });
    harness::expectFatal(full, "Error: write /dev/stdout: no space left on device");
  }
}

TEST(HelpVersion, AnyOtherArgumentIsTheProgramsOrTheProgram) {
  const std::string notFound = "\": executable file not found in $PATH";
  // What follows when the program, so named, is not found (tests/first_mistakes_test.cc).
  auto hint = [](const std::string& option) {
    return " (this tool takes no options but --help and --version: \"" + option + "\" was taken for the program)";
  };
  // Neither "--versions" nor "-h" is an exact spelling, so each is taken as the program and exec
  // fails.
  Outcome o = runTool("stream-chronicle", {"--versions"});
  harness::expectFatal(o, "Error: Unable to run --versions: exec: \"--versions" + notFound + hint("--versions"));
  o = runTool("stream-chronicle", {"-h"});
  harness::expectFatal(o, "Error: Unable to run -h: exec: \"-h" + notFound + hint("-h"));
  // After the program, "--help" is that program's argument: printf prints it and the tool relays
  // it with a stamp.
  o = runTool("stream-chronicle", {"printf", "%s\\n", "--help"});
  EXPECT_TRUE(o.exited(0));
  EXPECT_EQ(harness::maskStamps(o.out), "STAMP --help\n");
  harness::TempDir dir;
  // task-chronicle's first argument is its record directory, so "--version" after it is the
  // program; descriptor 3, its PID report, goes to /dev/null.
  o = runTool("task-chronicle", {dir.path(), "--version"}, [] {
    int fd = ::open("/dev/null", O_WRONLY);
    if (fd < 0 || ::dup2(fd, 3) < 0) std::_Exit(120);
  });
  harness::expectFatal(o, "Error: Unable to run --version: exec: \"--version" + notFound + hint("--version"));
  // seal-value runs no program, so an unknown argument is a usage error with status 1; only the
  // message's first 20 characters are compared.
  o = runTool("seal-value", {"--help-me"});
  EXPECT_TRUE(o.exited(1));
  EXPECT_EQ(harness::logMessage(o.err).substr(0, 20), "Unexpected arguments");
}

}  // namespace
