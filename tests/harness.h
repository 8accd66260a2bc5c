#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace harness {

/// Path of a built tool or test helper program ("stream-chronicle", "fdlist", ...).
std::string toolPath(const std::string& name);

/// How to run a program for a test.
struct Run {
  Run() = default;
  explicit Run(std::vector<std::string> command) : argv(std::move(command)) {}

  std::vector<std::string> argv;                     ///< argv[0] is executed, unless `path` is set
  std::string path;                                  ///< the file to execute, when not argv[0]
  std::string input;                                 ///< bytes fed to its standard input
  std::optional<std::vector<std::string>> environment;  ///< null: the test's own
  /// A descriptor the child gets as its descriptor 3, inheritable; -1: descriptor 3 is closed.
  int fd3 = -1;
  /// Runs in the forked child just before exec, after 0, 1 and 2 are in place and every other
  /// descriptor is closed.
  std::function<void()> beforeExec;
  /// Runs in the test's process once the child is forked, given its PID, while the run goes on.
  std::function<void(pid_t)> started;
};

/// What a run left behind.
struct Outcome {
  pid_t pid = -1;
  int status = -1;  ///< raw wait status
  std::string out;
  std::string err;
  double seconds = 0;  ///< from start to reaping

  bool exited(int code) const;
  bool killedBy(int signal) const;
};

/// Runs the program with pipes on 0, 1 and 2, collects both outputs until they close, then reaps.
Outcome run(const Run& how);

/// Runs the built tool `name` with `args`, `input` on its standard input.
Outcome runTool(const std::string& name, std::vector<std::string> args, const std::string& input = "");

/// Runs `script` in sh with the tools' folder first on PATH.
Outcome shell(const std::string& script);

/// The message of `err` when it is exactly one log line (local date and time, a blank, the
/// message, a LF); otherwise `err` itself, so that a comparison shows what came instead.
std::string logMessage(const std::string& err);

/// Replaces each stamp at the start of a relayed line with "STAMP", checking its shape. A line
/// that should carry one but doesn't is left alone, so a comparison shows it.
std::string maskStamps(const std::string& relayed);

/// Removes the stamp and its blank from every line: the child's bytes as written, lines ending in LF.
std::string stripStamps(const std::string& relayed);

/// Replaces what differs from run to run in the job.status lines of a view: the PID of a start
/// line ("started pid PID: ") and the run time of an end line (" after SECONDS s").
std::string maskStatus(const std::string& view);

/// `args` as the start line of job.status writes a command: each argument that is not made only
/// of safe characters single-quoted, a quote inside as '\''. (No control bytes: the tests' own
/// commands have none.)
std::string shellQuoted(const std::vector<std::string>& args);

/// A fresh directory removed again at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// Copies of built programs in a scratch folder that every user can reach, for a test that runs
/// them as another user (nobody): the build tree may lie under a folder only its owner may enter
/// (as one made by `mktemp -d` is). Removed again at the end of the scope.
class ReachableCopies {
 public:
  /// Copies each of `names` (as toolPath names them) into a fresh folder of mode 0755 under
  /// /tmp, each copy mode 0755 and owned by root; a copy that fails fails the test that asked.
  explicit ReachableCopies(const std::vector<std::string>& names);
  ReachableCopies(const ReachableCopies&) = delete;
  ReachableCopies& operator=(const ReachableCopies&) = delete;
  /// The copy of `name`.
  std::string path(const std::string& name) const { return dir_.file(name); }
  const std::string& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
};

/// Processes that keep CPUs busy for the scope, as other work on a loaded machine would. Each
/// ends by itself after two minutes at most, should the scope never end.
class BusyLoops {
 public:
  explicit BusyLoops(int count);
  ~BusyLoops();
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::vector<pid_t> pids_;
};

/// The user nobody and its group, for a test that must not be root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

/// In a forked child (Run::beforeExec): becomes `uid` with the group `gid` and no supplementary
/// groups, root's left behind; a step that fails ends the child with status 122.
void dropTo(uid_t uid, gid_t gid);

/// dropTo(kNobody, kNogroup).
void dropToNobody();

/// Checks `done` every few milliseconds until it holds, for up to `seconds`. When it never does,
/// adds a test failure that says `what` was awaited and returns false, so that a caller can stop
/// there (ASSERT_TRUE(waitUntil(...))). For what a test must see happen before its next step: a
/// file reaching a size, a line shown, a process asleep.
bool waitUntil(const std::function<bool()>& done, const std::string& what, double seconds = 30);

/// Whether the process `pid` is asleep, waiting for something (state S in /proc/PID/status).
bool asleep(pid_t pid);

/// Shell functions that shell() defines for its script, each waiting up to 30 s for what it names
/// and else saying on standard error what never came and failing the script (status 124):
///   await_text FILE TEXT  FILE exists and holds TEXT (a fixed string);
///   await_asleep PID      the process PID is asleep, waiting (state S in /proc/PID/status);
///   await_file FILE       FILE exists and is not empty.
/// (turnsScript's script defines await_text for itself.)
std::string shellWaits();

/// One line of a job that takes turns between its two streams.
struct Turn {
  bool toStderr = false;
  std::string text;     ///< no quote characters and not a part of another line of its stream
  bool endsLine = true;  ///< false: written without its LF (only the last line)
};

/// Standard output's line `text`, and standard error's.
Turn outTurn(std::string text);
Turn errTurn(std::string text);

/// The `sh -c` script of a job that writes `turns` in their order and, before each next line,
/// waits until the line before it is in its job file, so that each line's stamp is later than the
/// one before and the merged view's order is that of `turns`, with no pause to count on. It runs
/// in the record's directory (it reads job.stdout and job.stderr there). With `shown`, a file the
/// record's followed view writes (marks on, no times), it waits instead until the view has shown
/// the line before ("O: TEXT", "E: TEXT"): the view follows the job while it writes.
std::string turnsScript(const std::vector<Turn>& turns, const std::string& shown = "");

/// Records the job `sh -c turnsScript(turns)` with task-chronicle in `dir` (an existing folder),
/// the job run there, its outputs and PID report thrown away.
Outcome recordTurns(const std::string& dir, const std::vector<Turn>& turns);

/// The python3 that the build found, for the helper scripts in tests/helpers.
std::string python3();

/// Path of a helper script in tests/helpers ("at_terminal.py", ...).
std::string helperScript(const std::string& name);

/// "TAGfrom\n" ... "TAGto\n": what `seq -f TAG%g FROM TO` prints.
std::string sequence(int from, int to, const std::string& tag);

bool exists(const std::string& path);

std::string readFile(const std::string& path);
/// Reads what is left in a pipe once its writers have gone.
std::string readAll(int fd);
void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644);

}  // namespace harness
