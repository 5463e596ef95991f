// The entries and accounts the finance tests settle, made by real approvals over the
// document seed: stock of A from a purchase receipt of S1 (a payable of 5000), E1 = a
// sales issue of one A at 80000 to 甲公司 (receivable +80000), R1 = a sales return of one
// A at 5000 to 甲公司 (-5000), E3 = a sales issue of one A at 1000 to 乙公司 (customer and
// partner 2). Fund accounts: 1 "现金" (CASH, opening 0, sort 10; every new database has
// it), 2 "银行" (BANK, opening 50000, sort 1). All documents are dated 2025-03-07.
#pragma once

#include "core/db/db.h"
#include "documents/document_engine.h"
#include "support/sql_rows.h"

#include <cstdint>
#include <string>

namespace vantri::test {

struct FinanceWorld {
    std::int64_t payable = 0;  // entry ids
    std::int64_t e1 = 0;
    std::int64_t r1 = 0;
    std::int64_t e3 = 0;
    std::int64_t e1_doc = 0;
    std::string supplier_key;  // "P:" + the supplier's partner
};

inline std::int64_t entry_of_document(const Db& db, std::int64_t doc_id) {
    return std::stoll(sql_rows(db, "SELECT id FROM ar_ap_entry WHERE doc_id = " + std::to_string(doc_id)).at(0));
}

// Settlements, allocations, audit rows, and every entry's settled amount and status:
// what a refused settlement must leave as it was.
inline std::string settlement_footprint(const Db& db) {
    return sql_rows(db, "SELECT (SELECT COUNT(*) FROM settlement) || '/' || (SELECT COUNT(*) FROM "
                        "settlement_allocation) || '/' || (SELECT COUNT(*) FROM audit_log) || '/' || (SELECT "
                        "GROUP_CONCAT(settled_cents || status) FROM ar_ap_entry)")
        .at(0);
}

inline FinanceWorld plant_finance_world(Db& db, DocumentEngine& engine) {
    sql_write(db, R"sql(
INSERT INTO customer (id, code, name, credit_limit_cents, status, is_deleted, created_at, updated_at)
VALUES (2, 'C2', '乙公司', 0, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO partner (id, code, name, is_customer, is_supplier, credit_limit_cents, status, is_deleted, created_at, updated_at)
VALUES (2, 'C2', '乙公司', 1, 0, 0, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO fund_account (id, code, name, kind, opening_cents, sort_order, status, is_deleted, created_at, updated_at)
VALUES (2, 'YH', '银行', 'BANK', 50000, 1, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
)sql");
    auto document = [](const std::string& type, std::int64_t partner, std::int64_t units, std::int64_t price) {
        DocInput in;
        in.doc_type = type;
        in.warehouse_id = 1;
        in.doc_date = "2025-03-07";
        in.partner_id = partner;
        DocLineInput line;
        line.item_id = 1;
        line.qty = units * 10'000;
        line.price_cents = price;
        line.price_includes_tax = true;
        in.lines.push_back(line);
        return in;
    };
    FinanceWorld w;
    w.payable = entry_of_document(db, engine.save_and_approve(document("PUR_IN", 1, 5, 1000), false).id);
    w.e1_doc = engine.save_and_approve(document("SAL_OUT", 1, 1, 80000), false).id;
    w.e1 = entry_of_document(db, w.e1_doc);
    w.r1 = entry_of_document(db, engine.save_and_approve(document("SAL_RET", 1, 1, 5000), false).id);
    w.e3 = entry_of_document(db, engine.save_and_approve(document("SAL_OUT", 2, 1, 1000), false).id);
    w.supplier_key = sql_rows(db, "SELECT partner_key FROM ar_ap_entry WHERE id = " + std::to_string(w.payable)).at(0);
    return w;
}

}  // namespace vantri::test
