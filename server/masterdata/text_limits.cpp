/*
 * Looks up a field's label and length limit in a constant table and turns an overlong text into an
 * INVALID_INPUT error. require_within_text_limit combines the other three functions, which also
 * work on their own.
 */
#include "masterdata/text_limits.h"

#include "core/app_error.h"
#include "core/text/utf8_text.h"

#include <array>

namespace vantri {

namespace {

constexpr std::size_t kCodeChars = 64;
constexpr std::size_t kNameChars = 200;
constexpr std::size_t kOtherChars = 500;

struct FieldLimit {
    std::string_view field;
    TextLimit limit;
};

// Only the label matters for the entries using kOtherChars, since unlisted fields get the same
// limit.
constexpr std::array kLimits{
    FieldLimit{"code", {"编码", kCodeChars}},         FieldLimit{"barcode", {"条码", kCodeChars}},
    FieldLimit{"name", {"名称", kNameChars}},         FieldLimit{"spec", {"规格", kOtherChars}},
    FieldLimit{"unit", {"计量单位", kOtherChars}},    FieldLimit{"contact", {"联系人", kOtherChars}},
    FieldLimit{"phone", {"电话", kOtherChars}},       FieldLimit{"tax_no", {"税号", kOtherChars}},
    FieldLimit{"address", {"地址", kOtherChars}},     FieldLimit{"department", {"部门", kOtherChars}},
    FieldLimit{"position", {"职位", kOtherChars}},    FieldLimit{"kind", {"类型", kOtherChars}},
    FieldLimit{"account_no", {"账号", kOtherChars}},  FieldLimit{"bank_name", {"开户行", kOtherChars}},
};

}  // namespace

TextLimit text_limit(std::string_view field) {
    for (const FieldLimit& entry : kLimits) {
        if (entry.field == field) return entry.limit;
    }
    // The label here is a view of the caller's own text, so this result must not outlive it.
    return {field, kOtherChars};
}

// Sixty Chinese characters of three bytes each make 180 bytes, over a limit of 64, so they are
// counted and pass as 60.
bool within_text_limit(std::string_view text, std::size_t max_chars) {
    // A text with no more bytes than the limit cannot have more characters.
    return text.size() <= max_chars || count_code_points(text) <= max_chars;
}

std::string over_limit_message(std::size_t max_chars) { return "不能超过 " + std::to_string(max_chars) + " 个字符"; }

// An overlong code raises "编码不能超过 64 个字符".
void require_within_text_limit(std::string_view text, std::string_view field) {
    const TextLimit limit = text_limit(field);
    if (!within_text_limit(text, limit.max_chars)) {
        throw AppError("INVALID_INPUT", std::string(limit.label) + over_limit_message(limit.max_chars));
    }
}

}  // namespace vantri
