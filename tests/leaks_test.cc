// What must never leak out of the tools: their own descriptors and signal settings into the
// child, and for sealed-exec an opened value or the key into its output, or its memory to
// anyone who may inspect another process of the same user.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

using namespace std::string_literals;
using harness::Outcome;

const std::string kSearchPath = "PATH=/usr/bin:/bin";

/// The caller's signal state before it starts a tool.
struct CallerState {
  const char* title;
  bool ignoresSigpipe;
  std::vector<int> blocked;
};

void apply(const CallerState& state, bool withSigpipe) {
  // Set either way: the harness ignores SIGPIPE in the test process, and forks inherit that.
  ::signal(SIGPIPE, withSigpipe && state.ignoresSigpipe ? SIG_IGN : SIG_DFL);
  sigset_t mask;
  sigemptyset(&mask);
  for (int sig : state.blocked) sigaddset(&mask, sig);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
}

/// `lines` as a stamping tool relays them, the stamp masked.
std::string stamped(const std::string& lines) {
  std::string out;
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    end = end == std::string::npos ? lines.size() : end + 1;
    out += "STAMP " + lines.substr(at, end - at);
    at = end;
  }
  return out;
}

TEST(Leaks, TheChildSeesNoneOfTheToolsDescriptorsOrSignalSettings) {
  const CallerState states[] = {
      {"default", false, {}},
      {"SIGPIPE ignored", true, {}},
      {"SIGUSR1 and SIGTERM blocked", false, {SIGUSR1, SIGTERM}},
  };
  harness::TempDir dir;
  harness::writeFile(dir.file("key"), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n", 0600);
  // A sealed value makes sealed-exec read the key file and open a value before the start.
  harness::Run sealing({harness::toolPath("seal-value")});
  sealing.input = "value";
  sealing.environment = std::vector<std::string>{"SEALED_EXEC_KEY_FILE=" + dir.file("key")};
  Outcome sealed = harness::run(sealing);
  ASSERT_TRUE(sealed.exited(0)) << sealed.err;
  const std::string doc = "{\"Environment\":[{\"Name\":\"V\",\"Value\":\"" + sealed.out.substr(0, sealed.out.size() - 1) +
                          "\"}],\"Stdin\":\"in\"}";

  for (const CallerState& state : states) {
    for (const char* tool : {"stream-chronicle", "task-chronicle", "sealed-exec"}) {
      SCOPED_TRACE(std::string(tool) + ", caller " + state.title);
      const bool task = std::string(tool) == "task-chronicle";
      int report[2] = {-1, -1};
      if (task) {
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
      }

      // What the helper shows when the caller starts it directly, SIGPIPE at its default: the
      // same must come through the tool (sanitizer builds add handlers of their own to both).
      // The PID report is between task-chronicle and its caller only: its job never has it.
      harness::Run direct({harness::toolPath("fdlist")});
      direct.beforeExec = [&] { apply(state, false); };
      Outcome expected = harness::run(direct);
      ASSERT_TRUE(expected.exited(0));
      // Only the three standard streams; sanitizer builds of the helper may list handlers after.
      EXPECT_EQ(expected.out.substr(0, 15), "fd 0\nfd 1\nfd 2\n");
      EXPECT_EQ(expected.out.find("fd ", 15), std::string::npos) << expected.out;

      harness::Run how({harness::toolPath(tool)});
      if (task) how.argv.push_back(dir.path());
      how.argv.push_back(harness::toolPath("fdlist"));
      how.fd3 = report[1];
      how.beforeExec = [&] { apply(state, true); };
      if (std::string(tool) == "sealed-exec") {
        how.input = doc;
        how.environment = std::vector<std::string>{kSearchPath, "SEALED_EXEC_KEY_FILE=" + dir.file("key")};
      }
      Outcome o = harness::run(how);
      EXPECT_TRUE(o.exited(0)) << o.err;
      EXPECT_EQ(std::string(tool) == "sealed-exec" ? o.out : harness::stripStamps(o.out), expected.out);
      if (std::string(tool) != "sealed-exec") {
        EXPECT_EQ(harness::maskStamps(o.out), stamped(expected.out)) << "each line relayed with its stamp";
      }
      EXPECT_NE(expected.out.find("fd 2\n"), std::string::npos);
      if (task) {
        ::close(report[1]);
        ::close(report[0]);
      }
    }
  }
}

/// A key, a second key, and values sealed under them, all made for one test.
class SealedSecrets : public testing::Test {
 protected:
  static constexpr const char* kSentinel = "S3NT1NEL-9c41e7-opened-value";

  SealedSecrets() {
    ::chmod(dir_.path().c_str(), 0755);  // the non-dumpable check runs as nobody
    int fd = ::open("/dev/urandom", O_RDONLY);
    char raw[32];
    EXPECT_EQ(::read(fd, raw, sizeof raw), 32);
    ::close(fd);
    rawKey_.assign(raw, sizeof raw);
    keyText_ = base64(rawKey_);
    harness::writeFile(keyFile(), keyText_ + "\n", 0600);
    EXPECT_EQ(::chown(keyFile().c_str(), 65534, 65534), 0);  // nobody's: it runs the tool below
    harness::writeFile(dir_.file("other-key"), base64(std::string(32, '\x5a')), 0600);
  }

  static std::string base64(const std::string& bytes) {
    harness::Run how({"/usr/bin/base64", "-w0"});
    how.input = bytes;
    Outcome o = harness::run(how);
    EXPECT_TRUE(o.exited(0));
    return o.out;
  }

  std::string keyFile() const { return dir_.file("key"); }

  std::string seal(const std::string& plain, const std::string& key = "") const {
    harness::Run how({harness::toolPath("seal-value")});
    how.input = plain;
    how.environment = std::vector<std::string>{"SEALED_EXEC_KEY_FILE=" + (key.empty() ? keyFile() : key)};
    Outcome o = harness::run(how);
    EXPECT_TRUE(o.exited(0)) << o.err;
    return o.out.substr(0, o.out.size() - 1);
  }

  /// Expects no trace of the sentinel or of the key in `text`: neither whole nor any run of
  /// 8 of the key's raw bytes or 12 characters of its base64 text.
  void expectNoSecretIn(const std::string& text) const {
    EXPECT_EQ(text.find("S3NT1NEL"), std::string::npos) << text;
    for (size_t at = 0; at + 8 <= rawKey_.size(); ++at) {
      ASSERT_EQ(text.find(rawKey_.substr(at, 8)), std::string::npos) << "raw key bytes at " << at;
    }
    for (size_t at = 0; at + 12 <= keyText_.size(); ++at) {
      ASSERT_EQ(text.find(keyText_.substr(at, 12)), std::string::npos) << "key text at " << at;
    }
  }

  harness::TempDir dir_;
  std::string rawKey_;
  std::string keyText_;
};

std::string element(const std::string& name, const std::string& value) {
  return "{\"Name\":\"" + name + "\",\"Value\":\"" + value + "\"}";
}

struct FailingRun {
  std::string title;
  std::vector<std::string> program;  // empty: no program at all
  std::string input;
  std::string message;               // the start of the fatal report; empty: none expected
  int status = 1;
  std::string keyFile = "";          // empty: the test's key
  std::function<void()> beforeExec = nullptr;
};

TEST_F(SealedSecrets, NoFailureShowsAnOpenedValueOrTheKey) {
  const std::string good = seal(kSentinel);
  const std::string foreign = seal(kSentinel, dir_.file("other-key"));
  std::string altered = good;
  altered[10] = altered[10] == 'A' ? 'B' : 'A';
  const std::string list = "{\"Environment\":[" + element("A", good) + "," + element("B", good);
  const std::string zeroByte = seal(kSentinel + "\0"s + kSentinel);
  const std::string huge = seal(kSentinel + std::string(200000, 'x'));  // past the system's limit for one entry
  harness::writeFile(dir_.file("plain"), "#!/bin/sh\nenv\n", 0644);
  harness::writeFile(dir_.file("junk-key"), keyText_ + "!\n", 0600);
  harness::writeFile(dir_.file("long-key"), base64(rawKey_ + "x") + "\n", 0600);
  const std::string notFound = "Error: Unable to extract error code: exec: \"no-such-program\": "
                               "executable file not found in $PATH";
  const FailingRun cases[] = {
      {"bad value later in the list", {"env"}, list + "," + element("C", "not sealed at all") + "]}",
       "Unable to decrypt variable C"},
      {"value sealed under another key", {"env"}, list + "," + element("C", foreign) + "]}",
       "Unable to decrypt variable C"},
      {"altered value", {"env"}, list + "," + element("C", altered) + "]}", "Unable to decrypt variable C"},
      {"bad JSON after the list", {"env"}, list + "],\"Stdin\":42}", "Invalid input format: "},
      {"text after the document", {"env"}, list + "]} " + kSentinel, "Invalid input format: "},
      {"truncated after the list", {"env"}, list + "],", "Invalid input format: unexpected end of JSON input"},
      {"missing program", {"no-such-program"}, list + "]}", notFound},
      {"program not executable", {dir_.file("plain")}, list + "]}",
       "Error: Unable to extract error code: fork/exec " + dir_.file("plain") + ": permission denied"},
      {"zero byte in a value", {"env"}, list + "," + element("Z", zeroByte) + "]}",
       "Error: Unable to extract error code: fork/exec /usr/bin/env: invalid argument"},
      {"zero byte in a name", {"env"}, list + "," + element("Z\\u0000", good) + "]}",
       "Error: Unable to extract error code: fork/exec /usr/bin/env: invalid argument"},
      {"entry past the system's limit", {"env"}, list + "," + element("H", huge) + "]}",
       "Error: Unable to extract error code: fork/exec /usr/bin/env: argument list too long"},
      {"child killed by a signal", {"sh", "-c", "ulimit -c 0; kill -SEGV $$"}, list + "]}", "", 139},
      {"child killed after reading its input", {"sh", "-c", "cat >/dev/null; kill -KILL $$"},
       list + "],\"Stdin\":\"" + kSentinel + "\"}", "", 137},
      {"usage error", {}, list + "]}", "Insufficient arguments. "},
      {"unreadable stdin", {"env"}, "", "Unable to read stdin: is a directory", 1, "",
       [] {
         int fd = ::open("/", O_RDONLY | O_DIRECTORY);
         if (fd < 0 || ::dup2(fd, 0) < 0) std::_Exit(120);
       }},
      {"key file not base64", {"env"}, list + "]}", "Invalid sealing key file " + dir_.file("junk-key") + ": ", 1,
       dir_.file("junk-key")},
      {"key file of 33 bytes", {"env"}, list + "]}", "Invalid sealing key file " + dir_.file("long-key") + ": ", 1,
       dir_.file("long-key")},
      {"key file a directory", {"env"}, list + "]}",
       "Unable to read sealing key file " + dir_.path() + ": is a directory", 1, dir_.path()},
  };
  for (const FailingRun& c : cases) {
    SCOPED_TRACE(c.title);
    harness::Run how({harness::toolPath("sealed-exec")});
    how.argv.insert(how.argv.end(), c.program.begin(), c.program.end());
    how.input = c.input;
    how.environment = std::vector<std::string>{kSearchPath, "SEALED_EXEC_KEY_FILE=" + (c.keyFile.empty() ? keyFile() : c.keyFile)};
    how.beforeExec = c.beforeExec;
    Outcome o = harness::run(how);
    EXPECT_EQ(o.status & 0x7F, 0) << "the tool itself was killed";
    EXPECT_TRUE(o.exited(c.status)) << o.status;
    EXPECT_EQ(o.out, "");
    if (c.message.empty()) {
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_EQ(harness::logMessage(o.err).substr(0, c.message.size()), c.message) << o.err;
    }
    expectNoSecretIn(o.out + o.err);
  }
}

TEST_F(SealedSecrets, TheToolIsNotDumpableFromBeforeItReadsTheDocument) {
  // Root may inspect any process, so the tool runs as nobody, and so does its child, which
  // looks at its parent the way any process of the same user could. A process that is not
  // dumpable has its /proc files owned by root and refuses to show its environment.
  const std::string look =
      "stat -c '%u' /proc/$PPID/status /proc/$$/status; "
      "if head -c0 /proc/$PPID/environ 2>/dev/null; then echo readable; else echo refused; fi";
  const std::string doc = "{\"Environment\":[" + element("A", seal(kSentinel)) + "]}";
  const std::pair<std::string, std::string> cases[] = {
      {doc, "0\n65534\nrefused\n"},
      // Nothing opened, but the document's Stdin may be secret too.
      {"{\"Stdin\":\"in\"}", "0\n65534\nrefused\n"},
  };
  const harness::ReachableCopies reachable({"sealed-exec"});
  for (const auto& [input, seen] : cases) {
    SCOPED_TRACE(input);
    harness::Run how({reachable.path("sealed-exec"), "/bin/sh", "-c", look});
    how.input = input;
    how.environment = std::vector<std::string>{kSearchPath, "SEALED_EXEC_KEY_FILE=" + keyFile()};
    how.beforeExec = harness::dropToNobody;
    Outcome o = harness::run(how);
    EXPECT_TRUE(o.exited(0)) << o.err;
    EXPECT_EQ(o.out, seen);
    EXPECT_EQ(o.err, "");
  }
}

}  // namespace

TEST(Leaks, AStandardStreamTheCallerClosedStaysClosedForTheChild) {
  // Were the tool's own pipe or key file to take the free number, the child would get it there.
  const std::pair<int, const char*> cases[] = {
      {1, "if [ -e /proc/$$/fd/1 ]; then echo open >&2; else echo closed >&2; fi"},
      {2, "if [ -e /proc/$$/fd/2 ]; then echo open; else echo closed; fi"},
  };
  for (const auto& [fd, look] : cases) {
    SCOPED_TRACE(fd);
    harness::Run how({harness::toolPath("sealed-exec"), "/bin/sh", "-c", look});
    how.input = "{\"Stdin\":\"in\"}";
    how.environment = std::vector<std::string>{kSearchPath};
    how.beforeExec = [fd = fd] { ::close(fd); };
    Outcome o = harness::run(how);
    EXPECT_TRUE(o.exited(0)) << o.status;
    EXPECT_EQ(o.out + o.err, "closed\n");
  }
}

// The dispositions a child starts with, as the kernel shows them: exactly its caller's, bar the
// two the tools set back to default (SIGPIPE, which they ignore, and SIGCHLD, which they need) and
// glibc's own two (32 and 33), which a child always gets at their default.
namespace {

/// Sets the disposition of `sig` through the kernel itself: glibc refuses to for 32 and 33.
void ignoreThroughKernel(int sig) {
  struct {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask[2];
  } action{SIG_IGN, 0, nullptr, {0, 0}};
  if (::syscall(SYS_rt_sigaction, sig, &action, nullptr, size_t{8}) != 0) std::_Exit(123);
}

struct IgnoringCaller {
  const char* title;
  std::vector<int> ignored;        // through signal()
  std::vector<int> ignoredByLibc;  // glibc's own, through the kernel
};

void ignoreAll(const IgnoringCaller& caller, bool alsoPipeAndChild) {
  for (int sig : caller.ignored) {
    if (alsoPipeAndChild || (sig != SIGPIPE && sig != SIGCHLD)) (void)::signal(sig, SIG_IGN);
  }
  for (int sig : caller.ignoredByLibc) ignoreThroughKernel(sig);
}

std::string ignoredLine(const std::string& status) {
  size_t at = status.find("SigIgn:");
  return at == std::string::npos ? status : status.substr(at, status.find('\n', at) - at);
}

/// The SigIgn line of `status` with glibc's signals 32 and 33 shown at their default. A caller
/// may ignore them without knowing: GNU make, for one, starts the tests through posix_spawn.
std::string ignoredLineWithoutLibcSignals(const std::string& status) {
  std::string line = ignoredLine(status);
  const size_t digits = line.find_first_of("0123456789abcdef", line.find(':'));
  if (digits == std::string::npos) return line;
  const uint64_t libcSignals = (uint64_t{1} << 31) | (uint64_t{1} << 32);
  const uint64_t mask = std::stoull(line.substr(digits), nullptr, 16) & ~libcSignals;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(mask));
  return line.substr(0, digits) + hex;
}

}  // namespace

TEST(Leaks, TheChildStartsWithTheCallersSignalDispositions) {
  const IgnoringCaller callers[] = {
      {"nothing ignored", {}, {}},
      {"SIGUSR1 ignored", {SIGUSR1}, {}},
      {"SIGPIPE, SIGCHLD and SIGHUP ignored", {SIGPIPE, SIGCHLD, SIGHUP}, {}},
      {"glibc's signal 33 ignored", {}, {33}},
  };
  harness::TempDir dir;
  const std::vector<std::string> look = {"/bin/grep", "SigIgn", "/proc/self/status"};
  for (const IgnoringCaller& caller : callers) {
    // The caller's own dispositions, minus SIGPIPE and SIGCHLD, as a program it starts itself sees
    // them, and glibc's two at their default.
    harness::Run direct(look);
    direct.beforeExec = [&] { ignoreAll(caller, false); };
    Outcome expected = harness::run(direct);
    ASSERT_TRUE(expected.exited(0)) << expected.err;
    for (const char* tool : {"stream-chronicle", "task-chronicle", "sealed-exec"}) {
      SCOPED_TRACE(std::string(tool) + ", caller with " + caller.title);
      const std::string name = tool;
      harness::Run how({harness::toolPath(tool)});
      if (name == "task-chronicle") how.argv.push_back(dir.path());
      how.argv.insert(how.argv.end(), look.begin(), look.end());
      how.beforeExec = [&] {
        ignoreAll(caller, true);
        if (name == "task-chronicle") {
          int fd = ::open("/dev/null", O_WRONLY);
          if (fd < 0 || ::dup2(fd, 3) < 0) std::_Exit(120);
        }
      };
      if (name == "sealed-exec") how.input = "{}";
      Outcome o = harness::run(how);
      EXPECT_TRUE(o.exited(0)) << o.err;
      EXPECT_EQ(ignoredLine(name == "sealed-exec" ? o.out : harness::stripStamps(o.out)),
                ignoredLineWithoutLibcSignals(expected.out));
    }
  }
}
