/*
 * Holds the catalogue of document types as one constant table, with each row giving a type's
 * number prefix, stock effect, counterparty side, cost rule, permission and labels. The lookups
 * all go through find_doc_type and differ in how they treat an unknown code: a null pointer, the
 * code itself as label, or an exception.
 */
#include "documents/doc_types.h"

#include "core/app_error.h"

namespace vantri {

const std::vector<DocType>& doc_types() {
    // Built once, on the first call, and never changed afterwards, so pointers and references into
    // it stay valid while the program runs. Initialisation of a local static is thread-safe.
    static const std::vector<DocType> table = [] {
        using Labels = std::vector<std::pair<std::string, std::string>>;
        // Arguments fill DocType by position. is_order, partner_kind and direction are
        // neighbouring ints, so two swapped values would still compile.
        auto row = [](const char* code, const char* prefix, int stock_kind, bool posts_stock, int is_order,
                      int partner_kind, int direction, bool is_return, LineCost cost, const char* target,
                      const char* permission, const char* name, const char* label, Labels ledger_labels) {
            return DocType{code,      prefix, stock_kind,       posts_stock, is_order, partner_kind,
                           direction, is_return, cost, target,  permission,  name,     label,
                           std::move(ledger_labels)};
        };
        constexpr const char* kWrite = "document.write";
        // Direction is 1 for sales, -1 for purchases and 0 elsewhere; a return keeps the sign of
        // its side and is told apart by is_return. Order rows post no stock and name a target type
        // instead, SAL_ORDER giving SAL_OUT. Transfers and counts carry several ledger labels
        // because their movements use more than one code.
        return std::vector<DocType>{
            row("SAL_OUT", "XSCK", kStockOutbound, true, 0, kPartnerCustomer, 1, false, average_cost_share, "", kWrite,
                "销售出库单", "销售出库", {{"SAL_OUT", "销售出库"}}),
            row("PUR_IN", "CGRK", kStockInbound, true, 0, kPartnerSupplier, -1, false, line_cost_value, "", kWrite,
                "采购入库单", "采购入库", {{"PUR_IN", "采购入库"}}),
            row("PUR_RET", "CGTH", kStockOutbound, true, 0, kPartnerSupplier, -1, true, line_cost_value, "", kWrite,
                "采购退货单", "采购退货", {{"PUR_RET", "采购退货"}}),
            row("SAL_RET", "XSTH", kStockInbound, true, 0, kPartnerCustomer, 1, true, average_cost_share, "", kWrite,
                "销售退货单", "销售退货", {{"SAL_RET", "销售退货"}}),
            row("STK_TRF", "DBD", kStockTransfer, true, 0, kPartnerNone, 0, false, nullptr, "", kWrite, "库存调拨单",
                "库存调拨", {{"STK_TRF", "调拨出库"}, {"STK_TRF_IN", "调拨入库"}}),
            row("STK_CNT", "PDD", kStockCount, true, 0, kPartnerNone, 0, false, nullptr, "", kWrite, "库存盘点单",
                "库存盘点", {{"STK_CNT_IN", "盘盈"}, {"STK_CNT_OUT", "盘亏"}, {"STK_CNT", "盘点调整"}}),
            row("CST_ADJ", "CBTZ", kStockCostAdjust, true, 0, kPartnerNone, 0, false, nullptr, "", "cost.adjust",
                "成本调整单", "", {{"CST_ADJ", "成本调整"}}),
            row("SAL_ORDER", "XSDD", kStockNone, false, 1, kPartnerCustomer, 0, false, nullptr, "SAL_OUT", kWrite,
                "销售订单", "", {}),
            row("PUR_ORDER", "CGDD", kStockNone, false, 1, kPartnerSupplier, 0, false, nullptr, "PUR_IN", kWrite,
                "采购订单", "", {}),
            row("OTH_IN", "QTRK", kStockInbound, true, 0, kPartnerNone, 0, false, line_cost_value, "", kWrite,
                "其他入库单", "", {{"OTH_IN", "其他入库"}}),
            row("OTH_OUT", "QTCK", kStockOutbound, true, 0, kPartnerNone, 0, false, average_cost_share, "", kWrite,
                "其他出库单", "", {{"OTH_OUT", "其他出库"}}),
        };
    }();
    return table;
}

const DocType* find_doc_type(std::string_view code) {
    for (const DocType& t : doc_types()) {
        if (t.code == code) return &t;
    }
    return nullptr;
}

// An empty label also falls back to the code, so CST_ADJ yields "CST_ADJ". Ledger codes such as
// STK_TRF_IN are not type codes and come back unchanged too.
std::string doc_type_label(std::string_view code) {
    const DocType* type = find_doc_type(code);
    return type != nullptr && !type->label.empty() ? type->label : std::string(code);
}

const DocType& require_doc_type(std::string_view code) {
    if (const DocType* t = find_doc_type(code)) return *t;
    throw AppError("UNKNOWN_DOC_TYPE", "未知单据类型: " + std::string(code));
}

}  // namespace vantri
