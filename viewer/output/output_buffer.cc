#include "viewer/output/output_buffer.h"

namespace viewer {

const process::MaybeError& OutputBuffer::flush() {
  if (used_ > 0 && !error_) error_ = writer_.write({buffer_.data(), used_}).err;
  used_ = 0;
  return error_;
}

void OutputBuffer::appendLarge(std::string_view bytes) {
  // Topped up to a full buffer first, so that writes stay large and in order.
  const size_t room = kCapacity - used_;
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(room), buffer_.data() + used_);
  used_ = kCapacity;
  bytes.remove_prefix(room);
  flush();
  if (bytes.size() >= kCapacity) {
    if (!error_) error_ = writer_.write(bytes).err;
    return;
  }
  append(bytes);
}

}  // namespace viewer
