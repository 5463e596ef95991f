/*
 * Counts, cuts, validates and encodes UTF-8. Counting and cutting look only at whether a byte is a
 * continuation byte, so they accept malformed text. is_valid_utf8 advances by the strict lengths
 * from utf8_char_length and stops at the first 0.
 */
#include "core/text/utf8_text.h"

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
    // utf8[cut] is the first byte dropped, so the cut moves back until that byte starts a
    // character: a€ limited to 3 bytes gives a.
    std::size_t cut = max_bytes;
    while (cut > 0 && is_continuation_byte(utf8[cut])) --cut;
    return utf8.substr(0, cut);
}

// `pos` must be below text.size(), because the lead byte is read before the remaining length is
// checked.
std::size_t utf8_char_length(std::string_view text, std::size_t pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t left = text.size() - pos;
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t follow = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // 0xC0 and 0xC1 could only start overlong forms, so they fall through to 0.
    if (c >= 0xC2 && c <= 0xDF) {
        follow = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        follow = 2;
        // Below 0xA0 the value would fit in two bytes; after 0xED, a second byte above 0x9F would
        // make a surrogate.
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        follow = 3;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left <= follow) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i <= follow; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    }
    return follow + 1;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8_char_length(text, pos);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

// Surrogates are encoded like other values, so decode_cell_escapes filters them out before
// calling. U+20AC gives the bytes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace vantri
