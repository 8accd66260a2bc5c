#pragma once

#include <string>
#include <string_view>

#include "process/writer.h"

namespace process {

/// A Writer that keeps everything it is given in `text`, and never fails.
class StringWriter final : public Writer {
 public:
  WriteResult write(std::string_view data) override {
    text.append(data);
    return {data.size(), std::nullopt};
  }
  std::string text;
};

}  // namespace process
