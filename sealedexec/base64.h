#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sealedexec {

/// Decodes standard-alphabet base64 with "=" padding. Carriage returns and line feeds are
/// skipped wherever they stand, so wrapped text decodes like the same text on one line. Fails
/// (nullopt) on any other character outside the alphabet, on a last group shorter than four
/// characters, on padding anywhere but the end of the last group and on anything but CR/LF after
/// it. Spare low bits of a padded last group need not be zero. The output never reallocates, so
/// no stray copy of the decoded bytes is left behind.
std::optional<std::string> decodeBase64(std::string_view text);

/// Standard-alphabet base64 with "=" padding, on one line.
std::string encodeBase64(std::string_view bytes);

}  // namespace sealedexec
