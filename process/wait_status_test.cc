/*
 * Checks decodeWaitStatus and Error::childEnded against hand-built raw statuses of each shape.
 */
#include "process/wait_status.h"

#include <gtest/gtest.h>

#include "process/error.h"

namespace process {
namespace {

TEST(DecodeWaitStatus, NamesEveryShape) {
  struct Case {
    int status;
    WaitStatus::Kind kind;
    int number;
    const char* text;
  };
  // 0x0100 has low bits 0 and high byte 1, so it exited with 1. 0x8B is the core-dump bit 0x80
  // plus 11, so signal 11. 0x137F and 0xFFFF both have low seven bits 0x7F, so they are stopped or
  // continued whatever the high byte.
  const Case cases[] = {
      {.status = 0x0100, .kind = WaitStatus::Kind::kExited, .number = 1, .text = "exit status 1"},
      {.status = 0xFF00, .kind = WaitStatus::Kind::kExited, .number = 255, .text = "exit status 255"},
      {.status = 9, .kind = WaitStatus::Kind::kSignalled, .number = 9, .text = "signal 9"},
      {.status = 0x8B, .kind = WaitStatus::Kind::kSignalled, .number = 11, .text = "signal 11"},
      {.status = 0x137F, .kind = WaitStatus::Kind::kStoppedOrContinued, .number = 0, .text = "stopped or continued"},
      {.status = 0xFFFF, .kind = WaitStatus::Kind::kStoppedOrContinued, .number = 0, .text = "stopped or continued"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const WaitStatus decoded = decodeWaitStatus(c.status);
    EXPECT_EQ(decoded.kind, c.kind);
    EXPECT_EQ(decoded.number, c.number);
    // The error text must agree with the decoded kind and number.
    EXPECT_EQ(Error::childEnded(c.status).text, c.text);
  }
}

}  // namespace
}  // namespace process
