/*
 * Tests key file reading against real files in a fresh temporary directory for each test.
 * KeyFileTest writes content with a chosen mode, and the cases check the accepted layouts of the
 * text, the exact refusal messages, the permission rule, a FIFO with no writer, system errors and
 * the choice of path.
 */
#include "sealedexec/key_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

namespace sealedexec {
namespace {

class KeyFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sealing-key-test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // Removes the directory together with whatever a test wrote in it.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string write(const std::string& content, mode_t mode = 0600) {
    std::string path = dir_ + "/key";
    // Every call writes the same path, so a loop of cases rewrites one file; chmod after the write
    // sets the mode whatever the umask gave.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), mode);
    return path;
  }

  std::string dir_;
};

const std::string kKeyText = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // bytes 0 to 31

TEST_F(KeyFileTest, ReadsPaddedBase64AmidWhiteSpace) {
  // Bare text, a trailing newline and mixed white space around the text must all decode to the
  // same key, with key[i] equal to i.
  for (const std::string& content : {kKeyText, kKeyText + "\n", " \t\r\n" + kKeyText + " \n\n"}) {
    Key key{};
    EXPECT_EQ(readKeyFile(write(content), key), std::nullopt);
    for (size_t i = 0; i < key.size(); ++i) EXPECT_EQ(key[i], i);
  }
}

TEST_F(KeyFileTest, RefusalsNameTheFileAndReasonOnlyTable) {
  std::string path = dir_ + "/key";
  // A 5000-byte file goes past the 4096-byte limit and is refused by its size before any decoding;
  // the other cases reach the base64 or length checks.
  const std::pair<std::string, std::string> cases[] = {
      {kKeyText.substr(0, 43), "Invalid sealing key file " + path + ": not standard padded base64"},
      {"AAEC AwQF", "Invalid sealing key file " + path + ": not standard padded base64"},
      {"", "Invalid sealing key file " + path + ": holds 0 bytes, a key is 32"},
      {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", "Invalid sealing key file " + path + ": holds 31 bytes, a key is 32"},
      {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", "Invalid sealing key file " + path + ": holds 33 bytes, a key is 32"},
      {std::string(5000, 'A'), "Invalid sealing key file " + path + ": larger than a key file can be"},
  };
  for (const auto& [content, message] : cases) {
    Key key{};
    process::MaybeError err = readKeyFile(write(content), key);
    ASSERT_TRUE(err.has_value()) << content;
    EXPECT_EQ(err->text, message);
  }
}

TEST_F(KeyFileTest, AnyAccessForOthersIsRefusedGroupAccessIsNotTable) {
  const std::string refused = "Invalid sealing key file " + dir_ + "/key: readable or writable by others";
  // Any bit for others is refused, even execute alone (0601); group read and write (0660) pass.
  const std::pair<mode_t, bool> cases[] = {
      {0600, true}, {0400, true}, {0640, true}, {0660, true}, {0644, false}, {0602, false}, {0601, false}, {0666, false}};
  for (const auto& [mode, accepted] : cases) {
    SCOPED_TRACE(mode);
    Key key{};
    process::MaybeError err = readKeyFile(write(kKeyText, mode), key);
    EXPECT_EQ(err.has_value(), !accepted);
    if (err) {
      EXPECT_EQ(err->text, refused);
    }
  }
}

TEST_F(KeyFileTest, FifoWithoutAWriterHoldsNothing) {
  std::string path = dir_ + "/fifo";
  // The non-blocking open succeeds with no writer, and the read then returns 0 bytes, reported as
  // a key of 0 bytes.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  Key key{};
  EXPECT_EQ(readKeyFile(path, key)->text, "Invalid sealing key file " + path + ": holds 0 bytes, a key is 32");
}

TEST_F(KeyFileTest, UnreadableFileGivesTheSystemReason) {
  Key key{};
  EXPECT_EQ(readKeyFile(dir_ + "/missing", key)->text,
            "Unable to read sealing key file " + dir_ + "/missing: no such file or directory");
  // Opening a directory read-only succeeds on Linux; the reported error comes from the read that
  // follows.
  EXPECT_EQ(readKeyFile(dir_, key)->text, "Unable to read sealing key file " + dir_ + ": is a directory");
}

TEST(KeyFilePath, VariableElseBuildDefaultAndOnlyTheDefaultWhenSetId) {
  EXPECT_EQ(keyFilePath("/run/key", false), "/run/key");
  // nullptr stands for an unset variable; with setId true a set variable is ignored as well.
  EXPECT_EQ(keyFilePath(nullptr, false), SEALED_EXEC_DEFAULT_KEY_FILE);
  EXPECT_EQ(keyFilePath("", false), SEALED_EXEC_DEFAULT_KEY_FILE);
  EXPECT_EQ(keyFilePath("/run/key", true), SEALED_EXEC_DEFAULT_KEY_FILE);
  EXPECT_EQ(keyFilePath(nullptr, true), SEALED_EXEC_DEFAULT_KEY_FILE);
}

}  // namespace
}  // namespace sealedexec
