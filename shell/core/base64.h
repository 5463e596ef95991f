// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks) for the file contents
// that pass between the page and the shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantri::shell {

std::string base64_encode(std::string_view bytes);

// Nothing when the text is not base64 (a character outside the alphabet, a bad length or
// misplaced padding); the empty text decodes to no bytes.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vantri::shell
