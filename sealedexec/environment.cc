/*
 * Builds the entry list for a child's environment. inheritedEnvironment copies envp and keeps the
 * first entry of each name, addEntry appends "name=value" entries, and reduceEnvironment lets a
 * later entry of a name overwrite the earlier one in that entry's slot. A name is the bytes before
 * the first "=", and entries without "=" pass through both filters.
 */
#include "sealedexec/environment.h"

#include <unordered_map>
#include <unordered_set>

#include "sealedexec/wipe.h"

namespace sealedexec {
namespace {

/// Sets `name` to the text before the first "=" of `entry`; false when it holds none.
bool nameOf(std::string_view entry, std::string_view& name) {
  size_t eq = entry.find('=');
  if (eq == std::string_view::npos) return false;
  name = entry.substr(0, eq);
  return true;
}

}  // namespace

std::vector<std::string> inheritedEnvironment(const char* const* envp) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (; envp != nullptr && *envp != nullptr; ++envp) {
    std::string_view entry = *envp;
    std::string_view name;
    if (entry.empty()) continue;
    // An entry without "=" skips the seen check, so every repeat of it stays; "=x" has the empty
    // name, so a later "=y" is dropped.
    if (nameOf(entry, name) && !seen.emplace(name).second) continue;
    out.emplace_back(entry);
  }
  return out;
}

void addEntry(std::vector<std::string>& entries, std::string_view name, std::string_view value) {
  std::string& entry = entries.emplace_back();
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name);
  entry += '=';
  entry.append(value);
}

std::vector<std::string> reduceEnvironment(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  std::unordered_map<std::string, size_t> placeOf;
  for (const auto& entry : entries) {
    std::string_view name;
    if (!nameOf(entry, name)) {
      out.push_back(entry);
      continue;
    }
    // placeOf maps each name to its slot in out; e.g. A=1, B=2, A=3 records A at 0, and then A=3
    // overwrites slot 0, giving A=3, B=2.
    auto [it, fresh] = placeOf.emplace(std::string(name), out.size());
    if (fresh) {
      out.push_back(entry);
    } else {
      wipe(out[it->second]);
      out[it->second] = entry;
    }
  }
  return out;
}

}  // namespace sealedexec
