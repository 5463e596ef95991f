// JsonWriter: JSON text written straight into a string, for answers too large to build as
// a tree first. The text is byte for byte what json_text (route_helpers.h) makes of the
// same tree: no spaces, strings escaped the same way, invalid UTF-8 replaced by U+FFFD.
// Object members come out in the order written; a caller matching a tree's text writes
// them in the tree's (sorted) key order. The caller balances begin and end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantri {

class JsonWriter {
public:
    void begin_array();
    void end_array();
    void begin_object();
    void end_object();
    void key(std::string_view name);

    void string(std::string_view text);
    void integer(std::int64_t value);
    void boolean(bool value);

    // key() and the value in one call.
    void string_member(std::string_view name, std::string_view text);
    void integer_member(std::string_view name, std::int64_t value);
    void boolean_member(std::string_view name, bool value);

    // Room for `bytes` of text in all, so that a long list grows its text once.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }
    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void open(char bracket);
    void close(char bracket);

    std::string out_;
    // One flag per open array or object: whether it holds a member yet.
    std::vector<bool> has_member_;
    bool after_key_ = false;
};

// Appends the JSON string of `text`, quotes included.
void append_json_string(std::string& out, std::string_view text);

}  // namespace vantri
