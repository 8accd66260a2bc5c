#include "viewer/options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

namespace viewer {
namespace {

enum LongOnly { kSince = 256, kUntil, kPid, kJson, kOutput, kMark, kNoMark, kStrict, kVersion };

constexpr option kLongOptions[] = {
    {"time", required_argument, nullptr, 't'},   {"since", required_argument, nullptr, kSince},
    {"until", required_argument, nullptr, kUntil}, {"stream", required_argument, nullptr, 's'},
    {"follow", no_argument, nullptr, 'f'},        {"pid", required_argument, nullptr, kPid},
    {"json", no_argument, nullptr, kJson},        {"output", required_argument, nullptr, kOutput},
    {"mark", no_argument, nullptr, kMark},
    {"no-mark", no_argument, nullptr, kNoMark},   {"strict", no_argument, nullptr, kStrict},
    {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

process::Error invalid(std::string_view what, std::string_view value) {
  return process::errorf("invalid %s: '%s'", {what, value});
}

process::MaybeError apply(int option, const char* value, Options& o) {
  const std::string_view argument = value != nullptr ? value : "";
  switch (option) {
    case 't':
      if (std::optional<TimeFormat> format = timeFormatNamed(argument)) {
        o.time = *format;
        return std::nullopt;
      }
      return invalid("time format", argument);
    case kSince:
    case kUntil: {
      std::optional<Instant> t = parseTimeArgument(argument);
      if (!t) return invalid("time", argument);
      (option == kSince ? o.since : o.until) = t;
      return std::nullopt;
    }
    case 's':
      if (argument == "out" || argument == "err") {
        o.stream = argument == "out" ? StreamChoice::kOut : StreamChoice::kErr;
        return std::nullopt;
      }
      return invalid("stream", argument);
    case kPid: {
      pid_t pid = 0;
      auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), pid);
      if (ec != std::errc() || end != argument.data() + argument.size() || pid <= 0) return invalid("PID", argument);
      o.pid = pid;
      return std::nullopt;
    }
    case 'f': o.follow = true; return std::nullopt;
    case kJson: o.json = true; return std::nullopt;
    case kOutput:
      if (argument == "text" || argument == "json" || argument == "html") {
        o.json = argument == "json";
        o.html = argument == "html";
        return std::nullopt;
      }
      return invalid("output format", argument);
    case kMark: o.mark = MarkChoice::kAlways; return std::nullopt;
    case kNoMark: o.mark = MarkChoice::kNever; return std::nullopt;
    case kStrict: o.strict = true; return std::nullopt;
    case 'h': o.help = true; return std::nullopt;
    case kVersion: o.version = true; return std::nullopt;
    default: return process::errorf("unknown option", {});
  }
}

}  // namespace

process::Result<Options> parseOptions(int argc, char** argv) {
  Options o;
  // getopt reports nothing itself: the tool words its own usage errors. Its state starts over,
  // so that a test may parse more than once.
  opterr = 0;
  optind = 0;
  for (;;) {
    const int option = getopt_long(argc, argv, ":t:s:fh", kLongOptions, nullptr);
    if (option == -1) break;
    if (option == '?' || option == ':') {
      const char* given = argv[optind - 1];
      const std::string what = optopt != 0 && std::string_view(given).substr(0, 2) != "--"
                                   ? std::string("-") + static_cast<char>(optopt)
                                   : std::string(given);
      return process::errorf(option == '?' ? "unrecognized option '%s'" : "option '%s' needs an argument",
                             {what});
    }
    if (process::MaybeError err = apply(option, optarg, o)) return *err;
  }
  o.paths.assign(argv + optind, argv + argc);
  if (o.paths.empty()) o.paths.emplace_back("-");
  return o;
}

std::string usageText() {
  return "Usage: chronicle-view [OPTION]... PATH...\n"
         "Show the stamped lines of a job's record (a task-chronicle OUTDIR, or stamped streams)\n"
         "merged in time order, each marked with its stream.\n"
         "\n"
         "A directory stands for its job.stdout and job.stderr; \"-\" is standard input, which is\n"
         "also read when no PATH is given.\n"
         "\n"
         "  -t, --time=FORMAT  utc (the default), local, iso, elapsed, delta or none\n"
         "      --since=TIME   only lines stamped at or after TIME\n"
         "      --until=TIME   only lines stamped before TIME\n"
         "                     (TIME: 2026/12/16 09:30:00[.nnn] or 2026/12/16 in UTC, or\n"
         "                     RFC 3339 such as 2026-12-16T10:30:00+01:00)\n"
         "  -s, --stream=out|err  only job.stdout or job.stderr of a directory\n"
         "  -f, --follow       keep reading as the files grow\n"
         "      --pid=PID      with --follow, end once process PID has ended\n"
         "      --json         one JSON object per line: time, stream, text\n"
         "      --output=FORMAT  text (the default), json (as --json), or html: one\n"
         "                     self-contained HTML page with a timeline and a filter\n"
         "      --mark         mark each line with its stream even for one input\n"
         "      --no-mark      never mark lines\n"
         "      --strict       a line without a valid stamp is an error\n"
         "  -h, --help         show this help and exit\n"
         "      --version      show the version and exit\n"
         "\n"
         "Exit status: 0 if all went well, 1 if some line had no valid stamp, 2 for an\n"
         "unreadable input or a usage error.\n";
}

}  // namespace viewer
