// The records that cross the document engine's interface: what a caller gives to save or
// change a document (DocInput with its DocLineInput lines), what a save returns
// (CreatedDoc), one document read back (DocDetail), one row of the document lists
// (DocSummary), the filter and result of a paged list (DocListQuery, DocListPage) and what
// an order conversion asks for and gives back (OrderConvertInput, OrderConversion).
// Quantities are int64 × 10,000, money int64 cents, tax rates basis points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantri {

struct DocLineInput {
    std::int64_t item_id = 0;
    std::int64_t qty = 0;  // stock counts: the counted quantity
    std::int64_t price_cents = 0;
    std::int64_t line_id = 0;        // doc_line.id when read back; 0 on input
    std::int64_t converted_qty = 0;  // order lines: quantity already converted
    std::int64_t warehouse_id = 0;   // cost adjustments only
    std::int64_t adjust_cents = 0;   // cost adjustments only: signed change of stock value
    std::string adjust_reason{};     // cost adjustments only
    std::int64_t source_order_line_id = 0;
    std::int64_t tax_rate_bp = -1;  // negative: the item's rate applies
    bool price_includes_tax = false;
    std::int64_t net_cents = 0;  // computed when the line is stored
    std::int64_t tax_cents = 0;  // computed when the line is stored
    // Stock counts: the book quantity the count was made against, kept with the line;
    // none on lines stored before it was kept. Cost adjustments: the book quantity of a
    // line drafted from the cost check's difference (difference_adjustments.h); none on
    // lines typed by hand.
    std::optional<std::int64_t> book_qty{};
};

struct DocInput {
    std::string doc_type{};
    std::int64_t warehouse_id = 0;         // the outgoing warehouse of a transfer
    std::int64_t target_warehouse_id = 0;  // the receiving warehouse of a transfer
    std::string doc_date{};                // YYYY-MM-DD; empty means today
    std::int64_t partner_id = 0;  // customer id for customer types, supplier id otherwise; 0 none
    std::string partner{};        // free-text counterparty when no record is chosen
    std::string biz_category{};
    std::int64_t salesperson_id = 0;
    std::string request_id{};  // idempotency key of a save; empty none
    std::string remark{};
    std::int64_t version = -1;  // the version the caller last saw; negative: none given
    std::vector<DocLineInput> lines{};
};

// The result of saving a document: the one written, or for a repeat of a stored request
// id the one that request wrote, as it is now.
struct CreatedDoc {
    std::int64_t id = 0;
    std::string doc_no;
    std::int64_t version = 0;
    std::string status;     // "DRAFT", "APPROVED" or "VOIDED"
    bool repeated = false;  // answered a request id stored before; nothing written
};

struct DocDetail {
    std::int64_t id = 0;
    std::string doc_no;
    std::string doc_type;
    std::string doc_date;
    std::int64_t warehouse_id = 0;
    std::int64_t target_warehouse_id = 0;
    std::int64_t partner_id = 0;  // customer types: the customer id; otherwise the stored partner_id
    std::string partner;          // the counterparty's name
    std::string biz_category;
    std::int64_t salesperson_id = 0;
    std::string salesperson_name;
    std::string remark;
    std::string status;
    std::string order_status;
    std::int64_t version = 0;
    std::int64_t total_qty = 0;
    std::int64_t total_amount_cents = 0;
    std::int64_t total_net_cents = 0;
    std::int64_t total_tax_cents = 0;
    std::int64_t total_with_tax_cents = 0;
    std::vector<DocLineInput> lines;
};

struct DocSummary {
    std::int64_t id = 0;
    std::string doc_no;
    std::string doc_date;
    std::string warehouse_name;
    std::string customer;  // the counterparty's name, suppliers included
    std::string biz_category;
    std::int64_t salesperson_id = 0;
    std::string salesperson_name;
    std::string remark;
    std::int64_t total_qty = 0;
    std::int64_t converted_qty = 0;  // sum over the lines
    std::int64_t total_amount_cents = 0;
    std::string status;
    std::string order_status;
    std::int64_t version = 0;
    std::string created_at;
};

struct DocListQuery {
    std::string doc_type{};  // required
    std::string keyword{};   // empty: no search
    std::string date_from{};  // inclusive; empty none
    std::string date_to{};    // inclusive; empty none
    std::string status{};     // "", "all", "draft", "approved", "reversed"
    std::int64_t amount_min = 0;  // 0 or less: none
    std::int64_t amount_max = 0;  // 0 or less: none
    int page = 1;
    int page_size = 20;
};

struct DocListPage {
    std::vector<DocSummary> rows;
    std::int64_t total_count = 0;         // every matching document
    std::int64_t total_amount_cents = 0;  // over every matching document, not only the page
    int page = 1;
    int page_size = 20;
};

// One order line to convert and how much of it.
struct OrderConvertLine {
    std::int64_t order_line_id = 0;
    std::int64_t qty = 0;
    std::int64_t price_cents = -1;  // negative: the order line's price
};

struct OrderConvertInput {
    std::int64_t warehouse_id = 0;  // below 1: the order's warehouse
    std::string doc_date{};         // empty: today
    std::vector<OrderConvertLine> lines{};
    std::string request_id{};  // idempotency key of the conversion; empty none
};

struct OrderConversion {
    std::int64_t out_doc_id = 0;
    std::string out_doc_no;
    std::string order_status;  // the order's: "CONFIRMED", "CONVERTED" or "CLOSED"
    std::string out_status;    // the new document's: "APPROVED", or "VOIDED" once reversed
    bool repeated = false;     // answered a request id stored before; nothing written
};

}  // namespace vantri
