#include "documents/doc_types.h"

#include "core/app_error.h"

namespace vantri {

const std::vector<DocType>& doc_types() {
    static const std::vector<DocType> table = [] {
        auto row = [](const char* code, const char* prefix, int stock_kind, bool posts_stock, int is_order,
                      int partner_kind, int direction, bool is_return, LineCost cost, const char* target,
                      const char* permission) {
            return DocType{code, prefix, stock_kind, posts_stock, is_order, partner_kind, direction,
                           is_return, cost, target, {}, {}, permission};
        };
        constexpr const char* kWrite = "document.write";
        return std::vector<DocType>{
            row("SAL_OUT", "XSCK", kStockOutbound, true, 0, kPartnerCustomer, 1, false, average_cost_share, "", kWrite),
            row("PUR_IN", "CGRK", kStockInbound, true, 0, kPartnerSupplier, -1, false, line_cost_value, "", kWrite),
            row("PUR_RET", "CGTH", kStockOutbound, true, 0, kPartnerSupplier, -1, true, line_cost_value, "", kWrite),
            row("SAL_RET", "XSTH", kStockInbound, true, 0, kPartnerCustomer, 1, true, average_cost_share, "", kWrite),
            row("STK_TRF", "DBD", kStockTransfer, true, 0, kPartnerNone, 0, false, nullptr, "", kWrite),
            row("STK_CNT", "PDD", kStockCount, true, 0, kPartnerNone, 0, false, nullptr, "", kWrite),
            row("CST_ADJ", "CBTZ", kStockCostAdjust, true, 0, kPartnerNone, 0, false, nullptr, "", "cost.adjust"),
            row("SAL_ORDER", "XSDD", kStockNone, false, 1, kPartnerCustomer, 0, false, nullptr, "SAL_OUT", kWrite),
            row("PUR_ORDER", "CGDD", kStockNone, false, 1, kPartnerSupplier, 0, false, nullptr, "PUR_IN", kWrite),
            row("OTH_IN", "QTRK", kStockInbound, true, 0, kPartnerNone, 0, false, line_cost_value, "", kWrite),
            row("OTH_OUT", "QTCK", kStockOutbound, true, 0, kPartnerNone, 0, false, average_cost_share, "", kWrite),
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

const DocType& require_doc_type(std::string_view code) {
    if (const DocType* t = find_doc_type(code)) return *t;
    throw AppError("UNKNOWN_DOC_TYPE", "未知单据类型: " + std::string(code));
}

}  // namespace vantri
