/*
 * Turns the file name header of an upload into text fit for the audit row. Decoding works on bytes
 * and may yield control bytes, separators or broken UTF-8; the audit step replaces those and then
 * limits the length, so it has to come after decoding.
 */
#include "exchange/import_names.h"

#include "core/text/utf8_text.h"

namespace vantri {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: in "a%4" the "%" is at 1 and 1 + 2 is not below 3,
        // so it is copied.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string import_file_name(const httplib::Request& req) {
    std::string name = percent_decode(req.get_header_value("X-File-Name"));
    return name.empty() ? std::string("import.xlsx") : name;
}

std::string import_audit_name(std::string_view file_name) {
    std::string out;
    out.reserve(file_name.size());
    std::size_t i = 0;
    while (i < file_name.size()) {
        // Where plain char is signed, bytes from 0x80 up would be negative and pass the ASCII test
        // below.
        const auto c = static_cast<unsigned char>(file_name[i]);
        if (c < 0x80) {
            out += c < 0x20 || c == '/' || c == '\\' ? '_' : static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t length = utf8_char_length(file_name, i);
        // Skipping one byte lets the scan find the next well-formed character.
        if (length == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(file_name.substr(i, length));
            i += length;
        }
    }
    if (out.empty()) return "import.xlsx";
    // Cut only after replacing, since U+FFFD turns one byte into three.
    if (out.size() > kAuditNameMaxBytes) out = std::string(utf8_prefix(out, kAuditNameMaxBytes));
    return out;
}

}  // namespace vantri
