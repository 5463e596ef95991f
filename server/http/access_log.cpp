/*
 * Builds the text of two kinds of log line and returns it; writing it out is left to the caller.
 * Both functions append to one string piece by piece and pass the method and path, and for errors
 * the cause, through the same escaping helper.
 */
#include "http/access_log.h"

namespace vantri {

namespace {

void append_printable(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        // Where char is signed, the bytes of UTF-8 text from 0x80 up are negative; without the
        // cast they would pass the test below 0x20 and be escaped. A newline, 0x0a, comes out as
        // \x0a.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string access_log_line(std::string_view method, std::string_view path, int status, std::string_view trace_id) {
    std::string line;
    line.reserve(method.size() + path.size() + 32);
    append_printable(line, method);
    line += ' ';
    append_printable(line, path);
    line += ' ';
    line += std::to_string(status);
    if (!trace_id.empty()) {
        line += " req=";
        line += trace_id;
    }
    return line;
}

std::string internal_error_log_line(std::string_view method, std::string_view path, std::string_view trace_id,
                                    std::string_view cause) {
    std::string line = "请求失败 req=";
    line += trace_id;
    line += ' ';
    append_printable(line, method);
    line += ' ';
    append_printable(line, path);
    line += ": ";
    append_printable(line, cause);
    return line;
}

}  // namespace vantri
