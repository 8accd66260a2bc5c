#pragma once

#include <string>

#include "process/error.h"
#include "process/unique_fd.h"

namespace timestamper {

/// Creates or empties the job file `name` in the output directory `dir`, opened as `outdir`
/// (see openOutdir), close-on-exec, mode 0666 before the umask. Errors read "open DIR/NAME:
/// system text" and are left before anything is created or emptied.
///
/// `dir` may be writable by others, so nothing there is taken as it stands. The name and every
/// symbolic link met on the way are resolved one element at a time from descriptors, and a link
/// is followed only when this process's effective user or root owns it ("not following a
/// symbolic link owned by another user (uid N)"); owner and target are read from one and the
/// same link, however the names change meanwhile. A file that is already there is used only
/// when the effective user or root owns it ("owned by another user (uid N)") and, when it is a
/// regular file, it has no other name ("has N links"): a FIFO or device of one's own, such as
/// /dev/null, serves as it is.
process::Result<process::UniqueFd> openJobFile(const std::string& dir, int outdir, const char* name);

}  // namespace timestamper
