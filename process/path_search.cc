#include "process/path_search.h"

#include <sys/stat.h>

#include <string>

namespace process {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace

Result<std::string> findExecutable(std::string_view program, const char* searchPath) {
  if (program.empty() || program.find('/') != std::string_view::npos) return std::string(program);
  std::string_view dirs = searchPath != nullptr ? searchPath : "";
  // Every ":" separates two entries, so "a:" and ":a" hold an empty one: the current directory.
  for (size_t start = 0; !dirs.empty();) {
    size_t colon = dirs.find(':', start);
    std::string_view dir = dirs.substr(start, colon == std::string_view::npos ? colon : colon - start);
    std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
    candidate += '/';
    candidate += program;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  Error notFound = errorf("exec: \"%s\": executable file not found in $PATH", {program});
  // The first argument that was meant as an option, as most programs take them ("-h", "-v").
  if (program.starts_with('-')) {
    notFound.text += formatMessage(" (this tool takes no options but --help and --version: \"%s\" was taken for the program)",
                                   {program});
  }
  return notFound;
}

}  // namespace process
