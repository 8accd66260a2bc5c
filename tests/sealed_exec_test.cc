// Whole-binary tests of sealed-exec and seal-value, run as their callers run them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/expect_fatal.h"
#include "tests/harness.h"

namespace {

using namespace std::string_literals;

const std::string kKeyText = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
const std::string kOtherKeyText = "HxseHRwbGhkYFxYVFBMSERAPDg0MCwoJCAcGBQQDAgE=";
const std::string kSearchPath = "PATH=/usr/bin:/bin";

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
    } else if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

struct Variable {
  std::string name;
  std::string sealed;
};

std::string document(const std::vector<Variable>& variables, const std::string& stdinText = "") {
  std::string out = "{\"Environment\":[";
  for (size_t i = 0; i < variables.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"Name\":" + jsonString(variables[i].name) + ",\"Value\":" + jsonString(variables[i].sealed) + "}";
  }
  return out + "],\"Stdin\":" + jsonString(stdinText) + "}";
}

class SealedExec : public testing::Test {
 protected:
  SealedExec() {
    harness::writeFile(keyFile(), kKeyText + "\n", 0600);
    harness::writeFile(dir_.file("other-key"), kOtherKeyText, 0600);
  }

  std::string keyFile() const { return dir_.file("key"); }
  std::string marker() const { return dir_.file("child-ran"); }
  bool childRan() const { return ::access(marker().c_str(), F_OK) == 0; }
  /// A child that leaves the marker file behind.
  std::vector<std::string> markingChild() const { return {"sh", "-c", "touch \"$0\"", marker()}; }

  std::vector<std::string> environment(std::vector<std::string> extra = {}) const {
    std::vector<std::string> env = {kSearchPath, "SEALED_EXEC_KEY_FILE=" + keyFile()};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  std::string seal(const std::string& plain, const std::string& key = "") {
    harness::Run how;
    how.argv = {harness::toolPath("seal-value")};
    how.input = plain;
    how.environment = {kSearchPath, "SEALED_EXEC_KEY_FILE=" + (key.empty() ? keyFile() : key)};
    harness::Outcome o = harness::run(how);
    EXPECT_TRUE(o.exited(0)) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(!o.out.empty() && o.out.back() == '\n');
    return o.out.substr(0, o.out.size() - 1);
  }

  harness::Outcome sealedExec(std::vector<std::string> program, const std::string& input,
                              std::optional<std::vector<std::string>> env = std::nullopt,
                              std::function<void()> beforeExec = nullptr) {
    harness::Run how;
    how.argv = {harness::toolPath("sealed-exec")};
    how.argv.insert(how.argv.end(), program.begin(), program.end());
    how.input = input;
    how.environment = env ? *env : environment();
    how.beforeExec = std::move(beforeExec);
    return harness::run(how);
  }

  harness::TempDir dir_;
};

TEST_F(SealedExec, RunsTheChildWithOpenedVariablesAndStdin) {
  std::string doc = document({{"TOKEN", seal("hunter2")}, {"EMPTY", seal("")}}, "line one\nzwei \xC3\xBC\n");
  harness::Outcome o = sealedExec({"sh", "-c", "printf '%s|%s|' \"$TOKEN\" \"${EMPTY-unset}\"; cat; exit 42"}, doc);
  EXPECT_TRUE(o.exited(42)) << o.err;
  EXPECT_EQ(o.out, "hunter2||line one\nzwei \xC3\xBC\n");
  EXPECT_EQ(o.err, "");
}

TEST_F(SealedExec, ChildEnvironmentKeepsInheritedPlacesAndNeverTheKey) {
  std::string doc = document({{"A", seal("sealed-a")},
                              {"NEW", seal("first")},
                              {"NEW", seal("second")},
                              {"B=C", seal("tail")},
                              {"", seal("nameless")}});
  harness::Outcome o = sealedExec({"env"}, doc, environment({"A=inherited", "KEEP=k", "A=again", "B=b"}));
  EXPECT_TRUE(o.exited(0)) << o.err;
  EXPECT_EQ(o.out, kSearchPath + "\nSEALED_EXEC_KEY_FILE=" + keyFile() +
                       "\nA=sealed-a\nKEEP=k\nB=C=tail\nNEW=second\n=nameless\n");
  EXPECT_EQ(o.out.find(kKeyText), std::string::npos);
}

TEST_F(SealedExec, DocumentWithoutValuesNeedsNoKey) {
  const std::vector<std::string> inherited = {kSearchPath, "X=1", "", "X=2"};
  for (std::string doc : {"null", "{}", " {\"Stdin\":\"in\"} \n"}) {
    SCOPED_TRACE(doc);
    harness::Outcome o = sealedExec({"env"}, doc, inherited);
    EXPECT_TRUE(o.exited(0)) << o.err;
    EXPECT_EQ(o.out, kSearchPath + "\nX=1\n");
    o = sealedExec({"cat"}, doc, inherited);
    EXPECT_EQ(o.out, doc.find("in") != std::string::npos ? "in" : "");
  }
}

TEST_F(SealedExec, SealedPathChangesTheChildsViewNotTheSearch) {
  harness::Outcome o = sealedExec({"env"}, document({{"PATH", seal("/nowhere")}}));
  EXPECT_TRUE(o.exited(0)) << o.err;
  EXPECT_EQ(o.out, "PATH=/nowhere\nSEALED_EXEC_KEY_FILE=" + keyFile() + "\n");
}

/// The messages of the log lines in `err`, each line's local date and time taken off; a line
/// without them is kept whole, so that a comparison shows it.
std::vector<std::string> logMessages(const std::string& err) {
  std::vector<std::string> messages;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    messages.push_back(harness::logMessage(err.substr(start, end - start) + "\n"));
    start = end + 1;
  }
  return messages;
}

std::string skippedHere(const std::string& key) {
  return "Warning: skipped the document's member \"" + key + "\": sealed-exec reads only Environment and Stdin";
}

std::string skippedInElement(const std::string& key, int element) {
  return "Warning: skipped the member \"" + key + "\" of Environment[" + std::to_string(element) +
         "]: sealed-exec reads only Name and Value there";
}

// A member that the tool does not read is named on standard error before the child starts, and
// the run goes on as it would without the warning: a misspelled "Environment" runs the child
// without the variable, a misspelled "Value" leaves nothing to open. Keys that match in another
// letter case (or with a long s) are read, and warn of nothing.
TEST_F(SealedExec, AMemberItDoesNotReadIsWarnedOfAndTheRunGoesOn) {
  const std::string sealed = seal("opened");
  const std::string token = "{\"Name\":\"TOKEN\",\"Value\":\"" + sealed + "\"}";
  const std::vector<std::string> child = {"sh", "-c", "echo \"${TOKEN-unset}|$(cat)\"; echo child >&2"};
  struct Case {
    std::string title;
    std::string document;
    std::string out;                    // empty: the child does not run
    std::vector<std::string> messages;  // the log lines, the child's own "child" after them
  } cases[] = {
      {"a misspelled Environment", "{\"Enviroment\":[" + token + "],\"Stdin\":\"in\"}", "unset|in\n",
       {skippedHere("Enviroment"), "child"}},
      {"a misspelled Value", "{\"Environment\":[{\"Name\":\"TOKEN\",\"Vaule\":\"" + sealed + "\"}]}", "",
       {skippedInElement("Vaule", 0), "Unable to decrypt variable TOKEN"}},
      {"a caller's own members", "{\"Comment\":{\"by\":[1]},\"Environment\":[" + token + ",{\"Name\":\"B\",\"Value\":\"" +
                                     sealed + "\",\"Comment\":null,\"Note\":1}," + token + "],\"Comment\":2}",
       "opened|\n", {skippedHere("Comment"), skippedInElement("Comment", 1), skippedInElement("Note", 1), "child"}},
      {"any letter case", "{\"environment\":[{\"NAME\":\"TOKEN\",\"vALUE\":\"" + sealed + "\"}],\"\xC5\xBFTDIN\":\"x\"}",
       "opened|x\n", {"child"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    harness::Outcome o = sealedExec(c.out.empty() ? markingChild() : child, c.document);
    EXPECT_TRUE(o.exited(c.out.empty() ? 1 : 0)) << o.status << o.err;
    EXPECT_EQ(o.out, c.out);
    std::vector<std::string> messages = logMessages(o.err);
    if (!c.out.empty() && !messages.empty() && messages.back() == "child\n") messages.back() = "child";
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(childRan(), false);
  }
}

// A document with members enough to fill a terminal says so in a few lines: ten named, then a
// count, and a key of any length is cut.
TEST_F(SealedExec, ManySkippedMembersAreNamedInFewLines) {
  std::string doc = "{";
  for (int i = 0; i < 14; ++i) doc += "\"extra" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  doc += "\"extra0\":0,\"" + std::string(300, 'k') + "\":0}";
  harness::Outcome o = sealedExec({"true"}, doc);
  EXPECT_TRUE(o.exited(0)) << o.err;
  std::vector<std::string> expected;
  expected.reserve(11);
  for (int i = 0; i < 10; ++i) expected.push_back(skippedHere("extra" + std::to_string(i)));
  expected.push_back("Warning: skipped 5 more members that sealed-exec does not read");
  EXPECT_EQ(logMessages(o.err), expected);

  o = sealedExec({"true"}, "{\"" + std::string(300, 'k') + "\":0}");
  EXPECT_EQ(logMessages(o.err), std::vector<std::string>{skippedHere(std::string(100, 'k') + "\u2026")});
}

struct FatalCase {
  std::string title;
  std::vector<std::string> program;  // empty: the marking child
  std::string input;
  std::string message;
};

TEST_F(SealedExec, FailuresBeforeTheStartLeaveNoChildTable) {
  const std::string secrets[] = {"opened-secret-1", "opened-secret-2", "opened-secret-3"};
  std::string good1 = seal(secrets[0]), good3 = seal(secrets[2]);
  std::string foreign = seal(secrets[1], dir_.file("other-key"));
  std::string altered = good1;
  altered[altered.size() - 5] = altered[altered.size() - 5] == 'A' ? 'B' : 'A';
  const FatalCase cases[] = {
      {"empty input", {}, "", "Invalid input format: unexpected end of JSON input"},
      {"truncated", {}, "{\"Environment\":[", "Invalid input format: unexpected end of JSON input"},
      {"not an object", {}, "[]", "Invalid input format: cannot decode an array into Config of type object"},
      {"trailing text", {}, "{} x", "Invalid input format: invalid character 'x' after the top-level value"},
      {"second of three", {}, document({{"ONE", good1}, {"TWO", foreign}, {"THREE", good3}}),
       "Unable to decrypt variable TWO"},
      {"altered value", {}, document({{"ONE", altered}}), "Unable to decrypt variable ONE"},
      {"not base64", {}, document({{"ONE", "not base64!"}}), "Unable to decrypt variable ONE"},
      {"short value", {}, document({{"ONE", good1.substr(0, 52)}}), "Unable to decrypt variable ONE"},
      {"null element", {}, "{\"Environment\":[null]}", "Unable to decrypt variable "},
      {"no Value", {}, "{\"Environment\":[{\"Name\":\"NV\"}]}", "Unable to decrypt variable NV"},
      {"beats a missing program", {"no-such-program"}, document({{"ONE", good1}, {"BAD", "x"}}),
       "Unable to decrypt variable BAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    harness::Outcome o = sealedExec(c.program.empty() ? markingChild() : c.program, c.input);
    EXPECT_TRUE(o.exited(1));
    EXPECT_EQ(harness::logMessage(o.err), c.message);
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(childRan());
    for (const auto& s : secrets) {
      EXPECT_EQ((o.out + o.err).find(s), std::string::npos) << "an opened value reached the output";
    }
  }
}

TEST_F(SealedExec, KeyTroubleIsFatalAndNamesTheFileOnly) {
  harness::writeFile(dir_.file("short-key"), "c2hvcnQ=\n", 0600);
  harness::writeFile(dir_.file("open-key"), kKeyText, 0644);
  harness::writeFile(dir_.file("writable-key"), kKeyText, 0602);
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  std::string doc = document({{"ONE", seal("opened-secret")}});
  const std::pair<std::string, std::string> cases[] = {
      {dir_.file("missing"), "Unable to read sealing key file " + dir_.file("missing") +
                                 ": no such file or directory (the file that SEALED_EXEC_KEY_FILE names; make a key "
                                 "there with: (umask 077 && head -c 32 /dev/urandom | base64 > " + dir_.file("missing") + "))"},
      {dir_.file("short-key"), "Invalid sealing key file " + dir_.file("short-key") + ": holds 5 bytes, a key is 32"},
      {dir_.file("open-key"), "Invalid sealing key file " + dir_.file("open-key") + ": readable or writable by others"},
      {dir_.file("writable-key"),
       "Invalid sealing key file " + dir_.file("writable-key") + ": readable or writable by others"},
      // A FIFO that nobody writes is not waited for.
      {dir_.file("fifo"), "Invalid sealing key file " + dir_.file("fifo") + ": holds 0 bytes, a key is 32"},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file);
    // A tool left waiting is ended instead of holding the test.
    harness::Outcome o = sealedExec(markingChild(), doc, std::vector<std::string>{kSearchPath, "SEALED_EXEC_KEY_FILE=" + file},
                                    [] { ::alarm(10); });
    EXPECT_TRUE(o.exited(1)) << o.status;
    EXPECT_EQ(harness::logMessage(o.err), message);
    EXPECT_FALSE(childRan());
    EXPECT_LT(o.seconds, 5.0);
  }
}

TEST_F(SealedExec, KeyFromAProcessSubstitutionOrForTheGroupOnly) {
  std::string doc = document({{"V", seal("opened")}});
  // The key comes once the tool waits for it: its process, this shell after the exec ($$ in the
  // substitution too), is asleep.
  const std::string script =
      "SEALED_EXEC_KEY_FILE=<(n=0; until [ \"$(readlink /proc/$$/exe)\" = \"$(readlink -f \"$2\")\" ] && "
      "grep -q '^State:[[:space:]]*S' /proc/$$/status; do [ $n -lt 3000 ] || exit; sleep 0.01; "
      "n=$((n + 1)); done; cat \"$1\") exec \"$2\" printenv V";
  harness::Run how({"/bin/bash", "-c", script, "bash", keyFile(), harness::toolPath("sealed-exec")});
  how.input = doc;
  how.environment = {kSearchPath};
  harness::Outcome o = harness::run(how);
  EXPECT_TRUE(o.exited(0)) << o.err;
  EXPECT_EQ(o.out, "opened\n");
  ASSERT_EQ(::chmod(keyFile().c_str(), 0640), 0);
  o = sealedExec({"printenv", "V"}, doc);
  EXPECT_TRUE(o.exited(0)) << o.err;
  EXPECT_EQ(o.out, "opened\n");
}

TEST_F(SealedExec, StartFailuresTable) {
  harness::writeFile(dir_.file("plain-file"), "#!/bin/sh\ntouch \"$0.ran\"\n", 0644);
  harness::writeFile(dir_.file("prog"), "#!/bin/sh\necho found\n", 0755);
  std::string zeroByte = seal("a\0b"s);
  const std::string secret = "opened-secret-of-a-start";
  std::string withSecret = document({{"S", seal(secret)}});
  const FatalCase cases[] = {
      {"not found", {"no-such-program"}, withSecret,
       "Error: Unable to extract error code: exec: \"no-such-program\": executable file not found in $PATH"},
      {"no exec bit, searched", {"plain-file"}, "{}",
       "Error: Unable to extract error code: exec: \"plain-file\": executable file not found in $PATH"},
      {"no exec bit, with a slash", {dir_.file("plain-file")}, withSecret,
       "Error: Unable to extract error code: fork/exec " + dir_.file("plain-file") + ": permission denied"},
      {"missing, with a slash", {dir_.file("missing")}, "{}",
       "Error: Unable to extract error code: fork/exec " + dir_.file("missing") + ": no such file or directory"},
      {"empty program", {""}, "{}", "Error: Unable to extract error code: fork/exec : no such file or directory"},
      {"zero byte in a value", {"env"}, document({{"S", seal(secret)}, {"Z", zeroByte}}),
       "Error: Unable to extract error code: fork/exec /usr/bin/env: invalid argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    harness::Outcome o = sealedExec(c.program, c.input, environment({"PATH=" + dir_.path() + ":/usr/bin"}));
    EXPECT_TRUE(o.exited(1));
    EXPECT_EQ(harness::logMessage(o.err), c.message);
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(::access(dir_.file("plain-file.ran").c_str(), F_OK) == 0);
    EXPECT_EQ((o.out + o.err).find(secret), std::string::npos) << "an opened value reached the output";
  }
}

TEST_F(SealedExec, SearchFollowsTheInheritedPath) {
  harness::writeFile(dir_.file("prog"), "#!/bin/sh\necho found\n", 0755);
  auto inDir = [&] { (void)::chdir(dir_.path().c_str()); };
  const std::pair<std::string, bool> cases[] = {
      {"PATH=:/usr/bin", true},   // an empty entry is the current directory
      {"PATH=/usr/bin:", true},
      {"PATH=", false},           // an empty PATH holds no directory
      {"", false},                // and neither does a missing one
  };
  for (const auto& [path, found] : cases) {
    SCOPED_TRACE(path);
    std::vector<std::string> env = {"SEALED_EXEC_KEY_FILE=" + keyFile()};
    if (!path.empty()) env.push_back(path);
    harness::Outcome o = sealedExec({"prog"}, "{}", env, inDir);
    EXPECT_EQ(o.exited(0), found) << o.err;
    EXPECT_EQ(o.out, found ? "found\n" : "");
  }
}

TEST_F(SealedExec, ChildOutcomeBecomesTheExitStatusTable) {
  const std::pair<std::string, int> cases[] = {
      {"exit 0", 0}, {"exit 1", 1}, {"exit 255", 255}, {"kill -TERM $$", 143}, {"kill -KILL $$", 137}};
  for (const auto& [script, status] : cases) {
    SCOPED_TRACE(script);
    harness::Outcome o = sealedExec({"sh", "-c", script}, "{}");
    EXPECT_TRUE(o.exited(status)) << o.status;
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(SealedExec, LargeStdinToAChildThatNeverReads) {
  std::string big(4 << 20, 'x');
  // The second child runs on a while with its input closed.
  for (std::string script : {"exit 7", "exec 0<&-; sleep 0.2; exit 7"}) {
    harness::Outcome o = sealedExec({"sh", "-c", script}, document({}, big));
    EXPECT_TRUE(o.exited(7)) << o.err;
    EXPECT_EQ(o.err, "");
  }
  harness::Outcome o = sealedExec({"sh", "-c", "wc -c"}, document({}, big));
  EXPECT_EQ(o.out, std::to_string(big.size()) + "\n");
}

TEST_F(SealedExec, UsageReportLeavesStdinUnread) {
  std::string input = dir_.file("input");
  harness::writeFile(input, "{}");
  int fd = ::open(input.c_str(), O_RDONLY);  // shared with the tool: its offset tells what was read
  ASSERT_GE(fd, 0);
  harness::Run how;
  how.argv = {harness::toolPath("sealed-exec")};
  how.beforeExec = [fd] { ::dup2(fd, 0); };
  harness::Outcome o = harness::run(how);
  EXPECT_TRUE(o.exited(1));
  EXPECT_EQ(harness::logMessage(o.err), "Insufficient arguments. " + how.argv[0] + " <program> <program-args>");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  ::close(fd);
}

TEST_F(SealedExec, EmptyArgumentVectorGetsTheToolsName) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(err[1], 2);
    char* argv[] = {nullptr};
    char* envp[] = {nullptr};
    ::execve(harness::toolPath("sealed-exec").c_str(), argv, envp);
    ::_exit(127);
  }
  ::close(err[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(harness::logMessage(text), "Insufficient arguments. sealed-exec <program> <program-args>");
}

TEST_F(SealedExec, UnreadableStdinIsFatal) {
  harness::Outcome o = sealedExec(markingChild(), "", std::nullopt, [] { ::close(0); });
  EXPECT_TRUE(o.exited(1));
  EXPECT_EQ(harness::logMessage(o.err), "Unable to read stdin: bad file descriptor");
  EXPECT_FALSE(childRan());
}

TEST_F(SealedExec, SealValueUsesAFreshNonceEachTime) {
  std::string a = seal("same"), b = seal("same");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 60u);  // 44 bytes in padded base64
  harness::Outcome o = sealedExec({"sh", "-c", "printf %s \"$V$W\""}, document({{"V", a}, {"W", b}}));
  EXPECT_EQ(o.out, "samesame");
}

TEST_F(SealedExec, StdinLeftToAProcessTheChildStartedIsFedOnlyWhileItReads) {
  // Four pipes full, so that the child's end comes while most of the text is still unfed.
  const std::string big(256 << 10, 'x');
  struct Case {
    std::string title;
    std::string script;  // $1: a file for the background process's PID
    std::string out;
  };
  const Case cases[] = {
      {"holds it unread", "exec 3<&0; sleep 30 <&3 3<&- >/dev/null 2>&1 & echo $! >\"$1\"; exit 5", ""},
      {"reads it a moment later", "exec 3<&0; (sleep 0.5; exec wc -c <&3) 2>/dev/null & exit 5",
       std::to_string(big.size()) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    harness::Outcome o = sealedExec({"sh", "-c", c.script, "sh", dir_.file("pid")}, document({}, big));
    EXPECT_TRUE(o.exited(5)) << o.err;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
    // A second without progress after the child's end, not the sleeper's thirty; the bound
    // leaves room for a loaded machine and a sanitized build.
    EXPECT_LT(o.seconds, 10.0);
    if (harness::exists(dir_.file("pid"))) ::kill(std::stoi(harness::readFile(dir_.file("pid"))), SIGKILL);
  }
}

TEST_F(SealedExec, NonBlockingStdinWrittenLaterIsWaitedFor) {
  struct Case {
    std::vector<std::string> argv;
    std::string input;
  };
  const std::string value = "late value";
  const Case cases[] = {
      {{harness::toolPath("sealed-exec"), "cat"}, "{\"Stdin\":\"" + value + "\"}"},
      {{harness::toolPath("seal-value")}, value},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(p[0], F_SETFL, O_NONBLOCK), 0);
    // The input comes once the tool waits for it, asleep on the empty pipe.
    std::promise<pid_t> started;
    std::thread writer([&] {
      const pid_t pid = started.get_future().get();
      const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
      harness::waitUntil(
          [&] {
            char target[4096];
            const ssize_t n = ::readlink(exe.c_str(), target, sizeof target);
            return n > 0 && std::string(target, static_cast<size_t>(n)) == std::filesystem::canonical(c.argv[0]) &&
                   harness::asleep(pid);
          },
          c.argv[0] + " to wait for its input");
      EXPECT_EQ(::write(p[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
      ::close(p[1]);
    });
    harness::Run how(c.argv);
    how.environment = environment();
    how.fd3 = p[0];
    how.beforeExec = [] {
      ::dup2(3, 0);
      ::close(3);
    };
    how.started = [&](pid_t pid) { started.set_value(pid); };
    harness::Outcome o = harness::run(how);
    writer.join();
    EXPECT_TRUE(o.exited(0)) << o.err;
    EXPECT_EQ(o.err, "");
    if (c.argv.size() == 1) {
      o = sealedExec({"printenv", "V"}, document({{"V", o.out.substr(0, o.out.size() - 1)}}));
    }
    EXPECT_EQ(o.out, c.argv.size() == 1 ? value + "\n" : value);
    EXPECT_NE(::fcntl(p[0], F_GETFL) & O_NONBLOCK, 0) << "the caller's descriptor was changed";
    ::close(p[0]);
  }
}

TEST_F(SealedExec, OutOfMemoryIsOneLogLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer runtime reserves more address space than the limit allows";
#endif
  // Read whole in an address space of 32 MiB, though not decoded beside itself.
  harness::writeFile(dir_.file("large"), "{\"Stdin\":\"" + std::string(12 << 20, 's') + "\"}");
  struct Case {
    std::string tool;
    std::string input;  // the file on standard input
    std::string message;
  };
  const Case cases[] = {
      {"sealed-exec", "/dev/zero", "Unable to read stdin: out of memory"},
      {"seal-value", "/dev/zero", "Unable to read stdin: out of memory"},
      {"sealed-exec", dir_.file("large"), "Unable to decode stdin: out of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " < " + c.input);
    harness::Run how({harness::toolPath(c.tool)});
    if (c.tool == "sealed-exec") how.argv.push_back("true");
    how.environment = environment();
    how.beforeExec = [&c] {
      int input = ::open(c.input.c_str(), O_RDONLY);
      rlimit limit{32 << 20, 32 << 20};
      if (input < 0 || ::dup2(input, 0) < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(120);
    };
    harness::expectFatal(harness::run(how), c.message);
  }
}

/// sealed-exec built to read the test's own key file, installed set-group-ID as a deployment
/// would install the real one, with a key that only its group can read.
class SetGroupIdInstall : public SealedExec {
 protected:
  static constexpr gid_t kKeyGroup = 64123;  // a group nobody is in

  SetGroupIdInstall() {
    ::chmod(dir_.path().c_str(), 0755);
    // The built-in key file is one path for the whole build tree, and ctest runs tests side by
    // side: each test of this fixture holds the tree's lock while it owns that path.
    const std::string keyDir = keyFileOfTheBuild().substr(0, keyFileOfTheBuild().rfind('/'));
    const std::string lockPath = keyDir + ".lock";
    lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(lock_, 0) << "open " << lockPath << ": " << std::strerror(errno);
    EXPECT_EQ(::flock(lock_, LOCK_EX), 0) << "flock " << lockPath << ": " << std::strerror(errno);
    std::system(("rm -rf '" + keyDir + "'").c_str());
    EXPECT_EQ(::mkdir(keyDir.c_str(), 0750), 0) << "mkdir " << keyDir << ": " << std::strerror(errno);
    EXPECT_EQ(::chown(keyDir.c_str(), 0, kKeyGroup), 0);
    harness::writeFile(keyFileOfTheBuild(), kKeyText + "\n", 0640);
    EXPECT_EQ(::chown(keyFileOfTheBuild().c_str(), 0, kKeyGroup), 0);
    EXPECT_EQ(std::system(("cp '" + harness::toolPath("sealed-exec-test-key") + "' '" + installed() + "'").c_str()), 0);
    EXPECT_EQ(::chown(installed().c_str(), 0, kKeyGroup), 0);
    EXPECT_EQ(::chmod(installed().c_str(), 02755), 0);
  }
  ~SetGroupIdInstall() override {
    std::string keyDir = keyFileOfTheBuild().substr(0, keyFileOfTheBuild().rfind('/'));
    std::system(("rm -rf '" + keyDir + "'").c_str());
    if (lock_ >= 0) ::close(lock_);  // releases the lock
  }

  static std::string keyFileOfTheBuild() { return SEALED_EXEC_TEST_KEY_FILE; }
  std::string installed() const { return dir_.file("sealed-exec"); }

 private:
  int lock_ = -1;
};

TEST_F(SetGroupIdInstall, TheChildCannotReadTheKeyFileTheToolOpens) {
  struct statvfs fs {};
  if (::statvfs(dir_.path().c_str(), &fs) == 0 && (fs.f_flag & ST_NOSUID) != 0) {
    GTEST_SKIP() << dir_.path() << " is on a file system mounted nosuid";
  }
  // Were the variable followed, the tool would fail: nobody cannot read this file.
  const std::vector<std::string> env = {kSearchPath, "SEALED_EXEC_KEY_FILE=" + keyFile()};
  const std::string look =
      "printf '%s|' \"$V\"; if cat \"$1\" >/dev/null 2>&1; then echo read; else echo refused; fi; "
      "grep '^Gid:' /proc/self/status";
  const std::string nobodysGroups = "Gid:\t65534\t65534\t65534\t65534\n";
  const std::pair<std::string, std::string> cases[] = {
      {document({{"V", seal("opened", keyFileOfTheBuild())}}), "opened|refused\n" + nobodysGroups},
      {"{}", "|refused\n" + nobodysGroups},  // no key needed: the group goes all the same
  };
  for (const auto& [doc, seen] : cases) {
    SCOPED_TRACE(doc);
    harness::Run how({installed(), "sh", "-c", look, "sh", keyFileOfTheBuild()});
    how.input = doc;
    how.environment = env;
    how.beforeExec = harness::dropToNobody;
    harness::Outcome o = harness::run(how);
    EXPECT_TRUE(o.exited(0)) << o.err;
    EXPECT_EQ(o.out, seen);
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(SetGroupIdInstall, AKeyFailureSaysThatTheVariableIsIgnored) {
  struct statvfs fs {};
  if (::statvfs(dir_.path().c_str(), &fs) == 0 && (fs.f_flag & ST_NOSUID) != 0) {
    GTEST_SKIP() << dir_.path() << " is on a file system mounted nosuid";
  }
  const std::string doc = document({{"V", seal("opened")}});
  ASSERT_EQ(::unlink(keyFileOfTheBuild().c_str()), 0);
  const std::string missing = "Unable to read sealing key file " + keyFileOfTheBuild() + ": no such file or directory";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{kSearchPath, "SEALED_EXEC_KEY_FILE=" + keyFile()},
       missing + " (SEALED_EXEC_KEY_FILE is ignored by a set-group-ID sealed-exec)"},
      {{kSearchPath, "SEALED_EXEC_KEY_FILE=" + keyFileOfTheBuild()}, missing},
      {{kSearchPath, "SEALED_EXEC_KEY_FILE="}, missing},
      {{kSearchPath}, missing},
  };
  for (const auto& [env, message] : cases) {
    SCOPED_TRACE(env.back());
    harness::Run how({installed(), "sh", "-c", "touch \"$0\"", marker()});
    how.input = doc;
    how.environment = env;
    how.beforeExec = harness::dropToNobody;
    harness::Outcome o = harness::run(how);
    EXPECT_TRUE(o.exited(1)) << o.status;
    EXPECT_EQ(harness::logMessage(o.err), message);
    EXPECT_FALSE(childRan());
  }
}

/// A run with a pseudo-terminal as standard input (and controlling terminal), while `type` acts
/// at the terminal's other side from a thread of its own.
struct TerminalRun {
  harness::Outcome outcome;
  std::string shown;       ///< what the program's side of the terminal echoed or wrote
  bool echoAfter = false;  ///< whether the terminal echoes again once the run is over
  std::string pending;     ///< what the next reader of the terminal would get
};

/// Sets the two signals below SIGRTMIN that the C library keeps for itself (32 and 33) to their
/// default action, as a login shell leaves them: some callers, make among them, start their
/// children with both ignored, which exec keeps. The C library's sigaction refuses them, so the
/// kernel's call is made directly.
void defaultReservedSignals() {
  struct {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  } action{SIG_DFL, 0, nullptr, 0};
  for (int signal = 32; signal <= 33; ++signal) {
    if (::syscall(SYS_rt_sigaction, signal, &action, nullptr, sizeof action.mask) != 0) std::_Exit(123);
  }
}

TerminalRun runAtTerminal(harness::Run how, const std::function<void(int)>& type) {
  TerminalRun result;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty";
    return result;
  }
  how.fd3 = slave;
  how.beforeExec = [] {
    ::dup2(3, 0);
    ::close(3);
    if (::setsid() < 0 || ::ioctl(0, TIOCSCTTY, 0) != 0) std::_Exit(121);
    defaultReservedSignals();
    ::alarm(20);  // a tool left waiting is ended instead of holding the test
  };
  std::thread typist(type, master);
  result.outcome = harness::run(how);
  typist.join();
  termios settings{};
  result.echoAfter = ::tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  // The run is over, so nobody else shares the descriptor's flags.
  (void)::fcntl(slave, F_SETFL, O_NONBLOCK);
  result.pending = harness::readAll(slave);
  ::close(slave);
  char buf[4096];
  pollfd ready{master, POLLIN, 0};
  for (ssize_t n; ::poll(&ready, 1, 100) > 0 && (n = ::read(master, buf, sizeof buf)) > 0;) {
    result.shown.append(buf, static_cast<size_t>(n));
  }
  ::close(master);
  return result;
}

/// Waits (a few seconds at most) until the terminal no longer echoes.
void awaitEchoOff(int master) {
  harness::waitUntil(
      [&] {
        termios settings{};
        return ::tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) == 0;
      },
      "the terminal to stop echoing");
}

/// Waits until the tool at the terminal, which leads its session's one process group, sleeps
/// waiting for the rest of the line: a signal then comes as a person's would, and a runtime that
/// runs handlers late (the thread sanitizer's) runs them at once.
void awaitWaitingForTheLine(int master) {
  const pid_t group = ::tcgetpgrp(master);
  if (group > 0) harness::waitUntil([group] { return harness::asleep(group); }, "seal-value to wait for the line");
}

/// Writes all of `text` to the terminal's other side.
void type(int master, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(master, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

const std::string kPrompt = "Value to seal (not shown): ";

TEST_F(SealedExec, SealValueAtATerminalReadsOneLineWithoutEcho) {
  // Pasted with a second line, which must reach neither the value nor the terminal's next reader.
  const std::string typed = "typed s3cret value";
  harness::Run how({harness::toolPath("seal-value")});
  how.environment = environment();
  TerminalRun run = runAtTerminal(how, [&](int master) {
    awaitEchoOff(master);
    type(master, typed + "\nSECOND-LINE-s3cret\n");
  });
  EXPECT_TRUE(run.outcome.exited(0)) << run.outcome.status << run.outcome.err;
  EXPECT_TRUE(run.echoAfter) << "the terminal was left without echo";
  EXPECT_EQ(run.outcome.err, kPrompt);
  EXPECT_EQ(run.shown.find("s3cret"), std::string::npos) << run.shown;
  EXPECT_EQ(run.pending, "") << "the pasted line was left to the terminal's next reader";
  harness::Outcome o = sealedExec({"printenv", "V"}, document({{"V", run.outcome.out.substr(0, run.outcome.out.size() - 1)}}));
  EXPECT_EQ(o.out, typed + "\n");
}

TEST_F(SealedExec, SealValueAtATerminalRestoresItOnEverySignalThatEndsIt) {
  const int signals[] = {SIGHUP,  SIGINT,    SIGQUIT,  SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                         SIGPIPE, SIGVTALRM, SIGPROF,  SIGXCPU, SIGXFSZ, SIGIO,   SIGRTMIN,
                         // The two that the C library keeps for itself, below SIGRTMIN.
                         32, 33};
  for (int signal : signals) {
    SCOPED_TRACE(::strsignal(signal));
    harness::Run how({harness::toolPath("seal-value")});
    how.environment = environment();
    TerminalRun run = runAtTerminal(how, [signal](int master) {
      awaitEchoOff(master);
      type(master, "half a s3cret");  // no line yet
      awaitWaitingForTheLine(master);
      pid_t group = ::tcgetpgrp(master);
      if (group > 0) ::kill(-group, signal);
    });
    EXPECT_TRUE(run.outcome.killedBy(signal)) << run.outcome.status << run.outcome.err;
    EXPECT_TRUE(run.echoAfter) << "the terminal was left without echo";
    EXPECT_EQ(run.outcome.err, kPrompt);
    EXPECT_EQ(run.outcome.out, "");
  }
  // Ctrl-C at the keyboard, as a person ends it.
  harness::Run how({harness::toolPath("seal-value")});
  how.environment = environment();
  TerminalRun run = runAtTerminal(how, [](int master) {
    awaitEchoOff(master);
    awaitWaitingForTheLine(master);
    type(master, "\x03");
  });
  EXPECT_TRUE(run.outcome.killedBy(SIGINT)) << run.outcome.status << run.outcome.err;
  EXPECT_TRUE(run.echoAfter) << "the terminal was left without echo";
}

/// Writes all of `text` to the terminal's other side while the terminal keeps taking it; a
/// terminal that takes nothing for 5 s fails the test instead of holding it.
void paste(int master, const std::string& text) {
  int flags = ::fcntl(master, F_GETFL);
  (void)::fcntl(master, F_SETFL, flags | O_NONBLOCK);
  size_t done = 0;
  while (done < text.size()) {
    pollfd room{master, POLLOUT, 0};
    if (::poll(&room, 1, 5000) != 1) {
      ADD_FAILURE() << "the terminal took only " << done << " of " << text.size() << " bytes";
      break;
    }
    ssize_t n = ::write(master, text.data() + done, text.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
  }
  (void)::fcntl(master, F_SETFL, flags);
}

/// 32 KiB of key-like lines, each naming the secret.
std::string keyLines() {
  std::string text = "-----BEGIN TEST KEY-----\n";
  for (int line = 0; text.size() < size_t{32} * 1024; ++line) {
    std::string l = "s3cret-line-" + std::to_string(line) + "-";
    text += l + std::string(64 - l.size(), 'q') + "\n";
  }
  return text + "-----END TEST KEY-----\n";
}

TEST_F(SealedExec, SealValueTakesAPasteWholeAndLeavesNothingOfIt) {
  const std::string key = keyLines();
  const std::string firstLine = key.substr(0, key.find('\n'));
  struct PasteCase {
    const char* name;
    std::string sent;
    std::string value;
  };
  const PasteCase cases[] = {
      {"marked paste, lines and all", "\x1b[200~" + key + "\x1b[201~", key},
      {"unmarked paste: its first line, the rest discarded", key, firstLine},
      {"marked paste without a line feed, no Enter after it", "\x1b[200~a\nb s3cret\x1b[201~", "a\nb s3cret"},
      {"typed, then pasted", "ab\x1b[200~cd s3cret\x1b[201~", "abcd s3cret"},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Run how({harness::toolPath("seal-value")});
    how.environment = environment();
    TerminalRun run = runAtTerminal(how, [&](int master) {
      awaitEchoOff(master);
      paste(master, c.sent);
    });
    EXPECT_TRUE(run.outcome.exited(0)) << run.outcome.status << run.outcome.err;
    EXPECT_TRUE(run.echoAfter) << "the terminal was left without echo";
    EXPECT_EQ(run.outcome.err, kPrompt);
    EXPECT_EQ(run.shown.find("s3cret"), std::string::npos) << "echoed: " << run.shown.substr(0, 200);
    EXPECT_EQ(run.pending, "") << "left for the shell: " << run.pending.substr(0, 200);
    const size_t on = run.shown.find("\x1b[?2004h");
    EXPECT_NE(on, std::string::npos) << "paste marks never asked for";
    EXPECT_EQ(run.shown.rfind("\x1b[?2004l"), run.shown.size() - 8) << "paste marks left on";
    ASSERT_FALSE(run.outcome.out.empty());
    harness::Outcome o = sealedExec({"printenv", "V"}, document({{"V", run.outcome.out.substr(0, run.outcome.out.size() - 1)}}));
    EXPECT_EQ(o.out, c.value + "\n");
  }
}

TEST_F(SealedExec, SealValueRefusesATypedLineThatATerminalCannotHold) {
  // A terminal holds 4095 bytes of a line and drops the rest, so a line that long may be cut.
  const std::pair<size_t, bool> cases[] = {{4094, true}, {4095, false}, {5000, false}};
  for (const auto& [length, sealed] : cases) {
    SCOPED_TRACE(length);
    const std::string typed(length, 'k');
    harness::Run how({harness::toolPath("seal-value")});
    how.environment = environment();
    TerminalRun run = runAtTerminal(how, [&](int master) {
      awaitEchoOff(master);
      type(master, typed + "\n");
    });
    EXPECT_TRUE(run.echoAfter) << "the terminal was left without echo";
    EXPECT_EQ(run.pending, "");
    EXPECT_EQ(run.shown.find("kkkk"), std::string::npos);
    if (sealed) {
      EXPECT_TRUE(run.outcome.exited(0)) << run.outcome.err;
      harness::Outcome o = sealedExec({"printenv", "V"}, document({{"V", run.outcome.out.substr(0, run.outcome.out.size() - 1)}}));
      EXPECT_EQ(o.out, typed + "\n");
      continue;
    }
    EXPECT_TRUE(run.outcome.exited(1)) << run.outcome.status;
    EXPECT_EQ(run.outcome.out, "");
    ASSERT_EQ(run.outcome.err.substr(0, kPrompt.size()), kPrompt);
    EXPECT_EQ(harness::logMessage(run.outcome.err.substr(kPrompt.size())),
              "Unable to read stdin: a value typed at a terminal holds at most 4094 bytes (a longer line is cut); "
              "pipe a longer value in instead: seal-value < FILE");
  }
}

/// Reads the terminal's other side until `text` shows (a few seconds at most).
void awaitShown(int master, const std::string& text) {
  std::string shown;
  char buf[4096];
  pollfd ready{master, POLLIN, 0};
  for (int i = 0; i < 500 && shown.find(text) == std::string::npos; ++i) {
    if (::poll(&ready, 1, 10) > 0) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) shown.append(buf, static_cast<size_t>(n));
    }
  }
  EXPECT_NE(shown.find(text), std::string::npos) << "never shown: " << text << "; shown: " << shown;
}

TEST_F(SealedExec, SealValueStoppedAndContinuedStaysQuietAndAsksAgain) {
  // A shell with job control, as a person has: Ctrl-Z stops the tool, the shell takes the
  // terminal back with echo on, as an interactive one does, then `fg` continues the tool.
  const std::string script =
      "exec 2>&0; set -m; \"$1\" 2>\"$2\" >\"$3\"; stty echo; echo CONTINUING >&2; fg >/dev/null";
  harness::Run how({"/bin/bash", "-c", script, "bash", harness::toolPath("seal-value"), dir_.file("err"),
                    dir_.file("sealed")});
  how.environment = environment();
  const std::string typed = "typed after fg s3cret";
  TerminalRun run = runAtTerminal(how, [&](int master) {
    awaitEchoOff(master);
    type(master, "\x1a");
    awaitShown(master, "CONTINUING");
    awaitEchoOff(master);
    type(master, typed + "\n");
  });
  EXPECT_TRUE(run.outcome.exited(0)) << run.outcome.status << run.outcome.err;
  EXPECT_TRUE(run.echoAfter) << "the terminal was left without echo";
  EXPECT_EQ(run.shown.find("s3cret"), std::string::npos) << run.shown;
  EXPECT_EQ(harness::readFile(dir_.file("err")), kPrompt + kPrompt);
  std::string sealed = harness::readFile(dir_.file("sealed"));
  ASSERT_FALSE(sealed.empty());
  harness::Outcome o = sealedExec({"printenv", "V"}, document({{"V", sealed.substr(0, sealed.size() - 1)}}));
  EXPECT_EQ(o.out, typed + "\n");
}

TEST_F(SealedExec, AtATerminalItSaysWhatItReadsUntil) {
  TerminalRun run = runAtTerminal(harness::Run({harness::toolPath("sealed-exec"), "cat"}), [](int master) {
    const std::string typed = "{\"Stdin\":\"typed\"}\n\x04";
    (void)!::write(master, typed.data(), typed.size());
  });
  EXPECT_TRUE(run.outcome.exited(0)) << run.outcome.err;
  EXPECT_EQ(run.outcome.out, "typed");
  EXPECT_EQ(run.outcome.err, "Reading the input document (JSON) until end of input: type it, then Ctrl-D\n");
}

}  // namespace
