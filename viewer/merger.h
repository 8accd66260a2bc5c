#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process/writer.h"
#include "viewer/follow_waiter.h"
#include "viewer/html_page.h"
#include "viewer/inputs.h"
#include "viewer/line_printer.h"
#include "viewer/options.h"
#include "viewer/output_buffer.h"

namespace viewer {

/// Exit statuses of the tool.
inline constexpr int kStatusDamaged = 1;  ///< some line had no valid stamp
inline constexpr int kStatusTrouble = 2;  ///< an input could not be read, or a usage error

/// Merges the lines of open inputs by stamp and writes them.
///
/// Each input's lines keep their own order; of the inputs' current lines the earliest stamp goes
/// first, and of equal stamps the input named first. When following, a line waits until every
/// other input either shows a later stamp or has been quiet for kQuietTime past the line's stamp
/// (or past its arrival, for a stamp ahead of the clock).
class Merger {
 public:
  static constexpr std::chrono::milliseconds kQuietTime{200};

  Merger(std::vector<std::unique_ptr<Input>>& inputs, const Options& options, process::Writer& out,
         process::Writer& err);

  /// Shows every line and gives the exit status: 0, kStatusDamaged, or kStatusTrouble after an
  /// error line on `err`.
  int run();

 private:
  struct Slot {
    Input* input;
    ReadStatus status = ReadStatus::kMore;
    Instant deadline;  // when following: the latest moment the current line waits until
  };

  int merge();
  int follow();
  /// Reads the slot's next line head; an error or strict damage ends the run with a status.
  std::optional<int> advance(Slot& slot);
  /// Shows (or, outside the time window, skips) the slot's current line.
  std::optional<int> show(Slot& slot);
  /// Starts a followed file over when it was emptied for a new run, as `tail -f` does.
  std::optional<int> restartIfEmptied(Slot& slot);
  /// The earliest current line, if any input has one.
  Slot* earliest();
  bool final(const Slot& slot) const;
  /// Waits for more of the inputs (and for the watched process), up to `timeout`.
  std::optional<int> waitForMore(std::optional<std::chrono::milliseconds> timeout);
  int trouble(const std::string& name, const process::Error& error);
  /// Ends the page, and warns when it could not hold every line.
  void finishPage();
  void report(const std::string& line);

  std::vector<Slot> slots_;
  const Options& options_;
  OutputBuffer out_;
  process::Writer& err_;
  LinePrinter printer_;
  std::optional<HtmlPage> page_;  // with --output=html, in place of printer_
  std::optional<FollowWaiter> waiter_;
  bool damaged_ = false;
};

}  // namespace viewer
