/*
 * Runs each case in a death-test child and checks its exit status and its exact standard error. An
 * unhandled std::bad_alloc, from another thread or out of a noexcept function, gives the one
 * report; a caught one and other exceptions are left alone.
 */
#include "process/out_of_memory.h"

#include <new>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace process {
namespace {

[[noreturn]] void throwOutOfMemory() { throw std::bad_alloc(); }

// An exception that leaves a noexcept function calls std::terminate, and the test expects the
// out-of-memory report for this path too.
void failInsideNoexcept() noexcept { throwOutOfMemory(); }

TEST(ReportOutOfMemory, AnUnhandledAllocationFailureInAnyThreadIsOneLineAndStatusOne) {
  // The threadsafe style re-executes the test binary for each death-test child, which suits
  // children that start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* const kLine = "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Unable to allocate memory: out of memory\n$";
  EXPECT_EXIT(
      {
        reportOutOfMemory();
        std::thread([] { throwOutOfMemory(); }).join();
      },
      testing::ExitedWithCode(1), kLine);
  EXPECT_EXIT(
      {
        reportOutOfMemory();
        failInsideNoexcept();
      },
      testing::ExitedWithCode(1), kLine);
}

TEST(ReportOutOfMemory, CanBeAPlainLineAndAStatusOfTheTool) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        reportOutOfMemory("tool: out of memory", 2);
        std::thread([] { throwOutOfMemory(); }).join();
      },
      testing::ExitedWithCode(2), "^tool: out of memory\n$");
}

TEST(ReportOutOfMemory, LeavesHandledFailuresAndOtherEndsAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        reportOutOfMemory();
        try {
          throwOutOfMemory();
        } catch (const std::bad_alloc&) {
          std::_Exit(7);
        }
      },
      testing::ExitedWithCode(7), "^$");
  EXPECT_DEATH(
      {
        reportOutOfMemory();
        std::thread([] { throw std::runtime_error("other"); }).join();
      },
      "other");
}

}  // namespace
}  // namespace process
