#pragma once

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <memory>

#include "process/error.h"
#include "timestamper/outputter.h"

namespace timestamper {

/// How long relaying goes on once the stop signal has been taken.
inline constexpr std::chrono::seconds kGracePeriod{1};

/// What one stream's relay works on.
struct RelaySetup {
  const char* name;      ///< "output" or "error", for the read-failure message
  int in;                ///< read end of the child's pipe; never closed
  Outputter* outputter;  ///< where the pieces go
  int stop;              ///< the stop signal's descriptor
  size_t batchLimit;     ///< the most bytes of whole pieces one write carries
};

/// One stream relayed by a thread of its own: it reads the pipe, cuts and stamps lines, and
/// writes every whole piece it has before it waits again. It ends at the end of the input, or
/// when the grace period after it took the stop signal is over.
class Relay {
 public:
  static process::Result<std::unique_ptr<Relay>> start(const RelaySetup& setup);

  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  /// A relay is joined before it goes.
  ~Relay() = default;

  /// Waits for the relay to end.
  void join();

 private:
  explicit Relay(const RelaySetup& setup) : setup_(setup) {}
  static void* run(void* self);
  void relay();
  void logReadFailure(int err) const;

  RelaySetup setup_;
  pthread_t thread_{};
};

/// The batch limit for the tool's two streams: within PIPE_BUF when they are one pipe or socket,
/// so that writes of the two relays never tear each other's pieces.
size_t batchLimitFor(int stdoutFd, int stderrFd);

}  // namespace timestamper
