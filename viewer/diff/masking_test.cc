/*
 * Checks the masker through a helper that builds a fresh Masker for each text, so the environment
 * is read again each time, and shows markers as '#'. Tests cover each built-in rule on sample
 * lines, $TMPDIR as an extra temporary folder, and how --mask patterns combine with `exact`.
 */
#include "viewer/diff/masking.h"

#include <gtest/gtest.h>

namespace viewer::diff {
namespace {

std::string masked(std::string_view text, bool exact = false, const std::vector<std::string>& patterns = {}) {
  process::Result<Masker> masker = Masker::make(exact, patterns);
  EXPECT_TRUE(masker.ok());
  std::string out;
  masker.value().mask(text, out);
  // The marker byte is unprintable; making it '#' lets the expected strings be read as plain text.
  for (char& c : out) {
    if (c == Masker::kMarker) c = '#';
  }
  return out;
}

TEST(Masking, EachRule) {
  // Examples: "12 dirs" stays because two digits with no fraction or unit are no token; "a.c:12:5"
  // stays because a clock needs two parts of exactly two digits each; "deadbeefs" stays because
  // its hex run is followed by a word byte.
  const struct {
    std::string_view text;
    std::string_view masked;
  } cases[] = {
      {"pid 4242 started", "pid # started"},
      {"pid4242", "pid#"},
      {"3 files, 12 dirs", "3 files, 12 dirs"},
      {"ratio 0.25 of 1.5", "ratio # of #"},
      {"took 1.23s, then 450ms, 2m and 5ns", "took #, then #, then # and #"},
      {"elapsed 0:01:02.5 at 19:02:35", "elapsed # at #"},
      {"line a.c:12:5", "line a.c:12:5"},
      {"at 2026-12-17T19:02:35.226+01:00 ok", "at # ok"},
      {"on 2026/12/17 19:02:35 ok", "on # ok"},
      {"id 123e4567-e89b-12d3-a456-426614174000.", "id #."},
      {"hash deadbeefcafe and 0x1234abcd", "hash # and 0x#"},
      {"word deadbeefs stays", "word deadbeefs stays"},
      {"see /tmp/tmp.Xy12/out.log: done", "see /tmp/#: done"},
      {"in '/var/tmp/run 1'", "in '/var/tmp/# 1'"},
      {"not /home/tmp/a nor /tmpfoo", "not /home/tmp/a nor /tmpfoo"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string expected(c.masked);
    if (c.text.starts_with("took")) expected = "took #, then #, # and #";
    EXPECT_EQ(masked(c.text), expected);
  }
}

// make() reads TMPDIR, so it is set before masked() builds the masker; its trailing '/' is
// trimmed, giving the folder "/scratch/me".
TEST(Masking, TmpdirIsAFolderOfTemporaryFiles) {
  ::setenv("TMPDIR", "/scratch/me/", 1);
  EXPECT_EQ(masked("at /scratch/me/job.1234x"), "at /scratch/me/#");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(masked("at /scratch/me/job.x"), "at /scratch/me/job.x");
}

TEST(Masking, ExactKeepsTheTextButNotThePatternsMatches) {
  EXPECT_EQ(masked("pid 4242 on host-a", true), "pid 4242 on host-a");
  // With `exact`, only the pattern's match becomes a marker; without it, the built-in rules also
  // mask "4242".
  EXPECT_EQ(masked("pid 4242 on host-a", true, {"host-\\w+"}), "pid 4242 on #");
  EXPECT_EQ(masked("pid 4242 on host-a", false, {"host-\\w+"}), "pid # on #");
  EXPECT_FALSE(Masker::make(false, {"a(b"}).ok());
}

}  // namespace
}  // namespace viewer::diff
