#pragma once

#include <string>
#include <vector>

namespace sealedexec {

/// Overwrites the bytes of `s` with zeros in a way the compiler keeps, then empties it.
void wipe(std::string& s);

/// Wipes every string of `strings`, then empties the list.
void wipe(std::vector<std::string>& strings);

}  // namespace sealedexec
