#include "viewer/output/html/outcome.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "process/stamp.h"
#include "process/system_call.h"
#include "process/unique_fd.h"

namespace viewer {
namespace {

constexpr size_t kMostRead = size_t{64} * 1024;
constexpr std::string_view kStarted = "started ";
constexpr std::string_view kAfter = " after ";

}  // namespace

void JobOutcome::take(std::string_view text) {
  if (text.starts_with(kStarted)) {
    // "started pid PID: COMMAND"
    const size_t colon = text.find(": ");
    command = colon == std::string_view::npos ? std::string() : std::string(text.substr(colon + 2));
    return;
  }
  ended = true;
  succeeded = text.starts_with("exited 0 ");
  const size_t after = text.rfind(kAfter);
  if (after != std::string_view::npos && text.ends_with(" s")) {
    outcome = text.substr(0, after);
    seconds = text.substr(after + kAfter.size(), text.size() - after - kAfter.size() - 2);
  } else {
    outcome = text;
    seconds.clear();
  }
}

std::optional<JobOutcome> readJobOutcome(const std::string& directory) {
  const std::string path = directory + "/job.status";
  // Not blocking on a FIFO put in its place, not following a link: only a regular file is read.
  process::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text(kMostRead, '\0');
  process::Result<size_t> n = process::readSomeAt(fd.get(), text.data(), text.size(), 0);
  if (!n.ok()) return std::nullopt;
  text.resize(n.value());
  JobOutcome job;
  size_t at = 0;
  while (at < text.size()) {
    const size_t lf = text.find('\n', at);
    // A line not ended yet is one being written: it does not count.
    if (lf == std::string::npos) break;
    const std::string_view line(text.data() + at, lf - at);
    if (line.size() > process::kStampLength && line[process::kStampLength] == ' ') {
      job.take(line.substr(process::kStampLength + 1));
    }
    at = lf + 1;
  }
  return job;
}

}  // namespace viewer
