/*
 * Builds the trading history in two stages: master data goes in by SQL, then the documents and a
 * receipt are posted over HTTP, so that stock, costs and entries come from the server's own
 * posting. The order is fixed, as each step uses ids from the one before: documents need the item
 * and partner ids, the entries are found by document id, and the receipt needs the sale's entry. A
 * reply other than 200 throws, so a caller does not get a half-filled world.
 */
#include "report_world.h"

#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vantri::test {

namespace {

nlohmann::json answer_of(HttpTestClient& client, const SessionCookie& admin, const std::string& method,
                         const std::string& path, const nlohmann::json& body = nullptr) {
    // A null body goes out as an empty string, because dump() would send the text "null". Below,
    // ADD_FAILURE only records the reply; the throw is what stops the setup from going on without
    // an id.
    const HttpReply reply = client.send_as(admin, method, path, body.is_null() ? "" : body.dump());
    if (reply.status != 200) {
        ADD_FAILURE() << method << " " << path << " answered " << reply.status << ": " << reply.body;
        throw std::runtime_error("report world: " + path + " refused");
    }
    return reply.json();
}

}  // namespace

ReportWorld plant_report_world(InProcessServer& server, const SessionCookie& admin) {
    Db& db = server.mdb.db();
    sql_write(db, R"sql(
INSERT INTO item (code, name, unit, unit_id, tax_rate_bp, status, is_deleted, created_at, updated_at)
VALUES ('A-10', '商品A-10', '件', (SELECT id FROM unit WHERE code = 'JIAN'), 0, 1, 0,
        '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO customer (id, code, name, credit_limit_cents, status, is_deleted, created_at, updated_at)
VALUES (1, 'KH1', '客户甲', 0, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO supplier (id, code, name, status, is_deleted, created_at, updated_at)
VALUES (1, 'GYS1', '供应商甲', 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
-- A customer's partner has the customer's id; a supplier's one an id of its own.
INSERT INTO partner (id, code, name, is_customer, is_supplier, credit_limit_cents, status, is_deleted, created_at, updated_at)
VALUES (1, 'KH1', '客户甲', 1, 0, 0, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00'),
       (2, 'GYS1', '供应商甲', 0, 1, 0, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO partner_legacy_map (side, legacy_id, partner_id, legacy_code, partner_code, created_at)
VALUES ('customer', 1, 1, 'KH1', 'KH1', '2025-01-01 08:00:00'),
       ('supplier', 1, 2, 'GYS1', 'GYS1', '2025-01-01 08:00:00');
)sql");
    ReportWorld w;
    w.item_id = server.mdb.query_int("SELECT id FROM item WHERE code = 'A-10'");
    w.supplier_id = server.mdb.query_int("SELECT id FROM supplier WHERE code = 'GYS1'");
    w.customer_id = server.mdb.query_int("SELECT id FROM customer WHERE code = 'KH1'");

    HttpTestClient client(server.port);
    // The partner passed here is the id in the supplier or customer table, not the one in partner:
    // the supplier is 1 there and 2 in partner.
    auto approved = [&](const std::string& type, const std::string& date, std::int64_t partner, const std::string& qty,
                        std::int64_t price_cents) {
        const nlohmann::json body = {
            {"doc_type", type},         {"warehouse_id", w.warehouse_id}, {"doc_date", date},
            {"partner_id", partner},    {"save_as_draft", false},
            {"lines", {{{"item_id", w.item_id}, {"qty", qty}, {"price_cents", price_cents}}}}};
        return answer_of(client, admin, "POST", "/api/documents", body)["id"].get<std::int64_t>();
    };
    // Both purchases come before the sale, so that it leaves at the average of all 20 pieces: (10
    // x 10.00 + 10 x 12.00) / 20 = 11.00.
    w.purchase_1 = approved("PUR_IN", "2025-03-01", w.supplier_id, "10", 1000);
    w.purchase_2 = approved("PUR_IN", "2025-03-02", w.supplier_id, "10", 1200);
    w.sale = approved("SAL_OUT", "2025-03-05", w.customer_id, "5", 2000);
    w.sales_return = approved("SAL_RET", "2025-03-10", w.customer_id, "1", 2000);

    // Entries are matched by the document that made them, so the order of the list does not
    // matter.
    for (const nlohmann::json& entry : answer_of(client, admin, "GET", "/api/ar-ap")) {
        const std::int64_t doc = entry["doc_id"];
        if (doc == w.purchase_1) w.supplier_key = entry["partner_key"];
        if (doc == w.sale) {
            w.sale_entry = entry["id"];
            w.customer_key = entry["partner_key"];
        }
        if (doc == w.sales_return) w.return_entry = entry["id"];
    }
    // Drops the "P:" in front of the number. Had no entry matched, the key would be empty and
    // substr would throw here.
    w.supplier_partner_id = std::stoll(w.supplier_key.substr(2));
    w.customer_partner_id = std::stoll(w.customer_key.substr(2));

    // Half of the sale's 10000 is settled, so its entry stays open for the other 5000.
    const nlohmann::json receipt = {{"direction", 1},
                                    {"amount_cents", 5000},
                                    {"account_id", w.cash_account_id},
                                    {"method", "CASH"},
                                    {"settled_on", "2025-03-10"},
                                    {"allocations", {{{"entry_id", w.sale_entry}, {"amount_cents", 5000}}}}};
    w.receipt_id = answer_of(client, admin, "POST", "/api/settlements", receipt)["id"];
    return w;
}

}  // namespace vantri::test
