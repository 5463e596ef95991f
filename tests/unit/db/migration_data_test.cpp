// What the data-changing migration steps do to rows that an older version wrote: each
// test builds the database as of the version before the step, plants rows the way that
// version stored them, and applies the step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/db/migrate.h"
#include "core/db/migration_runner.h"
#include "core/db/migration_step.h"
#include "support/migrate_up_to.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

namespace vantri {
namespace {

using test::migrate_up_to;
using test::sql_rows;
using test::sql_write;

using Rows = std::vector<std::string>;

// Every test gets its own directory and database file, so the ids and row counts it expects depend
// on its own rows and on what the steps seed. The usual order is at_version, plant, apply, rows.
// Planting after apply checks which rows the new constraints take or refuse.
class MigrationData : public ::testing::Test {
protected:
    // The database as the release with `version` left it.
    void at_version(int version) { migrate_up_to(db_, version); }
    // Makes the same call as at_version; the second name only marks the phase under test. The
    // argument is the version to reach, not the one step to run: from version 6, apply(7) runs
    // step 7 alone, but from version 50, apply(53) runs steps 51, 52 and 53.
    void apply(int version) { migrate_up_to(db_, version); }
    // Each row comes back as one string with its columns joined by '|', so an empty text shows as
    // nothing between two bars. Queries need an ORDER BY when they can return several rows,
    // because the vectors are compared in order.
    Rows rows(std::string_view sql) { return sql_rows(db_, sql); }
    // Takes several statements in one call and throws when a constraint refuses a row. The tests
    // use this both ways: a plain call after a step proves the row is accepted, and
    // EXPECT_ANY_THROW proves it is refused.
    void plant(std::string_view sql) { sql_write(db_, sql); }

    // Must stay declared before db_: members are built in this order and destroyed in reverse, so
    // the directory exists before the database opens in it, and the database is destroyed before
    // the directory object.
    test::TempDir dir_;
    Db db_{dir_ / "app.db", 2};
};

// Item 1, which the planted lines and stock rows refer to. It is planted at versions from 1 to 50,
// so it may name only columns that exist in version 1 and must leave no later column without a
// default.
constexpr std::string_view kItem =
    "INSERT INTO item (id, code, name, created_at, updated_at) VALUES (1, 'A001', '螺丝', "
    "'2020-01-01 00:00:00', '2020-01-01 00:00:00');";

// The name typed on a document becomes a customer row, and the document then points at it by id. A
// name used on several documents must give one customer, and codes are KH plus the number padded
// to four digits.
TEST_F(MigrationData, V7TurnsTypedCustomerNamesIntoOneCustomerEach) {
    at_version(6);
    // Documents 1 and 3 share a name although one is approved and the other a draft, so status
    // must not matter. Document 4 is a purchase with an empty name, which must not create a
    // nameless customer.
    plant(R"(
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, customer, status,
                        total_amount_cents, created_at)
VALUES (1, 'XS-1', 'SAL_OUT', '2020-01-01', 1, '甲公司', 'APPROVED', 1000, '2020-01-01 00:00:00'),
       (2, 'XS-2', 'SAL_OUT', '2020-01-02', 1, '乙公司', 'APPROVED', 2000, '2020-01-02 00:00:00'),
       (3, 'XS-3', 'SAL_OUT', '2020-01-03', 1, '甲公司', 'DRAFT',    3000, '2020-01-03 00:00:00'),
       (4, 'CG-1', 'PUR_IN',  '2020-01-04', 1, '',       'APPROVED', 4000, '2020-01-04 00:00:00');
)");
    apply(7);

    // Ranked in byte order of the names: 乙 (E4 B9 99) sorts before 甲 (E7 94 B2).
    EXPECT_EQ(rows("SELECT id, code, name, contact, phone, address, status, is_deleted, created_by "
                   "FROM customer ORDER BY id;"),
              (Rows{"1|KH0001|乙公司||||1|0|system", "2|KH0002|甲公司||||1|0|system"}));
    // Documents 1 and 3 both point at customer 2 and document 2 at customer 1. The purchase keeps
    // customer_id 0, which stands for no customer, and the totals are unchanged.
    EXPECT_EQ(rows("SELECT id, customer_id, doc_no, total_amount_cents FROM doc_header ORDER BY id;"),
              (Rows{"1|2|XS-1|1000", "2|1|XS-2|2000", "3|2|XS-3|3000", "4|0|CG-1|4000"}));
}

// Quantities become whole numbers of ten-thousandths, so 1 is stored as 10000. Money columns stay
// in cents; scaling them as well would multiply each amount by 10000.
TEST_F(MigrationData, V11ScalesQuantitiesAndAllowsZeroQuantityLines) {
    at_version(10);
    plant(kItem);
    // One quantity is planted in each table that holds any: 7 on the header, 3 and 4 on the lines
    // with 2 already converted, 5 in the balance and -5 in the ledger. The negative one shows that
    // the sign survives.
    plant(R"(
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, status, total_qty, created_at)
VALUES (1, 'XD-1', 'SAL_ORDER', '2020-01-01', 1, 'APPROVED', 7, '2020-01-01 00:00:00');
INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents, converted_qty)
VALUES (1, 1, 1, 1, 3, 100, 300, 2), (2, 1, 2, 1, 4, 50, 200, 0);
INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at)
VALUES (1, 1, 5, 500, '2020-01-01 00:00:00');
INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty,
                          amount_cents, created_at)
VALUES (1, 1, 'PUR_IN', '2020-01-01 00:00:00', 1, 1, -5, 500, '2020-01-01 00:00:00');
)");
    apply(11);

    // A header total of 7 becomes 70000. A step that scaled the lines but forgot this column would
    // leave the header out of agreement with them.
    EXPECT_EQ(rows("SELECT total_qty FROM doc_header;"), Rows{"70000"});
    // converted_qty has to scale together with qty: 3 with 2 converted becomes 30000 with 20000,
    // which still leaves one unit open. Prices and amounts stay at 100 and 300.
    EXPECT_EQ(rows("SELECT id, qty, converted_qty, price_cents, amount_cents FROM doc_line ORDER BY id;"),
              (Rows{"1|30000|20000|100|300", "2|40000|0|50|200"}));
    EXPECT_EQ(rows("SELECT qty, amount_cents FROM stock_balance;"), Rows{"50000|500"});
    EXPECT_EQ(rows("SELECT qty, amount_cents FROM stock_ledger;"), Rows{"-50000|500"});
    // Only these two units allow decimals after the step; for the others qty_decimals is 0.
    EXPECT_EQ(rows("SELECT code, qty_decimals FROM unit WHERE qty_decimals <> 0 ORDER BY code;"),
              (Rows{"KG|3", "MI|2"}));
    // Dropping a table in SQLite drops its indexes too, so a step that rebuilds doc_line has to
    // create these again. Losing uk_doc_line_no would also lose the rule it enforces.
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'doc_line' "
                   "ORDER BY name;"),
              (Rows{"idx_doc_line_item", "idx_doc_line_source_order", "uk_doc_line_no"}));

    // A quantity of zero is accepted from this version on. If it were refused, plant would throw
    // and the test would fail here.
    plant("INSERT INTO doc_line (doc_id, line_no, item_id, qty, price_cents, amount_cents) "
          "VALUES (1, 3, 1, 0, 0, 0);");
    // Zero is the new lower limit, so -1 is still refused. The line takes number 4, which is
    // unused, so that a repeated line number cannot be the cause of the error.
    EXPECT_ANY_THROW(plant("INSERT INTO doc_line (doc_id, line_no, item_id, qty, price_cents, "
                           "amount_cents) VALUES (1, 4, 1, -1, 0, 0);"));
}

// Both tables are checked in two ways: that old rows come through with their ids and values, and
// that the new constraints accept and refuse the right rows. The ledger may now hold a change of
// value without a quantity, but not yet a quantity without a value.
TEST_F(MigrationData, V13KeepsLinesAndLedgerAndLetsTheLedgerCarryValueWithoutQuantity) {
    at_version(12);
    plant(kItem);
    plant(R"(
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, status, created_at)
VALUES (1, 'RK-1', 'PUR_IN', '2020-01-01', 1, 'APPROVED', '2020-01-01 00:00:00');
INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents, converted_qty,
                      source_order_line_id)
VALUES (1, 1, 1, 1, 20000, 150, 300, 0, 9);
INSERT INTO stock_ledger (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty,
                          amount_cents, created_at)
VALUES (5, 1, 1, 'PUR_IN', '2020-01-01 08:00:00', 1, 1, 20000, 300, '2020-01-01 08:00:01');
)");
    apply(13);

    // The three columns added at the end take their defaults: warehouse 0, adjustment 0 and an
    // empty reason. The order link 9 must survive as well, although no order line with that id is
    // planted.
    EXPECT_EQ(rows("SELECT id, doc_id, line_no, item_id, qty, price_cents, amount_cents, "
                   "converted_qty, source_order_line_id, warehouse_id, adjust_cents, "
                   "adjust_reason FROM doc_line;"),
              Rows{"1|1|1|1|20000|150|300|0|9|0|0|"});
    // SELECT * also shows that the ledger gained no column in this step. The row was planted with
    // id 5 so that a copy which renumbers rows would show up as 1.
    EXPECT_EQ(rows("SELECT * FROM stock_ledger;"),
              Rows{"5|1|1|PUR_IN|2020-01-01 08:00:00|1|1|20000|300|2020-01-01 08:00:01"});

    plant("INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, "
          "item_id, qty, amount_cents, created_at) VALUES (2, 2, 'CST_ADJ', '', 1, 1, 0, 50, '');");
    // Goods that move with an amount of 0 are still refused at this version; step 51 lifts that
    // rule. A row like this planted at version 12 therefore makes step 13 fail while it copies the
    // ledger.
    EXPECT_ANY_THROW(plant("INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, "
                           "warehouse_id, item_id, qty, amount_cents, created_at) "
                           "VALUES (3, 3, 'PUR_IN', '', 1, 1, 10000, 0, '');"));
    // Quantity 0 has been allowed since version 11 and line number 2 is free, so the refusal comes
    // from the negative warehouse id alone.
    EXPECT_ANY_THROW(plant("INSERT INTO doc_line (doc_id, line_no, item_id, qty, price_cents, "
                           "amount_cents, warehouse_id) VALUES (1, 2, 1, 0, 0, 0, -1);"));
}

// The direction is read from the sign of the quantity. A reversal has the opposite sign of the
// movement it undoes, so for reversals the test is turned round: row 4 with -10000 undoes a gain
// and becomes STK_CNT_IN_REVERSE.
TEST_F(MigrationData, V15GivesStockCountMovementsTheirDirection) {
    at_version(14);
    plant(kItem);
    plant(R"(
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, status, created_at)
VALUES (1, 'PD-1', 'STK_CNT', '2020-01-01', 1, 'APPROVED', ''),
       (2, 'XS-1', 'SAL_OUT', '2020-01-01', 1, 'APPROVED', '');
INSERT INTO stock_ledger (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty,
                          amount_cents, created_at)
VALUES (1, 1, 1, 'STK_CNT',  '', 1, 1,  10000,  100, ''),
       (2, 1, 2, 'STK_CNT',  '', 1, 1, -10000, -100, ''),
       (3, 1, 3, 'STK_CNT',  '', 1, 1,      0,   10, ''),
       (4, 1, 1, 'REVERSE',  '', 1, 1, -10000, -100, ''),
       (5, 1, 2, 'REVERSE',  '', 1, 1,  10000,  100, ''),
       (6, 1, 3, 'REVERSE',  '', 1, 1,      0,  -10, ''),
       (7, 2, 4, 'REVERSE',  '', 1, 1,  10000,  100, ''),
       (8, 2, 4, 'SAL_OUT',  '', 1, 1, -10000, -100, '');
)");
    apply(15);
    // Rows 3 and 6 have quantity 0 and so no direction, and keep their old types. Row 7 is a
    // reversal too, but its document is a sale, so the step has to look at the document's type and
    // not only at REVERSE.
    EXPECT_EQ(rows("SELECT id, biz_type FROM stock_ledger ORDER BY id;"),
              (Rows{"1|STK_CNT_IN", "2|STK_CNT_OUT", "3|STK_CNT", "4|STK_CNT_IN_REVERSE",
                    "5|STK_CNT_OUT_REVERSE", "6|REVERSE", "7|REVERSE", "8|SAL_OUT"}));
}

// The category is filled in by document type alone, so the draft gets it just as the approved
// receipt does. The sale keeps an empty category.
TEST_F(MigrationData, V16FilesOlderOtherReceiptsAndIssuesUnderOther) {
    at_version(15);
    plant(R"(
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, status, created_at)
VALUES (1, 'QR-1', 'OTH_IN',  '2020-01-01', 1, 'APPROVED', ''),
       (2, 'QC-1', 'OTH_OUT', '2020-01-01', 1, 'DRAFT',    ''),
       (3, 'XS-1', 'SAL_OUT', '2020-01-01', 1, 'APPROVED', '');
)");
    apply(16);
    EXPECT_EQ(rows("SELECT id, biz_category FROM doc_header ORDER BY id;"),
              (Rows{"1|OTHER", "2|OTHER", "3|"}));
}

TEST_F(MigrationData, V25CopiesItemBarcodesThatHaveNoBarcodeRowYet) {
    at_version(24);
    // Three cases: an item with a barcode and no barcode row, an item with an empty barcode, and
    // an item whose existing row holds a different code from the item itself.
    plant(R"(
INSERT INTO item (id, code, name, created_at, updated_at, barcode) VALUES
  (1, 'A1', 'a', '', '', '6901'),
  (2, 'A2', 'b', '', '', ''),
  (3, 'A3', 'c', '', '', '6903');
INSERT INTO item_barcode (item_id, barcode, is_primary, created_at) VALUES (3, '6903-old', 1, 'x');
)");
    apply(25);
    // Item 1 gets a primary row and item 2 gets none. Item 3 keeps 6903-old and does not gain
    // 6903, because having a row is what counts, not whether the codes match. The copied row is
    // stamped when the step runs, so only a non-empty time is checked.
    EXPECT_EQ(rows("SELECT item_id, barcode, is_primary, created_at <> '' FROM item_barcode "
                   "ORDER BY item_id;"),
              (Rows{"1|6901|1|1", "3|6903-old|1|1"}));
}

// Older lines had no tax, so the whole amount is net: 1234 gives net 1234 and tax 0. A net amount
// left at 0 would make such a line count as worth nothing wherever net plus tax is summed.
TEST_F(MigrationData, V26SetsNetAmountToTheLineAmount) {
    at_version(25);
    plant(kItem);
    plant(R"(
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, status, created_at)
VALUES (1, 'XS-1', 'SAL_OUT', '2020-01-01', 1, 'APPROVED', '');
INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents)
VALUES (1, 1, 1, 1, 10000, 1234, 1234), (2, 1, 2, 1, 0, 0, 0);
)");
    apply(26);
    EXPECT_EQ(rows("SELECT id, net_cents, tax_cents, tax_rate_bp, price_includes_tax FROM doc_line "
                   "ORDER BY id;"),
              (Rows{"1|1234|0|0|0", "2|0|0|0|0"}));
}

// Customers keep their ids, and suppliers are numbered after the highest customer id in the order
// of their own: 6, 7 and 8 become 4, 5 and 6. Codes must be unique over both sides, so supplier
// codes can need a suffix.
TEST_F(MigrationData, V28MovesCustomersAndSuppliersIntoPartnersWithCollisionFreeCodes) {
    at_version(27);
    // Supplier 7 is the hard case. Its code N belongs to customer 2, N-S7 to supplier 6 and
    // N-S7-S7 to customer 3, so a single round of suffixing, or a check against customers only,
    // would still collide.
    plant(R"(
INSERT INTO customer (id, code, name, contact, phone, address, status, is_deleted, created_at,
                      created_by, updated_at, updated_by, tax_no, credit_limit_cents)
VALUES (1, 'C001',    '甲公司', '张三', '123', '北京', 1, 0, 'c1', 'u1', 'u1at', 'u1', 'T1', 50000),
       (2, 'N',       '乙公司', '', '', '', 0, 0, 'c2', 'system', 'c2', 'system', '', 0),
       (3, 'N-S7-S7', '丙公司', '', '', '', 1, 1, 'c3', 'system', 'c3', 'system', '', 0);
INSERT INTO supplier (id, code, name, contact, phone, address, status, is_deleted, created_at,
                      created_by, updated_at, updated_by, tax_no)
VALUES (6, 'N-S7', '丁公司', '李四', '456', '上海', 1, 0, 's6', 'u6', 's6u', 'u6', 'T6'),
       (7, 'N',    '戊公司', '', '', '', 1, 0, 's7', 'system', 's7', 'system', ''),
       (8, 'P',    '甲公司', '', '', '', 1, 0, 's8', 'system', 's8', 'system', '');
)");
    apply(28);

    EXPECT_EQ(rows("SELECT id, code, name, contact, phone, address, tax_no, is_customer, "
                   "is_supplier, credit_limit_cents, credit_days, merged_into, status, is_deleted, "
                   "created_at, created_by, updated_at, updated_by FROM partner ORDER BY id;"),
              (Rows{
                  "1|C001|甲公司|张三|123|北京|T1|1|0|50000|0|0|1|0|c1|u1|u1at|u1",
                  "2|N|乙公司|||||1|0|0|0|0|0|0|c2|system|c2|system",
                  "3|N-S7-S7|丙公司|||||1|0|0|0|0|1|1|c3|system|c3|system",
                  // A supplier code that no one else holds is kept ...
                  "4|N-S7|丁公司|李四|456|上海|T6|0|1|0|0|0|1|0|s6|u6|s6u|u6",
                  // ... one that a customer holds gets -S<id>; when that equals an earlier
                  // supplier's code it gets another, and when that equals a customer code,
                  // a third.
                  "5|N-S7-S7-S7|戊公司|||||0|1|0|0|0|1|0|s7|system|s7|system",
                  // The same company as customer 1 becomes a partner of its own.
                  "6|P|甲公司|||||0|1|0|0|0|1|0|s8|system|s8|system",
              }));
    // A supplier's id changes, so this map is the way from an old supplier id to its partner:
    // supplier 7 is partner 5. It keeps both codes, so a changed one such as N can still be
    // traced.
    EXPECT_EQ(rows("SELECT side, legacy_id, partner_id, legacy_code, partner_code, "
                   "created_at <> '' FROM partner_legacy_map ORDER BY side, legacy_id;"),
              (Rows{"customer|1|1|C001|C001|1", "customer|2|2|N|N|1",
                    "customer|3|3|N-S7-S7|N-S7-S7|1", "supplier|6|4|N-S7|N-S7|1",
                    "supplier|7|5|N|N-S7-S7-S7|1", "supplier|8|6|P|P|1"}));
    EXPECT_EQ(rows("SELECT name FROM sqlite_temp_master;"), Rows{});
}

// With no customers there is no highest id to count on from, and numbering must still start at 1.
// The old ids 10 and 20 become 1 and 2, so the numbers follow rank and do not carry over gaps.
TEST_F(MigrationData, V28WithNoCustomersNumbersSuppliersFromOne) {
    at_version(27);
    plant("INSERT INTO supplier (id, code, name, created_at, updated_at) VALUES "
          "(10, 'S1', 'x', '', ''), (20, 'S2', 'y', '', '');");
    apply(28);
    EXPECT_EQ(rows("SELECT id, code, is_supplier FROM partner ORDER BY id;"),
              (Rows{"1|S1|1", "2|S2|1"}));
}

// Customers kept their ids when they became partners, so customer_id can be looked up as a partner
// id. From there merged_into is followed until it is 0. Partners 4 and 5 point at each other, so
// the walk must also end when no such partner exists.
TEST_F(MigrationData, V36PointsCustomerDocumentsAtTheFinalMergedPartner) {
    at_version(35);
    plant(R"(
INSERT INTO partner (id, code, name, is_customer, is_supplier, merged_into, created_at, updated_at)
VALUES (1, 'K1', 'a', 1, 0, 2, '', ''),
       (2, 'K2', 'b', 1, 0, 3, '', ''),
       (3, 'K3', 'c', 1, 1, 0, '', ''),
       (4, 'K4', 'd', 1, 0, 5, '', ''),
       (5, 'K5', 'e', 1, 0, 4, '', ''),
       (6, 'G6', 'f', 0, 1, 0, '', ''),
       (7, 'K7', 'g', 1, 0, 0, '', ''),
       (8, 'K8', 'h', 1, 0, 99, '', '');
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, status, created_at,
                        customer_id, partner_id)
VALUES (1, 'D1', 'SAL_OUT', '2020-01-01', 1, 'APPROVED', '', 1, 0),
       (2, 'D2', 'SAL_OUT', '2020-01-01', 1, 'APPROVED', '', 7, 0),
       (3, 'D3', 'SAL_OUT', '2020-01-01', 1, 'APPROVED', '', 1, 7),
       (4, 'D4', 'SAL_OUT', '2020-01-01', 1, 'APPROVED', '', 4, 0),
       (5, 'D5', 'SAL_OUT', '2020-01-01', 1, 'APPROVED', '', 6, 0),
       (6, 'D6', 'PUR_IN',  '2020-01-01', 1, 'APPROVED', '', 0, 0),
       (7, 'D7', 'SAL_OUT', '2020-01-01', 1, 'APPROVED', '', 42, 0),
       (8, 'D8', 'SAL_OUT', '2020-01-01', 1, 'APPROVED', '', 8, 0);
)");
    apply(36);
    // 1 -> 2 -> 3; 7 stands alone; a set partner stays; a loop, a supplier-only partner, an
    // unknown id and a chain into nothing leave 0.
    EXPECT_EQ(rows("SELECT id, partner_id FROM doc_header ORDER BY id;"),
              (Rows{"1|3", "2|7", "3|7", "4|0", "5|0", "6|0", "7|0", "8|0"}));
}

// The ledger is rebuilt to hold goods moved at no value and the cost difference of a move:
// every row is carried as it was, with no cost difference (booked before the zero-stock
// rules); an older release opening the updated file applies none of its steps again and
// writes its rows as it always did.
TEST_F(MigrationData, V51CarriesEveryLedgerRowAndLetsGoodsMoveAtNoValue) {
    at_version(50);
    plant(kItem);
    // The four rows cover a receipt with batch and expiry date, a sale, its reversal and a change
    // of value without goods. The ids start at 5 so that renumbering would be noticed.
    plant(R"(
INSERT INTO stock_ledger (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty,
                          amount_cents, created_at, batch_no, expiry_date)
VALUES (5, 1, 1, 'PUR_IN', '2020-01-01 08:00:00', 1, 1, 20000, 300, '2020-01-01 08:00:01', 'B1', '2021-01-01'),
       (6, 2, 2, 'SAL_OUT', '2020-01-02 08:00:00', 1, 1, -10000, -150, '2020-01-02 08:00:01', '', ''),
       (7, 2, 2, 'REVERSE', '2020-01-03 08:00:00', 1, 1, 10000, 150, '2020-01-03 08:00:01', '', ''),
       (8, 3, 3, 'CST_ADJ', '2020-01-04 08:00:00', 1, 1, 0, -20, '2020-01-04 08:00:01', '', '');
)");
    // Taken with SELECT * while the table has its old columns. The step adds one, so the query
    // after it names the old columns in their old order; otherwise the joined strings could not
    // match.
    const Rows before = rows("SELECT * FROM stock_ledger ORDER BY id;");
    apply(51);

    EXPECT_EQ(rows("SELECT id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty, amount_cents, "
                   "created_at, batch_no, expiry_date FROM stock_ledger ORDER BY id;"),
              before);
    // NULL, not 0, marks rows from before the step. Filling in 0 would make them look like rows
    // booked under the new rules with no difference.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM stock_ledger WHERE cost_diff_cents IS NULL;"), Rows{"4"});
    // One unit leaves at an amount of 0, which version 50 would refuse.
    plant("INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty, amount_cents, "
          "created_at, cost_diff_cents) VALUES (4, 4, 'SAL_OUT', '', 1, 1, -10000, 0, '', 0);");
    // Quantity and amount are both 0 and no cost difference is given, so the row would record
    // nothing and is still refused.
    EXPECT_ANY_THROW(plant("INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, "
                           "qty, amount_cents, created_at) VALUES (5, 5, 'CST_ADJ', '', 1, 1, 0, 0, '');"));
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE name LIKE '%v51';"), Rows{});

    // The first 50 steps stand for the list known to a release that ends at version 50. Run on the
    // updated file, it must find all of them recorded and leave the version at 51.
    const auto older = migration_list().first(50);
    EXPECT_NO_THROW(apply_missing_migrations(db_, older, {}));
    EXPECT_EQ(db_.schema_version(), 51);
    // This insert does not name cost_diff_cents, as an older release would not. The column
    // therefore has to accept being left out, and the row reads back as NULL.
    plant("INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty, amount_cents, "
          "created_at) VALUES (6, 6, 'PUR_IN', '', 1, 1, 10000, 100, '');");
    EXPECT_EQ(rows("SELECT COALESCE(cost_diff_cents, '-') FROM stock_ledger WHERE doc_id = 6;"), Rows{"-"});
}

// The counterparties are deleted on the customer and supplier side while their partners are live.
// Whether one comes back depends on its open entries and on the part of its settlements not yet
// allocated.
TEST_F(MigrationData, V53VoidsWalkInDebtsKeepsWhatSettlementsHoldAndBringsBackPartnersWithOpenBalances) {
    at_version(50);
    // Customer 1 owes 1000, customer 2 has only a voided entry with a receipt and its reversal,
    // customer 3 has paid 500 in advance, and customer 4 owes 900 but is merged into 3. Supplier 5
    // is found through the map as partner 6, whose key is P:6. The receipt of customer 3 uses the
    // key form C:3, so both forms have to be matched.
    plant(R"(
INSERT INTO customer (id, code, name, status, is_deleted, created_at, updated_at) VALUES
  (1, 'C1', '甲', 1, 1, '2025-01-01', '2025-01-01'), (2, 'C2', '乙', 1, 1, '2025-01-01', '2025-01-01'),
  (3, 'C3', '丙', 1, 1, '2025-01-01', '2025-01-01'), (4, 'C4', '丁', 1, 1, '2025-01-01', '2025-01-01');
INSERT INTO partner (id, code, name, is_customer, is_supplier, merged_into, status, is_deleted, created_at, updated_at) VALUES
  (1, 'C1', '甲', 1, 0, 0, 1, 0, '2025-01-01', '2025-01-01'), (2, 'C2', '乙', 1, 0, 0, 1, 0, '2025-01-01', '2025-01-01'),
  (3, 'C3', '丙', 1, 0, 0, 1, 0, '2025-01-01', '2025-01-01'), (4, 'C4', '丁', 1, 0, 3, 1, 0, '2025-01-01', '2025-01-01'),
  (6, 'S5', '供', 0, 1, 0, 1, 0, '2025-01-01', '2025-01-01');
INSERT INTO supplier (id, code, name, status, is_deleted, created_at, updated_at) VALUES
  (5, 'S5', '供', 1, 1, '2025-01-01', '2025-01-01');
INSERT INTO partner_legacy_map (side, legacy_id, partner_id, legacy_code, partner_code, created_at) VALUES
  ('supplier', 5, 6, 'S5', 'S5', '2025-01-01');
INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_id, partner_name, partner_key, biz_date, due_date,
                         amount_cents, settled_cents, status, created_at) VALUES
  (1, 1, 'XS-1', 'SAL_OUT', 1, 1, '甲', 'P:1', '2025-03-01', '2025-03-01', 1000, 0, 'OPEN', '2025-03-01'),
  (2, 2, 'CG-1', 'PUR_IN', -1, 5, '供', 'P:6', '2025-03-01', '2025-03-01', 700, 0, 'OPEN', '2025-03-01'),
  (3, 3, 'XS-2', 'SAL_OUT', 1, 0, '', 'T:（未指定）', '2025-03-01', '2025-03-01', 3000, 0, 'OPEN', '2025-03-01'),
  (4, 4, 'XS-3', 'SAL_OUT', 1, 0, '路人', 'T:路人', '2025-03-01', '2025-03-01', 2000, 500, 'PARTIAL', '2025-03-01'),
  (5, 5, 'XS-4', 'SAL_OUT', 1, 2, '乙', 'P:2', '2025-03-01', '2025-03-01', 400, 0, 'VOIDED', '2025-03-01'),
  (6, 6, 'XS-5', 'SAL_OUT', 1, 4, '丁', 'P:4', '2025-03-01', '2025-03-01', 900, 0, 'OPEN', '2025-03-01');
INSERT INTO settlement (id, settle_no, direction, partner_key, partner_name, amount_cents, settled_on, reverses_id, note,
                        created_at) VALUES
  (1, 'SK1', 1, 'C:3', '丙', 500, '2025-03-02', 0, '', '2025-03-02'),
  (2, 'SK2', 1, 'T:路人', '路人', 800, '2025-03-02', 0, '', '2025-03-02'),
  (3, 'SK3', 1, 'P:2', '乙', 400, '2025-03-02', 0, '', '2025-03-02'),
  (4, 'SK4', 1, 'P:2', '乙', -400, '2025-03-03', 3, '撤销 SK3', '2025-03-03');
INSERT INTO settlement_allocation (settlement_id, entry_id, amount_cents, created_at) VALUES
  (2, 4, 500, '2025-03-02'), (3, 5, 400, '2025-03-02'), (4, 5, -400, '2025-03-03');
)");
    // Runs steps 51 to 53. No document headers are planted, so step 52 has no totals to take over
    // and the entry amounts stay as planted.
    apply(53);

    // Owing, or paid ahead: back, disabled; owing nothing, or merged into another: left deleted.
    EXPECT_EQ(rows("SELECT id, status, is_deleted FROM customer ORDER BY id;"),
              (Rows{"1|0|0", "2|1|1", "3|0|0", "4|1|1"}));
    EXPECT_EQ(rows("SELECT status, is_deleted FROM supplier;"), Rows{"0|0"});
    // The untouched walk-in sale is settled at the counter; one a receipt touched stays open.
    EXPECT_EQ(rows("SELECT id, status FROM ar_ap_entry WHERE id IN (3, 4) ORDER BY id;"), (Rows{"3|VOIDED", "4|PARTIAL"}));
    // An allocation to a voided entry counts as none: the receipt and its reversal each hold their amount.
    EXPECT_EQ(rows("SELECT id, unallocated_cents FROM settlement ORDER BY id;"),
              (Rows{"1|500", "2|300", "3|400", "4|-400"}));
    // The voided entries drop out and three remain: 1000 for entry 1, 2000 - 500 = 1500 for entry
    // 4 and 900 for entry 6, together 3400.
    EXPECT_EQ(rows("SELECT SUM(outstanding_cents) FROM ar_ap_open_total WHERE direction = 1;"), Rows{"3400"});
}

// Entries posted at the entered amounts of prices typed without tax take their
// documents' totals with tax; what was settled stays, and the state follows it.
TEST_F(MigrationData, V52GivesEntriesTheirDocumentsTotalsWithTaxKeepingWhatWasSettled) {
    at_version(50);
    plant(kItem);
    // Tax is 1300 basis points, or 13 %: 8000 gives 1040. Documents 1, 2 and 4 are priced without
    // tax, 3 with it, 5 mixes an untaxed line with one that includes tax, and 6 mixes both kinds
    // of taxed price. Entry 7 is an opening balance with no document behind it.
    plant(R"(
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, status, created_at)
VALUES (1, 'XS-1', 'SAL_OUT', '2020-01-01', 1, 'APPROVED', ''), (2, 'XT-1', 'SAL_RET', '2020-01-01', 1, 'APPROVED', ''),
       (3, 'CG-1', 'PUR_IN', '2020-01-01', 1, 'APPROVED', ''), (4, 'CT-1', 'PUR_RET', '2020-01-01', 1, 'VOIDED', ''),
       (5, 'CG-2', 'PUR_IN', '2020-01-01', 1, 'APPROVED', ''), (6, 'XS-2', 'SAL_OUT', '2020-01-01', 1, 'APPROVED', '');
INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents, tax_rate_bp, price_includes_tax,
                      net_cents, tax_cents)
VALUES (1, 1, 1, 1, 40000, 2000, 8000, 1300, 0, 8000, 1040),
       (2, 2, 1, 1, 10000, 2000, 2000, 1300, 0, 2000, 260),
       (3, 3, 1, 1, 100000, 1130, 11300, 1300, 1, 10000, 1300),
       (4, 4, 1, 1, 10000, 1000, 1000, 1300, 0, 1000, 130),
       (5, 5, 1, 1, 10000, 1000, 1000, 0, 0, 1000, 0), (6, 5, 2, 1, 10000, 1130, 1130, 1300, 1, 1000, 130),
       (7, 6, 1, 1, 10000, 2260, 2260, 1300, 1, 2000, 260), (8, 6, 2, 1, 10000, 2000, 2000, 1300, 0, 2000, 260);
INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_name, partner_key, biz_date, amount_cents,
                         settled_cents, status, created_at, opening)
VALUES (1, 1, 'XS-1', 'SAL_OUT', 1, '甲', 'T:甲', '2020-01-01', 8000, 8000, 'SETTLED', '', 0),
       (2, 2, 'XT-1', 'SAL_RET', 1, '甲', 'T:甲', '2020-01-01', -2000, -500, 'PARTIAL', '', 0),
       (3, 3, 'CG-1', 'PUR_IN', -1, '乙', 'T:乙', '2020-01-01', 11300, 0, 'OPEN', '', 0),
       (4, 4, 'CT-1', 'PUR_RET', -1, '乙', 'T:乙', '2020-01-01', -1000, 0, 'VOIDED', '', 0),
       (5, 5, 'CG-2', 'PUR_IN', -1, '乙', 'T:乙', '2020-01-01', 2130, 2130, 'SETTLED', '', 0),
       (6, 6, 'XS-2', 'SAL_OUT', 1, '甲', 'T:甲', '2020-01-01', 4260, 0, 'OPEN', '', 0),
       (7, 0, 'QC-1', 'OPENING_AR', 1, '甲', 'T:甲', '2020-01-01', 700, 0, 'OPEN', '', 1);
)");
    apply(52);
    // Entry 1 becomes 8000 + 1040 = 9040 with 8000 settled, so it goes back from SETTLED to
    // PARTIAL. Returns stay negative, and the voided one is corrected to -1130 but stays voided.
    // Entry 6 becomes 2260 + 2260 = 4520. Entries 3 and 5 already included their tax and do not
    // change.
    EXPECT_EQ(rows("SELECT id, amount_cents, settled_cents, status FROM ar_ap_entry ORDER BY id;"),
              (Rows{"1|9040|8000|PARTIAL", "2|-2260|-500|PARTIAL", "3|11300|0|OPEN", "4|-1130|0|VOIDED",
                    "5|2130|2130|SETTLED", "6|4520|0|OPEN", "7|700|0|OPEN"}));
    // What each counterparty owes, as kept for the lists, follows the entries.
    EXPECT_EQ(rows("SELECT direction, partner_key, outstanding_cents, entries FROM ar_ap_open_total "
                   "WHERE outstanding_cents <> 0 ORDER BY direction;"),
              (Rows{"-1|T:乙|11300|1", "1|T:甲|4500|4"}));
}

// The tests above start close to their step; this one runs all the steps in a row over rows from
// version 1, so a step that relies on what an earlier one left behind is tested on real output of
// that step.
TEST_F(MigrationData, RowsOfAnOldDatabaseSurviveTheWholeWayToTheLatestVersion) {
    at_version(1);
    plant(kItem);
    plant(R"(
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, customer, status, total_qty,
                        total_amount_cents, created_at)
VALUES (1, 'XS-1', 'SAL_OUT', '2020-01-01', 1, '甲公司', 'APPROVED', 2, 500, '2020-01-01 00:00:00');
INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents)
VALUES (1, 1, 1, 1, 2, 250, 500);
INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at)
VALUES (1, 1, 3, 600, '2020-01-01 00:00:00');
)");
    // Calls migrate itself and not apply, because the rule about the cash account checked at the
    // end belongs to the full run.
    migrate(db_);
    EXPECT_EQ(db_.schema_version(), 53);
    // The quantity 2 was scaled to 20000 in step 11. The typed name became customer 1 in step 7
    // and partner 1 in step 28, and step 36 set the document's partner. A sale has no category.
    EXPECT_EQ(rows("SELECT total_qty, customer_id, partner_id, biz_category FROM doc_header;"),
              Rows{"20000|1|1|"});
    // No book quantity was kept for it: a count line like it counts against the balance it meets.
    EXPECT_EQ(rows("SELECT qty, amount_cents, net_cents, book_qty IS NULL FROM doc_line;"), Rows{"20000|500|500|1"});
    // The balance of 3 is scaled once, to 30000; a later step that scaled it again would show
    // here.
    EXPECT_EQ(rows("SELECT qty FROM stock_balance;"), Rows{"30000"});
    EXPECT_EQ(rows("SELECT id, code, is_customer FROM partner;"), Rows{"1|KH0001|1"});
    // The history was not empty, so no cash account was added.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM fund_account;"), Rows{"0"});
}

}  // namespace
}  // namespace vantri
