// The JSON texts that the partner preview and the partner merge write by hand (the
// preview's JSON form, the merge log's snapshots and audit details): compact, members in
// the order written. Strings escape tab, LF, CR, the double quote and the backslash with
// their two-character escapes and every other byte below 0x20 as \u00XX (lower-case
// hex); all other bytes, UTF-8 sequences included, are copied unchanged, so UTF-8 input
// always gives valid JSON. Pure; never throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vantri {

// The escaped text, without the surrounding quotes.
std::string json_escape(std::string_view text);

// Writes one JSON value; the caller balances open and close. Commas come by themselves.
class EscapedJsonWriter {
public:
    void open(char bracket);  // '{' or '['
    void close(char bracket);
    void key(std::string_view name);
    void text(std::string_view value);
    void number(std::int64_t value);
    void flag(bool value);

    // key() and the value in one call.
    void text(std::string_view name, std::string_view value) {
        key(name);
        text(value);
    }
    void number(std::string_view name, std::int64_t value) {
        key(name);
        number(value);
    }
    void flag(std::string_view name, bool value) {
        key(name);
        flag(value);
    }

    std::string take() { return std::move(out_); }

private:
    void before_value();
    std::string out_;
    bool first_ = true;  // nothing written yet in the open array or object, or a key was just written
};

}  // namespace vantri
