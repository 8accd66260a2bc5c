#pragma once

#include "process/error.h"
#include "process/unique_fd.h"

namespace process {

/// A one-shot broadcast: once raised, its descriptor stays readable for every poller.
class StopSignal {
 public:
  static Result<StopSignal> make();

  void raise() const;
  int fd() const { return fd_.get(); }

 private:
  explicit StopSignal(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace process
