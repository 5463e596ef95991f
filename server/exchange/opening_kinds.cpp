/*
 * Holds the fixed tables that describe each opening kind: keys, labels, captions and the way
 * columns are read. The template route and the import take their captions from the same list, so a
 * downloaded template fits the import. The validators look cells up by these captions as literal
 * text, so a changed caption has to be changed there as well.
 */
#include "exchange/opening_kinds.h"

namespace vantri {

std::string_view opening_kind_key(OpeningKind kind) {
    switch (kind) {
        case OpeningKind::receivable: return "receivable";
        case OpeningKind::payable: return "payable";
        case OpeningKind::fund: return "fund";
        default: return "stock";
    }
}

std::string_view opening_kind_label(OpeningKind kind) {
    switch (kind) {
        case OpeningKind::stock: return "库存期初";
        case OpeningKind::receivable: return "应收期初";
        case OpeningKind::payable: return "应付期初";
        case OpeningKind::fund: return "资金账户期初";
        default: return "期初";
    }
}

// Compares against opening_kind_key for each listed kind, so keys are spelled in one place and a
// new kind is found once it is in kOpeningKinds and has its own key.
std::optional<OpeningKind> opening_kind_of(std::string_view key) {
    for (const OpeningKind kind : kOpeningKinds) {
        if (opening_kind_key(kind) == key) return kind;
    }
    return std::nullopt;
}

const std::vector<std::string>& opening_columns(OpeningKind kind) {
    // Static, because the function returns references that callers may keep after the call; the
    // same holds for the tables behind the spans below.
    static const std::vector<std::string> stock{"仓库编码", "商品编码", "数量", "成本单价（元）"};
    static const std::vector<std::string> receivable{"客户编码", "金额（元）", "业务日期", "到期日期"};
    static const std::vector<std::string> payable{"供应商编码", "金额（元）", "业务日期", "到期日期"};
    static const std::vector<std::string> fund{"账户编码", "期初余额（元）"};
    switch (kind) {
        case OpeningKind::receivable: return receivable;
        case OpeningKind::payable: return payable;
        case OpeningKind::fund: return fund;
        default: return stock;
    }
}

std::span<const ImportColumn> opening_read_columns(OpeningKind kind) {
    static constexpr ImportColumn stock[] = {{"仓库编码", CellUse::text, "code"}, {"商品编码", CellUse::text, "code"}};
    static constexpr ImportColumn receivable[] = {
        {"客户编码", CellUse::text, "code"}, {"业务日期", CellUse::date, ""}, {"到期日期", CellUse::date, ""}};
    static constexpr ImportColumn payable[] = {
        {"供应商编码", CellUse::text, "code"}, {"业务日期", CellUse::date, ""}, {"到期日期", CellUse::date, ""}};
    static constexpr ImportColumn fund[] = {{"账户编码", CellUse::text, "code"}};
    switch (kind) {
        case OpeningKind::receivable: return receivable;
        case OpeningKind::payable: return payable;
        case OpeningKind::fund: return fund;
        default: return stock;
    }
}

// The due date of receivables and payables is the one optional caption; stock and fund sheets need
// all of theirs.
const std::vector<std::string>& required_opening_columns(OpeningKind kind) {
    static const std::vector<std::string> receivable{"客户编码", "金额（元）", "业务日期"};
    static const std::vector<std::string> payable{"供应商编码", "金额（元）", "业务日期"};
    switch (kind) {
        case OpeningKind::receivable: return receivable;
        case OpeningKind::payable: return payable;
        default: return opening_columns(kind);
    }
}

}  // namespace vantri
