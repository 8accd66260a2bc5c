#include "viewer/cmd/chronicle-view/run_view.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "process/tool_info.h"
#include "process/unique_fd.h"
#include "viewer/diff/diff_run.h"
#include "viewer/input/tail.h"
#include "viewer/follow_loop.h"
#include "viewer/inputs.h"
#include "viewer/make_printer.h"
#include "viewer/merger.h"
#include "viewer/message.h"
#include "viewer/options.h"
#include "viewer/output/html/page.h"
#include "viewer/pager.h"
#include "viewer/placement.h"

namespace viewer {
namespace {

/// A writer that drops what it is given, for a pass that only counts.
class Discard final : public process::Writer {
 public:
  process::WriteResult write(std::string_view data) override { return {data.size(), std::nullopt}; }
};

/// A failure that stops the view: said, and the status of trouble.
int trouble(process::Writer& err, const process::Error& error) {
  (void)err.write(messageLine(error.text));
  return kStatusTrouble;
}

int usageError(process::Writer& err, const std::string& text) {
  (void)err.write(messageLine(text) + "Try 'chronicle-view --help' for more information.\n");
  return kStatusTrouble;
}

/// Whether some PATH is a directory (one that cannot be examined is left to the opening).
bool someDirectory(const Options& options) {
  for (const std::string& path : options.paths) {
    struct stat st {};
    if (path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  }
  return false;
}

/// `status`, or kStatusTrouble when some job file was `refused`: a file left unread is trouble,
/// as an input that cannot be opened, once the rest is shown.
int troubleIfAny(const std::vector<std::string>& refused, int status) {
  return refused.empty() ? status : std::max(status, kStatusTrouble);
}

/// Whether standard input is a PATH and a terminal: lines typed there, which a pager would
/// fight for the keys.
bool readsTerminal(const Options& options) {
  for (const std::string& path : options.paths) {
    if (path == "-") return ::isatty(STDIN_FILENO) == 1;
  }
  return false;
}

/// When standard output is a pipe smaller than this, it is raised to it: the merged view then
/// goes out in fewer writes, and its reader wakes less often.
constexpr int kOutputPipeSize = 1 << 20;

/// Raises the pipe `fd` to kOutputPipeSize, as far as the system lets this user: a pipe that
/// stays smaller (past /proc/sys/fs/pipe-max-size for an unprivileged user, or out of the
/// user's pipe budget) is only slower, so a refusal is no error.
void widenOutputPipe(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int size = ::fcntl(fd, F_GETPIPE_SZ);
  if (size < 0 || size >= kOutputPipeSize) return;
  (void)::fcntl(fd, F_SETPIPE_SZ, kOutputPipeSize);
}

bool noColorSet() {
  const char* value = ::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

/// What every pass over the inputs starts from.
struct Plan {
  const Options& options;
  const Patterns& patterns;  ///< compiled once; each pass matches with state of its own
  PrinterSettings printer;
  std::vector<std::unique_ptr<Input>>& inputs;
  std::optional<Instant> firstLine;

  /// A pass's settings; the error is having no memory for its patterns' match state.
  process::Result<ShowSettings> settings() const {
    ShowSettings show;
    process::Result<Patterns> fresh = patterns.fresh();
    if (!fresh.ok()) return fresh.error();
    show.view.patterns = std::move(fresh.value());
    show.view.invert = options.invert;
    show.view.before = options.before;
    show.view.after = options.after;
    show.view.separators = options.contextGiven;
    // The page shows the text as a terminal would, and marks the matches.
    const bool page = printer.format == OutputFormat::kHtml;
    show.view.terminal = printer.terminal || page;
    show.view.highlight = printer.color || page;
    show.window = TimeWindow(options.since, options.until);
    if (firstLine) show.window.setFirstLine(*firstLine);
    return show;
  }
};

/// Runs `merger`, following its inputs when the options say so.
int runMerger(Merger& merger, const Options& options) {
  std::optional<FollowLoop> follow;
  if (options.follow) follow.emplace(merger, options);
  return merger.run();
}

/// Readies a showing pass: its settings and, for a page written in passes, the printer and
/// buffer that outlive it (left empty: the pass writes through a printer of its own).
using Adjust = std::function<void(ShowSettings&, std::optional<MergeOutput>&)>;

/// A showing pass readied by `adjust`: its lines go to `shared`, or to `out` through a printer of
/// its own, of the plan's format; followed when the options say so.
int showPass(const Plan& plan, const Options& options, ShowSettings show, const Adjust& adjust,
             process::Writer& out, process::Writer& err) {
  std::optional<MergeOutput> shared;
  adjust(show, shared);
  if (shared) {
    Merger merger(plan.inputs, options, std::move(show), *shared, err);
    return runMerger(merger, options);
  }
  OutputBuffer buffer(out);
  const MadePrinter made = makePrinter(printerSettingsFor(plan.printer, options, plan.inputs), buffer);
  Merger merger(plan.inputs, options, std::move(show), made.output(buffer), err);
  return runMerger(merger, options);
}

/// The first stamp of a directory's job files, those that --stream leaves out too: the record's
/// first line is the same whichever streams are shown.
std::optional<Instant> firstStampOfDirectory(const std::string& path) {
  std::optional<Instant> first;
  for (const char* file : {"job.stdout", "job.stderr", "job.status"}) {
    const std::string name = path + "/" + file;
    process::UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::optional<Instant> t = firstStamp(fd.get());
    if (t && (!first || *t < *first)) first = t;
  }
  return first;
}

/// The earliest first stamp of the inputs, when all are regular files; else the view takes the
/// first line it merges.
std::optional<Instant> firstLineOf(const Options& options, const std::vector<std::unique_ptr<Input>>& inputs) {
  std::optional<Instant> first;
  for (const auto& input : inputs) {
    if (!input->regularFile) return std::nullopt;
    std::optional<Instant> t = options.streamGiven && input->stream != StreamKind::kOther
                                   ? firstStampOfDirectory(options.paths[input->group])
                                   : firstStamp(input->fd);
    if (t && (!first || *t < *first)) first = t;
  }
  return first;
}

/// For the inputs not read from their start, the latest stamp of the lines before it: that of
/// the last stamped line before, or, without one, of the line at the start.
std::vector<std::optional<Instant>> startsOf(const std::vector<std::unique_ptr<Input>>& inputs,
                                             const std::vector<uint64_t>& offsets, const Placement& placement) {
  std::vector<std::optional<Instant>> starts(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (offsets[i] == 0) continue;
    if (const std::optional<LineHead>& before = placement.stampBefore(i)) {
      starts[i] = before->instant;
      continue;
    }
    starts[i] = stampAt(inputs[i]->fd, offsets[i]);
    // A line without a stamp there: nothing before the end is certain.
    if (!starts[i]) starts[i] = Instant{INT64_MAX, 0};
  }
  return starts;
}

/// The last `wanted` lines where they are found only far back (a rare pattern): one pass over
/// the whole record counts what is shown and remembers where the last lines start; then those
/// lines alone are read again and shown, with the settings `adjust` readies.
int showLastOfWhole(const Plan& plan, uint64_t wanted, const Adjust& adjust,
                    Placement& placement, process::Writer& out, process::Writer& err) {
  const Options& options = plan.options;
  if (process::MaybeError e = placement.place(plan.inputs, std::vector<uint64_t>(plan.inputs.size(), 0))) {
    (void)err.write(messageLine(e->text));
    return kStatusTrouble;
  }
  Discard nowhere;
  OutputBuffer dropped(nowhere);
  process::Result<ShowSettings> made = plan.settings();
  if (!made.ok()) return trouble(err, made.error());
  ShowSettings counting = std::move(made.value());
  counting.remember = static_cast<size_t>(wanted);
  // This pass reads every line: its warnings are the view's.
  Merger counter(plan.inputs, options, std::move(counting), {.buffer = &dropped}, err);
  const int counted = counter.run();
  if (counted >= kStatusTrouble) return counted;
  std::vector<std::vector<LinesSource::Line>> lines(plan.inputs.size());
  for (const LineView::ShownLine& line : counter.view().lastShown()) {
    LinesSource::Line& taken = lines[line.input].emplace_back();
    taken.offset = line.offset;
    if (line.damaged) taken.stamp.emplace(line.stamp, sizeof line.stamp);
  }
  placement.placeLines(plan.inputs, std::move(lines));
  made = plan.settings();
  if (!made.ok()) return trouble(err, made.error());
  const int shown = showPass(plan, options, std::move(made.value()), adjust, out, err);
  return shown == 0 ? counted : shown;
}

/// Whether the last `wanted` lines may be found with one pass over the whole record: not when
/// following (the files are read on from their ends), nor with context (a line shown depends on
/// the lines around it), nor for more lines than are held.
bool wholePassFits(const Options& options, uint64_t wanted) {
  return !options.follow && !options.contextGiven && wanted <= kMostHeldLines;
}

/// -n N on regular files: each file is read from where its last lines start, as few as give N
/// lines shown; a first pass counts what would be shown from there, the second skips all but
/// the last N. When the window would grow past half the record, one pass over the whole of it
/// is the cheaper way (showLastOfWhole). `adjust` readies the showing pass's settings;
/// `placement` keeps the inputs' sources for as long as their readers read them.
int runLast(const Plan& plan, uint64_t wanted, const Adjust& adjust,
            Placement& placement, process::Writer& out, process::Writer& err) {
  const Options& options = plan.options;
  std::vector<uint64_t> sizes;
  for (const auto& input : plan.inputs) {
    struct stat st {};
    if (::fstat(input->fd, &st) != 0) {
      (void)err.write(messageLine(input->name + ": cannot examine it"));
      return kStatusTrouble;
    }
    sizes.push_back(static_cast<uint64_t>(st.st_size));
  }
  std::vector<uint64_t> offsets(plan.inputs.size());
  auto placeLast = [&](uint64_t lines) -> std::optional<int> {
    for (size_t i = 0; i < plan.inputs.size(); ++i) {
      process::Result<uint64_t> start = lastLinesStart(plan.inputs[i]->fd, sizes[i], lines);
      if (!start.ok()) {
        (void)err.write(messageLine(plan.inputs[i]->name + ": " + start.error().text));
        return kStatusTrouble;
      }
      offsets[i] = start.value();
    }
    if (process::MaybeError e = placement.place(plan.inputs, offsets)) {
      (void)err.write(messageLine(e->text));
      return kStatusTrouble;
    }
    return std::nullopt;
  };
  uint64_t skip = 0;
  uint64_t window = wanted;
  if (wanted > 0) {
    Options counting = options;
    counting.follow = false;
    counting.pid.reset();
    // Of the lines read from where the inputs' last lines start, the first may lack lines that
    // other inputs have before their starts, and the first `after` lines after those the
    // context of lines before: only the lines past both are certain.
    for (;; window = window > UINT64_MAX / 4 ? UINT64_MAX : window * 4) {
      if (std::optional<int> status = placeLast(window)) return *status;
      Discard nowhere;
      OutputBuffer dropped(nowhere);
      process::Result<ShowSettings> made = plan.settings();
      if (!made.ok()) return trouble(err, made.error());
      ShowSettings show = std::move(made.value());
      show.starts = startsOf(plan.inputs, offsets, placement);
      show.countLines = options.after;
      Merger counter(plan.inputs, counting, std::move(show), {.buffer = &dropped}, nowhere);
      (void)counter.run();
      bool whole = true;
      uint64_t read = 0;
      uint64_t total = 0;
      for (size_t i = 0; i < offsets.size(); ++i) {
        whole = whole && offsets[i] == 0;
        read += sizes[i] - offsets[i];
        total += sizes[i];
      }
      if (whole || counter.view().shownFrom() >= wanted) {
        skip = counter.view().shown() > wanted ? counter.view().shown() - wanted : 0;
        break;
      }
      // A window four times as long would read more than half of the record.
      if (wholePassFits(options, wanted) && read > total / 8) {
        return showLastOfWhole(plan, wanted, adjust, placement, out, err);
      }
    }
  }
  if (wanted == 0 && !options.follow) return 0;
  // The window that was counted, read again to show.
  if (std::optional<int> status = placeLast(window)) return *status;
  process::Result<ShowSettings> made = plan.settings();
  if (!made.ok()) return trouble(err, made.error());
  ShowSettings show = std::move(made.value());
  show.skip = skip;
  return showPass(plan, options, std::move(show), adjust, out, err);
}

int runTail(const Plan& plan, process::Writer& out, process::Writer& err) {
  Placement placement;
  return runLast(plan, *plan.options.lines, [](ShowSettings&, std::optional<MergeOutput>&) {}, placement, out, err);
}

/// A printer that keeps the instant of the first line it is given.
class FirstInstant final : public Printer {
 public:
  void begin(const LineHead& head, const LineOrigin&) override {
    if (!seen) instant = head.instant;
    seen = true;
  }
  void text(std::string_view) override {}
  void end() override {}
  Instant instant;
  bool seen = false;
};

/// The page of regular files, in passes: one counts the header's and the timeline's figures,
/// so that the header is written first; one writes the first lines; past the page's limit, the
/// last lines are read from the end of the files, as -n reads them.
int runPage(const Plan& plan, process::Writer& out, process::Writer& err) {
  const Options& options = plan.options;
  Placement placement;
  // Each pass reads the inputs from their start, or their last lines for -n.
  auto pass = [&](const Adjust& adjust, std::optional<uint64_t> last,
                  process::Writer& errors) -> int {
    if (last) return runLast(plan, *last, adjust, placement, out, errors);
    if (process::MaybeError e = placement.place(plan.inputs, std::vector<uint64_t>(plan.inputs.size()))) {
      (void)errors.write(messageLine(e->text));
      return kStatusTrouble;
    }
    process::Result<ShowSettings> made = plan.settings();
    if (!made.ok()) return trouble(errors, made.error());
    return showPass(plan, options, std::move(made.value()), adjust, out, errors);
  };
  Discard nowhere;
  OutputBuffer dropped(nowhere);
  FigureCounter counter(plan.inputs.size());
  counter.figures().remember(HtmlPage::kRowLimit / 2);
  const int counted = pass(
      [&](ShowSettings& show, std::optional<MergeOutput>& shared) {
        shared = MergeOutput{.printer = &counter, .buffer = &dropped};
        // The counter looks at no text: lines go to it whole, unless a pattern matches in the
        // text as a terminal shows it.
        show.view.highlight = false;
        if (options.patterns.empty()) show.view.terminal = false;
      },
      options.lines, err);
  if (counted >= kStatusTrouble) return counted;
  OutputBuffer buffer(out);
  HtmlPage page(buffer, printerSettingsFor(plan.printer, options, plan.inputs), &counter.figures());
  if (process::MaybeError e = page.failure()) {
    (void)err.write(messageLine("output: " + e->text));
    return kStatusTrouble;
  }
  auto onPage = [&](uint64_t stopAfter) {
    return [&page, &buffer, stopAfter](ShowSettings& show, std::optional<MergeOutput>& shared) {
      shared = MergeOutput{.printer = &page, .buffer = &buffer};
      show.stopAfter = stopAfter;
      show.damageTold = true;
    };
  };
  const uint64_t half = HtmlPage::kRowLimit / 2;
  if (page.cut()) {
    // Where the tail starts, for the timeline's mark of the cut.
    FirstInstant first;
    (void)pass(
        [&](ShowSettings& show, std::optional<MergeOutput>& shared) {
          shared = MergeOutput{.printer = &first, .buffer = &dropped};
          show.stopAfter = 1;
          show.damageTold = true;
        },
        half, nowhere);
    page.setCutSpan(counter.figures().rememberedInstant(), first.instant);
  }
  int status = pass(onPage(page.cut() ? half : UINT64_MAX), options.lines, err);
  if (status >= kStatusTrouble) return status;
  if (page.cut()) {
    page.leaveOut();
    status = std::max(status, pass(onPage(UINT64_MAX), half, err));
    if (status >= kStatusTrouble) return status;
  }
  page.close();
  if (process::MaybeError e = buffer.flush()) {
    (void)err.write(messageLine("standard output: " + e->text));
    return kStatusTrouble;
  }
  if (!page.warning().empty()) (void)err.write(messageLine("warning: " + page.warning()));
  return std::max(status, counted);
}

/// Every line, or for -n on a pipe the last lines, held as they pass: a pipe cannot be read
/// from its end.
int runAll(const Plan& plan, process::Writer& out, process::Writer& err) {
  process::Result<ShowSettings> made = plan.settings();
  if (!made.ok()) return trouble(err, made.error());
  ShowSettings show = std::move(made.value());
  if (plan.options.lines) show.view.holdLast = static_cast<size_t>(*plan.options.lines);
  return showPass(plan, plan.options, std::move(show), [](ShowSettings&, std::optional<MergeOutput>&) {}, out, err);
}

/// The pager for the view at a terminal, or none: none is found, or it cannot start (said in
/// a warning, and the view goes to the terminal itself).
std::unique_ptr<Pager> startPager(process::Writer& err) {
  std::optional<std::string> command = pagerCommand();
  if (!command) return nullptr;
  process::Result<std::unique_ptr<Pager>> pager = Pager::start(*command);
  if (!pager.ok()) {
    (void)err.write(messageLine("warning: pager: " + pager.error().text));
    return nullptr;
  }
  return std::move(pager.value());
}

/// The view of runView, and its status: an exit status, or kStatusOutputGone.
int view(int argc, char** argv, process::Writer& out, process::Writer& err) {
  process::Result<Options> parsed = parseOptions(argc, argv, Instant::now());
  if (!parsed.ok()) return usageError(err, parsed.error().text);
  const Options& options = parsed.value();
  if (options.noPathGiven && ::isatty(STDIN_FILENO) == 1) {
    // Lines typed at a terminal are seldom what was meant: waiting for them would say nothing.
    return usageError(err, "no PATH, and standard input is a terminal: give a job's directory or stamped files, "
                           "or - to read stamped lines from standard input");
  }
  if (options.streamGiven && !someDirectory(options)) return usageError(err, "--stream needs a directory PATH");
  const process::Result<Patterns> patterns = Patterns::compile(options.patterns, options.ignoreCase);
  if (!patterns.ok()) return usageError(err, patterns.error().text);
  if (options.compare.diff || options.compare.time) return diff::runDiff(options, patterns.value(), out, err);
  // Every input is opened before anything is shown, so that a bad PATH stops the tool cleanly.
  std::vector<std::string> refused;
  process::Result<std::vector<std::unique_ptr<Input>>> inputs = openInputs(options, refused);
  for (const std::string& refusal : refused) (void)err.write(messageLine("warning: " + refusal));
  if (!inputs.ok()) {
    (void)err.write(messageLine(inputs.error().text));
    return kStatusTrouble;
  }
  const bool terminal = out.fd() >= 0 && ::isatty(out.fd()) == 1;
  if (!terminal) widenOutputPipe(out.fd());
  Plan plan{options, patterns.value(), {}, inputs.value(), std::nullopt};
  plan.printer.format = options.output;
  plan.printer.time = options.time;
  const bool text = options.output == OutputFormat::kText;
  plan.printer.color = text && (options.color == ColorChoice::kAlways ||
                                (options.color == ColorChoice::kAuto && terminal && !noColorSet()));
  plan.printer.terminal = text && terminal && !options.raw;
  if (options.since || options.until) plan.firstLine = firstLineOf(options, plan.inputs);
  bool regular = true;
  for (const auto& input : plan.inputs) regular = regular && input->regularFile;
  // A page of files is written in passes; of a pipe, or followed, in one.
  if (options.output == OutputFormat::kHtml && regular && !options.follow && !options.strict) {
    return troubleIfAny(refused, runPage(plan, out, err));
  }
  if (options.lines && !regular && *options.lines > kMostHeldLines) {
    return usageError(err, "-n past " + std::to_string(kMostHeldLines) + " lines needs regular files, not a pipe");
  }
  // At a terminal the text view goes through a pager, still rendered for the terminal: colour
  // and the terminal's rendering were settled above, on standard output itself.
  std::unique_ptr<Pager> pager;
  if (terminal && text && !options.follow && !options.noPager && !readsTerminal(options)) pager = startPager(err);
  process::Writer& shown = pager ? pager->writer() : out;
  const int status = options.lines && regular ? runTail(plan, shown, err) : runAll(plan, shown, err);
  if (pager) pager->finish();
  return troubleIfAny(refused, status);
}

}  // namespace

std::optional<process::ExitCode> answerInfoRequest(int argc, char** argv) {
  // A copy of the vector, which getopt reorders: the view parses the command line as it was.
  std::vector<char*> copy(argv, argv + argc + 1);
  process::Result<Options> parsed = parseOptions(argc, copy.data(), Instant::now());
  if (!parsed.ok() || (!parsed.value().help && !parsed.value().version)) return std::nullopt;
  const std::string text = parsed.value().help ? usageText() : process::versionText({"chronicle-view", "", ""});
  process::MaybeError err = process::standardOutput().write(text).err;
  // A failed answer says so by its status alone.
  if (err && !err->brokenPipe) return process::ExitCode{kStatusTrouble, std::nullopt};
  return process::ExitCode{0, std::move(err)};
}

process::ExitCode runView(int argc, char** argv, process::Writer& out, process::Writer& err) {
  const int status = view(argc, argv, out, err);
  if (status == kStatusOutputGone) return {0, process::Error::outputGone("the view's reader has gone")};
  return {status, std::nullopt};
}

}  // namespace viewer
