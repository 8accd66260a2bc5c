#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process/writer.h"
#include "viewer/follow_waiter.h"
#include "viewer/inputs.h"
#include "viewer/line_view.h"
#include "viewer/options.h"
#include "viewer/output_buffer.h"
#include "viewer/printer.h"
#include "viewer/time_window.h"

namespace viewer {

/// Exit statuses of the tool.
inline constexpr int kStatusDamaged = 1;  ///< some line had no valid stamp
inline constexpr int kStatusTrouble = 2;  ///< an input could not be read, or a usage error

/// How the merged lines are chosen and written.
struct ShowSettings {
  PrinterSettings printer;
  ViewSettings view;
  TimeWindow window{std::nullopt, std::nullopt};
  bool countOnly = false;  ///< write nothing: count the lines that would be shown
  uint64_t skip = 0;       ///< the first lines that would be shown are not
  std::vector<std::optional<Instant>> starts;  ///< see LineView::countFrom
  uint64_t countLines = 0;
};

/// Merges the lines of open inputs by stamp and writes them.
///
/// Each input's lines keep their own order; of the inputs' current lines the earliest stamp goes
/// first, and of equal stamps the input named first. When following, a line waits until every
/// other input either shows a later stamp or has been quiet for kQuietTime past the line's stamp
/// (or past its arrival, for a stamp ahead of the clock).
class Merger {
 public:
  static constexpr std::chrono::milliseconds kQuietTime{200};

  Merger(std::vector<std::unique_ptr<Input>>& inputs, const Options& options, ShowSettings show,
         process::Writer& out, process::Writer& err);

  /// Shows every line and gives the exit status: 0, kStatusDamaged, or kStatusTrouble after an
  /// error line on `err`.
  int run();
  /// What chose the lines shown, for its counts.
  const LineView& view() const { return view_; }

 private:
  struct Slot {
    Input* input;
    size_t order;  // the input's place on the command line: the first wins a tie
    ReadStatus status = ReadStatus::kMore;
    Instant deadline;  // when following: the latest moment the current line waits until
    LineOrigin origin;
  };
  /// The text of a slot's current line, for the view.
  class SlotFeed final : public TextFeed {
   public:
    SlotFeed(Merger& merger, Slot& slot) : merger_(merger), slot_(slot) {}
    std::optional<int> next(TextPiece& piece, bool& ended) override { return merger_.nextPiece(slot_, piece, ended); }

   private:
    Merger& merger_;
    Slot& slot_;
  };

  int merge();
  int follow();
  /// Reads the slot's next line head; an error or strict damage ends the run with a status.
  std::optional<int> advance(Slot& slot);
  /// Shows (or, outside the time window, skips) the slot's current line.
  std::optional<int> show(Slot& slot);
  std::optional<int> nextPiece(Slot& slot, TextPiece& piece, bool& ended);
  /// Starts a followed file over when it was emptied for a new run, as `tail -f` does.
  std::optional<int> restartIfEmptied(Slot& slot);
  /// The earliest current line, if any input has one.
  Slot* earliest() { return ready_.empty() ? nullptr : ready_.front(); }
  /// Whether `a`'s current line goes before `b`'s.
  static bool before(const Slot* a, const Slot* b);
  /// Puts the slot among those with a current line, after `advance` gave it one.
  void addReady(Slot* slot);
  /// Puts the earliest slot back in its place after its line changed, or takes it out.
  void updateEarliest();
  bool final(const Slot& slot) const;
  /// Waits for more of the inputs (and for the watched process), up to `timeout`.
  std::optional<int> waitForMore(std::optional<std::chrono::milliseconds> timeout);
  int trouble(const std::string& name, const process::Error& error);
  void report(const std::string& line);

  std::vector<Slot> slots_;
  /// The slots with a current line (status kReady) as a binary heap, the earliest first, so that
  /// the earliest of many inputs is found in logarithmic time.
  std::vector<Slot*> ready_;
  const Options& options_;
  OutputBuffer out_;
  process::Writer& err_;
  std::unique_ptr<Printer> printer_;
  LineView view_;
  TimeWindow window_;
  std::optional<FollowWaiter> waiter_;
  bool damaged_ = false;
};

}  // namespace viewer
