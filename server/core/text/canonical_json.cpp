/*
 * Serialises a JSON value to one reproducible byte sequence. signing_text drops the signature and
 * starts write_canonical_json, which recurses through arrays and objects and hands strings, member
 * names and floats to their own writers. They append to the same output string, so text already in
 * it stays. Nesting depth in the value becomes call depth.
 */
#include "core/text/canonical_json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vantri {

namespace {

void write_float(double value, std::string& out) {
    if (std::isnan(value) || std::isinf(value)) {
        out += "null";
        return;
    }
    // Negative zero also compares equal to 0.0, so it loses its sign here.
    if (value == 0.0) {
        out += "0.0";
        return;
    }
    char buffer[64];
    // Whole numbers below 1e16 keep plain notation with one decimal: 3 becomes 3.0. From 1e16 on,
    // %.15g writes an exponent, as in 1e+16.
    if (std::trunc(value) == value && std::fabs(value) < 1e16) {
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
        out += buffer;
        return;
    }
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    const std::string_view text(buffer);
    out += text;
    // Rounding to 15 digits can leave no fraction: 123456789012345.75 prints as 123456789012346,
    // and the suffix keeps it a float.
    if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

}  // namespace

void write_canonical_string(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (byte >= 0xF0) {
            length = 4;
        } else if (byte >= 0xE0) {
            length = 3;
        } else if (byte >= 0xC0) {
            length = 2;
        }
        if (length > 1) {
            // A sequence cut short by the end of the text is copied up to that end.
            length = std::min(length, text.size() - i);
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        switch (byte) {
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0x0F];
                } else {
                    out += static_cast<char>(byte);
                }
        }
        ++i;
    }
    out += '"';
}

void write_canonical_json(const nlohmann::json& value, std::string& out) {
    using value_t = nlohmann::json::value_t;
    switch (value.type()) {
        case value_t::null:
        case value_t::discarded:
            out += "null";
            return;
        case value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            return;
        // Kept apart from signed integers so that values above the int64_t maximum, such as
        // 18446744073709551615, keep their value.
        case value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            return;
        case value_t::number_float:
            write_float(value.get<double>(), out);
            return;
        case value_t::string:
            write_canonical_string(value.get_ref<const std::string&>(), out);
            return;
        case value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                write_canonical_json(element, out);
            }
            out += ']';
            return;
        }
        case value_t::object: {
            std::vector<const std::string*> keys;
            keys.reserve(value.size());
            for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(&it.key());
            // std::string compares bytes as unsigned values, so a key starting with é sorts after
            // one starting with z. Sorting pointers avoids copying the keys.
            std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
            out += '{';
            bool first = true;
            for (const std::string* key : keys) {
                if (!first) out += ',';
                first = false;
                write_canonical_string(*key, out);
                out += ':';
                write_canonical_json(value.at(*key), out);
            }
            out += '}';
            return;
        }
        case value_t::binary:
            out += "null";
            return;
    }
}

std::string signing_text(const nlohmann::json& manifest) {
    std::string out;
    if (manifest.is_object() && manifest.contains("signature")) {
        // The argument is const, so the member is erased from a copy. A manifest thus gives the
        // same text before and after its signature is added.
        nlohmann::json copy = manifest;
        copy.erase("signature");
        write_canonical_json(copy, out);
    } else {
        write_canonical_json(manifest, out);
    }
    return out;
}

}  // namespace vantri
