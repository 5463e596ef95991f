// The catalogue of the eleven document types built into the program. Each row drives how
// the engine numbers, validates, stores and approves a document of its type: stock kind,
// counterparty side, receivable/payable direction, line costing, order conversion target
// and the permission that changing such documents needs; and it holds the type's Chinese
// names, which prints, statements and the stock ledger show. Built once on first use and
// never changed; lookups scan the rows in catalogue order and compare codes byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/line_amounts.h"

struct sqlite3;

namespace vantri {

enum StockKind : int {
    kStockNone = 0,
    kStockInbound = 1,
    kStockOutbound = 2,
    kStockTransfer = 3,
    kStockCount = 4,
    kStockCostAdjust = 5,
};

enum PartnerKind : int { kPartnerNone = 0, kPartnerSupplier = 1, kPartnerCustomer = 2 };

using LineCost = std::int64_t (*)(const DocLineInput& line, std::int64_t balance_qty,
                                  std::int64_t balance_amount, CostBasis basis);

struct DocType {
    std::string code;
    std::string doc_no_prefix;
    int stock_kind = kStockNone;
    bool posts_stock = false;
    int is_order = 0;
    int partner_kind = kPartnerNone;
    int ar_ap_direction = 0;  // 1 receivable, -1 payable, 0 none
    bool is_return = false;
    LineCost line_cost = nullptr;  // none for types without a line cost
    std::string convert_target;    // orders only
    std::string permission;        // needed to change documents of this type
    std::string name;              // "销售出库单": the document's name, the title of its print
    std::string label;             // "销售出库": the type as a partner statement names it; "" shows the code
    // The labels of the stock-ledger rows its approval writes, by biz_type ("STK_TRF_IN"
    // 调拨入库); empty for types that move no stock.
    std::vector<std::pair<std::string, std::string>> ledger_labels;
};

const std::vector<DocType>& doc_types();

// The row whose code equals `code`, or nullptr.
const DocType* find_doc_type(std::string_view code);

// The type's label, or `code` itself for a type without one and an unknown code.
std::string doc_type_label(std::string_view code);

// find_doc_type, or AppError "UNKNOWN_DOC_TYPE" "未知单据类型: " + code.
const DocType& require_doc_type(std::string_view code);

}  // namespace vantri
