/*
 * Builds compact JSON by appending to one string. The first_ flag carries the state between calls:
 * before_value writes a comma unless it is set, open and key set it so that what follows gets
 * none, and close clears it so that a sibling after the bracket gets one.
 */
#include "exchange/json_escape.h"

namespace vantri {

std::string json_escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes are negative and would pass the test for control bytes
        // below, so the comparison uses the unsigned value.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0x0f];
            } else {
                out += c;
            }
        }
    }
    return out;
}

void EscapedJsonWriter::before_value() {
    if (!first_) out_ += ',';
    first_ = false;
}

void EscapedJsonWriter::open(char bracket) {
    before_value();
    out_ += bracket;
    first_ = true;
}

void EscapedJsonWriter::close(char bracket) {
    out_ += bracket;
    first_ = false;
}

void EscapedJsonWriter::key(std::string_view name) {
    before_value();
    out_ += '"';
    out_ += json_escape(name);
    out_ += "\":";
    first_ = true;
}

void EscapedJsonWriter::text(std::string_view value) {
    before_value();
    out_ += '"';
    out_ += json_escape(value);
    out_ += '"';
}

void EscapedJsonWriter::number(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void EscapedJsonWriter::flag(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

}  // namespace vantri
