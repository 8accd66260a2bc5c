// Whole-binary tests of sealed-exec and seal-value, run as their callers run them.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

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
  std::string doc = document({{"ONE", seal("opened-secret")}});
  const std::pair<std::string, std::string> cases[] = {
      {dir_.file("missing"), "Unable to read sealing key file " + dir_.file("missing") + ": no such file or directory"},
      {dir_.file("short-key"), "Invalid sealing key file " + dir_.file("short-key") + ": holds 5 bytes, a key is 32"},
  };
  for (const auto& [file, message] : cases) {
    harness::Outcome o = sealedExec(markingChild(), doc, std::vector<std::string>{kSearchPath, "SEALED_EXEC_KEY_FILE=" + file});
    EXPECT_TRUE(o.exited(1));
    EXPECT_EQ(harness::logMessage(o.err), message);
    EXPECT_FALSE(childRan());
  }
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
  for (std::string script : {"exit 7", "exec 0<&-; sleep 0.2; exit 7"}) {
    harness::Outcome o = sealedExec({"sh", "-c", script}, document({}, big));
    EXPECT_TRUE(o.exited(7)) << o.err;
    EXPECT_EQ(o.err, "");
  }
  harness::Outcome o = sealedExec({"sh", "-c", "wc -c"}, document({}, big));
  EXPECT_EQ(o.out, std::to_string(big.size()) + "\n");
}

TEST_F(SealedExec, ChildInheritsOnlyItsStreamsAndDefaultSignals) {
  harness::Outcome o = sealedExec({harness::toolPath("fdlist")}, document({{"S", seal("v")}}, "in"));
  EXPECT_TRUE(o.exited(0)) << o.err;
  // Sanitizer builds of the helper add handlers of their own; SIGPIPE and the mask are ours.
  EXPECT_EQ(o.out.substr(0, 15), "fd 0\nfd 1\nfd 2\n");
  EXPECT_EQ(o.out.find("fd ", 15), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("handled " + std::to_string(SIGPIPE) + "\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("blocked"), std::string::npos) << o.out;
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

}  // namespace
