// How long the texts of master data may be, in characters (code points): one table for
// every way a record comes in, the JSON routes and the imports alike. A code (and a
// barcode) holds at most 64 characters, a name 200, any other text 500. Constant data;
// safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantri {

struct TextLimit {
    std::string_view label;  // how messages name the field
    std::size_t max_chars = 0;
};

// The limit of the record field (its JSON key): "code" and "barcode" 64, "name" 200, every
// other field 500, labelled by the field's Chinese name (the key itself when it has none).
TextLimit text_limit(std::string_view field);

// Whether the text has at most `max_chars` characters.
bool within_text_limit(std::string_view text, std::size_t max_chars);

// "不能超过 <n> 个字符", what an import row error says under the column.
std::string over_limit_message(std::size_t max_chars);

// Raises AppError INVALID_INPUT "<label>不能超过 <n> 个字符" when the text of the field is
// longer than its limit.
void require_within_text_limit(std::string_view text, std::string_view field);

}  // namespace vantri
