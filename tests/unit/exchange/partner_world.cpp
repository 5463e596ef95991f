/*
 * Plants the rows that partner tests start from by writing SQL straight into the tables. Each
 * public function makes one Db::write call and does its inserts on the connection passed to the
 * callback, and the two helpers fill the columns that customers and suppliers share. Ids come from
 * the caller, while timestamps, document numbers and flags are fixed or derived here.
 */
#include "partner_world.h"

#include "core/db/db.h"
#include "core/db/stmt.h"

namespace vantri::test {

namespace {

// One fixed time for every created_at and updated_at, so planted rows do not differ between runs.
constexpr char kStamp[] = "2025-01-01 08:00:00";

// is_customer has to be 0 or 1, because is_supplier is stored as 1 - is_customer: 1 gives a pure
// customer, 0 a pure supplier.
void insert_partner(sqlite3* conn, std::int64_t id, const PartnerFields& f, int is_customer, const char* origin) {
    Stmt st(conn, R"sql(
INSERT INTO partner (id, code, name, phone, tax_no, is_customer, is_supplier, credit_limit_cents, status,
                     is_deleted, origin, created_at, updated_at)
VALUES (?, ?, ?, ?, ?, ?, ?, 0, 1, 0, ?, ?, ?);)sql");
    st.bind_int(1, id).bind_text(2, f.code).bind_text(3, f.name).bind_text(4, f.phone).bind_text(5, f.tax_no);
    st.bind_int(6, is_customer).bind_int(7, 1 - is_customer).bind_text(8, origin).bind_text(9, kStamp);
    st.bind_text(10, kStamp).run();
}

// The table name is joined into the SQL because a bound parameter cannot stand for one. The table
// must have exactly these columns under these names.
void insert_record(sqlite3* conn, const char* table, std::int64_t id, const PartnerFields& f) {
    Stmt st(conn, std::string("INSERT INTO ") + table +
                      " (id, code, name, tax_no, phone, status, is_deleted, created_at, updated_at)"
                      " VALUES (?, ?, ?, ?, ?, 1, 0, ?, ?);");
    // Here tax_no is bound before phone, the reverse of insert_partner; each bind order follows
    // its own column list.
    st.bind_int(1, id).bind_text(2, f.code).bind_text(3, f.name).bind_text(4, f.tax_no).bind_text(5, f.phone);
    st.bind_text(6, kStamp).bind_text(7, kStamp).run();
}

}  // namespace

void add_customer(Db& db, std::int64_t id, const PartnerFields& fields) {
    db.write([&](sqlite3* conn) {
        insert_record(conn, "customer", id, fields);
        insert_partner(conn, id, fields, 1, "MANUAL");
    });
}

void add_supplier(Db& db, std::int64_t supplier_id, std::int64_t partner_id, const PartnerFields& fields) {
    db.write([&](sqlite3* conn) {
        insert_record(conn, "supplier", supplier_id, fields);
        insert_partner(conn, partner_id, fields, 0, "AUTO_ARCHIVE");
        Stmt st(conn, R"sql(INSERT INTO partner_legacy_map (side, legacy_id, partner_id, legacy_code, partner_code,
                            created_at) VALUES ('supplier', ?, ?, ?, ?, ?);)sql");
        // The legacy code and the partner code are the same, since both rows were built from one
        // set of fields.
        st.bind_int(1, supplier_id).bind_int(2, partner_id).bind_text(3, fields.code).bind_text(4, fields.code);
        st.bind_text(5, kStamp).run();
    });
}

void add_ledger_row(Db& db, const LedgerRow& r) {
    db.write([&](sqlite3* conn) {
        Stmt st(conn, R"sql(
INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_name, partner_key, biz_date, due_date,
                         amount_cents, settled_cents, status, opening, created_at)
VALUES (?, ?, ?, 'SALE_OUT', ?, ?, ?, '2025-01-10', '2025-02-10', ?, ?, ?, ?, ?);)sql");
        st.bind_int(1, r.id).bind_int(2, r.doc_id).bind_text(3, std::string("D").append(std::to_string(r.id))).bind_int(4, r.direction);
        st.bind_text(5, r.partner_name).bind_text(6, r.partner_key).bind_int(7, r.amount_cents);
        // The opening flag follows doc_id: 0 stores 1, and any other document id stores 0.
        st.bind_int(8, r.settled_cents).bind_text(9, r.status).bind_int(10, r.doc_id == 0 ? 1 : 0);
        st.bind_text(11, kStamp).run();
    });
}

void add_settlement(Db& db, std::int64_t id, const std::string& partner_key) {
    db.write([&](sqlite3* conn) {
        Stmt st(conn, R"sql(INSERT INTO settlement (id, settle_no, direction, partner_key, partner_name, amount_cents,
                            settled_on, created_at) VALUES (?, ?, 1, ?, '', 100, '2025-01-10', ?);)sql");
        st.bind_int(1, id).bind_text(2, "SK" + std::to_string(id)).bind_text(3, partner_key).bind_text(4, kStamp).run();
    });
}

}  // namespace vantri::test
