// UTF-8 text as users see it: lengths in characters (code points), not bytes, and cuts
// that never split a character. Text that is not valid UTF-8 is read by its lead bytes:
// every byte that is not a continuation byte (10xxxxxx) starts a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantri {

std::size_t count_code_points(std::string_view utf8);

// The longest start of the text that has at most `max_bytes` bytes and ends between two
// characters.
std::string_view utf8_prefix(std::string_view utf8, std::size_t max_bytes);

// The length in bytes (1 to 4) of the well-formed UTF-8 character starting at `pos`, or 0
// when the bytes there are not one (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, a truncated sequence).
std::size_t utf8_char_length(std::string_view text, std::size_t pos);

// Whether the whole text is well-formed UTF-8 (utf8_char_length finds a character at
// every step).
bool is_valid_utf8(std::string_view text);

// Appends the code point's UTF-8 bytes; a value past U+10FFFF appends nothing.
void append_utf8(std::string& out, char32_t cp);

}  // namespace vantri
