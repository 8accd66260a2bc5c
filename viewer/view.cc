#include "viewer/view.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "process/stamp.h"
#include "process/tool_info.h"
#include "viewer/diff/diff_run.h"
#include "viewer/inputs.h"
#include "viewer/merger.h"
#include "viewer/message.h"
#include "viewer/options.h"
#include "viewer/tail.h"

namespace viewer {
namespace {

/// A writer that drops what it is given, for a pass that only counts.
class Discard final : public process::Writer {
 public:
  process::WriteResult write(std::string_view data) override { return {data.size(), std::nullopt}; }
};

int usageError(process::Writer& err, const std::string& text) {
  (void)err.write(messageLine(text) + "Try 'chronicle-view --help' for more information.\n");
  return kStatusTrouble;
}

Instant now() {
  const timespec t = process::realtimeNow();
  return {t.tv_sec, static_cast<int32_t>(t.tv_nsec)};
}

/// Whether some PATH is a directory (one that cannot be examined is left to the opening).
bool someDirectory(const Options& options) {
  for (const std::string& path : options.paths) {
    struct stat st {};
    if (path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  }
  return false;
}

bool noColorSet() {
  const char* value = ::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

/// Everything but the patterns, which each pass compiles for itself.
struct Plan {
  const Options& options;
  PrinterSettings printer;
  std::vector<std::unique_ptr<Input>>& inputs;
  std::optional<Instant> firstLine;

  ShowSettings settings() const {
    ShowSettings show;
    show.printer = printer;
    // The patterns compiled once already, so they compile again.
    process::Result<Patterns> patterns = Patterns::compile(options.patterns, options.ignoreCase);
    if (patterns.ok()) show.view.patterns = std::move(patterns.value());
    show.view.invert = options.invert;
    show.view.before = options.before;
    show.view.after = options.after;
    // The page shows the text as a terminal would, and marks the matches.
    const bool page = printer.format == OutputFormat::kHtml;
    show.view.terminal = printer.terminal || page;
    show.view.highlight = printer.color || page;
    show.window = TimeWindow(options.since, options.until);
    if (firstLine) show.window.setFirstLine(*firstLine);
    return show;
  }
};

/// The earliest first stamp of the inputs, when all are regular files; else the view takes the
/// first line it merges.
std::optional<Instant> firstLineOf(const std::vector<std::unique_ptr<Input>>& inputs) {
  std::optional<Instant> first;
  for (const auto& input : inputs) {
    if (!input->regularFile) return std::nullopt;
    std::optional<Instant> t = firstStamp(input->fd);
    if (t && (!first || *t < *first)) first = t;
  }
  return first;
}

/// The stamps of the lines at `offsets` of the inputs, for those not at their start.
std::vector<std::optional<Instant>> startsOf(const std::vector<std::unique_ptr<Input>>& inputs,
                                             const std::vector<uint64_t>& offsets) {
  std::vector<std::optional<Instant>> starts(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (offsets[i] == 0) continue;
    starts[i] = stampAt(inputs[i]->fd, offsets[i]);
    // A line without a stamp there: nothing before the end is certain.
    if (!starts[i]) starts[i] = Instant{INT64_MAX, 0};
  }
  return starts;
}

/// -n N on regular files: each file is read from where its last lines start, as few as give N
/// lines shown; a first pass counts what would be shown from there, the second skips all but
/// the last N.
int runTail(const Plan& plan, process::Writer& out, process::Writer& err) {
  const Options& options = plan.options;
  const uint64_t wanted = *options.lines;
  std::vector<uint64_t> sizes;
  for (const auto& input : plan.inputs) {
    struct stat st {};
    if (::fstat(input->fd, &st) != 0) {
      (void)err.write(messageLine(input->name + ": cannot examine it"));
      return kStatusTrouble;
    }
    sizes.push_back(static_cast<uint64_t>(st.st_size));
  }
  Placement placement;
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
      ShowSettings show = plan.settings();
      show.countOnly = true;
      show.starts = startsOf(plan.inputs, offsets);
      show.countLines = options.after;
      Merger counter(plan.inputs, counting, std::move(show), nowhere, nowhere);
      (void)counter.run();
      bool whole = true;
      for (uint64_t offset : offsets) whole = whole && offset == 0;
      if (whole || counter.view().shownFrom() >= wanted) {
        skip = counter.view().shown() > wanted ? counter.view().shown() - wanted : 0;
        break;
      }
    }
  }
  if (wanted == 0 && !options.follow) return 0;
  // The window that was counted, read again to show.
  if (std::optional<int> status = placeLast(window)) return *status;
  ShowSettings show = plan.settings();
  show.skip = skip;
  return Merger(plan.inputs, options, std::move(show), out, err).run();
}

}  // namespace

int runView(int argc, char** argv, process::Writer& out, process::Writer& err) {
  process::Result<Options> parsed = parseOptions(argc, argv, now());
  if (!parsed.ok()) return usageError(err, parsed.error().text);
  const Options& options = parsed.value();
  if (options.help || options.version) {
    const std::string text = options.help ? usageText() : process::versionText({"chronicle-view", "", ""});
    return out.write(text).err ? kStatusTrouble : 0;
  }
  if (options.streamGiven && !someDirectory(options)) return usageError(err, "--stream needs a directory PATH");
  if (process::Result<Patterns> patterns = Patterns::compile(options.patterns, options.ignoreCase); !patterns.ok()) {
    return usageError(err, patterns.error().text);
  }
  if (options.compare.diff || options.compare.time) return diff::runDiff(options, out, err);
  // Every input is opened before anything is shown, so that a bad PATH stops the tool cleanly.
  process::Result<std::vector<std::unique_ptr<Input>>> inputs = openInputs(options);
  if (!inputs.ok()) {
    (void)err.write(messageLine(inputs.error().text));
    return kStatusTrouble;
  }
  const bool terminal = out.fd() >= 0 && ::isatty(out.fd()) == 1;
  Plan plan{options, {}, inputs.value(), std::nullopt};
  plan.printer.format = options.output;
  plan.printer.time = options.time;
  const bool text = options.output == OutputFormat::kText;
  plan.printer.color = text && (options.color == ColorChoice::kAlways ||
                                (options.color == ColorChoice::kAuto && terminal && !noColorSet()));
  plan.printer.terminal = text && terminal && !options.raw;
  if (options.since || options.until) plan.firstLine = firstLineOf(plan.inputs);
  bool regular = true;
  for (const auto& input : plan.inputs) regular = regular && input->regularFile;
  if (options.lines && regular) return runTail(plan, out, err);
  if (options.lines && *options.lines > kMostHeldLines) {
    return usageError(err, "-n past " + std::to_string(kMostHeldLines) + " lines needs regular files, not a pipe");
  }
  ShowSettings show = plan.settings();
  // A pipe cannot be read from its end: its last lines are held as they pass.
  if (options.lines) show.view.holdLast = static_cast<size_t>(*options.lines);
  return Merger(plan.inputs, options, std::move(show), out, err).run();
}

}  // namespace viewer
