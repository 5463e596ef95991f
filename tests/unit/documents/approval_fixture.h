// The document engine fixture with short-cuts for approvals: stock-moving inputs in
// whole units, settings, and views of balances, ledger rows and entries.
#pragma once

#include "doc_engine_fixture.h"

#include <string>
#include <vector>

namespace vantri::test {

inline constexpr std::int64_t kUnit = 10'000;

class ApprovalTest : public DocEngineTest {
protected:
    // A line at the item's rate whose price includes the tax, so that what it is worth
    // and what it owes are its amount whatever the item's rate.
    static DocLineInput line(std::int64_t item_id, std::int64_t qty, std::int64_t price_cents) {
        DocLineInput l = DocEngineTest::line(item_id, qty, price_cents);
        l.price_includes_tax = true;
        return l;
    }
    // A document of the type with one line of `units` of A at `price`.
    static DocInput one_line(const std::string& type, std::int64_t units, std::int64_t price) {
        return doc(type, {line(1, units * kUnit, price)});
    }
    DocInput purchase(std::vector<DocLineInput> lines) const {
        DocInput in = doc("PUR_IN", std::move(lines));
        in.partner_id = seed.supplier;
        return in;
    }
    DocInput sale(std::int64_t units, std::int64_t price) const {
        DocInput in = one_line("SAL_OUT", units, price);
        in.partner = "散客";
        return in;
    }
    // A sales issue of one unit of A to 甲公司 at `price`.
    DocInput customer_sale(std::int64_t price) const {
        DocInput in = one_line("SAL_OUT", 1, price);
        in.partner_id = seed.customer;
        return in;
    }
    DocumentEngine::Created approved(const DocInput& in) { return engine.save_and_approve(in, false); }
    // Receives `units` of A worth `amount` cents in warehouse 1.
    void stock_a(std::int64_t units, std::int64_t amount) {
        const std::int64_t each = amount / units;
        std::vector<DocLineInput> lines{line(1, kUnit, amount - each * (units - 1))};
        if (units > 1) lines.push_back(line(1, (units - 1) * kUnit, each));
        approved(purchase(lines));
        ASSERT_EQ(balance(1, 1), std::to_string(units * kUnit) + "/" + std::to_string(amount));
    }
    void set(const std::string& key, const std::string& value) {
        sql_write(mdb.db(), "INSERT OR REPLACE INTO app_setting (key, value, updated_at, updated_by) VALUES ('" + key +
                                "', '" + value + "', '2025-01-01 00:00:00', 'test');");
    }

    // "qty/amount" of the pair, "<no row>" without one.
    std::string balance(std::int64_t warehouse, std::int64_t item) const {
        return text("SELECT qty || '/' || amount_cents FROM stock_balance WHERE warehouse_id = " +
                    std::to_string(warehouse) + " AND item_id = " + std::to_string(item));
    }
    // "biz_type|warehouse|qty|amount" of the document's ledger rows in writing order.
    std::vector<std::string> ledger_of(std::int64_t doc_id) {
        return rows("SELECT biz_type, warehouse_id, qty, amount_cents FROM stock_ledger WHERE doc_id = " +
                    std::to_string(doc_id) + " ORDER BY id");
    }
    std::vector<std::string> entry_of(std::int64_t doc_id) {
        return rows("SELECT direction, amount_cents, status, partner_id, partner_key FROM ar_ap_entry WHERE doc_id = " +
                    std::to_string(doc_id));
    }
    // Everything an approval writes: documents, lines, audit rows, numbers, ledger rows,
    // balances, entries and statuses.
    std::string written() const {
        return footprint() + "|" +
               text("SELECT (SELECT COUNT(*) FROM stock_ledger) || '/' || (SELECT COALESCE(GROUP_CONCAT(warehouse_id "
                    "|| ':' || item_id || ':' || qty || ':' || amount_cents), '') FROM stock_balance) || '/' || "
                    "(SELECT COUNT(*) FROM ar_ap_entry) || '/' || (SELECT GROUP_CONCAT(status || version) FROM "
                    "doc_header)");
    }
};

}  // namespace vantri::test
