// Reversing an approved document: counter-rows for its ledger rows, its entry voided, its
// converted quantities given back to the order.
#include "documents/document_engine.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/money.h"
#include "core/text/time_text.h"
#include "documents/doc_types.h"
#include "documents/doc_validation.h"
#include "documents/line_amounts.h"
#include "documents/order_progress.h"
#include "documents/stock_moves.h"

#include <sqlite3.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vantri {

namespace {

struct LedgerRow {
    std::int64_t doc_line_id = 0;
    std::int64_t item_id = 0;
    std::int64_t qty = 0;
    std::int64_t amount_cents = 0;
    std::int64_t warehouse_id = 0;
    std::string biz_type;
    std::int64_t cost_diff_cents = 0;  // 0 on rows booked before the zero-stock rules
};

using Pair = std::pair<std::int64_t, std::int64_t>;  // (warehouse id, item id)

// The rows the document's approval wrote: its type code, or the code with "_IN" / "_OUT".
std::vector<LedgerRow> document_ledger_rows(sqlite3* db, std::int64_t doc_id, const std::string& code) {
    Stmt st(db, R"(SELECT doc_line_id, item_id, qty, amount_cents, warehouse_id, biz_type, COALESCE(cost_diff_cents, 0) FROM stock_ledger WHERE doc_id = ? AND biz_type IN (?, ? || '_IN', ? || '_OUT');)");
    st.bind_int(1, doc_id).bind_text(2, code).bind_text(3, code).bind_text(4, code);
    std::vector<LedgerRow> rows;
    while (st.step()) {
        rows.push_back({st.column_int(0), st.column_int(1), st.column_int(2), st.column_int(3), st.column_int(4),
                        st.column_text(5), st.column_int(6)});
    }
    return rows;
}

// What the rows brought into each pair, summed over the rows where `brought` is above 0.
template <typename Field>
std::map<Pair, std::int64_t> brought_in(const std::vector<LedgerRow>& rows, Field brought) {
    std::map<Pair, std::int64_t> sums;
    for (const LedgerRow& r : rows) {
        const std::int64_t v = r.*brought;
        if (v > 0) {
            std::int64_t& sum = sums[{r.warehouse_id, r.item_id}];
            sum = checked_add(sum, v);
        }
    }
    return sums;
}

// Stock a reversal takes back must still be there, whatever the negative-stock setting;
// value a cost adjustment added too.
void check_takes_back_only_what_is_left(sqlite3* db, const std::string& code, const std::vector<LedgerRow>& rows) {
    if (code == "CST_ADJ") {
        for (const auto& [pair, sum] : brought_in(rows, &LedgerRow::amount_cents)) {
            if (read_stock_balance(db, pair.first, pair.second).amount_cents - sum < 0) {
                throw AppError("REVERSE_WOULD_NEGATIVE", "反审核会使结存金额为负，请先处理后续出库或成本调整");
            }
        }
    }
    for (const auto& [pair, sum] : brought_in(rows, &LedgerRow::qty)) {
        const std::int64_t balance = read_stock_balance(db, pair.first, pair.second).qty;
        if (balance - sum >= 0) continue;
        throw AppError("REVERSE_WOULD_NEGATIVE", "反审核会使结存数量为负：" + item_label(db, pair.second) + " 当前结存 " +
                                                     format_qty(balance) + "，需撤回 " + format_qty(sum) +
                                                     "；请先处理后续出库");
    }
}

// What a shop does instead of reversing a document whose goods would return to a deleted
// record: the document that brings them back into a record in use.
std::string way_back_for(const std::string& code) {
    if (code == "SAL_OUT") return "如货物已退回，请录入销售退货单收进在用的";
    if (code == "PUR_RET") return "如货物已退回，请录入采购入库单收进在用的";
    if (code == "OTH_OUT") return "如货物已收回，请录入其他入库单收进在用的";
    if (code == "STK_TRF") return "如需调回，请从调入仓库另录调拨单调往在用的";
    return "如需冲回，请另录一张单据把商品收进在用的";
}

// A reversal never puts stock or value back on a deleted warehouse or item: no page would
// show or move what it put there. A deleted record had nothing on hand when it was
// deleted, and nothing undeletes it, so the document stays as it is. (Taking back what a
// document brought to a record deleted since is refused by the quantity and value checks.)
void refuse_moves_onto_deleted(sqlite3* db, const std::string& code, const std::vector<LedgerRow>& rows) {
    for (const LedgerRow& r : rows) {
        const bool puts_back = r.qty < 0 || (r.qty == 0 && r.amount_cents < 0);
        if (!puts_back) continue;
        Stmt warehouse(db, R"(SELECT code || ' ' || name FROM warehouse WHERE id = ? AND is_deleted = 1;)");
        warehouse.bind_int(1, r.warehouse_id);
        if (warehouse.step()) {
            throw AppError("REVERSE_ONTO_DELETED", "仓库「" + warehouse.column_text(0) +
                                                       "」已删除，反审核会把库存放回该仓库，之后无法查看或移动；该单据不能反审核。" +
                                                       way_back_for(code) + "仓库");
        }
        Stmt item(db, R"(SELECT 1 FROM item WHERE id = ? AND is_deleted = 1;)");
        item.bind_int(1, r.item_id);
        if (item.step()) {
            throw AppError("REVERSE_ONTO_DELETED", "商品「" + item_label(db, r.item_id) +
                                                       "」已删除，反审核会把库存放回该商品档案，之后无法查看或移动；该单据不能反审核。"
                                                       "如货物已退回，请新建商品档案后录入其他入库");
        }
    }
}

void void_entry(sqlite3* db, std::int64_t doc_id) {
    Stmt entry(db, R"(SELECT id, settled_cents FROM ar_ap_entry WHERE doc_id = ? AND status <> 'VOIDED' LIMIT 1;)");
    entry.bind_int(1, doc_id);
    if (!entry.step()) return;
    if (entry.column_int(1) != 0) throw AppError("ENTRY_SETTLED", "该单据已有核销记录，请先撤销核销再反审核");
    Stmt(db, R"(UPDATE ar_ap_entry SET status = 'VOIDED' WHERE id = ?;)").bind_int(1, entry.column_int(0)).run();
}

// The counter-row of a row of the document's own type is "REVERSE", of any other (a
// transfer's in row, a count's rows) its type followed by "_REVERSE"; it carries the
// time of the reversal, takes back the row's value and cost difference, and is booked by
// the zero-stock rules like any move (a reversal into a pair below zero covers it; one
// leaving the pair at 0 leaves it at value 0).
void write_counter_rows(sqlite3* db, std::int64_t doc_id, const std::string& code, const std::vector<LedgerRow>& rows) {
    const std::string now = now_text();
    for (const LedgerRow& r : rows) {
        const std::string biz_type = r.biz_type == code ? "REVERSE" : r.biz_type + "_REVERSE";
        record_stock_move(db, {biz_type, doc_id, r.doc_line_id, r.warehouse_id, r.item_id, now, -r.qty, -r.amount_cents,
                               0, -r.cost_diff_cents});
    }
}

struct ReversedHeader {
    std::string code;
    std::string status;
    std::string doc_no;
    std::int64_t version = 0;
};

ReversedHeader read_header(sqlite3* db, std::int64_t id) {
    Stmt h(db, R"(SELECT doc_type, status, doc_no, version FROM doc_header WHERE id = ?;)");
    h.bind_int(1, id);
    if (!h.step()) throw AppError("NOT_FOUND", "单据不存在");
    return {h.column_text(0), h.column_text(1), h.column_text(2), h.column_int(3)};
}

}  // namespace

void DocumentEngine::reverse(std::int64_t id, std::int64_t version) {
    db_.write([&](sqlite3* c) {
        const ReversedHeader h = read_header(c, id);
        const std::string& code = h.code;
        if (h.status == "VOIDED") check_act_not_done(h.status, h.version, version);
        check_version(id, h.version, version, "reverse");
        if (h.status != "APPROVED") throw AppError("INVALID_STATUS", "只有已审核的单据可以反审核");
        const DocType* type = find_doc_type(code);
        if (type != nullptr && type->is_order == 1) throw AppError("INVALID_STATUS", "订单不支持反审核，请使用关闭");

        void_entry(c, id);
        const std::vector<LedgerRow> rows = document_ledger_rows(c, id, code);
        refuse_moves_onto_deleted(c, code, rows);
        check_takes_back_only_what_is_left(c, code, rows);
        write_counter_rows(c, id, code, rows);

        std::string sql = R"(UPDATE doc_header SET status = 'VOIDED', version = version + 1 WHERE id = ?)";
        if (version >= 0) sql += " AND version = ?";
        sql += ";";
        Stmt up(c, sql);
        up.bind_int(1, id);
        if (version >= 0) up.bind_int(2, version);
        up.run();
        if (sqlite3_changes(c) == 0) throw AppError("VERSION_CONFLICT", "单据已被他人修改，请刷新后重试");

        give_back_converted_qty(c, id);
        audit(c, "reverse", "document", id, h.doc_no, "");
    });
}

}  // namespace vantri
