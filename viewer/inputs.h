#pragma once

#include <memory>
#include <string>
#include <vector>

#include "process/error.h"
#include "process/unique_fd.h"
#include "viewer/byte_source.h"
#include "viewer/options.h"
#include "viewer/record_reader.h"

namespace viewer {

/// One stamped stream to merge, open and ready to read.
struct Input {
  std::string name;        ///< for messages: the PATH, or PATH/job.stdout for a directory's file
  std::string mark;        ///< "O" or "E" for a directory's file, else the PATH as given
  std::string jsonStream;  ///< "out", "err" or the PATH, as a JSON string
  process::UniqueFd owned; ///< empty for standard input, which stays open
  int fd = -1;
  bool regularFile = false;
  std::unique_ptr<FdSource> source;
  std::unique_ptr<RecordReader> reader;
};

/// Opens the inputs the options name, in order: a directory's job.stdout, then its job.stderr
/// (one that is missing skipped), any other PATH as one stream. The first that cannot be opened
/// is the error "NAME: system text".
process::Result<std::vector<std::unique_ptr<Input>>> openInputs(const Options& options);

}  // namespace viewer
