#include "viewer/placement.h"

namespace viewer {

process::MaybeError Placement::place(std::vector<std::unique_ptr<Input>>& inputs, const std::vector<uint64_t>& offsets) {
  sources_.resize(inputs.size());
  before_.assign(inputs.size(), std::nullopt);
  for (size_t i = 0; i < inputs.size(); ++i) {
    Input& input = *inputs[i];
    input.startOffset = offsets[i];
    input.linesBeforeStart.reset();
    if (offsets[i] > 0) {
      process::Result<std::optional<LineHead>> before = viewer::stampBefore(input.fd, offsets[i]);
      if (!before.ok()) return process::errorf("%s: %s", {input.name, before.error().text});
      before_[i] = before.value();
    }
    if (process::MaybeError err = input.source->startAt(offsets[i])) {
      return process::errorf("%s: %s", {input.name, err->text});
    }
    auto source = std::make_unique<OffsetSource>(*input.source, offsets[i]);
    input.reader = std::make_unique<RecordReader>(*source);
    // The lines are numbered from the start; how many lie before is counted only when a damaged
    // line is to be named.
    if (before_[i]) input.reader->startAfter(*before_[i], 0);
    sources_[i] = std::move(source);  // after the reader that read the one before it is gone
  }
  return std::nullopt;
}

void Placement::placeLines(std::vector<std::unique_ptr<Input>>& inputs,
                           std::vector<std::vector<LinesSource::Line>> lines) {
  lineSources_.resize(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    Input& input = *inputs[i];
    input.startOffset = 0;
    input.linesBeforeStart.reset();
    auto source = std::make_unique<LinesSource>(input.fd, std::move(lines[i]));
    input.reader = std::make_unique<RecordReader>(*source);
    lineSources_[i] = std::move(source);  // after the reader that read the one before it is gone
  }
}

}  // namespace viewer
