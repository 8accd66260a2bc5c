#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "process/writer.h"
#include "viewer/input/follow_waiter.h"
#include "viewer/input/lateness.h"
#include "viewer/inputs.h"
#include "viewer/options.h"
#include "viewer/output/output_buffer.h"
#include "viewer/output/printer.h"
#include "viewer/select/line_view.h"
#include "viewer/select/time_window.h"

namespace viewer {

/// Exit statuses of the tool.
inline constexpr int kStatusDamaged = 1;  ///< some line had no valid stamp
inline constexpr int kStatusTrouble = 2;  ///< an input could not be read, or a usage error
/// Not an exit status: the view's reader has gone (a broken pipe), nothing is reported, and the
/// tool ends by SIGPIPE (see runView). Above the others, so that it outweighs them.
inline constexpr int kStatusOutputGone = 141;

/// How the merged lines are chosen and written.
struct ShowSettings {
  PrinterSettings printer;
  ViewSettings view;
  TimeWindow window{std::nullopt, std::nullopt};
  bool countOnly = false;  ///< write nothing: count the lines that would be shown
  uint64_t skip = 0;       ///< the first lines that would be shown are not
  std::vector<std::optional<Instant>> starts;  ///< see LineView::countFrom
  uint64_t countLines = 0;
  size_t remember = 0;  ///< how many of the last lines shown are remembered (see LineView)
  /// A printer and its buffer that outlive the run, in place of those made for it: a page
  /// written in several passes. The run neither flushes the buffer nor tells the printer's
  /// warning; it still calls the printer's `finish`.
  Printer* sharedPrinter = nullptr;
  OutputBuffer* sharedOut = nullptr;
  /// The run ends once this many lines were shown (past those skipped).
  uint64_t stopAfter = UINT64_MAX;
  /// A line without a stamp was told of already, by an earlier pass.
  bool damageTold = false;
  /// When set, makes the printer in place of the one `printer.format` names.
  std::function<std::unique_ptr<Printer>(OutputBuffer&)> makePrinter;
};

/// The printer settings of a run over `inputs`: what the page is of, the inputs' origins.
PrinterSettings printerSettingsFor(PrinterSettings settings, const Options& options,
                                   const std::vector<std::unique_ptr<Input>>& inputs);

/// Merges the lines of open inputs by stamp and writes them.
///
/// Each input's lines keep their own order; of the inputs' current lines the earliest stamp goes
/// first, and of equal stamps the input named first. When following, a line is shown as soon as
/// its place is certain: once every other input either shows a later stamp (now or in its last
/// line), or has been quiet past the line's stamp (or its arrival, for a stamp ahead of the
/// clock) for as long as that input's lines have lately been written after their stamps: twice
/// the recent lateness (see Lateness), plus kMargin, within kLeastWait and kMostWait, and
/// kUnknownWait while no line has yet been seen to arrive. A file's lateness runs to its time of
/// last change, one grain of the coarse clock that keeps it on: the writer's own delay. At the
/// end of the wait the file is read again anyway, so how late this reader woke does not matter.
/// A followed directory ends once its job.status has its end line and its files are read to
/// their ends.
class Merger {
 public:
  static constexpr std::chrono::nanoseconds kMargin = std::chrono::microseconds(500);
  static constexpr std::chrono::nanoseconds kLeastWait = std::chrono::microseconds(500);
  static constexpr std::chrono::nanoseconds kMostWait = std::chrono::seconds(1);
  static constexpr std::chrono::nanoseconds kUnknownWait = std::chrono::milliseconds(200);

  Merger(std::vector<std::unique_ptr<Input>>& inputs, const Options& options, ShowSettings show,
         process::Writer& out, process::Writer& err);

  /// Shows every line and gives the exit status: 0, kStatusDamaged, or kStatusTrouble after an
  /// error line on `err`; kStatusOutputGone, with nothing said, when the output's reader has gone.
  int run();
  /// What chose the lines shown, for its counts.
  const LineView& view() const { return view_; }

 private:
  struct Slot {
    Input* input = nullptr;
    size_t order = 0;  // the input's place on the command line: the first wins a tie
    ReadStatus status = ReadStatus::kMore;
    // When following:
    Instant base;                 // the current line's stamp, or its arrival when that is earlier
    std::optional<Instant> last;  // the stamp of the last line read
    bool caughtUp = false;        // the input was read to its end once: later lines are live
    bool retiring = false;        // its file was replaced: read to its end before the new one
    Lateness lateness;            // of its live lines
    LineOrigin origin;
    bool jobEnded = false;        // its directory's job.status has its end line: nothing is to come
  };
  /// The text of a slot's current line, for the view.
  class SlotFeed final : public TextFeed {
   public:
    SlotFeed(Merger& merger, Slot& slot) : merger_(merger), slot_(slot) {}
    Flow next(TextPiece& piece, bool& ended) override { return merger_.nextPiece(slot_, piece, ended); }

   private:
    Merger& merger_;
    Slot& slot_;
  };

  int merge();
  /// The merge, lines shown whole given to `printer`: the view's printer as the type it has (null
  /// when nothing is shown).
  template <class P>
  int mergeShowing(P* printer);
  int follow();
  /// Reads the slot's next line head; an error or strict damage ends the run with a status.
  Flow advance(Slot& slot);
  /// Shows (or, outside the time window, skips) the slot's current line.
  Flow show(Slot& slot);
  Flow nextPiece(Slot& slot, TextPiece& piece, bool& ended);
  /// Before a followed input is read for more: opens a job file that has come, and starts a file
  /// over when a new run emptied or replaced it, as `tail -F` does.
  Flow refresh(Slot& slot);
  /// After the slot's input opened a file: watches it for growth.
  Flow watchOpened(Slot& slot);
  /// Whether the slot's file was replaced (another file under its name): then it is retiring.
  Flow noticeReplacement(Slot& slot);
  /// Once a replaced file has been read to its end: goes on with the file found in its place.
  Flow takeReplacement(Slot& slot);
  /// Whether some replaced file has been read to its end, so its replacement is due now.
  bool replacementDue() const;
  /// When following: the moment until which the slot's current line waits for the other inputs;
  /// nothing when its place is certain.
  std::optional<Instant> dueTime(const Slot& slot, Instant at) const;
  /// How long a line waits for `other` to show an earlier one.
  int64_t waitFor(const Slot& other, Instant at) const;
  /// A slot with a current line, and that line's place in the merge as two words that compare
  /// as they stand: the stamp's second (offset to be unsigned), then its nanoseconds and the
  /// input's order.
  struct Ready {
    uint64_t second;
    uint64_t rest;
    Slot* slot;

    Ready(const Instant& instant, size_t order, Slot* s)
        : second(static_cast<uint64_t>(instant.seconds) + (uint64_t{1} << 63)),
          rest((static_cast<uint64_t>(instant.nanos) << 32) | order),
          slot(s) {}
    bool operator<(const Ready& other) const {
      return second < other.second || (second == other.second && rest < other.rest);
    }
  };

  /// The earliest current line, if any input has one.
  Slot* earliest() { return ready_.empty() ? nullptr : ready_.front().slot; }
  /// Puts the slot among those with a current line, after `advance` gave it one.
  void addReady(Slot* slot);
  /// Puts the earliest slot back in its place after its line changed (to one stamped `instant`),
  /// or takes it out when it has none.
  void updateEarliest(const Instant& instant);
  /// updateEarliest for an earliest slot that has a current line still.
  [[gnu::always_inline]] inline void stillEarliest(const Instant& instant);
  /// Puts `entry` at the top of the heap and then down, each step to the earlier child.
  void siftDown(const Ready& entry);
  /// Whether the slot's source holds all of its input now, so that the source's end is the
  /// input's end: always unless following.
  bool sourceComplete(const Slot& slot) const { return !options_.follow || sourceCompleteWhenFollowing(slot); }
  bool sourceCompleteWhenFollowing(const Slot& slot) const;
  /// Makes the waiter and watches with it the inputs, their directories and the process.
  Flow startWatching();
  /// Reads on in every input that had no more for now, opening again those replaced or emptied.
  Flow readMore();
  /// Shows the lines whose turn has come, in order; `timeout` is how long the next one must wait
  /// for the other inputs (none: no line waits).
  Flow showDue(std::optional<std::chrono::nanoseconds>& timeout);
  /// Whether every input has ended.
  bool allEnded() const;
  /// When following: after a status slot read a line, whether it is the job's end line, which
  /// task-chronicle writes once both streams are complete; if so the slots of its directory
  /// are read to their ends and end.
  void noteJobEnd(const Slot& slot);
  /// Whether a slot whose job has ended still has bytes to read without waiting.
  bool endedJobToRead() const;
  /// Waits for more of the inputs (and for the watched process), up to `timeout`.
  Flow waitForMore(std::optional<std::chrono::nanoseconds> timeout);
  int trouble(const std::string& name, const process::Error& error);
  void report(const std::string& line);
  /// Warns of the patterns that gave no answer on the slot's line `line`, once per pattern and
  /// input; the run then ends with kStatusTrouble.
  void reportUndecided(const Slot& slot, uint64_t line);

  std::vector<Slot> slots_;
  /// The slots with a current line (status kReady) as a binary heap, the earliest first, so that
  /// the earliest of many inputs is found in logarithmic time.
  std::vector<Ready> ready_;
  const Options& options_;
  std::optional<OutputBuffer> ownOut_;
  OutputBuffer& out_;
  process::Writer& err_;
  std::unique_ptr<Printer> ownPrinter_;
  Printer* printer_;
  uint64_t stopAfter_;
  bool damageTold_;
  LineView view_;
  TimeWindow window_;
  std::optional<FollowWaiter> waiter_;
  Lateness lateness_;  // of every input's live lines, for an input that has shown none yet
  bool damaged_ = false;
  std::set<std::pair<size_t, size_t>> undecided_;  // (pattern, input) warned of
};

}  // namespace viewer
