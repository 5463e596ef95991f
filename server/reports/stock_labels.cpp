/*
 * Turns stored category and ledger type codes into the Chinese labels reports show, and ranks
 * categories for ordering. Unknown codes come back as they are, so a row with a new code still
 * gets a text.
 */
#include "reports/stock_labels.h"

#include "documents/doc_types.h"

#include <array>
#include <string_view>
#include <utility>

namespace vantri {

namespace {

// The order here is also the rank: GIFT is 0 and OTHER is 4, so moving an entry changes the
// ordering.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kCategories = {{
    {"GIFT", "赠品"}, {"OPENING", "期初"}, {"USAGE", "领用"}, {"LOSS", "报损"}, {"OTHER", "其他"}}};

constexpr std::string_view kReverse = "REVERSE";
constexpr std::string_view kReverseSuffix = "_REVERSE";

// The label of a ledger row written by an approval, or nullptr.
const std::string* approval_row_label(const std::string& biz_type) {
    // The result points into the doc_types() data and is valid only while that data lives.
    for (const DocType& type : doc_types()) {
        for (const auto& [code, label] : type.ledger_labels) {
            if (code == biz_type) return &label;
        }
    }
    return nullptr;
}

}  // namespace

std::string other_category_label(const std::string& code) {
    for (const auto& [c, label] : kCategories) {
        if (c == code) return std::string(label);
    }
    return code;
}

std::string other_category_filter_text(const std::string& code) {
    return code.empty() ? std::string("全部") : other_category_label(code);
}

int other_category_rank(const std::string& code) {
    for (std::size_t i = 0; i < kCategories.size(); ++i) {
        if (kCategories[i].first == code) return static_cast<int>(i);
    }
    // Unknown codes, the empty one included, share rank 5, after OTHER.
    return static_cast<int>(kCategories.size());
}

bool is_reverse_biz_type(const std::string& biz_type) {
    // The size test keeps a bare "_REVERSE", with nothing before the suffix, from counting.
    return biz_type == kReverse || (biz_type.size() > kReverseSuffix.size() && biz_type.ends_with(kReverseSuffix));
}

std::string biz_type_label(const std::string& biz_type) {
    if (const std::string* label = approval_row_label(biz_type)) return *label;
    if (biz_type == kReverse) return "反审核回冲";
    if (is_reverse_biz_type(biz_type)) {
        // Each call strips one suffix, so the recursion ends; an unlisted "X_REVERSE" becomes
        // "X回冲".
        return biz_type_label(biz_type.substr(0, biz_type.size() - kReverseSuffix.size())) + "回冲";
    }
    return biz_type;
}

}  // namespace vantri
