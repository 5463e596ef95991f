/*
 * Maps document records to doc_header and doc_line rows and back, on the connection it is handed.
 * A save fixes the warehouse with header_warehouse, inserts the header, which shares its middle
 * block of values with draft changes through bind_header_values, and inserts the lines, which fill
 * their computed tax fields in the caller's vector. Reading goes the other way: header first, then
 * the lines, from which the net and tax totals are summed. Placeholders and columns are matched by
 * number, so each SQL text and its binds or reads must change together.
 */
#include "documents/doc_rows.h"

#include "documents/request_repeat.h"

#include "core/app_error.h"
#include "core/db/stmt.h"
#include "core/id.h"
#include "core/money.h"
#include "core/request_context.h"
#include "documents/line_amounts.h"
#include "documents/stock_moves.h"
#include "masterdata/partner_identity.h"

namespace vantri {

std::optional<RequestedDoc> find_by_request_id(sqlite3* db, std::string_view request_id) {
    if (request_id.empty()) return std::nullopt;
    // The second condition lets SQLite use the partial unique index on request_id
    // instead of reading every document.
    Stmt st(db, R"(SELECT id, doc_no, version, status, request_digest, created_by FROM doc_header WHERE request_id = ? AND request_id <> '';)");
    st.bind_text(1, request_id);
    if (!st.step()) return std::nullopt;
    // Ownership is checked before the result is built, so a document stored by another user ends
    // in the exception and its number and status are not returned.
    require_own_request(st.column_text(5));
    return RequestedDoc{{st.column_int(0), st.column_text(1), st.column_int(2), st.column_text(3), true},
                        st.column_text(4)};
}

// Returns an empty vector both for a document without lines and for an unknown id; read_doc_detail
// tells the two apart by reading the header first.
std::vector<DocLineInput> read_doc_lines(sqlite3* db, std::int64_t doc_id) {
    Stmt l(db, R"(SELECT id, item_id, qty, price_cents, converted_qty, source_order_line_id, warehouse_id, adjust_cents, adjust_reason, tax_rate_bp, price_includes_tax, net_cents, tax_cents, book_qty FROM doc_line WHERE doc_id = ? ORDER BY line_no;)");
    l.bind_int(1, doc_id);
    std::vector<DocLineInput> lines;
    while (l.step()) {
        DocLineInput line;
        line.line_id = l.column_int(0);
        line.item_id = l.column_int(1);
        line.qty = l.column_int(2);
        line.price_cents = l.column_int(3);
        line.converted_qty = l.column_int(4);
        line.source_order_line_id = l.column_int(5);
        line.warehouse_id = l.column_int(6);
        line.adjust_cents = l.column_int(7);
        line.adjust_reason = l.column_text(8);
        line.tax_rate_bp = l.column_int(9);
        line.price_includes_tax = l.column_int(10) != 0;
        line.net_cents = l.column_int(11);
        line.tax_cents = l.column_int(12);
        // NULL stays "none" instead of becoming 0, because a book quantity of zero is a real value
        // for a stock count.
        line.book_qty = l.column_optional_int(13);
        lines.push_back(std::move(line));
    }
    return lines;
}

DocDetail read_doc_detail(sqlite3* db, std::int64_t id) {
    DocDetail d;
    Stmt h(db, R"(SELECT id, doc_no, doc_type, doc_date, warehouse_id, target_warehouse_id, partner_id, customer_id, customer, status, order_status, total_qty, total_amount_cents, biz_category, salesperson_id, salesperson_name, version, remark FROM doc_header WHERE id = ?;)");
    h.bind_int(1, id);
    if (!h.step()) throw AppError("NOT_FOUND", "单据不存在");
    d.id = h.column_int(0);
    d.doc_no = h.column_text(1);
    d.doc_type = h.column_text(2);
    d.doc_date = h.column_text(3);
    d.warehouse_id = h.column_int(4);
    d.target_warehouse_id = h.column_int(5);
    const DocType* type = find_doc_type(d.doc_type);
    // For customer types the partner_id column may hold the resolved partner, not the customer the
    // user chose, so the customer id is read from its own column. A type code missing from the
    // catalogue falls back to partner_id.
    d.partner_id = type != nullptr && type->partner_kind == kPartnerCustomer ? h.column_int(7) : h.column_int(6);
    d.partner = h.column_text(8);
    d.status = h.column_text(9);
    d.order_status = h.column_text(10);
    d.total_qty = h.column_int(11);
    d.total_amount_cents = h.column_int(12);
    d.biz_category = h.column_text(13);
    d.salesperson_id = h.column_int(14);
    d.salesperson_name = h.column_text(15);
    d.version = h.column_int(16);
    d.remark = h.column_text(17);

    d.lines = read_doc_lines(db, id);
    // Net and tax are summed from the lines, whereas total_qty and total_amount_cents above come
    // from the header row. checked_add keeps a sum beyond int64 from wrapping.
    for (const DocLineInput& line : d.lines) {
        d.total_net_cents = checked_add(d.total_net_cents, line.net_cents);
        d.total_tax_cents = checked_add(d.total_tax_cents, line.tax_cents);
    }
    d.total_with_tax_cents = checked_add(d.total_net_cents, d.total_tax_cents);
    return d;
}

std::int64_t header_warehouse(const DocType& type, const DocInput& in) {
    // Only a warehouse of exactly 0 is replaced. The test for empty lines must come before
    // front(), which is undefined on an empty vector; without lines the result is 0.
    if (type.stock_kind == kStockCostAdjust && in.warehouse_id == 0 && !in.lines.empty()) {
        return in.lines.front().warehouse_id;
    }
    return in.warehouse_id;
}

// Fills nine consecutive placeholders, `first` to `first` + 8. A statement using it must list its
// columns in that same order: the insert below passes 4 and gets 4 to 12 filled.
void bind_header_values(sqlite3* db, Stmt& st, int first, int partner_kind, const DocInput& in,
                       std::int64_t warehouse_id, const ValidatedDoc& v) {
    std::int64_t partner_id = in.partner_id;
    std::int64_t customer_id = 0;
    if (partner_kind == kPartnerCustomer) {
        const std::int64_t partner = resolve_partner_id(db, kCustomerSide, in.partner_id);
        // When no partner is resolved, the customer id itself is stored in partner_id, so the two
        // columns then hold the same number.
        partner_id = partner > 0 ? partner : in.partner_id;
        customer_id = in.partner_id;
    }
    st.bind_text(first, v.doc_date)
        .bind_int(first + 1, warehouse_id)
        .bind_int(first + 2, in.target_warehouse_id)
        .bind_int(first + 3, partner_id)
        .bind_int(first + 4, customer_id)
        .bind_text(first + 5, v.partner_name)
        .bind_text(first + 6, v.biz_category)
        .bind_int(first + 7, v.salesperson_id)
        .bind_text(first + 8, v.salesperson_name);
}

void insert_doc_header(sqlite3* db, std::int64_t id, std::string_view doc_no, std::string_view type_code,
                       int partner_kind, const DocInput& in, std::int64_t warehouse_id, const ValidatedDoc& v,
                       bool approved, std::string_view order_status, std::string_view request_digest) {
    // One stamp is taken for both creation and approval, so a document approved on saving carries
    // identical times and users in the two pairs.
    const Stamp stamp = current_stamp();
    // The version column is not listed, so a new row starts at the table's default.
    Stmt st(db, R"(INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, target_warehouse_id, partner_id, customer_id, customer, biz_category, salesperson_id, salesperson_name, status, order_status, total_qty, total_amount_cents, created_at, created_by, approved_at, approved_by, request_id, remark, request_digest) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);)");
    st.bind_int(1, id).bind_text(2, doc_no).bind_text(3, type_code);
    bind_header_values(db, st, 4, partner_kind, in, warehouse_id, v);
    // Numbering resumes at 13, right after the block bound above. A draft stores empty approval
    // texts, and the digest is stored only when there is a request id for it to belong to.
    st.bind_text(13, approved ? "APPROVED" : "DRAFT")
        .bind_text(14, order_status)
        .bind_int(15, v.total_qty)
        .bind_int(16, v.total_amount_cents)
        .bind_text(17, stamp.at)
        .bind_text(18, stamp.by)
        .bind_text(19, approved ? std::string_view(stamp.at) : std::string_view())
        .bind_text(20, approved ? std::string_view(stamp.by) : std::string_view())
        .bind_text(21, in.request_id)
        .bind_text(22, in.remark)
        .bind_text(23, in.request_id.empty() ? std::string_view("") : request_digest);
    st.run();
}

// Lines are written one by one as their amounts are computed. An error on a later line leaves the
// earlier ones inserted, so the caller's transaction has to roll back.
std::vector<std::int64_t> insert_doc_lines(sqlite3* db, std::int64_t doc_id, const DocType& type,
                                           std::int64_t warehouse_id, std::vector<DocLineInput>& lines) {
    constexpr std::string_view kInsert = R"(INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents, source_order_line_id, warehouse_id, adjust_cents, adjust_reason, tax_rate_bp, price_includes_tax, net_cents, tax_cents, book_qty) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);)";
    const bool cost_adjust = type.stock_kind == kStockCostAdjust;
    const bool count = type.stock_kind == kStockCount;
    std::vector<std::int64_t> ids;
    ids.reserve(lines.size());
    std::int64_t total_net = 0;
    std::int64_t total_tax = 0;
    std::int64_t line_no = 0;
    for (DocLineInput& line : lines) {
        std::int64_t amount = 0;
        // Stays zeroed for cost adjustments, which is how their rate, net and tax end up as 0 in
        // the row and in `lines`.
        LineTax tax{};
        if (!cost_adjust) {
            amount = line_amount_cents(line.qty, line.price_cents);
            tax = stored_line_tax(db, line);
            total_net = checked_add(total_net, tax.net_cents);
            total_tax = checked_add(total_tax, tax.tax_cents);
            // Called only for its overflow check; the sum is dropped. Net of
            // 9,000,000,000,000,000,000 and tax of 900,000,000,000,000,000 each fit in int64, but
            // together they do not, and read_doc_detail would fail on the same addition later.
            checked_add(total_net, total_tax);
        }
        // Written back only after stored_line_tax has seen the line, since the incoming rate may
        // be negative, meaning the item's own rate applies.
        line.tax_rate_bp = tax.rate_bp;
        line.net_cents = tax.net_cents;
        line.tax_cents = tax.tax_cents;
        if (count) {
            // Tests presence, not value: a carried book quantity of 0 is kept. With no header
            // warehouse there is no balance to read, and the field stays none.
            if (!line.book_qty && warehouse_id > 0) line.book_qty = read_stock_balance(db, warehouse_id, line.item_id).qty;
        } else if (!cost_adjust) {
            line.book_qty.reset();
        }

        const std::int64_t id = generate_id();
        Stmt insert(db, kInsert);
        insert.bind_int(1, id)
            .bind_int(2, doc_id)
            .bind_int(3, ++line_no)
            .bind_int(4, line.item_id)
            .bind_int(5, line.qty)
            .bind_int(6, line.price_cents)
            .bind_int(7, amount)
            .bind_int(8, line.source_order_line_id)
            .bind_int(9, cost_adjust ? line.warehouse_id : 0)
            .bind_int(10, cost_adjust ? line.adjust_cents : 0)
            .bind_text(11, cost_adjust ? std::string_view(line.adjust_reason) : std::string_view(""))
            .bind_int(12, tax.rate_bp)
            .bind_int(13, line.price_includes_tax ? 1 : 0)
            .bind_int(14, tax.net_cents)
            .bind_int(15, tax.tax_cents)
            .bind_int_or_null(16, line.book_qty);
        insert.run();
        ids.push_back(id);
    }
    return ids;
}

// The quantity passes through format_qty and is quoted as decimal text, so 20000 becomes "2",
// while the cents are written as a bare JSON number.
std::string document_audit_detail(std::string_view type_code, std::int64_t total_qty, std::int64_t amount_cents) {
    std::string detail = R"({"doc_type":")";
    detail += type_code;
    detail += R"(","qty":")";
    detail += format_qty(total_qty);
    detail += R"(","amount_cents":)";
    detail += std::to_string(amount_cents);
    detail += '}';
    return detail;
}

}  // namespace vantri
