/*
 * Checks systemErrorText against the system's wording for four errno values, and checks how
 * formatMessage fills its placeholders.
 */
#include "process/system_error.h"

#include <errno.h>

#include <gtest/gtest.h>

#include "process/error.h"

namespace process {
namespace {

TEST(SystemErrorText, IsTheSystemsDescriptionInLowerCase) {
  EXPECT_EQ(systemErrorText(EINVAL), "invalid argument");
  EXPECT_EQ(systemErrorText(ENOENT), "no such file or directory");
  EXPECT_EQ(systemErrorText(EBADF), "bad file descriptor");
  EXPECT_EQ(systemErrorText(EMFILE), "too many open files");
}

TEST(FormatMessage, ReplacesEachPlaceholderInOrder) {
  EXPECT_EQ(formatMessage("Unable to run %s: %s", {"x", "y"}), "Unable to run x: y");
  // With no arguments, a placeholder stays as written.
  EXPECT_EQ(formatMessage("no cause %s", {}), "no cause %s");
  // A substituted "%s" is not expanded again, since filling walks only the format.
  EXPECT_EQ(formatMessage("%s%s", {"%s", "b"}), "%sb");
}

}  // namespace
}  // namespace process
