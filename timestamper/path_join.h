#pragma once

#include <string>
#include <string_view>

namespace timestamper {

/// `path` cleaned lexically: repeated separators and "." elements dropped, ".." taken back against
/// the element before it (and dropped at the root). An empty result is ".".
std::string cleanPath(std::string_view path);

/// `dir` and `name` joined by one "/" and cleaned; an empty `dir` is the current directory.
std::string joinPath(std::string_view dir, std::string_view name);

}  // namespace timestamper
