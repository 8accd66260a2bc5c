#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "process/error.h"

namespace sealedexec {

/// One sealed variable of the input document.
struct EnvironmentValue {
  std::string Name;   ///< the variable's name, used unchanged
  std::string Value;  ///< the sealed value text
};

/// The input document of sealed-exec.
struct Config {
  std::vector<EnvironmentValue> Environment;  ///< in the order they are added
  std::string Stdin;                          ///< what the child reads on its standard input
};

/// A member of the input document whose key names none of the fields, so that it was skipped.
struct SkippedMember {
  std::string key;  ///< as the document spells it, cut at kSkippedKeyShown bytes (then ending in "…")
  long element;     ///< the index of its element in "Environment"; -1 for a member of the document
};

/// The members that decodeConfig skipped: each key once per kind of object (the document, an
/// element), its first occurrence, in document order, up to kSkippedMembersKept of them; `more`
/// counts the later occurrences of other keys.
struct SkippedMembers {
  std::vector<SkippedMember> members;
  size_t more = 0;
};

inline constexpr size_t kSkippedMembersKept = 10;
inline constexpr size_t kSkippedKeyShown = 100;

/// Decodes the input document. Keys match a field exactly or else without regard to ASCII case
/// (a long s, U+017F, also stands for the s of "Stdin"); other keys are skipped, and listed in
/// `skipped` when it is given. null leaves any field unchanged (a null element is an empty one);
/// a repeated key is decoded over its earlier occurrence. A value of the wrong type, a fault of
/// syntax or anything but white space after the document is an error that describes it.
process::Result<Config> decodeConfig(std::string_view text, SkippedMembers* skipped = nullptr);

}  // namespace sealedexec
