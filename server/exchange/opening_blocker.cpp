/*
 * Decides whether an opening kind is still open by counting the rows that close it.
 * opening_blocker_query picks the counts for the kind and turns a hit into the reason text;
 * opening_blocker runs the same query in a read of its own. The import uses the query form on its
 * own connection, so that its last check and its writes share one transaction.
 */
#include "exchange/opening_blocker.h"

#include "core/db/stmt.h"

#include <initializer_list>

namespace vantri {

namespace {

constexpr const char* kApprovedOrdinaryDocs =
    R"(SELECT COUNT(*) FROM doc_header WHERE status = 'APPROVED' AND NOT (doc_type = 'OTH_IN' AND biz_category = 'OPENING');)";

// Stops at the first count above zero, so the later queries run only while the earlier ones find
// nothing.
bool any_counted(sqlite3* conn, std::initializer_list<const char*> counts) {
    for (const char* sql : counts) {
        if (query_count(conn, sql) > 0) return true;
    }
    return false;
}

}  // namespace

std::int64_t query_count(sqlite3* conn, const char* sql) {
    Stmt st(conn, sql);
    return st.step() ? st.column_int(0) : 0;
}

std::string opening_blocker_query(sqlite3* conn, OpeningKind kind) {
    switch (kind) {
        case OpeningKind::receivable:
        case OpeningKind::payable: {
            const char* own = kind == OpeningKind::receivable
                                  ? R"(SELECT COUNT(*) FROM ar_ap_entry WHERE opening = 1 AND direction = 1;)"
                                  : R"(SELECT COUNT(*) FROM ar_ap_entry WHERE opening = 1 AND direction = -1;)";
            // Opening entries of the other direction do not count, so receivables loaded first
            // leave payables open; an ordinary entry of either direction closes both.
            if (any_counted(conn, {own, R"(SELECT COUNT(*) FROM ar_ap_entry WHERE opening = 0;)", kApprovedOrdinaryDocs})) {
                return "已有应收应付台账或已审核单据，不能导入应收应付期初";
            }
            return "";
        }
        case OpeningKind::fund:
            // A fund import without rows leaves nothing but its audit row, so that row is counted
            // too. The action and entity here must stay equal to those write_fund_rows passes to
            // audit.
            if (any_counted(conn, {R"(SELECT COUNT(*) FROM settlement;)",
                                   R"(SELECT COUNT(*) FROM audit_log WHERE action = 'import' AND entity = 'opening_fund';)"})) {
                return "已有收付款记录或已导入过资金账户期初，不能重复导入";
            }
            return "";
        default:
            if (any_counted(conn, {R"(SELECT COUNT(*) FROM stock_ledger;)", kApprovedOrdinaryDocs})) {
                return "已有库存流水或已审核单据，不能导入库存期初";
            }
            return "";
    }
}

std::string opening_blocker(const Db& db, OpeningKind kind) {
    std::string reason;
    db.read([&](sqlite3* conn) { reason = opening_blocker_query(conn, kind); });
    return reason;
}

}  // namespace vantri
