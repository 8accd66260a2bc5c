#include "process/own_outputs.h"

namespace process {

WriteResult OwnOutputs::Guarded::write(std::string_view data) {
  if (pair_.gone_) return {0, pair_.gone_};
  WriteResult result = writer_.write(data);
  if (result.err && result.err->brokenPipe) pair_.gone_ = result.err;
  return result;
}

}  // namespace process
