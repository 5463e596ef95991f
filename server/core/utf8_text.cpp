/*
 * Counts characters and shortens text by telling continuation bytes from those that start a
 * character.
 */
#include "core/utf8_text.h"

namespace vantri {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t count_code_points(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8) {
        if (!is_continuation_byte(c)) ++n;
    }
    return n;
}

std::string_view utf8_prefix(std::string_view utf8, std::size_t max_bytes) {
    if (utf8.size() <= max_bytes) return utf8;
    // A valid index, as the text is longer than max_bytes here; utf8[cut] is the first byte left
    // out.
    std::size_t cut = max_bytes;
    while (cut > 0 && is_continuation_byte(utf8[cut])) --cut;
    return utf8.substr(0, cut);
}

}  // namespace vantri
