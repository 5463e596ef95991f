// Reading documents: one with its lines, the newest of a type, and filtered pages.
#include "documents/document_engine.h"

#include "core/app_error.h"
#include "core/db.h"
#include "core/stmt.h"
#include "documents/doc_list_sql.h"
#include "documents/doc_types.h"
#include "documents/line_amounts.h"

namespace vantri {

DocDetail DocumentEngine::detail(std::int64_t id) const {
    DocDetail d;
    db_.read([&](sqlite3* c) {
        Stmt h(c, R"(SELECT id, doc_no, doc_type, doc_date, warehouse_id, target_warehouse_id, partner_id, customer_id, customer, status, order_status, total_qty, total_amount_cents, biz_category, salesperson_id, salesperson_name, version, remark FROM doc_header WHERE id = ?;)");
        h.bind_int(1, id);
        if (!h.step()) throw AppError("NOT_FOUND", "单据不存在");
        d.id = h.column_int(0);
        d.doc_no = h.column_text(1);
        d.doc_type = h.column_text(2);
        d.doc_date = h.column_text(3);
        d.warehouse_id = h.column_int(4);
        d.target_warehouse_id = h.column_int(5);
        const DocType* type = find_doc_type(d.doc_type);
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

        Stmt l(c, R"(SELECT id, item_id, qty, price_cents, converted_qty, source_order_line_id, warehouse_id, adjust_cents, adjust_reason, tax_rate_bp, price_includes_tax, net_cents, tax_cents FROM doc_line WHERE doc_id = ? ORDER BY line_no;)");
        l.bind_int(1, id);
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
            d.total_net_cents = checked_add(d.total_net_cents, line.net_cents);
            d.total_tax_cents = checked_add(d.total_tax_cents, line.tax_cents);
            d.lines.push_back(std::move(line));
        }
        d.total_with_tax_cents = checked_add(d.total_net_cents, d.total_tax_cents);
    });
    return d;
}

std::vector<DocSummary> DocumentEngine::list(const std::string& doc_type, int limit) const {
    require_doc_type(doc_type);
    std::vector<DocSummary> rows;
    db_.read([&](sqlite3* c) {
        Stmt st(c, "SELECT " + std::string(kDocSummaryColumns) +
                       " FROM doc_header h JOIN warehouse w ON w.id = h.warehouse_id WHERE h.doc_type = ? "
                       "ORDER BY h.id DESC LIMIT ?;");
        st.bind_text(1, doc_type).bind_int(2, limit);
        while (st.step()) rows.push_back(read_doc_summary(st));
    });
    return rows;
}

DocListPage DocumentEngine::list_page(const DocListQuery& query) const {
    require_doc_type(query.doc_type);
    DocListPage page;
    page.page = query.page < 1 ? 1 : query.page;
    page.page_size = query.page_size <= 0 ? 20 : (query.page_size > 100 ? 100 : query.page_size);
    const DocListConditions cond = doc_list_conditions(query);
    db_.read([&](sqlite3* c) {
        Stmt totals(c, "SELECT COUNT(*), COALESCE(SUM(h.total_amount_cents), 0) FROM doc_header h" + cond.where + ";");
        cond.bind(totals);
        if (totals.step()) {
            page.total_count = totals.column_int(0);
            page.total_amount_cents = totals.column_int(1);
        }
        Stmt rows(c, "SELECT " + std::string(kDocSummaryColumns) + " FROM doc_header h JOIN warehouse w ON w.id = h.warehouse_id" +
                         cond.where + " ORDER BY h.id DESC LIMIT ? OFFSET ?;");
        const int next = cond.bind(rows);
        rows.bind_int(next, page.page_size).bind_int(next + 1, static_cast<std::int64_t>(page.page - 1) * page.page_size);
        while (rows.step()) page.rows.push_back(read_doc_summary(rows));
    });
    return page;
}

}  // namespace vantri
