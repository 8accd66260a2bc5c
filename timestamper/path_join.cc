/*
 * Cleans paths by their text alone, without asking the file system: cleanPath splits on "/", drops
 * empty and "." elements, lets ".." cancel the element before it, then rebuilds the string, and
 * joinPath joins a directory and a name with one "/" and cleans the result.
 */
#include "timestamper/path_join.h"

#include <vector>

namespace timestamper {

std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> elements;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view element = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A ".." with only ".." elements before it is kept, so "a/b/../../.." ends as "..".
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
        continue;
      }
      if (rooted) continue;  // nothing lies above the root; a relative path may climb above its start
    }
    elements.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += '/';
    out += elements[i];
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return cleanPath(name);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return cleanPath(joined);
}

}  // namespace timestamper
