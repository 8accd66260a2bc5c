/*
 * Starts test tools as child processes with piped stdin, stdout and stderr, and returns their
 * output, wait status and run time; runTool, shell and recordTurns all build a Run and pass it to
 * run. The rest supports tests: shell wait functions prepended to scripts, masking or stripping
 * log stamps and pids, shell quoting, temporary folders, CPU-spinning children, copies of tools
 * another user can run, and file helpers. turnsScript writes a script whose lines come out in a
 * fixed order, each written only once the one before it has appeared.
 */
#include "tests/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "process/system_call.h"

// Passed to execve as the child's environment when a Run carries no environment of its own.
extern char** environ;

namespace harness {
namespace {

// Puts errno's text in the exception, so errno must still hold the failing call's error; run sets
// it from the poll outcome for this reason.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// kShape is 30 characters: 'd' places take any digit, every other place must match exactly,
// including the trailing space.
bool isStamp(const std::string& s, size_t at) {
  static const char kShape[] = "dddd/dd/dd dd:dd:dd.ddddddddd ";
  if (s.size() - at < sizeof kShape - 1) return false;
  for (size_t i = 0; i < sizeof kShape - 1; ++i) {
    char c = s[at + i];
    if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  return true;
}

// Looks for a stamp only at the start of each line. For example, a 30-character stamp followed by
// "hi\n" and then "x\n" becomes "STAMP hi\nx\n" under maskStamps and "hi\nx\n" under stripStamps.
std::string replaceStamps(const std::string& relayed, const std::string& with) {
  std::string out;
  out.reserve(relayed.size());
  size_t at = 0;
  while (at < relayed.size()) {
    if (isStamp(relayed, at)) {
      out += with;
      // 30 is the length of kShape without its terminating NUL.
      at += 30;
    }
    size_t lf = relayed.find('\n', at);
    size_t end = lf == std::string::npos ? relayed.size() : lf + 1;
    out.append(relayed, at, end - at);
    at = end;
  }
  return out;
}

}  // namespace

std::string toolPath(const std::string& name) { return std::string(TOOL_DIR) + "/" + name; }

// status is the value waitpid filled in, so these macros decode it.
bool Outcome::exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool Outcome::killedBy(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

Outcome runTool(const std::string& name, std::vector<std::string> args, const std::string& input) {
  args.insert(args.begin(), toolPath(name));
  Run how(std::move(args));
  how.input = input;
  return run(how);
}

/// The shell function await_text FILE TEXT (see shellWaits), which the turns' script defines too.
const char* const kAwaitText =
    "await_text() { _n=0; until [ -e \"$1\" ] && grep -qF -- \"$2\" \"$1\"; do "
    "[ $_n -lt 3000 ] || { echo \"waited 30 s for '$2' in $1\" >&2; exit 124; }; sleep 0.01; _n=$((_n + 1)); done; }";

/// The other shell functions of shellWaits.
const char* const kOtherWaits =
    "await_asleep() { _n=0; until grep -q '^State:[[:space:]]*S' \"/proc/$1/status\" 2>/dev/null; do "
    "[ $_n -lt 3000 ] || { echo \"waited 30 s for process $1 to wait\" >&2; exit 124; }; sleep 0.01; "
    "_n=$((_n + 1)); done; }\n"
    "await_file() { _n=0; until [ -s \"$1\" ]; do "
    "[ $_n -lt 3000 ] || { echo \"waited 30 s for $1\" >&2; exit 124; }; sleep 0.01; _n=$((_n + 1)); done; }\n";

// Each function polls every 0.01 s and gives up after 3000 tries, or 30 s, exiting the script with
// 124.
std::string shellWaits() { return std::string(kAwaitText) + "\n" + kOtherWaits; }

// Putting TOOL_DIR first on PATH lets a script call the tools by bare name.
Outcome shell(const std::string& script) {
  return run(Run({"/bin/sh", "-c", shellWaits() + "PATH=" + std::string(TOOL_DIR) + ":$PATH; " + script}));
}

// setgroups and setgid have to come before setuid, because after setuid the process can no longer
// change its groups. Any failure ends the process with _Exit(122), which suits a forked child such
// as a beforeExec hook.
void dropTo(uid_t uid, gid_t gid) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) std::_Exit(122);
}

void dropToNobody() { dropTo(kNobody, kNogroup); }

// Checks done every 2 ms until the deadline, then records a non-fatal test failure and returns
// false.
bool waitUntil(const std::function<bool()>& done, const std::string& what, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the poll's interval
  }
  ADD_FAILURE() << "waited " << seconds << " s for " << what << ", in vain";
  return false;
}

// The regex anchors on a line start, so only the State line's value counts; S is the sleeping
// state.
bool asleep(pid_t pid) {
  const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  static const std::regex kSleeping("(^|\n)State:\\s*S");
  return std::regex_search(status, kSleeping);
}

Turn outTurn(std::string text) { return Turn{false, std::move(text), true}; }
Turn errTurn(std::string text) { return Turn{true, std::move(text), true}; }

// With shown empty, each line waits for the previous text after a space in job.stdout or
// job.stderr. For example, out "a" then err "b" gives "...; echo a; await_text job.stdout ' a';
// echo b >&2". Otherwise it waits for "O: " or "E: " plus the text in the shown file.
std::string turnsScript(const std::vector<Turn>& turns, const std::string& shown) {
  // The wait before each next line: the line before is in its file, so its stamp is taken; or the
  // view has shown it.
  std::string script = kAwaitText;
  for (size_t i = 0; i < turns.size(); ++i) {
    const Turn& turn = turns[i];
    // Throws invalid_argument for any quote character, and for a turn without a line end unless it
    // is the last one.
    if (turn.text.find_first_of("'\"") != std::string::npos || (!turn.endsLine && i + 1 != turns.size())) {
      throw std::invalid_argument("a turn the script cannot write: " + turn.text);
    }
    if (i > 0) {
      const Turn& before = turns[i - 1];
      if (shown.empty()) {
        const std::string file = before.toStderr ? "job.stderr " : "job.stdout ";
        script += "; await_text " + file + shellQuoted({" " + before.text});
      } else {
        script += "; await_text " + shellQuoted({shown}) + " " + shellQuoted({(before.toStderr ? "E: " : "O: ") + before.text});
      }
    }
    // echo ends the line; printf %s leaves it open.
    script += turn.endsLine ? "; echo " : "; printf %s ";
    script += shellQuoted({turn.text});
    if (turn.toStderr) script += " >&2";
  }
  return script;
}

// task-chronicle records the script's turns in dir. Its own stdout, stderr and fd 3 are discarded,
// so only the outcome's status says anything.
Outcome recordTurns(const std::string& dir, const std::vector<Turn>& turns) {
  return shell("cd " + shellQuoted({dir}) + " && task-chronicle . " + shellQuoted({"sh", "-c", turnsScript(turns)}) +
               " 3>/dev/null >/dev/null 2>&1");
}

std::string python3() { return PYTHON3; }

std::string helperScript(const std::string& name) { return std::string(HELPER_DIR) + "/" + name; }

// The pipes are close-on-exec; dup2 onto 0, 1 and 2 clears that flag on the copies only, so the
// originals vanish at exec. argv and envp point into how's strings, which stay alive through the
// whole call.
Outcome run(const Run& how) {
  int in[2], out[2], err[2];
  check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0,
        "pipe2");
  std::vector<char*> argv;
  for (const auto& a : how.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (how.environment) {
    for (const auto& e : *how.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    (void)::signal(SIGPIPE, SIG_DFL);  // the test process ignores it for its input feeder
    // dup2 of 3 onto itself would do nothing, leaving close-on-exec set, so the flag is cleared
    // directly.
    if (how.fd3 == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else if (how.fd3 >= 0) {
      ::dup2(how.fd3, 3);
    }
    ::closefrom(how.fd3 >= 0 ? 4 : 3);  // the child sees only what the test gives it
    // Runs in the child after its descriptors are set up, for example dropToNobody.
    if (how.beforeExec) how.beforeExec();
    ::execve(how.path.empty() ? argv[0] : how.path.c_str(), argv.data(), how.environment ? envp.data() : environ);
    std::_Exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Called with the child's pid before any input is written.
  if (how.started) how.started(pid);

  // Writes input on its own thread so a child that fills its output pipes before reading stdin
  // cannot deadlock the reader. Ignoring SIGPIPE turns a closed stdin into a failed write, which
  // ends the loop; closing fd gives the child end-of-file.
  std::thread feeder([fd = in[1], &input = how.input] {
    (void)::signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  });

  Outcome outcome;
  outcome.pid = pid;
  // A read of 0 or an error closes that stream and sets its fd to -1, which poll skips. The loop
  // ends once both pipes reach end-of-file.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    const process::CallOutcome polled = process::pollFor(fds);
    // Set so check reports the poll's own error.
    errno = polled.err;
    check(polled.err == 0, "poll");
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // The child is reaped only after both streams close; seconds runs from just before fork to this
  // point.
  check(::waitpid(pid, &outcome.status, 0) == pid, "waitpid");
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  feeder.join();
  return outcome;
}

// Returns the message only when err is exactly one line of a date, a time and text; otherwise err
// comes back whole.
std::string logMessage(const std::string& err) {
  static const std::regex kLogLine(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ([^\n]*)\n)");
  std::smatch m;
  return std::regex_match(err, m, kLogLine) ? m[1].str() : err;
}

std::string maskStamps(const std::string& relayed) { return replaceStamps(relayed, "STAMP "); }
std::string stripStamps(const std::string& relayed) { return replaceStamps(relayed, ""); }

std::string maskStatus(const std::string& view) {
  static const std::regex kPid("started pid [0-9]+: ");
  static const std::regex kRunTime(" after [0-9]+\\.[0-9]{9} s");
  return std::regex_replace(std::regex_replace(view, kPid, "started pid PID: "), kRunTime, " after SECONDS s");
}

// Words made only of the listed characters stay bare; any other word, including an empty one, is
// single-quoted with each ' written as '\''. For example, my key's file becomes 'my key'\''s
// file'.
std::string shellQuoted(const std::vector<std::string>& args) {
  std::string command;
  for (const std::string& arg : args) {
    if (!command.empty()) command += ' ';
    const bool safe = !arg.empty() && arg.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                             "0123456789_@%+=:,./-") == std::string::npos;
    if (safe) {
      command += arg;
      continue;
    }
    command += '\'';
    for (const char c : arg) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += '\'';
  }
  return command;
}

// alarm(120) ends each spinning child even if the destructor never runs; the destructor kills and
// reaps every one.
BusyLoops::BusyLoops(int count) {
  for (int i = 0; i < count; ++i) {
    pid_t pid = ::fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
      ::alarm(120);
      // Spins on the CPU; the asm keeps the loop from being taken as one without effect.
      for (;;) asm volatile("" ::: "memory");
    }
    pids_.push_back(pid);
  }
}

BusyLoops::~BusyLoops() {
  for (pid_t pid : pids_) ::kill(pid, SIGKILL);
  for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
}

// mkdtemp replaces the XXXXXX and creates the folder; the destructor removes it and everything
// inside.
TempDir::TempDir() {
  char tmpl[] = "/tmp/chronicle-test.XXXXXX";
  check(::mkdtemp(tmpl) != nullptr, "mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }

// Mode 0755 on the folder and on each copy lets another user reach and run them. The inner scope
// closes the copy before its chmod.
ReachableCopies::ReachableCopies(const std::vector<std::string>& names) {
  check(::chmod(dir_.path().c_str(), 0755) == 0, "chmod");
  for (const auto& name : names) {
    const std::string from = toolPath(name);
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + from + " to copy it for another user");
    {
      std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
      out << in.rdbuf();
      if (!out.flush()) throw std::runtime_error("cannot copy " + from + " to " + path(name));
    }
    check(::chmod(path(name).c_str(), 0755) == 0, "chmod");
  }
}

// sequence(1, 3, "x") gives "x1\nx2\nx3\n"; it is empty when from > to.
std::string sequence(int from, int to, const std::string& tag) {
  std::ostringstream s;
  for (int i = from; i <= to; ++i) s << tag << i << '\n';
  return s.str();
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Returns an empty string when the file cannot be opened.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Reads until end-of-file or the first error.
std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// The inner scope writes and closes the file before chmod sets its mode.
void writeFile(const std::string& path, const std::string& content, mode_t mode) {
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
  }
  ::chmod(path.c_str(), mode);
}

}  // namespace harness
