#include "reports/stock_flow_query.h"

#include "core/db/db.h"
#include "core/db/sql_params.h"
#include "core/db/stmt.h"
#include "core/id_pair_hash.h"
#include "core/money.h"
#include "reports/ledger_id_range.h"
#include "reports/ledger_period.h"
#include "reports/ledger_time_split.h"
#include "reports/report_service.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>


namespace vantri {

namespace {

constexpr std::size_t kDateLength = 10;  // "YYYY-MM-DD"
// What a row reached through the index costs (a seek into the table) against a row of a
// sequential scan.
constexpr std::int64_t kIndexedRowCost = 8;
// What a row of the later rows' id range costs against a row of a sequential scan of all.
constexpr std::int64_t kRangeRowCost = 2;

// A statement text put together in reading order, with its parameters in the order of
// their "?".
struct SqlText {
    std::string text;
    std::vector<SqlParam> params;

    SqlText& add(std::string_view part) {
        text += part;
        return *this;
    }
    SqlText& add(std::string_view part, SqlParam value) {
        text += part;
        params.push_back(std::move(value));
        return *this;
    }
};

std::string from_bound(const ReportFilter& f) { return f.from.empty() ? std::string() : f.from + " 00:00:00"; }

// The end of the period on l.biz_time. A `to` of a date's length compares the whole
// text: every time of that day sorts below the date followed by "~".
void add_period_end(SqlText& sql, const ReportFilter& f) {
    if (f.to.size() == kDateLength) {
        sql.add("l.biz_time < ?", ledger_period_end(f));
    } else {
        sql.add("substr(l.biz_time, 1, 10) <= ?", f.to);
    }
}

// One row per stored balance of the filter's items and warehouses: item_id,
// warehouse_id, opening_qty, opening_amount, in_qty, out_qty, in_amount, out_amount,
// adjust_amount. The ledger is reached through (item_id, warehouse_id, biz_time), so
// only the rows of the chosen side and of the period are read.
SqlText pair_flows(const ReportFilter& f, OpeningSource source) {
    const bool balance_side = source == OpeningSource::StoredBalance;
    const bool has_from = !f.from.empty();
    const bool has_to = !f.to.empty();
    SqlText sql;
    sql.add("SELECT b.item_id AS item_id, b.warehouse_id AS warehouse_id, ");
    if (balance_side) {
        sql.add("b.qty - COALESCE(SUM(l.qty), 0) AS opening_qty, "
                "b.amount_cents - COALESCE(SUM(l.amount_cents), 0) AS opening_amount, ");
    } else if (has_from) {
        sql.add("COALESCE(SUM(CASE WHEN l.biz_time < ? THEN l.qty ELSE 0 END), 0) AS opening_qty, ", from_bound(f));
        sql.add("COALESCE(SUM(CASE WHEN l.biz_time < ? THEN l.amount_cents ELSE 0 END), 0) AS opening_amount, ",
                from_bound(f));
    } else {
        sql.add("0 AS opening_qty, 0 AS opening_amount, ");
    }
    // On the side of the earlier rows the join stops at the end of the period (or at its
    // start when the period ends before it begins), so the period's rows are those from
    // its start on; an end of another length than a date's is tested per row instead.
    const bool end_in_join = !balance_side && f.to.size() == kDateLength;
    const bool end_per_row = has_to && !end_in_join;
    auto in_period = [&](std::string_view movement) {
        sql.add("COALESCE(SUM(CASE WHEN ");
        if (end_per_row) {
            add_period_end(sql, f);
            sql.add(" AND ");
        }
        if (!balance_side && has_from) sql.add("l.biz_time >= ? AND ", from_bound(f));
        sql.add(movement);
    };
    in_period("l.qty > 0 THEN l.qty ELSE 0 END), 0) AS in_qty, ");
    in_period("l.qty < 0 THEN -l.qty ELSE 0 END), 0) AS out_qty, ");
    in_period("l.qty > 0 THEN l.amount_cents + COALESCE(l.cost_diff_cents, 0) ELSE 0 END), 0) AS in_amount, ");
    in_period("l.qty <> 0 THEN (CASE WHEN l.qty < 0 THEN -l.amount_cents ELSE COALESCE(l.cost_diff_cents, 0) END) "
              "ELSE 0 END), 0) AS out_amount, ");
    in_period("l.qty = 0 THEN l.amount_cents ELSE 0 END), 0) AS adjust_amount");
    sql.add(balance_side ? " FROM stock_balance b LEFT JOIN" : " FROM stock_balance b JOIN");
    sql.add(" stock_ledger l ON l.item_id = b.item_id AND l.warehouse_id = b.warehouse_id");
    if (balance_side && has_from) sql.add(" AND l.biz_time >= ?", from_bound(f));
    if (end_in_join) sql.add(" AND l.biz_time < ?", std::max(ledger_period_end(f), from_bound(f)));
    const char* glue = " WHERE ";
    if (f.item_id != 0) {
        sql.add(glue).add("b.item_id = ?", f.item_id);
        glue = " AND ";
    }
    if (f.warehouse_id != 0) sql.add(glue).add("b.warehouse_id = ?", f.warehouse_id);
    sql.add(" GROUP BY b.item_id, b.warehouse_id");
    return sql;
}

// The figures of one item in one warehouse.
struct PairFlow {
    std::int64_t item_id = 0;
    std::int64_t warehouse_id = 0;
    std::int64_t opening_qty = 0;
    std::int64_t opening_amount = 0;
    std::int64_t in_qty = 0;
    std::int64_t out_qty = 0;
    std::int64_t in_amount = 0;
    std::int64_t out_amount = 0;
    std::int64_t adjust_amount = 0;

    void add_figures(const PairFlow& other) {
        opening_qty += other.opening_qty;
        opening_amount = checked_add(opening_amount, other.opening_amount);
        in_qty += other.in_qty;
        out_qty += other.out_qty;
        in_amount = checked_add(in_amount, other.in_amount);
        out_amount = checked_add(out_amount, other.out_amount);
        adjust_amount = checked_add(adjust_amount, other.adjust_amount);
    }

    // An inbound row shows what it brought in, and the part of it that covered goods issued
    // past zero (its cost difference) as gone out again.
    void add_movement(std::int64_t qty, std::int64_t amount, std::int64_t cost_diff) {
        if (qty > 0) {
            in_qty += qty;
            in_amount = checked_add(in_amount, checked_add(amount, cost_diff));
            out_amount = checked_add(out_amount, cost_diff);
        } else if (qty < 0) {
            out_qty -= qty;
            out_amount = checked_sub(out_amount, amount);
        } else {
            adjust_amount = checked_add(adjust_amount, amount);
        }
    }
};

std::vector<PairFlow> indexed_pair_flows(sqlite3* conn, const ReportFilter& f, OpeningSource source) {
    const SqlText pairs = pair_flows(f, source);
    Stmt st(conn, pairs.text + ";");
    bind_params(st, pairs.params);
    std::vector<PairFlow> flows;
    while (st.step()) {
        flows.push_back({st.column_int(0), st.column_int(1), st.column_int(2), st.column_int(3), st.column_int(4),
                         st.column_int(5), st.column_int(6), st.column_int(7), st.column_int(8)});
    }
    return flows;
}

// The filter's ledger rows with ids from `first_id` on, read once in table order and
// summed per pair here: SQLite would sort all of them to group them. The opening is the
// sum of the rows before the period, or with `from_balances` the stored balance less the
// rows from the period's start on (rows before it are then skipped, and pairs without a
// stored balance left out, as the indexed statement does).
std::vector<PairFlow> scanned_pair_flows(sqlite3* conn, const ReportFilter& f, bool from_balances,
                                         std::int64_t first_id) {
    SqlText sql;
    sql.add("SELECT l.item_id, l.warehouse_id, ");
    if (f.from.empty()) {
        sql.add("0, ");
    } else {
        sql.add("l.biz_time < ?, ", from_bound(f));
    }
    if (f.to.empty()) {
        sql.add("1");
    } else {
        add_period_end(sql, f);
    }
    sql.add(", l.qty, l.amount_cents, COALESCE(l.cost_diff_cents, 0) FROM stock_ledger l NOT INDEXED WHERE l.id >= ?",
            first_id);
    if (f.item_id != 0) sql.add(" AND l.item_id = ?", f.item_id);
    if (f.warehouse_id != 0) sql.add(" AND l.warehouse_id = ?", f.warehouse_id);
    Stmt st(conn, sql.text + ";");
    bind_params(st, sql.params);
    std::unordered_map<IdPair, PairFlow, IdPairHash> by_pair;
    while (st.step()) {
        const bool before = st.column_int(2) != 0;
        const bool after = st.column_int(3) == 0;
        if (before && from_balances) continue;  // already in the stored balance
        if (!before && after && !from_balances) continue;  // in no figure
        const std::int64_t item_id = st.column_int(0);
        const std::int64_t warehouse_id = st.column_int(1);
        PairFlow& flow = by_pair[{item_id, warehouse_id}];
        flow.item_id = item_id;
        flow.warehouse_id = warehouse_id;
        const std::int64_t qty = st.column_int(4);
        const std::int64_t amount = st.column_int(5);
        if (before) {
            flow.opening_qty += qty;
            flow.opening_amount = checked_add(flow.opening_amount, amount);
            continue;
        }
        if (from_balances) {
            flow.opening_qty -= qty;
            flow.opening_amount = checked_sub(flow.opening_amount, amount);
        }
        if (!after) flow.add_movement(qty, amount, st.column_int(6));
    }
    std::vector<PairFlow> flows;
    if (!from_balances) {
        flows.reserve(by_pair.size());
        for (auto& [pair, flow] : by_pair) flows.push_back(flow);
        return flows;
    }
    SqlText balances;
    balances.add("SELECT b.item_id, b.warehouse_id, b.qty, b.amount_cents FROM stock_balance b WHERE 1");
    if (f.item_id != 0) balances.add(" AND b.item_id = ?", f.item_id);
    if (f.warehouse_id != 0) balances.add(" AND b.warehouse_id = ?", f.warehouse_id);
    Stmt balance(conn, balances.text + ";");
    bind_params(balance, balances.params);
    while (balance.step()) {
        const IdPair pair{balance.column_int(0), balance.column_int(1)};
        const auto found = by_pair.find(pair);
        PairFlow flow = found == by_pair.end() ? PairFlow{} : found->second;
        flow.item_id = pair.first;
        flow.warehouse_id = pair.second;
        flow.opening_qty += balance.column_int(2);
        flow.opening_amount = checked_add(flow.opening_amount, balance.column_int(3));
        flows.push_back(flow);
    }
    return flows;
}

// The ids of the filter's rows from the period's start on, through the index.
LedgerIdRange later_row_ids(sqlite3* conn, const ReportFilter& f) {
    SqlConditions later;
    if (!f.from.empty()) later.add("l.biz_time >= ?", from_bound(f));
    if (f.item_id != 0) later.add("i.id = ?", f.item_id);
    if (f.warehouse_id != 0) later.add("w.id = ?", f.warehouse_id);
    return ledger_id_range(conn, later);
}

struct Choice {
    OpeningSource source;
    LedgerSplit split;
};

Choice cheapest(sqlite3* conn, const ReportFilter& f) {
    const LedgerSplit split = estimate_ledger_split(conn, from_bound(f), ledger_period_end(f));
    const OpeningSource side = split.after < split.before ? OpeningSource::StoredBalance : OpeningSource::EarlierRows;
    // One item's rows are few and reached through the index whatever the ledger holds.
    if (f.item_id != 0) return {side, split};
    // Read as their id range, the later rows cost about twice a row of a scan of every row
    // (their index gives the range first): the cheaper read while they are under half the
    // ledger, so that a recent period costs what its own rows cost.
    if (side == OpeningSource::StoredBalance && (split.within + split.after) * kRangeRowCost < split.all) {
        return {OpeningSource::LaterRowsRange, split};
    }
    const std::int64_t indexed_rows = split.within + std::min(split.before, split.after);
    if (indexed_rows * kIndexedRowCost > split.all) return {OpeningSource::SingleScan, split};
    return {side == OpeningSource::StoredBalance ? OpeningSource::LaterRowsRange : side, split};
}

std::vector<PairFlow> read_pair_flows(sqlite3* conn, const ReportFilter& f, OpeningSource source) {
    const Choice choice = source == OpeningSource::Cheaper ? cheapest(conn, f) : Choice{source, {}};
    switch (choice.source) {
        case OpeningSource::SingleScan:
            return scanned_pair_flows(conn, f, false, 0);
        case OpeningSource::LaterRowsRange: {
            const LedgerIdRange later = later_row_ids(conn, f);
            // Rows written long before the date they carry widen the range; past the cost
            // of reaching the later rows through the index, that is the cheaper way.
            const std::int64_t indexed_cost = (choice.split.within + choice.split.after) * kIndexedRowCost;
            if (source == OpeningSource::Cheaper && !later.empty() && later.last - later.first + 1 > indexed_cost) {
                return indexed_pair_flows(conn, f, OpeningSource::StoredBalance);
            }
            // No row from the period's start on: the stored balances are the openings.
            const std::int64_t first_id = later.empty() ? std::numeric_limits<std::int64_t>::max() : later.first;
            return scanned_pair_flows(conn, f, true, first_id);
        }
        default:
            return indexed_pair_flows(conn, f, choice.source);
    }
}

struct Named {
    std::string code;
    std::string name;
    std::string unit;  // items only
};

// Codes and names of the items (only `only_id` when not 0) or of the warehouses.
std::unordered_map<std::int64_t, Named> read_names(sqlite3* conn, const char* sql, std::int64_t only_id) {
    Stmt st(conn, sql);
    st.bind_int(1, only_id);
    std::unordered_map<std::int64_t, Named> names;
    while (st.step()) names[st.column_int(0)] = {st.column_text(1), st.column_text(2), st.column_text(3)};
    return names;
}

constexpr const char* kItemNames = R"(SELECT id, code, name, unit FROM item WHERE ?1 = 0 OR id = ?1;)";
constexpr const char* kWarehouseNames = R"(SELECT id, code, name, '' FROM warehouse WHERE ?1 = 0 OR id = ?1;)";

}  // namespace

OpeningSource cheaper_opening_source(sqlite3* conn, const ReportFilter& f) { return cheapest(conn, f).source; }

std::vector<GoodsFlowRow> query_goods_flow(sqlite3* conn, const ReportFilter& f, OpeningSource source) {
    const std::vector<PairFlow> flows = read_pair_flows(conn, f, source);
    const auto items = read_names(conn, kItemNames, f.item_id);
    const auto warehouses = read_names(conn, kWarehouseNames, f.warehouse_id);
    std::vector<GoodsFlowRow> rows;
    rows.reserve(flows.size());
    for (const PairFlow& p : flows) {
        const auto item = items.find(p.item_id);
        const auto warehouse = warehouses.find(p.warehouse_id);
        if (item == items.end() || warehouse == warehouses.end()) continue;
        if (p.opening_qty == 0 && p.in_qty == 0 && p.out_qty == 0 && p.in_amount == 0 && p.out_amount == 0 &&
            p.adjust_amount == 0) {
            continue;
        }
        rows.push_back({p.item_id, item->second.code, item->second.name, item->second.unit, warehouse->second.code,
                        warehouse->second.name, p.opening_qty, p.in_qty, p.out_qty, p.opening_qty + p.in_qty - p.out_qty,
                        p.in_amount, p.out_amount, p.adjust_amount});
    }
    // Codes are unique, so they order the pairs completely.
    std::sort(rows.begin(), rows.end(), [](const GoodsFlowRow& a, const GoodsFlowRow& b) {
        return std::tie(a.item_code, a.warehouse_code) < std::tie(b.item_code, b.warehouse_code);
    });
    return rows;
}

std::vector<InventorySummaryRow> query_inventory_summary(sqlite3* conn, const ReportFilter& f, OpeningSource source) {
    const std::vector<PairFlow> flows = read_pair_flows(conn, f, source);
    const auto items = read_names(conn, kItemNames, f.item_id);
    std::unordered_map<std::int64_t, PairFlow> by_item;
    for (const PairFlow& p : flows) {
        if (!items.count(p.item_id)) continue;
        by_item[p.item_id].add_figures(p);
    }
    std::vector<InventorySummaryRow> rows;
    for (const auto& [item_id, p] : by_item) {
        if (p.opening_qty == 0 && p.in_qty == 0 && p.out_qty == 0 && p.opening_amount == 0 && p.in_amount == 0 &&
            p.out_amount == 0 && p.adjust_amount == 0) {
            continue;
        }
        const Named& item = items.at(item_id);
        rows.push_back({item_id, item.code, item.name, item.unit, p.opening_qty, p.in_qty, p.out_qty,
                        p.opening_qty + p.in_qty - p.out_qty, p.opening_amount, p.in_amount, p.out_amount,
                        p.adjust_amount, p.opening_amount + p.in_amount - p.out_amount + p.adjust_amount});
    }
    std::sort(rows.begin(), rows.end(),
              [](const InventorySummaryRow& a, const InventorySummaryRow& b) { return a.item_code < b.item_code; });
    return rows;
}

std::vector<GoodsFlowRow> ReportService::goods_flow(const ReportFilter& filter) const {
    std::vector<GoodsFlowRow> rows;
    db_.read([&](sqlite3* conn) { rows = query_goods_flow(conn, filter, OpeningSource::Cheaper); });
    return rows;
}

std::vector<InventorySummaryRow> ReportService::inventory_summary(const ReportFilter& filter) const {
    std::vector<InventorySummaryRow> rows;
    db_.read([&](sqlite3* conn) { rows = query_inventory_summary(conn, filter, OpeningSource::Cheaper); });
    return rows;
}

}  // namespace vantri
