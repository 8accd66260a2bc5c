#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "viewer/input/record_reader.h"
#include "viewer/output/output_buffer.h"
#include "viewer/output/printer.h"
#include "viewer/output/time_column.h"

namespace viewer {

/// The text form of output: [TIME " "][MARK ": "]TEXT LF.
///
/// In colour, the time is dim, the mark of job.stderr red and the mark of each other input in a
/// colour of its own (job.stdout's is left plain, job.status's dim), and matched text bold red;
/// a job.status line is dim, its end line red when the job failed; every colour is
/// reset right after what it colours. For a terminal, each control byte of the text other than
/// TAB is escaped as log lines escape it ("\r", "\x1b"), except the job's own colour sequences
/// (ESC "[" parameters "m"), which pass, and the sequences that only erase or move within the
/// line (ESC "[K" and the others of viewer/sgr.h), which are dropped; a sequence split between
/// two pieces of a line's text is read whole. A line that carried a colour ends with a reset, so
/// that its colour never reaches the next line.
class LinePrinter final : public Printer {
 public:
  LinePrinter(OutputBuffer& out, const PrinterSettings& settings)
      : out_(out),
        time_(settings.time),
        showTime_(settings.time != TimeFormat::kNone),
        marks_(settings.marks),
        color_(settings.color),
        terminal_(settings.terminal),
        plain_(!settings.color && !settings.terminal) {}

  void begin(const LineHead& head, const LineOrigin& origin) override;
  void text(std::string_view bytes) override {
    if (statusColourDue_ && !bytes.empty()) colourStatus(bytes);
    if (terminal_) {
      if (!carried_.empty()) bytes = finishCarried(bytes);
      escaped(bytes);
    } else {
      out_.append(bytes);
    }
  }
  void match(std::string_view bytes) override;
  void heldText(std::string_view text) override {
    if (statusColourDue_ && !text.empty()) colourStatus(text);
  }
  void lastText(std::string_view bytes) override {
    if (plain_ && bytes.size() < OutputBuffer::kCapacity) {
      char* const start = out_.room(bytes.size() + 1);
      out_.commit(static_cast<size_t>(putLastText(bytes, start) - start));
      return;
    }
    text(bytes);
    end();
  }
  /// `begin` and `lastText` in one: a plain line that fits the buffer takes one reservation.
  [[gnu::always_inline]] void line(const LineHead& head, const LineOrigin& origin, std::string_view bytes) override {
    const size_t most = headRoom(origin) + bytes.size() + 1;
    if (!plain_ || most > OutputBuffer::kCapacity) {
      begin(head, origin);
      lastText(bytes);
      return;
    }
    char* const start = out_.room(most);
    out_.commit(static_cast<size_t>(putLastText(bytes, putHead(head, origin, start)) - start));
  }
  void end() override;
  void separator() override;

 private:
  /// The most that putHead writes.
  size_t headRoom(const LineOrigin& origin) const {
    return TimeColumn::kLongest + 1 + (marks_ ? origin.mark.size() + 2 : 0);
  }
  /// Writes at `at` the plain start of a line, its time and blank and its mark, and gives the end
  /// of what it wrote.
  [[gnu::always_inline]] char* putHead(const LineHead& head, const LineOrigin& origin, char* at) {
    if (showTime_) {
      at += time_.format(head, at);
      *at++ = ' ';
    }
    if (marks_) {
      // A directory's marks ("O", "E") without a loop.
      if (origin.mark.size() == 1) {
        *at++ = origin.mark[0];
      } else {
        at = std::copy(origin.mark.begin(), origin.mark.end(), at);
      }
      *at++ = ':';
      *at++ = ' ';
    }
    return at;
  }
  /// Writes at `at` the plain text of a line and its end, and gives the end of what it wrote.
  [[gnu::always_inline]] static char* putLastText(std::string_view bytes, char* at) {
    // An empty text at the input's end has no bytes to point at.
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    at += bytes.size();
    *at++ = '\n';
    return at;
  }
  /// Writes `bytes` with the control bytes a terminal would act on escaped; an unfinished
  /// sequence at their end is carried to the next piece.
  void escaped(std::string_view bytes);
  /// Writes `run`, a text without sequences or TAB, its controls escaped.
  void escapedRun(std::string_view run);
  /// Finishes the sequence carried from the piece before with the first of `bytes`, and gives
  /// what is left of them.
  std::string_view finishCarried(std::string_view bytes);
  /// Writes the carried bytes escaped: no sequence came of them.
  void escapeCarried();
  /// Starts the colour of a job.status line's text, which its first bytes decide: dim, and red
  /// for the end line of a job that failed.
  void colourStatus(std::string_view first);

  OutputBuffer& out_;
  TimeColumn time_;
  bool showTime_;
  bool marks_;
  bool color_;
  bool terminal_;
  bool plain_;
  bool sgrSeen_ = false;  // the current line passed a colour sequence of its own
  std::string carried_;   // the start of a sequence at the end of the last piece
  bool statusColourDue_ = false;  // in colour, a job.status line whose text has not begun
  bool statusColoured_ = false;   // its text is coloured, to be reset at its end
  std::string_view statusColour_;  // that colour, taken up again after a match
};

}  // namespace viewer
