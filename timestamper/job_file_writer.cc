/*
 * Relays pieces to an FdWriter and, after a failure, keeps the file's lines whole. failed notes
 * two things from the failed piece: whether a LF must go first, and whether the rest of a cut line
 * must be dropped. write acts on both flags before passing on the next piece, and only the first
 * failure is logged.
 */
#include "timestamper/job_file_writer.h"

#include "process/log_line.h"

namespace timestamper {

process::WriteResult JobFileWriter::write(std::string_view data) {
  if (skipToLineEnd_) {
    const size_t lineEnd = data.find('\n');
    // No LF yet, so the whole piece continues the cut line and is dropped.
    if (lineEnd == std::string_view::npos) return {};
    data.remove_prefix(lineEnd + 1);
    skipToLineEnd_ = false;
    if (data.empty()) return {};
  }
  if (closeLine_) {
    process::WriteResult closed = file_.write("\n");
    if (closed.err) {
      failed(*closed.err, data);
      return {0, closed.err};
    }
    closeLine_ = false;
    lineOpen_ = false;
  }
  process::WriteResult result = file_.write(data);
  // lineOpen_ follows the last byte the file took. A write of "S two\n" cut after "S tw" leaves it
  // true.
  if (result.count > 0) lineOpen_ = data[result.count - 1] != '\n';
  if (result.err) failed(*result.err, data);
  return result;
}

void JobFileWriter::failed(const process::Error& err, std::string_view data) {
  closeLine_ = lineOpen_;
  skipToLineEnd_ = !data.empty() && data.back() != '\n';
  if (reported_) return;
  reported_ = true;
  // The writer's error reads "write PATH: system text"; the report wants the system's text.
  const std::string prefix = "write " + path_ + ": ";
  std::string_view cause = err.text;
  if (cause.starts_with(prefix)) cause.remove_prefix(prefix.size());
  process::logLine(process::formatMessage("Unable to write to %s: %s; pieces that do not fit are dropped",
                                          {path_, cause}));
}

}  // namespace timestamper
