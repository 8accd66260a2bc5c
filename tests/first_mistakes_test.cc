// The mistakes a new user makes first, each answered by the tool's log line with its fix after the
// message: an option the tools do not take, a sealing key not made yet. The hint that says how to
// make a key is followed, and then the tool works.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/expect_fatal.h"
#include "tests/harness.h"

namespace {

const std::string kSearchPath = "PATH=/usr/bin:/bin";
const std::string kNotFound = "\": executable file not found in $PATH";
// Any text serves as the value: the key is read, and fails, before a value is opened.
const std::string kSealedDocument = R"({"Environment":[{"Name":"TOKEN","Value":"not-opened"}]})";

std::string optionHint(const std::string& option) {
  return " (this tool takes no options but --help and --version: \"" + option + "\" was taken for the program)";
}

std::string missingNamedKey(const std::string& path, const std::string& shellWord) {
  return "Unable to read sealing key file " + path +
         ": no such file or directory (the file that SEALED_EXEC_KEY_FILE names; make a key there with: "
         "(umask 077 && head -c 32 /dev/urandom | base64 > " + shellWord + "))";
}

const std::string kMakeOwnKey =
    " (no key is in place; for a key of your own: (umask 077 && head -c 32 /dev/urandom | base64 > key);"
    " export SEALED_EXEC_KEY_FILE=\"$PWD/key\")";

struct Mistake {
  const char* what;
  std::vector<std::string> argv;  // a tool's name, then its arguments
  std::vector<std::string> environment;
  std::string input;
  std::string message;
};

harness::Outcome make(const Mistake& m) {
  harness::Run how({harness::toolPath(m.argv[0])});
  how.argv.insert(how.argv.end(), m.argv.begin() + 1, m.argv.end());
  how.environment = m.environment;
  how.input = m.input;
  if (m.argv[0] == "task-chronicle") {
    how.fd3 = ::open("/dev/null", O_WRONLY);
    EXPECT_GE(how.fd3, 0);
  }
  harness::Outcome o = harness::run(how);
  if (how.fd3 >= 0) ::close(how.fd3);
  return o;
}

TEST(FirstMistakes, EachIsAnsweredWithItsFix) {
  harness::TempDir dir;
  const std::string missing = dir.file("missing-key");
  const std::string blank = dir.file("my key's file");
  const std::vector<std::string> namedMissing = {kSearchPath, "SEALED_EXEC_KEY_FILE=" + missing};
  const Mistake mistakes[] = {
      {"stream-chronicle -h", {"stream-chronicle", "-h"}, {kSearchPath}, "",
       "Error: Unable to run -h: exec: \"-h" + kNotFound + optionHint("-h")},
      {"an option before the program", {"stream-chronicle", "--verbose", "make"}, {kSearchPath}, "",
       "Error: Unable to run --verbose: exec: \"--verbose" + kNotFound + optionHint("--verbose")},
      {"an option after OUTDIR", {"task-chronicle", dir.path(), "-v", "make"}, {kSearchPath}, "",
       "Error: Unable to run -v: exec: \"-v" + kNotFound + optionHint("-v")},
      {"an option of sealed-exec", {"sealed-exec", "-h"}, {kSearchPath}, "{}",
       "Error: Unable to extract error code: exec: \"-h" + kNotFound + optionHint("-h")},
      {"seal-value before the key is made", {"seal-value"}, namedMissing, "value",
       missingNamedKey(missing, missing)},
      {"sealed-exec before the key is made", {"sealed-exec", "true"}, namedMissing, kSealedDocument,
       missingNamedKey(missing, missing)},
      {"a key path that a shell would split", {"seal-value"}, {kSearchPath, "SEALED_EXEC_KEY_FILE=" + blank}, "value",
       missingNamedKey(blank, "'" + dir.file("my key'\\''s file") + "'")},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.what);
    harness::expectFatal(make(m), m.message);
  }
}

// A program that is there runs, whatever its name begins with; only a name that is not found
// is taken for a mistaken option.
TEST(FirstMistakes, AProgramNamedWithADashStillRuns) {
  harness::TempDir dir;
  harness::writeFile(dir.file("-h"), "#!/bin/sh\necho ran\n", 0755);
  harness::Run how({harness::toolPath("stream-chronicle"), "-h"});
  how.environment = std::vector<std::string>{"PATH=" + dir.path() + ":/usr/bin:/bin"};
  harness::Outcome o = harness::run(how);
  EXPECT_TRUE(o.exited(0)) << o.err;
  EXPECT_EQ(harness::stripStamps(o.out), "ran\n");
  EXPECT_EQ(o.err, "");
}

// The hint's command, run as a user would paste it into a shell, makes the key, and the tool then
// works: for a key file that SEALED_EXEC_KEY_FILE names, and with the variable unset.
TEST(FirstMistakes, TheKeyHintsCommandMakesAKeyThatWorks) {
  harness::TempDir dir;
  const std::string named = dir.file("a key");
  harness::Outcome before = harness::run([&] {
    harness::Run how({harness::toolPath("seal-value")});
    how.environment = std::vector<std::string>{kSearchPath, "SEALED_EXEC_KEY_FILE=" + named};
    how.input = "value";
    return how;
  }());
  const std::string said = harness::logMessage(before.err);
  const std::string lead = "make a key there with: ";
  ASSERT_NE(said.find(lead), std::string::npos) << said;
  ASSERT_TRUE(said.ends_with(")")) << said;
  const std::string command = said.substr(said.find(lead) + lead.size(), said.size() - said.find(lead) - lead.size() - 1);
  harness::Outcome made = harness::shell(command + " && SEALED_EXEC_KEY_FILE='" + named +
                                         "' && export SEALED_EXEC_KEY_FILE && printf value | seal-value");
  EXPECT_TRUE(made.exited(0)) << command << "\n" << made.err;
  EXPECT_EQ(made.out.size(), 60u + 1u) << made.out;  // 24 + 16 + 5 bytes in base64, and a LF
}

/// Holds the lock of the build-time key folder of sealed-exec-test-key (the one the set-group-ID
/// tests take) with the folder removed, so that the tool's built-in key file does not exist.
class BuiltInKeyAbsent {
 public:
  BuiltInKeyAbsent() {
    const std::string key = SEALED_EXEC_TEST_KEY_FILE;
    folder_ = key.substr(0, key.rfind('/'));
    lock_ = ::open((folder_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(lock_, 0) << "open " << folder_ << ".lock: " << std::strerror(errno);
    EXPECT_EQ(::flock(lock_, LOCK_EX), 0) << "flock: " << std::strerror(errno);
    EXPECT_EQ(std::system(("rm -rf '" + folder_ + "'").c_str()), 0);
  }
  ~BuiltInKeyAbsent() {
    if (lock_ >= 0) ::close(lock_);  // releases the lock
  }
  BuiltInKeyAbsent(const BuiltInKeyAbsent&) = delete;
  BuiltInKeyAbsent& operator=(const BuiltInKeyAbsent&) = delete;

 private:
  std::string folder_;
  int lock_ = -1;
};

TEST(FirstMistakes, WithoutTheVariableTheHintSaysHowToNameAKeyOfYourOwn) {
  BuiltInKeyAbsent absent;
  harness::TempDir dir;
  harness::Run how({harness::toolPath("sealed-exec-test-key"), "true"});
  how.environment = std::vector<std::string>{kSearchPath};
  how.input = kSealedDocument;
  harness::Outcome o = harness::run(how);
  harness::expectFatal(o, "Unable to read sealing key file " SEALED_EXEC_TEST_KEY_FILE ": no such file or directory" +
                              kMakeOwnKey);

  // The hint followed, in a folder of the user's: the tool reads that key (the value, sealed
  // under another, does not open).
  const std::string said = harness::logMessage(o.err);
  const std::string lead = "for a key of your own: ";
  ASSERT_NE(said.find(lead), std::string::npos) << said;
  const std::string command = said.substr(said.find(lead) + lead.size(), said.size() - said.find(lead) - lead.size() - 1);
  harness::writeFile(dir.file("document.json"), kSealedDocument);
  harness::Outcome followed = harness::shell("cd '" + dir.path() + "' && " + command + " && '" +
                                             harness::toolPath("sealed-exec-test-key") + "' true < document.json");
  EXPECT_TRUE(followed.exited(1)) << followed.status;
  EXPECT_EQ(harness::logMessage(followed.err), "Unable to decrypt variable TOKEN") << command;
}

}  // namespace
