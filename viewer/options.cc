/*
 * Turns the command line into Options with getopt_long. Each option, as it comes, goes to apply,
 * which checks its argument and sets a field. --since and --until are only kept as text, because
 * their zone depends on the final -t wherever it appears. After the loop, readTimes parses those
 * times, checkTogether refuses combinations that each parsed well alone, and the remaining words
 * become paths, with "-" put in when there are none. Every failure is a process::Error worded by
 * the tool, since getopt's own messages are turned off; usageText holds the --help text.
 */
#include "viewer/options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

#include "viewer/select/time_argument.h"

namespace viewer {
namespace {

// Long-only values start at 256, past any char getopt_long returns for a short letter, so one
// switch in apply tells all of them apart.
enum LongOnly { kSince = 256, kUntil, kPid, kJson, kMark, kNoMark, kStrict, kVersion, kColor, kRaw, kNoPager };

/// The options of comparing two runs (--diff), numbered apart from the others.
enum CompareOnly { kDiff = 512, kDiffTime, kStat, kExact, kMask };

// Each entry maps a long name to the value getopt_long returns: the short letter where there is
// one, so --grep and -e reach the same case, and kColor for both spellings of colour. The all-null
// entry ends the table.
constexpr option kLongOptions[] = {
    {"time", required_argument, nullptr, 't'},
    {"since", required_argument, nullptr, kSince},
    {"until", required_argument, nullptr, kUntil},
    {"stream", required_argument, nullptr, 's'},
    {"follow", no_argument, nullptr, 'f'},
    {"pid", required_argument, nullptr, kPid},
    {"json", no_argument, nullptr, kJson},
    {"output", required_argument, nullptr, 'o'},
    {"grep", required_argument, nullptr, 'e'},
    {"ignore-case", no_argument, nullptr, 'i'},
    {"invert-match", no_argument, nullptr, 'v'},
    {"after-context", required_argument, nullptr, 'A'},
    {"before-context", required_argument, nullptr, 'B'},
    {"context", required_argument, nullptr, 'C'},
    {"lines", required_argument, nullptr, 'n'},
    {"color", optional_argument, nullptr, kColor},
    {"colour", optional_argument, nullptr, kColor},
    {"raw", no_argument, nullptr, kRaw},
    {"no-pager", no_argument, nullptr, kNoPager},
    {"mark", no_argument, nullptr, kMark},
    {"no-mark", no_argument, nullptr, kNoMark},
    {"strict", no_argument, nullptr, kStrict},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"diff", no_argument, nullptr, kDiff},
    {"diff-time", no_argument, nullptr, kDiffTime},
    {"stat", no_argument, nullptr, kStat},
    {"exact", no_argument, nullptr, kExact},
    {"mask", required_argument, nullptr, kMask},
    {"unified", required_argument, nullptr, 'U'},
    {nullptr, 0, nullptr, 0},
};

// The common usage error, quoting the argument as given.
process::Error invalid(std::string_view what, std::string_view value) {
  return process::errorf("invalid %s: '%s'", {what, value});
}

/// A count of lines: decimal digits only, at most `most`.
std::optional<uint64_t> count(std::string_view text, uint64_t most) {
  // from_chars takes no sign, blank or prefix for an unsigned type, and the end check refuses
  // trailing text, so "12x" and "" fail, as do values past `most` or past uint64_t
  // (result_out_of_range).
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n > most) return std::nullopt;
  return n;
}

process::MaybeError context(int option, std::string_view argument, Options& o) {
  // -A has no use for a bound, but a number past any record is a slip all the same.
  const uint64_t most = option == 'A' ? uint64_t{1} << 62 : kMostHeldLines;
  std::optional<uint64_t> n = count(argument, most);
  if (!n) {
    // A number that is well formed but only too large gets a message naming the limit: -B 20000
    // reports at most 10000 lines, while -B x gets the plain invalid message; -A never gets the
    // longer form.
    if (option != 'A' && count(argument, UINT64_MAX)) {
      return process::errorf("invalid context length: '%s' (at most %s lines before a match)",
                             {argument, std::to_string(kMostHeldLines)});
    }
    return invalid("context length", argument);
  }
  // As grep takes them: -A and -B win over -C given before or after them.
  if (option == 'A' || (option == 'C' && !o.afterGiven)) o.after = *n;
  if (option == 'B' || (option == 'C' && !o.beforeGiven)) o.before = *n;
  o.afterGiven = o.afterGiven || option == 'A';
  o.beforeGiven = o.beforeGiven || option == 'B';
  o.contextGiven = true;
  return std::nullopt;
}

/// --stream: out, err or status, or several of them parted by commas.
process::MaybeError streamChoice(std::string_view argument, Options& o) {
  // Each comma-parted name adds its bit, and repeats are harmless. An empty name, as in "out," or
  // ",err", or an unknown name refuses the whole argument, and kEveryStream stays the choice.
  unsigned streams = 0;
  for (std::string_view rest = argument;;) {
    const size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    if (name == "out") {
      streams |= kOutStream;
    } else if (name == "err") {
      streams |= kErrStream;
    } else if (name == "status") {
      streams |= kStatusStream;
    } else {
      return invalid("stream", argument);
    }
    // On the last name find gave npos and substr(0, npos) took the whole rest, so the loop ends
    // here.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  o.streams = streams;
  o.streamGiven = true;
  return std::nullopt;
}

/// The TIMEs given, read once every option is known: one without an offset is in the zone of -t.
struct GivenTimes {
  std::optional<std::string> since, until;
};

// The zone follows the final -t: only -t local reads times as local, every other format reads them
// as UTC. parseTime gives nothing for text that fits no form, and the error lists the forms
// accepted.
process::MaybeError readTimes(const GivenTimes& given, Instant now, Options& o) {
  const TimeZoneChoice zone = o.time == TimeFormat::kLocal ? TimeZoneChoice::kLocal : TimeZoneChoice::kUtc;
  // Both times go through one loop as pairs of the given text and the field to fill; a time not
  // given is skipped and its field left empty.
  for (const auto& [text, point] : {std::pair{&given.since, &o.since}, std::pair{&given.until, &o.until}}) {
    if (!*text) continue;
    *point = parseTime(**text, now, zone);
    if (!*point) return process::errorf("invalid time: '%s' (%s)", {**text, kTimeForms});
  }
  return std::nullopt;
}

process::MaybeError apply(int option, const char* value, Options& o, GivenTimes& times) {
  // optarg is null for an option without an argument, and for --color without '='; the empty view
  // stands in, while `value` keeps that difference for kColor.
  const std::string_view argument = value != nullptr ? value : "";
  switch (option) {
    case 't':
      if (std::optional<TimeFormat> format = timeFormatNamed(argument)) {
        o.time = *format;
        return std::nullopt;
      }
      return invalid("time format", argument);
    case kSince:
    // Kept as text and parsed in readTimes once -t is known; when the option is repeated, the last
    // one wins.
    case kUntil: (option == kSince ? times.since : times.until) = std::string(argument); return std::nullopt;
    case 's': return streamChoice(argument, o);
    case kPid: {
      pid_t pid = 0;
      // from_chars on the signed pid_t takes a leading '-', so "-5" parses and is then refused by
      // pid <= 0, as is 0; trailing text and overflow are refused too.
      auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), pid);
      if (ec != std::errc() || end != argument.data() + argument.size() || pid <= 0) return invalid("PID", argument);
      o.pid = pid;
      return std::nullopt;
    }
    case 'o':
      if (std::optional<OutputFormat> format = outputFormatNamed(argument)) {
        o.output = *format;
        return std::nullopt;
      }
      return invalid("output format", argument);
    // Each -e appends one pattern; nothing about the pattern is checked here.
    case 'e': o.patterns.emplace_back(argument); return std::nullopt;
    case 'i': o.ignoreCase = true; return std::nullopt;
    case 'v': o.invert = true; return std::nullopt;
    case 'A':
    case 'B':
    case 'C': return context(option, argument, o);
    case 'n':
      // -n is bounded only by uint64_t; 0 is accepted.
      if (std::optional<uint64_t> n = count(argument, UINT64_MAX)) {
        o.lines = *n;
        return std::nullopt;
      }
      return invalid("number of lines", argument);
    case kColor:
      // A bare --color means always; --color= gives an empty, non-null argument, which matches no
      // choice and is refused.
      if (value == nullptr || argument == "always") {
        o.color = ColorChoice::kAlways;
      } else if (argument == "auto") {
        o.color = ColorChoice::kAuto;
      } else if (argument == "never") {
        o.color = ColorChoice::kNever;
      } else {
        return invalid("colour choice", argument);
      }
      return std::nullopt;
    case kRaw: o.raw = true; return std::nullopt;
    case kNoPager: o.noPager = true; return std::nullopt;
    case 'f': o.follow = true; return std::nullopt;
    // --json and -o set the same field, so of several output options the last one wins.
    case kJson: o.output = OutputFormat::kJson; return std::nullopt;
    case kMark: o.mark = MarkChoice::kAlways; return std::nullopt;
    case kNoMark: o.mark = MarkChoice::kNever; return std::nullopt;
    case kStrict: o.strict = true; return std::nullopt;
    case 'h': o.help = true; return std::nullopt;
    case kVersion: o.version = true; return std::nullopt;
    case kDiff: o.compare.diff = true; return std::nullopt;
    case kDiffTime: o.compare.time = true; return std::nullopt;
    case kStat: o.compare.stat = true; return std::nullopt;
    case kExact: o.compare.exact = true; return std::nullopt;
    case kMask: o.compare.masks.emplace_back(argument); return std::nullopt;
    case 'U':
      // -U is bounded like -B.
      if (std::optional<uint64_t> n = count(argument, kMostHeldLines)) {
        o.compare.context = static_cast<size_t>(*n);
        return std::nullopt;
      }
      return invalid("context length", argument);
    // getopt's '?' and ':' are handled in parseOptions before apply is called, so only a value
    // with no case here lands in default.
    default: return process::errorf("unknown option", {});
  }
}

/// The usage errors of comparing two records.
process::MaybeError checkComparison(const Options& o) {
  // --stat, --exact and --mask only refine a comparison, so without --diff or --diff-time any of
  // them is a usage error.
  const bool comparing = o.compare.diff || o.compare.time;
  if (!comparing) {
    if (o.compare.stat || o.compare.exact || !o.compare.masks.empty()) {
      return process::errorf("--stat, --exact and --mask need --diff or --diff-time", {});
    }
    return std::nullopt;
  }
  if (o.follow) return process::errorf("--follow does not go with --diff or --diff-time", {});
  if (o.lines) return process::errorf("--lines does not go with --diff or --diff-time", {});
  // A comparison writes only text, json or html, so any other -o, such as cri or otlp, is refused.
  if (o.output != OutputFormat::kText && o.output != OutputFormat::kJson && o.output != OutputFormat::kHtml) {
    return process::errorf("--diff writes text, json or html", {});
  }
  return std::nullopt;
}

/// The usage errors of options that each parsed well alone.
process::MaybeError checkTogether(const Options& o) {
  // --pid only ends following, so without --follow it is refused.
  if (o.pid && !o.follow) return process::errorf("--pid needs --follow", {});
  if (process::MaybeError err = checkComparison(o)) return err;
  // The order is checked only when both times are of one kind: two fixed instants compare `at`,
  // two times after the first line compare `offset`. A mixed pair cannot be ordered before the
  // lines are read, so it passes, and equal times pass too.
  if (o.since && o.until && o.since->afterFirstLine == o.until->afterFirstLine) {
    const bool before = o.since->afterFirstLine ? o.until->offset < o.since->offset : o.until->at < o.since->at;
    if (before) return process::errorf("--until is before --since", {});
  }
  return std::nullopt;
}

}  // namespace

process::Result<Options> parseOptions(int argc, char** argv, Instant now) {
  Options o;
  GivenTimes times;
  // getopt reports nothing itself: the tool words its own usage errors. Its state starts over,
  // so that a test may parse more than once.
  opterr = 0;
  optind = 0;
  for (;;) {
    // The leading ':' makes a missing argument come back as ':' rather than '?', so the two errors
    // get their own wording; the short letters and their colons match kLongOptions.
    const int option = getopt_long(argc, argv, ":t:s:fhe:ivA:B:C:n:o:U:", kLongOptions, nullptr);
    if (option == -1) break;
    if (option == '?' || option == ':') {
      // A short option is named by its letter from optopt, as "-x". An unknown long option has
      // optopt 0 and is named by its word. --time without an argument sets optopt to 't', but the
      // "--" check still names the word "--time".
      const char* given = argv[optind - 1];
      const std::string what = optopt != 0 && std::string_view(given).substr(0, 2) != "--"
                                   ? std::string("-") + static_cast<char>(optopt)
                                   : std::string(given);
      return process::errorf(option == '?' ? "unrecognized option '%s'" : "option '%s' needs an argument",
                             {what});
    }
    // The first failing option ends the parse, and the options after it are not looked at.
    if (process::MaybeError err = apply(option, optarg, o, times)) return *err;
  }
  // A bad time is reported before a bad combination, and both only once every option has been
  // applied.
  if (process::MaybeError err = readTimes(times, now, o)) return *err;
  if (process::MaybeError err = checkTogether(o)) return *err;
  // By default GNU getopt_long moves the operands behind optind, so paths and options may be mixed
  // on the command line.
  o.paths.assign(argv + optind, argv + argc);
  if (o.paths.empty()) {
    // No path means standard input, and noPathGiven records that none was asked for.
    o.paths.emplace_back("-");
    o.noPathGiven = true;
  }
  return o;
}

// The -B limit and the exit statuses are written out here as plain words, apart from
// kMostHeldLines and the status constants they describe.
std::string usageText() {
  return "Usage: chronicle-view [OPTION]... PATH...\n"
         "Show the stamped lines of a job's record (a task-chronicle OUTDIR, or stamped streams)\n"
         "merged in time order, each marked with its stream.\n"
         "\n"
         "A directory stands for its job.stdout, job.stderr and job.status; \"-\" is standard input,\n"
         "also read when no PATH is given.\n"
         "\n"
         "Selecting lines:\n"
         "      --since=TIME   only lines stamped at or after TIME\n"
         "      --until=TIME   only lines stamped before TIME\n"
         "                     (TIME: 2026/12/16 09:30[:00.nnn] or 2026/12/16; RFC 3339 such\n"
         "                     as 2026-12-16T10:30:00+01:00, also with a blank for the T; each\n"
         "                     with an offset (+01:00, +0100, Z) or in the zone shown: local\n"
         "                     with -t local, else UTC; 18:02[:05] today; now, today,\n"
         "                     yesterday; DURATION, -DURATION or 'DURATION ago' before now,\n"
         "                     +DURATION after the first line, DURATION as 90s, 10m, 2h30m,\n"
         "                     1d, 500ms, '10 minutes')\n"
         "  -s, --stream=LIST  only these of a directory's job.stdout, job.stderr, job.status:\n"
         "                     out, err, status, or several parted by commas\n"
         "  -e, --grep=PATTERN only lines whose text matches PATTERN (Perl-compatible; repeated:\n"
         "                     any of them)\n"
         "  -i, --ignore-case  PATTERN matches either case\n"
         "  -v, --invert-match only lines that match no PATTERN\n"
         "  -A, --after-context=N   N lines after each line selected\n"
         "  -B, --before-context=N  N lines before each (at most 10000)\n"
         "  -C, --context=N    N lines before and after each\n"
         "  -n, --lines=N      only the last N lines\n"
         "  -f, --follow       keep reading as the files grow\n"
         "      --pid=PID      with --follow, end once process PID has ended\n"
         "\n"
         "Showing lines:\n"
         "  -t, --time=FORMAT  utc (the default), local, iso, elapsed, delta or none\n"
         "  -o, --output=FORMAT  text (the default), json, cri, otlp, or html: one\n"
         "                     self-contained page with a timeline and a filter\n"
         "      --json         one JSON object per line: time, stream, text (--output=json)\n"
         "      --color[=WHEN] colour stamps, marks and matches: auto (the default: at a\n"
         "                     terminal, unless NO_COLOR is set), always or never\n"
         "      --raw          the text as recorded, even at a terminal\n"
         "      --no-pager     at a terminal, never through a pager (without --follow, the\n"
         "                     text view goes through $CHRONICLE_VIEW_PAGER, else $PAGER,\n"
         "                     else less)\n"
         "      --mark         mark each line with its stream even for one input\n"
         "      --no-mark      never mark lines\n"
         "      --strict       a line without a valid stamp is an error\n"
         "\n"
         "Comparing two runs (chronicle-view --diff OLD NEW):\n"
         "      --diff         the two views as a unified diff of marks and texts; what changes\n"
         "                     on every run (times, long numbers, hex, UUIDs, temporary paths,\n"
         "                     durations) is masked; exit 0 if the same, 1 if not, 2 on trouble\n"
         "      --diff-time    where the time went: the aligned spans that changed most\n"
         "      --stat         with --diff, that section after the hunks\n"
         "  -U, --unified=N    N lines of context (3 by default)\n"
         "      --exact        compare the texts as they are, nothing masked\n"
         "      --mask=PATTERN mask the matches of PATTERN too (Perl-compatible; repeatable)\n"
         "\n"
         "  -h, --help         show this help and exit\n"
         "      --version      show the version and exit\n"
         "\n"
         "Exit status: 0 if all went well, 1 if some line had no valid stamp, 2 for an\n"
         "unreadable input or a usage error.\n";
}

}  // namespace viewer
