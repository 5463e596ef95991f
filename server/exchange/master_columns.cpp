/*
 * Holds the fixed tables that tie each master-data kind to its key, label, accepted captions,
 * required captions and text fields. The functions choose by kind and hand out references or spans
 * to static data, so results stay valid after the call and must be treated as shared. A kind that
 * is neither supplier nor customer falls through to the item tables.
 */
#include "exchange/master_columns.h"

namespace vantri {

namespace {

using namespace caption;

// Copies the views into owning strings, the element type the column lists are returned with.
std::vector<std::string> texts(std::initializer_list<std::string_view> list) {
    return {list.begin(), list.end()};
}

}  // namespace

std::string_view master_kind_key(MasterKind kind) {
    switch (kind) {
        case MasterKind::supplier: return "supplier";
        case MasterKind::customer: return "customer";
        default: return "item";
    }
}

std::string_view master_kind_label(MasterKind kind) {
    switch (kind) {
        case MasterKind::supplier: return "供应商";
        case MasterKind::customer: return "客户";
        default: return "商品";
    }
}

// Each list is built once, on the first call. The order is binding: the export fills its rows by
// position, so a caption added or moved here needs the same change in the row builders of
// master_export.cpp.
const std::vector<std::string>& master_columns(MasterKind kind) {
    static const std::vector<std::string> items =
        texts({kItemCode, kItemName, kSpec, kUnit, kCategoryPath, kBarcode, kTaxRate, kEnabled});
    static const std::vector<std::string> suppliers = texts({kCode, kName, kContact, kPhone, kTaxNo, kAddress, kEnabled});
    static const std::vector<std::string> customers =
        texts({kCode, kName, kContact, kPhone, kTaxNo, kCreditLimit, kAddress, kEnabled});
    switch (kind) {
        case MasterKind::supplier: return suppliers;
        case MasterKind::customer: return customers;
        default: return items;
    }
}

// Suppliers and customers share one table because the only column customers have in addition, the
// credit limit, is an amount and not text.
std::span<const ImportColumn> master_text_columns(MasterKind kind) {
    static constexpr ImportColumn items[] = {{kItemCode, CellUse::text, "code"}, {kItemName, CellUse::text, "name"},
                                             {kSpec, CellUse::text, "spec"},     {kUnit, CellUse::text, "unit"},
                                             {kCategoryPath, CellUse::text, "category_path"},
                                             {kBarcode, CellUse::text, ""}};
    static constexpr ImportColumn partners[] = {{kCode, CellUse::text, "code"},       {kName, CellUse::text, "name"},
                                                {kContact, CellUse::text, "contact"}, {kPhone, CellUse::text, "phone"},
                                                {kTaxNo, CellUse::text, "tax_no"},    {kAddress, CellUse::text, "address"}};
    if (kind == MasterKind::supplier || kind == MasterKind::customer) return partners;
    return items;
}

const std::vector<std::string>& required_master_columns(MasterKind kind) {
    static const std::vector<std::string> items = texts({kItemCode, kItemName, kUnit});
    static const std::vector<std::string> partners = texts({kCode, kName});
    return kind == MasterKind::supplier || kind == MasterKind::customer ? partners : items;
}

}  // namespace vantri
