#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "process/unique_fd.h"

namespace viewer {

/// What opening a directory's job file came to.
struct JobFileOpening {
  process::UniqueFd fd;                ///< open for reading, close-on-exec; empty when not opened
  std::optional<std::string> refused;  ///< why the rule refused the file, when it did
  int err = 0;                         ///< the errno that stopped the opening, ENOENT: missing
  dev_t device = 0;                    ///< the identity of the file looked at
  ino_t inode = 0;
};

/// The rule by which a directory's job files are read, and task-chronicle writes them, in words.
inline constexpr const char* kJobFileRule =
    "a directory's job file is read only when this user or root owns it and every link on the way "
    "to it, and it has no other name; name the file itself to read it as it stands";

/// Opens the job file `name` of the directory open as `dirfd` for reading, by the rule
/// task-chronicle writes it by: the directory may be writable by others, so the name and every
/// symbolic link met on the way are resolved one element at a time, a link followed only when
/// this process's effective user or root owns it ("not following a symbolic link owned by another
/// user (uid N)"), and the file is opened only when that user or root owns it ("owned by another
/// user (uid N)") and, for a regular file, it has no other name ("has N links"). The file opened
/// is the one looked at, however the names change meanwhile. `unless`: a file not to open again
/// when the name leads to it (its identity is given, and no descriptor).
JobFileOpening openTrustedJobFile(int dirfd, const char* name, const struct stat* unless = nullptr);

}  // namespace viewer
