/*
 * Builds JSON text by appending to one string, with a stack of flags that decides where commas go.
 * Keys, values and opening brackets first pass through before_value, which writes a comma if the
 * enclosing array or object already has a member. A key sets after_key_, so that the value after
 * it gets none.
 */
#include "http/json_writer.h"

#include "core/text/utf8_text.h"
#include "http/route_helpers.h"

#include <nlohmann/json.hpp>

namespace vantri {

namespace {

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) without a byte
// that JSON escapes: such text is written as it is.
bool writable_unchanged(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // Control characters, the quote and the backslash need escapes, so one of them sends
            // the whole string to the slower writer.
            if (c < 0x20 || c == '"' || c == '\\') return false;
            ++i;
            continue;
        }
        const std::size_t length = utf8_char_length(text, i);
        // A length of zero marks bytes that are not valid UTF-8; json_text then handles the text.
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    if (writable_unchanged(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    // Escapes and replacements are rare: the tree's own writer does them.
    out += json_text(nlohmann::json(std::string(text)));
}

void JsonWriter::before_value() {
    // The comma, if one was due, already stands before the key. For two members, the first key
    // sets the flag and the second key writes the comma: {"a":1,"b":2}.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // A value at the top level has no enclosing list and needs no comma.
    if (has_member_.empty()) return;
    if (has_member_.back()) out_ += ',';
    has_member_.back() = true;
}

void JsonWriter::open(char bracket) {
    // Must run before the push, because the comma belongs to the enclosing list and not to the one
    // being opened.
    before_value();
    out_ += bracket;
    has_member_.push_back(false);
}

void JsonWriter::close(char bracket) {
    out_ += bracket;
    // The vector must not be empty here, so each close needs its own earlier open.
    has_member_.pop_back();
}

void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }
void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }

void JsonWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_ += ':';
    after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
}

void JsonWriter::integer(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonWriter::string_member(std::string_view name, std::string_view text) {
    key(name);
    string(text);
}

void JsonWriter::integer_member(std::string_view name, std::int64_t value) {
    key(name);
    integer(value);
}

void JsonWriter::boolean_member(std::string_view name, bool value) {
    key(name);
    boolean(value);
}

}  // namespace vantri
