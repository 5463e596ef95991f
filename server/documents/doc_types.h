// The catalogue of the eleven document types built into the program. Each row drives how
// the engine numbers, validates, stores and (later) approves a document of its type:
// stock kind, counterparty side, receivable/payable direction, line costing, order
// conversion target and the permission that changing such documents needs. Built once on
// first use and never changed; lookups scan the rows in catalogue order and compare codes
// byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
using DocHook = std::function<void(sqlite3* db, std::int64_t doc_id)>;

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
    DocHook on_approved;           // called after an approval's stock moves when set
    DocHook on_reversed;           // called during a reversal when set
    std::string permission;        // needed to change documents of this type
};

const std::vector<DocType>& doc_types();

// The row whose code equals `code`, or nullptr.
const DocType* find_doc_type(std::string_view code);

// find_doc_type, or AppError "UNKNOWN_DOC_TYPE" "未知单据类型: " + code.
const DocType& require_doc_type(std::string_view code);

}  // namespace vantri
