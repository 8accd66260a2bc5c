#pragma once

#include "process/error.h"
#include "process/unique_fd.h"

namespace timestamper {

/// A one-shot broadcast: once raised, its descriptor stays readable for every poller.
class StopSignal {
 public:
  static process::Result<StopSignal> make();

  void raise() const;
  int fd() const { return fd_.get(); }

 private:
  explicit StopSignal(process::UniqueFd fd) : fd_(std::move(fd)) {}
  process::UniqueFd fd_;
};

}  // namespace timestamper
