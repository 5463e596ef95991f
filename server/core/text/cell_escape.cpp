/*
 * Recognises, writes and decodes seven-character cell escapes. decode_cell_escapes searches for
 * candidates, lets cell_escape_at confirm each one, and copies the text between them in runs.
 */
#include "core/text/cell_escape.h"

#include "core/text/utf8_text.h"

namespace vantri {

namespace {

constexpr std::size_t kEscapeLength = 7;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool cell_escape_at(std::string_view text, std::size_t at) {
    // The first test keeps the unsigned subtraction from wrapping.
    if (at > text.size() || text.size() - at < kEscapeLength) return false;
    if (text.compare(at, 2, "_x") != 0 || text[at + 6] != '_') return false;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        if (hex_value(text[k]) < 0) return false;
    }
    return true;
}

void append_cell_escape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "_x00";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
    out += '_';
}

std::string decode_cell_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find("_x"); at != std::string_view::npos; at = text.find("_x", at)) {
        if (!cell_escape_at(text, at)) {
            // Moves on by one only, since an escape may begin inside a failed candidate: _x_x0041_
            // gives _xA.
            ++at;
            continue;
        }
        char32_t cp = 0;
        for (std::size_t k = at + 2; k < at + 6; ++k) cp = cp * 16 + static_cast<char32_t>(hex_value(text[k]));
        // `from` stays put, so a surrogate's escape is copied later as ordinary text.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            ++at;
            continue;
        }
        out.append(text, from, at - from);
        append_utf8(out, cp);
        at += kEscapeLength;
        // Resuming past the escape keeps its result from being decoded again: _x005F_x0041_ gives
        // _x0041_.
        from = at;
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace vantri
