/*
 * Tests Thread with a Gate body that loops until the test opens it, so each test decides when the
 * thread ends and can tell whether destruction, joining, moving or detaching waited for it.
 */
#include "process/thread.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace process {
namespace {

/// A body that waits until it is let go, then notes that it ended.
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<bool> ended{false};

  static void* run(void* self) {
    auto* gate = static_cast<Gate*>(self);
    while (!gate->open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate->ended.store(true);
    return nullptr;
  }
};

TEST(Thread, IsJoinedWhenItGoes) {
  Gate gate;
  {
    // A 256 KiB stack takes the path that sets the stack size.
    Result<Thread> thread = Thread::start(&Gate::run, &gate, size_t{256} * 1024);
    ASSERT_TRUE(thread.ok()) << thread.error().text;
    EXPECT_TRUE(thread.value().joinable());
    // The gate opens before the scope ends, so the destructor's join can return.
    gate.open.store(true);
  }
  EXPECT_TRUE(gate.ended.load()) << "the destructor waited for the body";
}

TEST(Thread, JoinsWithinATimeOnlyOnceTheBodyEnded) {
  Gate gate;
  Result<Thread> thread = Thread::start(&Gate::run, &gate);
  ASSERT_TRUE(thread.ok());
  // The gate is still closed, so the 20 ms wait must time out and leave the thread joinable.
  EXPECT_FALSE(thread.value().joinWithin(std::chrono::milliseconds(20)));
  EXPECT_TRUE(thread.value().joinable());
  gate.open.store(true);
  EXPECT_TRUE(thread.value().joinWithin(std::chrono::seconds(10)));
  EXPECT_FALSE(thread.value().joinable());
  EXPECT_FALSE(thread.value().join().has_value()) << "a joined thread joins again at once";
}

TEST(Thread, MovesItsThreadAlong) {
  Gate gate;
  Result<Thread> started = Thread::start(&Gate::run, &gate);
  ASSERT_TRUE(started.ok());
  Thread moved = std::move(started.value());
  EXPECT_FALSE(started.value().joinable());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(moved.joinable());
  gate.open.store(true);
  EXPECT_FALSE(moved.join().has_value());
  EXPECT_TRUE(gate.ended.load());
}

TEST(Thread, LeftRunningOnceDetached) {
  static Gate gate;  // outlives the test: a detached body may run on
  {
    Result<Thread> thread = Thread::start(&Gate::run, &gate);
    ASSERT_TRUE(thread.ok());
    thread.value().detach();
    EXPECT_FALSE(thread.value().joinable());
  }
  // The gate has not been opened yet, so an ended body would mean something waited.
  EXPECT_FALSE(gate.ended.load()) << "nothing waited for the body";
  // Opening the gate lets the detached body finish on its own.
  gate.open.store(true);
}

}  // namespace
}  // namespace process
