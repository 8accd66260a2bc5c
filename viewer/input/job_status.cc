/*
 * Reads a job status line: text starting "started " is a start line and any other is the end line,
 * which is failed unless it starts "exited 0 ". The exit code comes from the number after "exited
 * " or "killed by signal ".
 */
#include "viewer/input/job_status.h"

#include <charconv>

namespace viewer {
namespace {

/// The decimal number at the start of `text` that a blank, a parenthesis or the end follows.
std::optional<int> leadingNumber(std::string_view text) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end == text.data() || n < 0) return std::nullopt;
  // The number must end the text or be followed by a blank or a comma, so "11 (SIGSEGV)" gives 11
  // but "9x" gives nothing.
  if (end != text.data() + text.size() && *end != ' ' && *end != ',') return std::nullopt;
  return n;
}

}  // namespace

StatusLine readStatusLine(std::string_view text) {
  StatusLine line;
  if (text.starts_with("started ")) return line;
  line.end = true;
  line.failed = !text.starts_with("exited 0 ");
  constexpr std::string_view kExited = "exited ";
  constexpr std::string_view kKilled = "killed by signal ";
  if (text.starts_with(kExited)) {
    line.exitCode = leadingNumber(text.substr(kExited.size()));
  } else if (text.starts_with(kKilled)) {
    // Signal 9 gives 137; a signal of 128 or more gives no code.
    if (std::optional<int> signal = leadingNumber(text.substr(kKilled.size())); signal && *signal < 128) {
      line.exitCode = 128 + *signal;
    }
  }
  return line;
}

}  // namespace viewer
