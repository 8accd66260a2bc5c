#pragma once

#include <string>

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace harness {

/// A fatal report: exit status 1, nothing on standard output, one log line on standard error.
inline void expectFatal(const Outcome& o, const std::string& message) {
  EXPECT_TRUE(o.exited(1)) << o.status;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(logMessage(o.err), message);
}

}  // namespace harness
