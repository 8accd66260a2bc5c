/*
 * Zeroes string contents with sodium_memzero, which the compiler keeps, and then empties them.
 */
#include "sealedexec/wipe.h"

#include <sodium.h>

namespace sealedexec {

void wipe(std::string& s) {
  sodium_memzero(s.data(), s.size());
  s.clear();
}

void wipe(std::vector<std::string>& strings) {
  for (auto& s : strings) wipe(s);
  strings.clear();
}

}  // namespace sealedexec
