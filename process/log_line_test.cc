/*
 * Captures what logLine and logFixedLine write to standard error through a pipe. Each must give
 * one line: a date and time prefix, then the message with its controls escaped.
 */
#include "process/log_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace process {
namespace {

/// What `write` puts on standard error.
std::string capturedStandardError(const std::function<void()>& write) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  // Nothing is read until write returns, so everything it writes must fit in the pipe's buffer.
  write();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fds[1]);
  // Standard error is restored and fds[1] closed first, so the write end has no holder left and
  // read stops at end of file instead of blocking.
  std::string out;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  return out;
}

TEST(LogLine, IsAlwaysOneLine) {
  const std::regex prefix("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ");
  const std::pair<std::string, std::string> cases[] = {
      {"Unable to decrypt variable X\n\x1b[2JForged", "Unable to decrypt variable X\\n\\x1b[2JForged\n"},
      {"ends with its own line feed\n", "ends with its own line feed\n"},  // not doubled
      {"two at the end\n\n", "two at the end\\n\n"},
      {"C1: \x9b" "2J \xc2\x9b" "2J \xc2\x85", "C1: \\x9b2J \\xc2\\x9b2J \\xc2\\x85\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    const std::string line = capturedStandardError([&] { logLine(c.first); });
    EXPECT_TRUE(std::regex_search(line, prefix)) << line;
    // Offset 20 skips the 19 characters of "YYYY/MM/DD HH:MM:SS" and the blank after them.
    EXPECT_EQ(line.substr(20), c.second);
  }
  const std::string fixed = capturedStandardError([] { logFixedLine("Unable to allocate memory: out of memory"); });
  EXPECT_TRUE(std::regex_search(fixed, prefix)) << fixed;
  EXPECT_EQ(fixed.substr(20), "Unable to allocate memory: out of memory\n");
}

}  // namespace
}  // namespace process
