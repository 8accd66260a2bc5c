#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "process/error.h"
#include "process/unique_fd.h"
#include "viewer/byte_source.h"
#include "viewer/decompress.h"
#include "viewer/options.h"
#include "viewer/record_reader.h"

namespace viewer {

/// One stamped stream to merge, open and ready to read, or, when following, a directory's job
/// file that is still to come.
struct Input {
  std::string name;        ///< for messages: the PATH, or PATH/job.stdout for a directory's file
  std::string mark;        ///< "O" or "E" for a directory's file, else the PATH as given (escaped)
  std::string jsonStream;  ///< "out", "err" or the PATH, as a JSON string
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
  process::UniqueFd directory;  ///< while a job file is still to come: its directory
  const char* jobFile = nullptr;

  bool pending() const { return fd < 0; }
};

/// Opens the inputs the options name, in order: a directory's job.stdout, then its job.stderr
/// (one that is missing skipped; when following, waited for instead), any other PATH as one
/// stream. The first that cannot be opened is the error "NAME: system text".
process::Result<std::vector<std::unique_ptr<Input>>> openInputs(const Options& options);

/// Opens a job file that was still to come, if it is there now. Whether it is open.
process::Result<bool> openIfThere(Input& input, const Options& options);

/// Opens, for an input opened by name, the file that the name stands for now when it is another
/// one than the file open (a file put in the other's place). Whether it did.
process::Result<bool> reopenIfReplaced(Input& input, const Options& options);

}  // namespace viewer
