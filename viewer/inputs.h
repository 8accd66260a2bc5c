#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process/error.h"
#include "process/unique_fd.h"
#include "viewer/input/byte_source.h"
#include "viewer/input/decompress.h"
#include "viewer/input/record_reader.h"
#include "viewer/options.h"

namespace viewer {

/// One stamped stream to merge, open and ready to read, or, when following, a directory's job
/// file that is still to come.
struct Input {
  std::string name;        ///< for messages: the PATH, or PATH/job.stdout for a directory's file
  /// "O", "E" or "S" for a directory's file ("DIR:O"… when several directories are read), else
  /// the PATH as given (escaped)
  std::string mark;
  std::string jsonStream;  ///< "out", "err", "status" ("DIR:out"…) or the PATH, as a JSON string
  std::string filePath;    ///< the file's absolute path as a JSON string, empty for standard input
  StreamKind stream = StreamKind::kOther;
  size_t group = 0;        ///< the place of its PATH on the command line
  uint64_t startOffset = 0;  ///< where in the file the reader started (-n reads the last lines)
  std::optional<uint64_t> linesBeforeStart;  ///< the lines before startOffset, once counted
  bool named = false;      ///< opened by `name` (not standard input), so it may be opened again
  process::UniqueFd owned; ///< empty for standard input, which stays open
  int fd = -1;             ///< -1 while a job file is still to come
  bool regularFile = false;
  dev_t device = 0;        ///< the open file's identity
  ino_t inode = 0;
  std::unique_ptr<FdSource> source;
  Compression compression = Compression::kNone;  ///< told by the first bytes
  std::unique_ptr<ByteSource> unpacked;  ///< what the reader reads: the source decoded, or with
                                         ///< the bytes looked at put back (a pipe); else null
  std::unique_ptr<RecordReader> reader;
  process::UniqueFd directory;  ///< for a directory's job file: that directory
  const char* jobFile = nullptr;  ///< for a directory's job file: its name there
  process::UniqueFd replacement;  ///< a file found in the open one's place, not read yet

  bool pending() const { return fd < 0; }
};

/// Where the lines of `input`, the inputs' `index`th, come from, as the printers name it; it
/// points into `input`.
inline LineOrigin originOf(const Input& input, size_t index) {
  return {input.stream, input.mark, input.jsonStream, input.filePath, index, input.group};
}

/// Opens the inputs the options name, in order: a directory's job.stdout, then its job.stderr
/// (one that is missing skipped; when following, waited for instead), any other PATH as one
/// stream, opened as it stands. A directory's job file is opened by openTrustedJobFile's rule;
/// one that the rule refuses is skipped, and `refused` gets "NAME: WHY (kJobFileRule)" for it.
/// The first that cannot be opened is the error "NAME: system text", and so is a directory whose
/// job files are missing or refused ("PATH: no job.stdout or job.stderr in this directory").
process::Result<std::vector<std::unique_ptr<Input>>> openInputs(const Options& options,
                                                                std::vector<std::string>& refused);

/// Opens a job file that was still to come, if it is there now, by openTrustedJobFile's rule (a
/// refusal is the error "NAME: WHY (kJobFileRule)"). Whether it is open.
process::Result<bool> openIfThere(Input& input, const Options& options);

/// Opens into `replacement`, for an input opened by name, the file that the name stands for now
/// when it is another one than the file open (a file put in the other's place), a job file by
/// openTrustedJobFile's rule (a refusal is the error "NAME: WHY (kJobFileRule)"). Whether it did.
process::Result<bool> findReplacement(Input& input);

/// Makes the replacement found the input's file, to be read from its start.
process::MaybeError takeReplacement(Input& input, const Options& options);

}  // namespace viewer
