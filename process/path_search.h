#pragma once

#include <string>
#include <string_view>

#include "process/error.h"

namespace process {

/// The file to execute for `program`. A name holding "/" is used unchanged; another is searched
/// for in the ":"-separated directories of `searchPath` (an empty entry is the current directory,
/// an empty or missing PATH holds none), taking the first candidate that exists, is no directory
/// and has an execute bit. An empty name is not searched for; starting it fails.
Result<std::string> findExecutable(std::string_view program, const char* searchPath);

}  // namespace process
