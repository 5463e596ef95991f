// The purchase queries of ReportService: detail lines, their totals, and the summaries
// that group the same lines in memory per item or supplier.
#include "reports/report_service.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "reports/collect_rows.h"
#include "reports/purchase_figures.h"
#include "reports/trade_conditions.h"

#include <cstdlib>
#include <map>
#include <string>

namespace vantri {

namespace {

constexpr const char* kPurchaseTypes = "'PUR_IN', 'PUR_RET'";
// The detail and its totals pass this same mask and the same types, so both select by the same
// filter fields.
constexpr unsigned kPurchaseFields = kFilterSupplier | kFilterItem | kFilterWarehouse;

// The detail statement; `limit` 0 or less reads every line from the filter's offset on.
bool load_purchase_rows(sqlite3* conn, const ReportFilter& filter, int limit, const PurchaseDetailSink& sink) {
    // The supplier shown is the supplier's name, else the customer text on the document, else a
    // fixed label; NULLIF makes an empty text fall through like a missing one. The LEFT JOIN on
    // supplier keeps documents without a supplier record, while the joins on warehouse and item
    // drop lines that lack theirs.
    const SqlConditions c = trade_conditions(kPurchaseTypes, filter, kPurchaseFields);
    const std::string sql = trade_lines_sql(
        R"(h.doc_date, h.doc_no, h.doc_type, COALESCE(NULLIF(s.name, ''), NULLIF(h.customer, ''), '未指定供应商'),
       h.partner_id, l.item_id, i.code, i.name, i.spec, i.unit, w.name, l.qty, l.price_cents, l.amount_cents)",
        " JOIN warehouse w ON w.id = h.warehouse_id",
        " JOIN item i ON i.id = l.item_id LEFT JOIN supplier s ON s.id = h.partner_id", c, limit > 0);
    Stmt st(conn, sql);
    // bind returns the index after the last condition's parameter; the limit and the offset take
    // that place and the next.
    const int next = c.bind(st);
    // SQLite reads a negative LIMIT as no limit.
    st.bind_int(next, limit > 0 ? limit : -1);
    st.bind_int(next + 1, filter.offset);
    // One row object serves every line and is overwritten at each step, so a sink must copy
    // whatever it wants to keep.
    PurchaseDetailRow row;
    while (st.step()) {
        const bool is_return = st.column_text(2) == "PUR_RET";
        row.doc_date = st.column_text(0);
        row.doc_no = st.column_text(1);
        row.kind = is_return ? kPurchaseReturnKind : kPurchaseInboundKind;
        row.supplier = st.column_text(3);
        row.partner_id = st.column_int(4);
        row.item_id = st.column_int(5);
        row.item_code = st.column_text(6);
        row.item_name = st.column_text(7);
        row.spec = st.column_text(8);
        row.unit = st.column_text(9);
        row.warehouse_name = st.column_text(10);
        // Quantity and amount are negated for a return, so plain sums over the lines are net
        // figures; the unit price keeps its sign.
        row.qty = is_return ? -st.column_int(11) : st.column_int(11);
        row.price_cents = st.column_int(12);
        row.amount_cents = is_return ? -st.column_int(13) : st.column_int(13);
        // A sink that returns false ends the reading, and the false result tells the caller that
        // the list was cut short.
        if (!sink(row)) return false;
    }
    return true;
}

// Every matching line (paging ignored: skipping lines would change the sums) grouped by
// `key_of` in byte order; `describe` fills a new group's descriptive fields.
template <typename Row, typename Key, typename Describe>
std::vector<Row> group_lines(const Db& db, const ReportFilter& filter, Key key_of, Describe describe) {
    ReportFilter all = filter;
    all.offset = 0;
    // The map's key order is the order of the returned rows, so `key_of` decides the sorting as
    // well as the grouping.
    std::map<std::string, Row> groups;
    db.read([&](sqlite3* conn) {
        load_purchase_rows(conn, all, 0, [&](const PurchaseDetailRow& line) {
            Row& group = groups[key_of(line)];
            // Runs for every line of the group, not just its first, so the descriptive fields end
            // up as the last line read gave them.
            describe(group, line);
            add_purchase_line(group, line);
            return true;
        });
    });
    std::vector<Row> rows;
    rows.reserve(groups.size());
    for (auto& [key, group] : groups) {
        // The average is taken once per group, after all its lines are in, because it depends on
        // the full inbound sums.
        settle_purchase_average(group);
        rows.push_back(std::move(group));
    }
    return rows;
}

}  // namespace

// Hands the lines to the sink as they are read, without collecting them, through
// read_own_connection where the other queries use db_.read. False means that the sink stopped
// early.
bool ReportService::stream_purchase_detail(const ReportFilter& filter, const PurchaseDetailSink& sink) const {
    bool completed = false;
    db_.read_own_connection([&](sqlite3* conn) { completed = load_purchase_rows(conn, filter, filter.limit, sink); });
    return completed;
}

std::vector<PurchaseDetailRow> ReportService::purchase_detail(const ReportFilter& filter) const {
    return collect_rows<PurchaseDetailRow>(
        db_, [&](sqlite3* conn, const PurchaseDetailSink& sink) { return load_purchase_rows(conn, filter, filter.limit, sink); });
}

// Covers every line that matches the filter, whatever page is being shown: neither the limit nor
// the offset enters this statement. Returns are negated in the SQL just as load_purchase_rows
// negates them, so the sums agree with the lines.
ReportTotals ReportService::purchase_detail_totals(const ReportFilter& filter) const {
    const SqlConditions c = trade_conditions(kPurchaseTypes, filter, kPurchaseFields);
    // The warehouse join keeps the count equal to the lines the detail lists.
    const std::string sql = R"(SELECT COUNT(*), COALESCE(SUM(CASE WHEN h.doc_type = 'PUR_RET' THEN -l.qty ELSE l.qty END), 0),
       COALESCE(SUM(CASE WHEN h.doc_type = 'PUR_RET' THEN -l.amount_cents ELSE l.amount_cents END), 0)
FROM doc_header h JOIN doc_line l ON l.doc_id = h.id JOIN warehouse w ON w.id = h.warehouse_id)" +
                            c.where + ";";
    ReportTotals totals;
    db_.read([&](sqlite3* conn) {
        Stmt st(conn, sql);
        c.bind(st);
        if (st.step()) totals = {st.column_int(0), st.column_int(1), st.column_int(2)};
    });
    return totals;
}

std::vector<PurchaseItemSummaryRow> ReportService::purchase_summary_by_item(const ReportFilter& filter) const {
    // Sorted by item code, with the id keeping two items of the same code apart. The separator
    // \x1F sorts below printable characters, so code "A" comes before "A-1". Ids compare as text,
    // so among equal codes 10 precedes 9.
    return group_lines<PurchaseItemSummaryRow>(
        db_, filter, [](const PurchaseDetailRow& l) { return l.item_code + '\x1F' + std::to_string(l.item_id); },
        [](PurchaseItemSummaryRow& g, const PurchaseDetailRow& l) {
            g.item_id = l.item_id;
            g.item_code = l.item_code;
            g.item_name = l.item_name;
            g.spec = l.spec;
            g.unit = l.unit;
        });
}

std::vector<PurchaseSupplierSummaryRow> ReportService::purchase_summary_by_supplier(const ReportFilter& filter) const {
    // Suppliers of the same name but different ids get separate rows. The name is the one the
    // detail shows, so documents without a supplier record are grouped by their fallback text.
    return group_lines<PurchaseSupplierSummaryRow>(
        db_, filter, [](const PurchaseDetailRow& l) { return l.supplier + '\x1F' + std::to_string(l.partner_id); },
        [](PurchaseSupplierSummaryRow& g, const PurchaseDetailRow& l) {
            g.partner_id = l.partner_id;
            g.supplier = l.supplier;
        });
}

PurchaseSummaryTotals ReportService::purchase_summary_totals(const ReportFilter& filter) const {
    // One constant key puts all lines into a single group, and nothing needs describing. When no
    // line matches there is no group at all, and purchase_totals_of sums an empty list.
    return purchase_totals_of(group_lines<PurchaseFigures>(db_, filter, [](const PurchaseDetailRow&) { return std::string(); },
                                                           [](PurchaseFigures&, const PurchaseDetailRow&) {}));
}

}  // namespace vantri
