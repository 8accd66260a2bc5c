#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sealedexec {

/// The inherited environment `envp` (null-terminated) in its order, without empty entries and
/// without entries whose name (the text before the first "=") an earlier entry has; the first
/// stays. Entries without "=" pass through.
std::vector<std::string> inheritedEnvironment(const char* const* envp);

/// Appends the entry "NAME=VALUE" to `entries`, built in its place at its final size, so no
/// temporary or outgrown copy of a secret value is left behind. `entries` must have the room.
void addEntry(std::vector<std::string>& entries, std::string_view name, std::string_view value);

/// The child's list: an entry whose name was seen before replaces the earlier entry's text in
/// its place and takes no place of its own; names compare byte for byte. Entries without "="
/// pass through. `entries` is copied, not moved from, so the caller can wipe it whole; a replaced
/// text is wiped before it goes.
std::vector<std::string> reduceEnvironment(const std::vector<std::string>& entries);

}  // namespace sealedexec
