#pragma once

#include <string>

#include "process/error.h"
#include "process/unique_fd.h"

namespace timestamper {

/// Opens the output directory `dir`, cleaned lexically ("" is the current directory), as a
/// close-on-exec O_PATH descriptor for the job files to be made in, so that all of them are
/// made in one and the same directory however its names change meanwhile.
///
/// The path is resolved one element at a time from descriptors, and each symbolic link met on
/// the way, in `dir` or in a link's target, is followed only where the system's protected-links
/// rule would let it be, whatever the machine's setting is: when the directory holding it is not
/// both sticky and writable by all, or when the link's owner is this process's effective user or
/// that directory's owner. So no other user can send the job files elsewhere through a shared
/// folder such as /tmp.
///
/// Errors: "OUTDIR 'DIR' is not a directory" when the path names none (a missing element, or a
/// file); "OUTDIR 'DIR': not following the symbolic link 'LINK' owned by uid N: in a sticky
/// directory that all may write, only a link of our own or of the directory's owner (uid M) is
/// followed"; "OUTDIR 'DIR': system text" for any other failure.
process::Result<process::UniqueFd> openOutdir(const std::string& dir);

}  // namespace timestamper
